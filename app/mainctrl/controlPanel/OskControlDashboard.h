#pragma once

#include "app/telemetry/TeleViewFigures.h"

#include "KovWidgets/basic/KovWidget.h"

#include <memory>

class CustomTeleDataListWidget;
class KovAircraftAttiDial;
class KovVerticalMonitorLabel;
class RynTeleBaseDataItem;
class VehicleController;

// The left column of the control panel: an attitude dial, five monitor labels (roll, pitch, yaw;
// latitude, longitude) and the operator's custom telemetry list, all of the active vehicle. With
// no vehicle, or one whose data is lost, the labels read "--" and the dial rests in grey; a figure
// no vehicle can have reads "--" too, and an unknown angle rests the dial.
//
// GUI thread only.
class OskControlDashboard : public KovWidget
{
    Q_OBJECT
public:
    explicit OskControlDashboard(QWidget *parent = nullptr);
    ~OskControlDashboard() override;

    std::shared_ptr<VehicleController> vehicle() const { return m_figures.vehicle(); }
    KovAircraftAttiDial *attiDial() const { return m_attiDial; }
    KovVerticalMonitorLabel *rollLabel() const { return m_rollLabel; }
    KovVerticalMonitorLabel *pitchLabel() const { return m_pitchLabel; }
    KovVerticalMonitorLabel *yawLabel() const { return m_yawLabel; }
    KovVerticalMonitorLabel *latLabel() const { return m_latLabel; }
    KovVerticalMonitorLabel *lonLabel() const { return m_lonLabel; }
    CustomTeleDataListWidget *customTeleDataList() const { return m_customTeleDataList; }

public slots:
    void handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler);
    void handleTeleDataUpdated(std::shared_ptr<RynTeleBaseDataItem> ptrTeleDataItem, int dataRole);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The dial stays square in its column, less the layout's margins.
    static constexpr int kDialWidthInset = 12;

    void showItem(const std::shared_ptr<RynTeleBaseDataItem> &item);
    void showStale();

    KovVerticalMonitorLabel *m_rollLabel = nullptr;
    KovVerticalMonitorLabel *m_pitchLabel = nullptr;
    KovVerticalMonitorLabel *m_yawLabel = nullptr;
    KovVerticalMonitorLabel *m_latLabel = nullptr;
    KovVerticalMonitorLabel *m_lonLabel = nullptr;
    KovAircraftAttiDial *m_attiDial = nullptr;
    CustomTeleDataListWidget *m_customTeleDataList = nullptr;
    TeleViewFigures m_figures{[this] { showStale(); }, [this](const auto &item) { showItem(item); }};
};
