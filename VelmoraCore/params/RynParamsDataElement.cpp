/*
 * Builds an element and picks the text shown for it, falling back to the plain name or value while
 * the display text is empty.
 */
#include "VelmoraCore/params/RynParamsDataElement.h"

// The display texts start empty and no item is linked, so a new element shows its plain name and
// value and dataItem() returns null.
RynParamsDataElement::RynParamsDataElement(ParamsElementId id, const QString &name, const QString &value,
                                           const QString &unit)
    : m_id(id)
    , m_name(name)
    , m_value(value)
    , m_unit(unit)
{}

QString RynParamsDataElement::displayName() const
{
    // Empty counts as not set, so setting an empty display name brings the own name back.
    return m_displayName.isEmpty() ? m_name : m_displayName;
}

QString RynParamsDataElement::displayValue() const
{
    // A display text that is set hides later setValue() calls: with value "1.00" and display text
    // "low", setting "2.00" still shows "low" until the display text is changed or emptied.
    return m_displayValue.isEmpty() ? m_value : m_displayValue;
}
