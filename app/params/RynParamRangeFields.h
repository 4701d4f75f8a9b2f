#pragma once

#include "VelmoraProtocol/messages/RynProtoWireLimit.h"

#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>

class QLabel;
class QLineEdit;
class QWidget;

// One numeric edit of a parameter form tied to its wire limits. The edit belongs to the form.
struct RynParamRangeField
{
    QLineEdit *edit = nullptr;
    QString key;
    std::function<QString()> labelName; // may be empty: the key names the field then
    RynProtoScaledLimit baseLimit;
};

// The numeric edits of one parameter form with their wire limits and the operator's own ranges
// ("ParamsRange/<group>/<key>", [minimum, maximum] in wire units). The stored ranges are read anew
// at every use, so a range set from one form's button is in force at once everywhere.
//
// GUI thread only. A plain member of its form; fields are only ever appended.
class RynParamRangeFields
{
public:
    void setGroup(const QString &group) { m_group = group; }
    QString group() const { return m_group; }

    // The label's text without its trailing colon, or the fallback when there is none.
    static std::function<QString()> labelName(QLabel *label, const QString &fallback);

    // Registers the edit and returns the widget to lay out in its place: the edit with its range
    // button. A null edit registers nothing.
    QWidget *addField(QLineEdit *edit, const QString &key, std::function<QString()> labelName,
                      const RynProtoScaledLimit &limit);

    // Checks every field; when any does not fit, one message lists them all and false is returned.
    bool validateAll(QWidget *parent) const;

    // The field's wire integer; false (target untouched) when the key is unknown or the text is
    // not a number inside the field's range.
    bool wireValue(const QString &key, int64_t *value) const;

    int fieldCount() const { return m_fields.size(); }
    RynProtoScaledLimit effectiveLimit(int index) const;
    QString settingsKey(const QString &key) const;

    // Text of a wire value in display units: 2 decimals from scale 100, 1 from scale 10.
    static QString formatWireValue(int64_t wire, double scale);
    static QString rangeText(const RynProtoScaledLimit &limit);
    static bool parseWireValue(const QString &text, const RynProtoScaledLimit &limit, int64_t *wire);

private:
    QString fieldDisplayName(int index) const;
    void refreshHint(int index) const;
    void editRange(int index);

    QString m_group;
    QVector<RynParamRangeField> m_fields;
};
