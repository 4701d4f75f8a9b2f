#pragma once

#include "KovWidgets/basic/KovWidget.h"

#include <QMap>
#include <QPointer>

#include <memory>

class KovImageButton;
class KovSwitchButton;
class MultiVehicleManager;
class QScrollArea;
class VehicleClusterWidgetItem;
class VehicleController;

// The cluster panel of the main control page: a formation switch over one row per vehicle id from
// 1 to the maximum cluster count. Row k follows the vehicle of id k while it is known, and goes
// back to zeros when it leaves; vehicles of other ids are not shown. The formation switch sends
// start or cancel to the command targets, and a row's locate button asks the map, through the
// main control view controller, to centre on that vehicle.
//
// GUI thread only.
class VehicleClusterWidget : public KovWidget
{
    Q_OBJECT
public:
    static constexpr int kFormationRowHeight = 40;
    static constexpr int kRowHeight = 156;
    static constexpr int kRowSpacing = 4;

    explicit VehicleClusterWidget(int maxClusterCount, QWidget *parent = nullptr);
    ~VehicleClusterWidget() override;

    // The height that shows the formation row and every vehicle row.
    int contentHeight() const;

    VehicleClusterWidgetItem *findItem(int vehicleId) const;
    KovSwitchButton *formationSwitch() const { return m_formationSwitch; }
    KovImageButton *collapseButton() const { return m_collapseButton; }
    QScrollArea *scrollArea() const { return m_scrollArea; }

signals:
    void collapseRequested();
    void clusterVehicleLocateOnMapRequested(double latitude, double longitude);

public slots:
    void handleVehicleJoined(std::shared_ptr<VehicleController> vehicle);
    void handleVehicleLeft(std::shared_ptr<VehicleController> vehicle);
    void onFormationSwitchToggled(bool checked);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void bindVehicleController(int vehicleId, VehicleController *vehicle);
    void unbindVehicleController(int vehicleId, VehicleController *vehicle);
    // The vehicle of a row's id, with the row; empty when either is missing.
    std::shared_ptr<VehicleController> rowVehicle(int vehicleId, VehicleClusterWidgetItem *&item) const;
    void updateItemAttitude(int vehicleId);
    void updateItemPosition(int vehicleId);
    void updateItemFlightStatus(int vehicleId);
    void updateItemLinkState(int vehicleId);
    void updateCollapseButtonPosition();
    // Cuts the connections from the vehicle and its shown telemetry items to the panel.
    void disconnectVehicle(VehicleController *vehicle);

    int m_maxClusterCount;
    QScrollArea *m_scrollArea = nullptr;
    QWidget *m_contentWidget = nullptr;
    KovImageButton *m_collapseButton = nullptr;
    KovSwitchButton *m_formationSwitch = nullptr;
    QMap<int, VehicleClusterWidgetItem *> m_itemMap;
    QPointer<MultiVehicleManager> m_vehicleManager;
};
