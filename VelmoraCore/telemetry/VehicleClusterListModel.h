#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QAbstractListModel>
#include <QList>

#include <memory>

class VehicleClusterListDataItem;

// The cluster cards as a list read by role number. Only insertions and removals are announced;
// the cards' values change without notice, and views repaint on their own schedule or follow the
// cards' signals.
//
// GUI thread only.
class VELMORACORE_EXPORT VehicleClusterListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        VehicleIdRole = Qt::UserRole + 1,
        IsConnectedRole,
        HeadingRole,
        RollRole,
        PitchRole,
        LonRole,
        LatRole,
        AltRole,
        UpSpeedRole,
    };

    explicit VehicleClusterListModel(QObject *parent = nullptr);
    ~VehicleClusterListModel() override;

    void addVehicle(const std::shared_ptr<VehicleClusterListDataItem> &item);
    // One insertion for all; an empty list changes nothing.
    void addVehicles(const QList<std::shared_ptr<VehicleClusterListDataItem>> &items);
    // The first card of that id, if any.
    void removeVehicle(int vehicleId);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<std::shared_ptr<VehicleClusterListDataItem>> m_items;
};
