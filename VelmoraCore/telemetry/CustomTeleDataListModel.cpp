/*
 * Builds the rows of the chosen telemetry elements and repaints them as values come in. A change
 * of vehicle or ids runs rebuildRows() inside a model reset, which also notes the message ids
 * behind the rows. Later changes reach repaintRows() in two ways: vehicle items through
 * handleTeleDataChanged(), which filters by those ids, and box items through connections made by
 * rebuildRows().
 */
#include "VelmoraCore/telemetry/CustomTeleDataListModel.h"

#include "VelmoraCore/telemetry/RynTeleBaseDataItem.h"
#include "VelmoraCore/telemetry/RynTeleDataChangedFollow.h"
#include "VelmoraCore/telemetry/RynTeleDataItemBox.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/VehicleController.h"
#include "VelmoraCore/vehicle/VehicleUtil.h"

CustomTeleDataListModel::CustomTeleDataListModel(QObject *parent) : QAbstractListModel(parent) {}

CustomTeleDataListModel::~CustomTeleDataListModel() = default;

void CustomTeleDataListModel::setTeleDataItemBox(const std::shared_ptr<RynTeleDataItemBox> &box)
{
    // Set the box before the ids: it is read when setTeleDataEids() gets a differing list.
    m_box = box;
}

void CustomTeleDataListModel::setActiveVehicleCtrler(const std::shared_ptr<VehicleController> &vehicle)
{
    if (vehicle == m_vehicle)
        return;
    m_vehicle = vehicle;
    // Must precede rebuildRows(), which reads the elements from the new m_teleCtrler.
    m_teleCtrler =
        followTeleDataChanged(m_teleCtrler, m_vehicle, this, &CustomTeleDataListModel::handleTeleDataChanged);

    // A vehicle that went empties the list; the box comes in again with the next ids.
    beginResetModel();
    rebuildRows(BoxUse::Never);
    endResetModel();
}

void CustomTeleDataListModel::setTeleDataEids(const QList<RynTeleDataElement::TeleElementId> &ids)
{
    // The order counts: {3, 5} after {5, 3} is a new list and resets the model.
    if (ids == m_eids)
        return;
    beginResetModel();
    m_eids = ids;
    rebuildRows(BoxUse::WithoutVehicle);
    endResetModel();
}

int CustomTeleDataListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant CustomTeleDataListModel::data(const QModelIndex &index, int role) const
{
    // Also turns away indexes past the last row, so at() below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const std::shared_ptr<RynTeleDataElement> &element = m_rows.at(index.row());
    if (!element)
        return {};
    switch (role) {
    case NameRole: return element->displayName();
    case ValueRole: return element->displayValue();
    case UnitRole: return element->unit();
    default: return {};
    }
}

void CustomTeleDataListModel::handleTeleDataChanged(std::shared_ptr<RynTeleBaseDataItem> item)
{
    if (!item || m_rows.isEmpty())
        return;
    if (m_rowCommands.count(item->dataCommand()) == 0)
        return;
    repaintRows();
}

void CustomTeleDataListModel::repaintRows()
{
    // Box items call this directly, so the check is needed here too: without rows the last index
    // would be index(-1), which is invalid.
    if (m_rows.isEmpty())
        return;
    // Value and name changes alike: the cards repaint whole.
    emit dataChanged(index(0), index(int(m_rows.size()) - 1), {});
}

void CustomTeleDataListModel::appendRow(const std::shared_ptr<RynTeleDataElement> &element)
{
    m_rows.append(element);
    m_rowCommands.insert(element->dataCommand());
}

void CustomTeleDataListModel::rebuildRows(BoxUse boxUse)
{
    m_rows.clear();
    m_rowCommands.clear();
    // Left in place, old connections would pile up with each rebuild and repaint several times for
    // one change.
    for (const QMetaObject::Connection &connection : std::as_const(m_boxItemConnections))
        disconnect(connection);
    m_boxItemConnections.clear();
    if (VehicleUtil::checkVehicleValid(m_vehicle)) {
        // A valid vehicle without a controller leaves the list empty; the box does not step in.
        if (!m_teleCtrler)
            return;
        // The vehicle's own order, so the cards follow the items and not the order of choosing.
        for (const auto &element : m_teleCtrler->allTeleDataElements()) {
            if (element && m_eids.contains(element->id()))
                appendRow(element);
        }
        return;
    }
    if (boxUse == BoxUse::Never || !m_box)
        return;
    for (RynTeleDataElement::TeleElementId id : std::as_const(m_eids)) {
        if (const auto element = m_box->getDataElement(id))
            appendRow(element);
    }
    // m_rowCommands is a set, so an item with several rows is connected once.
    for (short command : m_rowCommands) {
        if (const auto item = m_box->getDataItem(command)) {
            m_boxItemConnections.append(
                connect(item.get(), &RynTeleBaseDataItem::dataChanged, this, &CustomTeleDataListModel::repaintRows));
        }
    }
}
