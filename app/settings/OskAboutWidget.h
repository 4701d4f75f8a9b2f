#pragma once

#include <QScrollArea>

#include <memory>

class KovImageButton;
class KovSwitchButton;
class OskSettingsTitleBar;
class QLabel;
class VehicleController;

// The about page of the settings window: program, protocol and flight-controller versions, the
// device id with a copy button, and the developer mode switch, which stays in step with the
// application's flag both ways. GUI thread only.
class OskAboutWidget : public QScrollArea
{
    Q_OBJECT
public:
    explicit OskAboutWidget(QWidget *parent = nullptr);

    QLabel *flightControllerVersionLabel() const { return m_fcVersionLabel; }
    QLabel *deviceIdLabel() const { return m_deviceIdLabel; }
    KovSwitchButton *developerModeSwitch() const { return m_developerSwitch; }
    KovImageButton *copyButton() const { return m_copyButton; }

private slots:
    void handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicle);
    void handleBasicParamsReadResp(int result);
    void onCopyDeviceIdClicked();
    void onDeveloperModeToggled(bool checked);
    void syncDeveloperModeSwitchFromApp();

private:
    void initUi();
    void initData();
    void initConnections();
    void showFlightControllerVersion();

    std::shared_ptr<VehicleController> m_currentVehicle;
    OskSettingsTitleBar *m_titleBar = nullptr;
    QLabel *m_fcVersionLabel = nullptr;
    KovSwitchButton *m_developerSwitch = nullptr;
    QLabel *m_deviceIdLabel = nullptr;
    KovImageButton *m_copyButton = nullptr;
};
