/*
 * Makes telemetry items on demand and indexes their elements by id, for use without a vehicle. A
 * request by command makes one item, enters its elements in the index and, for the reserved item,
 * applies the custom names. A request by element id tries the index first and makes all the items
 * only on a miss. Names that change later reach the existing reserved item through the manager's
 * signal.
 */
#include "VelmoraCore/telemetry/RynTeleDataItemBox.h"

#include "VelmoraCore/customname/RynCustomNameFieldsConfigManager.h"
#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynFlightStatusDataItem.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynRcDataItem.h"
#include "VelmoraCore/telemetry/RynTargetStabilizeDataItem.h"
#include "VelmoraCore/telemetry/RynTeleResDataItem.h"

#include "VelmoraProtocol/registry/RynProtoRegistry.h"

namespace {

// Must name each command that makeItem() knows. One left out here would have its elements found by
// id only after somebody asked for that item by command.
constexpr int kItemCommands[] = {
    RynProtoMsgId::TeleAhrs, RynProtoMsgId::TelePos,          RynProtoMsgId::TeleTargetStabilize,
    RynProtoMsgId::TeleRC,   RynProtoMsgId::TeleFlightStatus, RynProtoMsgId::TeleRes,
};

std::shared_ptr<RynTeleBaseDataItem> makeItem(int command)
{
    switch (command) {
    case RynProtoMsgId::TeleAhrs: return std::make_shared<RynAhrsDataItem>();
    case RynProtoMsgId::TelePos: return std::make_shared<RynPosDataItem>();
    case RynProtoMsgId::TeleTargetStabilize: return std::make_shared<RynTargetStabilizeDataItem>();
    case RynProtoMsgId::TeleRC: return std::make_shared<RynRcDataItem>();
    case RynProtoMsgId::TeleFlightStatus: return std::make_shared<RynFlightStatusDataItem>();
    case RynProtoMsgId::TeleRes: return std::make_shared<RynTeleResDataItem>();
    default: return {};
    }
}

} // namespace

RynTeleDataItemBox::RynTeleDataItemBox(QObject *parent) : QObject(parent) {}

RynTeleDataItemBox::~RynTeleDataItemBox() = default;

std::shared_ptr<RynTeleBaseDataItem> RynTeleDataItemBox::getDataItem(int command)
{
    if (const auto stored = m_items.value(command))
        return stored;
    const auto item = makeItem(command);
    if (!item)
        return {};
    m_items.insert(command, item);
    // The index shares the item's element objects instead of copying them, so a name set
    // afterwards shows in both.
    for (const auto &element : item->dataElementList())
        m_elements.insert(element->id(), element);
    if (item->dataCommand() == RynProtoMsgId::TeleRes) {
        // The manager may be unset or already gone; the item then keeps its built-in names.
        if (const auto manager = m_customNameMgr.lock())
            item->setCustomNameFields(manager->resTeleFields());
    }
    return item;
}

std::shared_ptr<RynTeleDataElement> RynTeleDataItemBox::getDataElement(int eid)
{
    if (const auto stored = m_elements.value(eid))
        return stored;
    // An id that no item has comes through here on each call, but items already made are just
    // looked up again.
    createAllDataItemsIfNeed();
    return m_elements.value(eid);
}

void RynTeleDataItemBox::createAllDataItemsIfNeed()
{
    for (int command : kItemCommands)
        getDataItem(command);
}

void RynTeleDataItemBox::setCustomNameFieldsConfigManager(
    const std::shared_ptr<RynCustomNameFieldsConfigManager> &manager)
{
    if (!manager)
        return;
    // Stored before the handler runs, because the handler takes the manager from this member.
    m_customNameMgr = manager;
    handleResTeleFieldsRefreshed();
    connect(manager.get(), &RynCustomNameFieldsConfigManager::resTeleFieldsRefreshed, this,
            &RynTeleDataItemBox::handleResTeleFieldsRefreshed);
}

void RynTeleDataItemBox::handleResTeleFieldsRefreshed()
{
    const auto manager = m_customNameMgr.lock();
    // Never makes the item: one made later takes the names then.
    const auto item = m_items.value(RynProtoMsgId::TeleRes);
    // Without the item nothing is lost, as getDataItem() fetches the current names when it makes
    // it.
    if (manager && item)
        item->setCustomNameFields(manager->resTeleFields());
}
