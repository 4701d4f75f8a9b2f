#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

struct RynCustomNameField;

// A named table of custom names and its file form: a JSON object with "fields" (each with
// "customName", "eid", "name") and "name". Loading only ever changes customName of fields already
// in the table, matched by eid; the fields themselves never change. Copies share the field
// objects. GUI thread only.
class VELMORACORE_EXPORT RynCustomNameFieldsConfig
{
public:
    using Fields = std::vector<std::shared_ptr<RynCustomNameField>>;

    explicit RynCustomNameFieldsConfig(const Fields &fields);
    explicit RynCustomNameFieldsConfig(Fields &&fields);

    QString name() const { return m_name; }
    Fields nameFields() const { return m_fields; }

    // Always true.
    bool loadFromData(const Fields &fields);
    // false when the bytes are no custom-name file; the table's name may have changed even then
    // (it is read before "fields"), its custom names have not.
    bool loadFromData(const QByteArray &data);
    bool saveToData(QByteArray &data) const;

private:
    void mergeField(const QString &eid, const QString &customName);

    QString m_name;
    Fields m_fields;
};
