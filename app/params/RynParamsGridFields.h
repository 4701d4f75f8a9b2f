#pragma once

#include "VelmoraProtocol/messages/RynProtoWireLimit.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <nlohmann/json.hpp>

class QLabel;
class QLineEdit;
class QScrollArea;
class RynParamRangeFields;

// One numeric field of a grid form: its key (file member, range key), label and grid place.
struct RynGridFieldSpec
{
    QString key;
    QString label;
    int row = 0;
    int column = 0; // of the label; the field stands right of it
    RynProtoScaledLimit limit;
};

// The numeric edits of a form laid out as one grid of label and field pairs, kept in the form's
// field order (that of its data item, its wire struct and its file member). The labels and
// edits belong to the form's widget tree.
//
// A plain member of its form; GUI thread only.
class RynParamsGridFields
{
public:
    // Builds the grid page of the form: each field, in reading order (row by row), gets its label
    // and its edit registered with the range fields, whose container takes the field's cell.
    void build(QScrollArea *form, RynParamRangeFields &rangeFields, const QVector<RynGridFieldSpec> &specs);

    int count() const { return m_edits.size(); }
    QStringList keys() const { return m_keys; }
    QLineEdit *edit(int index) const { return m_edits.value(index); }
    QLineEdit *edit(const QString &key) const { return m_edits.value(m_keys.indexOf(key)); }
    QLabel *label(int index) const { return m_labels.value(index); }

    // Every edit's text as it stands, a JSON string per key.
    nlohmann::json toJson() const;
    // Each edit from its string member; anything else (a missing member, another kind, a value
    // that is not an object) empties it.
    void fromJson(const nlohmann::json &value);
    // The values in field order, with 2 decimals.
    void showValues(const QVector<double> &values);

private:
    QStringList m_keys;
    QVector<QLineEdit *> m_edits;
    QVector<QLabel *> m_labels;
};
