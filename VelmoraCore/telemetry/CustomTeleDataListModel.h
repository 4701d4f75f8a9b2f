#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/telemetry/RynTeleDataElement.h"

#include <QAbstractListModel>
#include <QList>

#include <memory>
#include <set>

class RynTeleBaseDataItem;
class RynTeleDataItemBox;
class RynTelemetryController;
class VehicleController;

// The user's chosen telemetry elements as a list, one row per element found: the active
// vehicle's elements (in the vehicle's element order) while a vehicle is set, else the item box's
// (in the chosen order). Rows are rebuilt only when the vehicle or the chosen ids change; a
// change of values or names only repaints. Read by role, one column.
//
// GUI thread only, like the telemetry it follows.
class VELMORACORE_EXPORT CustomTeleDataListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        ValueRole,
        UnitRole,
    };

    explicit CustomTeleDataListModel(QObject *parent = nullptr);
    ~CustomTeleDataListModel() override;

    // Kept for the next rebuild; the rows stay as they are.
    void setTeleDataItemBox(const std::shared_ptr<RynTeleDataItemBox> &box);
    void setActiveVehicleCtrler(const std::shared_ptr<VehicleController> &vehicle);
    // The list is kept as given, ids that find no element included.
    void setTeleDataEids(const QList<RynTeleDataElement::TeleElementId> &ids);
    QList<RynTeleDataElement::TeleElementId> teleDataEids() const { return m_eids; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

public slots:
    void handleTeleDataChanged(std::shared_ptr<RynTeleBaseDataItem> item);

private:
    enum class BoxUse { Never, WithoutVehicle };

    void appendRow(const std::shared_ptr<RynTeleDataElement> &element);
    void repaintRows();
    // Clears and refills the rows (and their commands); the caller resets the model around it.
    void rebuildRows(BoxUse boxUse);

    std::shared_ptr<VehicleController> m_vehicle;
    std::shared_ptr<RynTelemetryController> m_teleCtrler;
    std::shared_ptr<RynTeleDataItemBox> m_box;
    QList<RynTeleDataElement::TeleElementId> m_eids;
    QList<std::shared_ptr<RynTeleDataElement>> m_rows;
    // The message ids of the rows' items: which item changes concern the list.
    std::set<short> m_rowCommands;
    // The box items whose elements are rows: they get no telemetry, only the operator's names.
    QList<QMetaObject::Connection> m_boxItemConnections;
};
