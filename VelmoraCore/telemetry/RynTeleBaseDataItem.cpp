/*
 * Builds an item's element list from a table of descriptions and puts custom display names on it.
 * Once the list is filled, its shared elements are changed in place, found by position for values
 * and by id for names.
 */
#include "VelmoraCore/telemetry/RynTeleBaseDataItem.h"

#include "VelmoraCore/telemetry/RynCustomNameField.h"

#include <QCoreApplication>

RynTeleBaseDataItem::RynTeleBaseDataItem(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<RynTeleDataElement::TeleElementId>();
}

RynTeleBaseDataItem::~RynTeleBaseDataItem() = default;

void RynTeleBaseDataItem::initDataElements() {}

void RynTeleBaseDataItem::createElements(const char *context, const ElementDesc *descs, int count)
{
    // A virtual call: a derived constructor may run this, but the base constructor may not, as the
    // override is not reachable there.
    const short command = dataCommand();
    m_dataElementList.reserve(m_dataElementList.size() + count);
    for (int i = 0; i < count; ++i) {
        const ElementDesc &desc = descs[i];
        auto element = std::make_shared<RynTeleDataElement>(
            static_cast<RynTeleDataElement::TeleElementId>(desc.id), QCoreApplication::translate(context, desc.name),
            QString(), desc.unit ? QString::fromUtf8(desc.unit) : QString(), command);
        // No number is held yet, so this only stores the range that later figures are judged by.
        element->setRangeKind(desc.range);
        appendElement(element);
    }
}

void RynTeleBaseDataItem::appendElement(const std::shared_ptr<RynTeleDataElement> &element)
{
    m_dataElementList.append(element);
}

void RynTeleBaseDataItem::setCustomNameFields(const std::vector<std::shared_ptr<RynCustomNameField>> &fields)
{
    bool matched = false;
    for (const auto &field : fields) {
        if (!field)
            continue;
        // Text that is not a number gives 0, which no element has.
        const int eid = field->eid.toInt();
        if (eid == RynTeleDataElement::TeleElementIdNone)
            continue;
        for (const auto &element : std::as_const(m_dataElementList)) {
            if (element->id() == eid) {
                // An empty custom name brings the built-in name back. Elements that no field
                // mentions keep the name they have.
                element->setDisplayName(field->customName);
                matched = true;
                break;
            }
        }
    }
    if (matched)
        emit dataChanged(CustomNameRole);
}
