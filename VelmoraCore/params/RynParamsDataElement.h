#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QString>

#include <memory>

class RynBaseParamsDataItem;

// One named value of a parameter item as lists show it: its own name, the name the operator gave
// it, its value text and unit. A plain value; GUI thread only, like its item.
class VELMORACORE_EXPORT RynParamsDataElement
{
public:
    // 0 to 29: the reserved parameters res0 to res29.
    enum ParamsElementId : qint32 {
        Res0 = 0,
        Res29 = 29,
    };

    RynParamsDataElement() = default;
    RynParamsDataElement(ParamsElementId id, const QString &name, const QString &value, const QString &unit);

    ParamsElementId id() const { return m_id; }
    QString name() const { return m_name; }
    // The operator's name, else the element's own.
    QString displayName() const;
    QString value() const { return m_value; }
    // The display text, else the value text.
    QString displayValue() const;
    QString unit() const { return m_unit; }
    // Empty when no item was set or the item is gone.
    std::shared_ptr<RynBaseParamsDataItem> dataItem() const { return m_dataItem.lock(); }

    void setName(const QString &name) { m_name = name; }
    void setDisplayName(const QString &displayName) { m_displayName = displayName; }
    void setValue(const QString &value) { m_value = value; }
    void setDisplayValue(const QString &displayValue) { m_displayValue = displayValue; }
    void setUnit(const QString &unit) { m_unit = unit; }
    void setDataItem(const std::shared_ptr<RynBaseParamsDataItem> &item) { m_dataItem = item; }

private:
    ParamsElementId m_id = Res0;
    QString m_name;
    QString m_displayName;
    QString m_value;
    QString m_displayValue;
    QString m_unit;
    std::weak_ptr<RynBaseParamsDataItem> m_dataItem;
};
