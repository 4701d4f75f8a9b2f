#include "VelmoraCore/telemetry/RynTeleDataElement.h"

RynTeleDataElement::RynTeleDataElement() = default;

RynTeleDataElement::RynTeleDataElement(TeleElementId id, const QString &name, const QString &value,
                                       const QString &unit, short dataCommand)
    : m_id(id), m_name(name), m_value(value), m_displayValue(value), m_unit(unit), m_dataCommand(dataCommand)
{
}

// Out of line so every library shares one definition of the element's life cycle.
RynTeleDataElement::RynTeleDataElement(const RynTeleDataElement &other) = default;
RynTeleDataElement &RynTeleDataElement::operator=(const RynTeleDataElement &other) = default;
RynTeleDataElement::~RynTeleDataElement() = default;
