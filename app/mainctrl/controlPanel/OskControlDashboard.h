#pragma once

#include "KovWidgets/basic/KovWidget.h"

class CustomTeleDataListWidget;
class KovAircraftAttiDial;
class KovVerticalMonitorLabel;

// The left column of the control panel: an attitude dial, five monitor labels (roll, pitch, yaw;
// latitude, longitude) and the operator's custom telemetry list. The dial and the labels are a
// fixed show piece bound to no vehicle; only the custom list follows the active vehicle, by itself.
//
// GUI thread only.
class OskControlDashboard : public KovWidget
{
    Q_OBJECT
public:
    explicit OskControlDashboard(QWidget *parent = nullptr);
    ~OskControlDashboard() override;

    KovAircraftAttiDial *attiDial() const { return m_attiDial; }
    KovVerticalMonitorLabel *rollLabel() const { return m_rollLabel; }
    KovVerticalMonitorLabel *pitchLabel() const { return m_pitchLabel; }
    KovVerticalMonitorLabel *yawLabel() const { return m_yawLabel; }
    KovVerticalMonitorLabel *latLabel() const { return m_latLabel; }
    KovVerticalMonitorLabel *lonLabel() const { return m_lonLabel; }
    CustomTeleDataListWidget *customTeleDataList() const { return m_customTeleDataList; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The dial stays square in its column, less the layout's margins.
    static constexpr int kDialWidthInset = 12;

    KovVerticalMonitorLabel *m_rollLabel = nullptr;
    KovVerticalMonitorLabel *m_pitchLabel = nullptr;
    KovVerticalMonitorLabel *m_yawLabel = nullptr;
    KovVerticalMonitorLabel *m_latLabel = nullptr;
    KovVerticalMonitorLabel *m_lonLabel = nullptr;
    KovAircraftAttiDial *m_attiDial = nullptr;
    CustomTeleDataListWidget *m_customTeleDataList = nullptr;
};
