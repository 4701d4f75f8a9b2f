#pragma once

#include "KovWidgets/basic/KovWidget.h"

#include <memory>

class KovAircraftAttiDial;
class KovLabel;
class RynTeleBaseDataItem;
class VehicleController;

// The round attitude dashboard floating over the map: the active vehicle's attitude dial with a
// one-line roll, pitch and yaw read-out. It keeps its vehicle when no vehicle is active, and
// follows the next vehicle that becomes active. While its vehicle's data is lost the read-out is
// "R--° P--° Y--°" and the dial rests, both in grey, until the vehicle is alive again. An angle no
// vehicle can have reads "--" and rests the dial as well. GUI thread only.
class RynDataDashboard : public KovWidget
{
    Q_OBJECT
public:
    explicit RynDataDashboard(QWidget *parent = nullptr);
    ~RynDataDashboard() override;

    // The parts and the vehicle followed, for the page's layout and for tests.
    QWidget *dialContainer() const { return m_container; }
    KovAircraftAttiDial *attiDial() const { return m_dial; }
    KovLabel *attitudeLabel() const { return m_attitudeLabel; }
    std::shared_ptr<VehicleController> vehicle() const { return m_vehicle; }

public slots:
    void handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler);
    void handleVehicleAliveChanged(bool alive);
    void handleTeleDataUpdated(std::shared_ptr<RynTeleBaseDataItem> dataItem, int dataRole);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void initUi();
    void takeActiveVehicle();
    void relayout();
    void placeAttitudeLabel();
    // The vehicle's last attitude when it is live, else the resting read-out and a grey dial.
    void refreshAttitude();

    QWidget *m_container = nullptr;
    KovLabel *m_attitudeLabel = nullptr;
    KovAircraftAttiDial *m_dial = nullptr;
    std::shared_ptr<VehicleController> m_vehicle;
};
