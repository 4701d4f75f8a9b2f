/*
 * Gives parameter elements the names set for their ids and tells listeners once per batch, not
 * once per name.
 */
#include "VelmoraCore/params/RynBaseParamsDataItem.h"

#include "VelmoraCore/telemetry/RynCustomNameField.h"
#include "VelmoraCore/params/RynParamsDataElement.h"

RynBaseParamsDataItem::RynBaseParamsDataItem(QObject *parent) : QObject(parent) {}

RynBaseParamsDataItem::~RynBaseParamsDataItem() = default;

void RynBaseParamsDataItem::setCustomNameFields(const std::vector<std::shared_ptr<RynCustomNameField>> &fields)
{
    bool named = false;
    for (const auto &field : fields) {
        if (!field)
            continue;
        const int id = field->eid.toInt();
        for (const auto &element : m_dataElementList) {
            if (!element || element->id() != id)
                continue;
            element->setDisplayName(field->customName);
            named = true;
            // The first element with the id takes the name; of two fields with the same id, the
            // later one wins.
            break;
        }
    }
    if (named)
        emit dataChanged(1);
}
