#pragma once

#include "app/telemetry/TeleViewFigures.h"

#include "KovWidgets/basic/KovWidget.h"

#include <memory>

class KovAltitudeIndicatorDial;
class KovCircleVelocityDial;
class KovLabel;
class KovVelocityDial;
class RynTeleBaseDataItem;
class VehicleController;

// The strip of instruments above the control panel's centre: an altitude tape with its text, four
// half-round dials (north, east and up speed, throttle) and three round ones (acceleration along
// X, Y and Z), fed by the active vehicle's position and attitude telemetry and, for the throttle,
// by the throttle channel's output. With no vehicle, or one whose data is lost, every instrument
// rests in grey and reads "--", and the altitude text reads "高度: -"; an instrument whose figure
// no vehicle can have rests the same way.
//
// GUI thread only.
class OskDashboardCollectionWidget : public KovWidget
{
    Q_OBJECT
public:
    explicit OskDashboardCollectionWidget(QWidget *parent = nullptr);
    ~OskDashboardCollectionWidget() override;

    std::shared_ptr<VehicleController> vehicle() const { return m_figures.vehicle(); }
    KovAltitudeIndicatorDial *altitudeDial() const { return m_altitudeDial; }
    KovLabel *altitudeLabel() const { return m_altitudeLabel; }
    KovVelocityDial *northSpeedDial() const { return m_northSpeedDial; }
    KovVelocityDial *eastSpeedDial() const { return m_eastSpeedDial; }
    KovVelocityDial *upSpeedDial() const { return m_upSpeedDial; }
    KovVelocityDial *throttleDial() const { return m_throttleDial; }
    KovCircleVelocityDial *accXDial() const { return m_accXDial; }
    KovCircleVelocityDial *accYDial() const { return m_accYDial; }
    KovCircleVelocityDial *accZDial() const { return m_accZDial; }

    // The tape's reading for an altitude text in metres: centimetres, truncated toward zero; 0 for
    // a text that is not a number.
    static int altitudeCentimetres(const QString &altitudeText);

public slots:
    void handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler);
    void handleTeleDataUpdated(std::shared_ptr<RynTeleBaseDataItem> ptrTeleDataItem, int dataRole);

private:
    void initUi();
    void showItem(const std::shared_ptr<RynTeleBaseDataItem> &item);
    void showStale();

    KovAltitudeIndicatorDial *m_altitudeDial = nullptr;
    KovLabel *m_altitudeLabel = nullptr;
    KovVelocityDial *m_northSpeedDial = nullptr;
    KovVelocityDial *m_eastSpeedDial = nullptr;
    KovVelocityDial *m_upSpeedDial = nullptr;
    KovVelocityDial *m_throttleDial = nullptr;
    KovCircleVelocityDial *m_accXDial = nullptr;
    KovCircleVelocityDial *m_accYDial = nullptr;
    KovCircleVelocityDial *m_accZDial = nullptr;
    TeleViewFigures m_figures{[this] { showStale(); }, [this](const auto &item) { showItem(item); }};
};
