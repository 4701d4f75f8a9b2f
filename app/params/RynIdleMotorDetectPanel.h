#pragma once

#include "KovWidgets/basic/KovWidget.h"

#include <memory>

class KovSlider;
class KovTextButton;
class QLabel;
class VehicleController;

// Starts the active vehicle's idle motor check at a chosen idle percentage (0 to 20) and stops it,
// showing the vehicle's answer as a toast. Meant for a directly connected vehicle on the ground,
// before it is armed: a start spins the motors, so it is confirmed first.
//
// While a start or stop waits for its answer the controls are disabled; the answer, or a change of
// the active vehicle, ends the wait. Without a vehicle the controls stay disabled.
class RynIdleMotorDetectPanel : public KovWidget
{
    Q_OBJECT
public:
    explicit RynIdleMotorDetectPanel(QWidget *parent = nullptr);
    ~RynIdleMotorDetectPanel() override;

public slots:
    void onStartClicked();
    void onStopClicked();
    void onSliderValueChanged(int value);
    void handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicle);
    void handleIdleMotorDetectResp(int result);

private:
    void setBusy(bool busy);
    void bindVehicle(std::shared_ptr<VehicleController> vehicle);
    // False, with the refusal shown, for a vehicle this station can only watch through the cloud.

    std::shared_ptr<VehicleController> m_vehicle;
    KovSlider *m_slider = nullptr;
    QLabel *m_valueLabel = nullptr;
    KovTextButton *m_btnStart = nullptr;
    KovTextButton *m_btnStop = nullptr;
    bool m_busy = false;
};
