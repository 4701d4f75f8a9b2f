#pragma once

#include "KovWidgets/basic/KovWidget.h"
#include "KovCore/util/KovLogLevel.h"

#include <memory>

class KovTextButton;
class KovTextConsoleBrowser;
class KovUavHeadingDial;
class MultiVehicleManager;
class OskAppController;
class RynTeleBaseDataItem;
class VehicleController;

// The bottom band of the control panel: the active vehicle's heading dial, the flight command
// buttons and a console that mirrors the application's console lines. Its commands go out exactly
// as the main control tool bar's do; their outcome shows only as far as the core writes it to the
// console, so the bar itself shows no toast for an answer.
class OskControlButtonBar : public KovWidget
{
    Q_OBJECT
public:
    explicit OskControlButtonBar(QWidget *parent = nullptr);
    ~OskControlButtonBar() override;

    KovUavHeadingDial *headingDial() const { return m_headingDial; }
    KovTextConsoleBrowser *console() const { return m_console; }
    KovTextButton *takeoffButton() const { return m_btnTakeoff; }
    KovTextButton *suspendButton() const { return m_btnSuspend; }
    KovTextButton *resumeButton() const { return m_btnResume; }
    KovTextButton *landButton() const { return m_btnLand; }
    KovTextButton *returnHomeButton() const { return m_btnReturnHome; }

public slots:
    void onTakeoffBtnClicked();
    void onSuspendBtnClicked();
    void onResumeBtnClicked();
    void onLandBtnClicked();
    void onReturnHomeBtnClicked();
    void handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicle);
    void handleVehicleAliveChanged(bool alive);
    void handleTakeoffResp(int result);
    void handleSuspendResp(int result);
    void handleResumeResp(int result);
    void handleLandResp(int result);
    void handleReturnHomeResp(int result);
    void handleConsoleOutput(KovLogLevel level, const QString &text);
    void handleTeleDataUpdated(std::shared_ptr<RynTeleBaseDataItem> item, int changeKind);

private:
    void unbindVehicle();
    bool isVehicleLive() const;
    // The dial as the followed vehicle's state has it: its heading while live, else at rest.
    void refreshHeading();

    OskAppController *m_appCtrl = nullptr;
    MultiVehicleManager *m_vehicles = nullptr;
    std::shared_ptr<VehicleController> m_vehicle;
    KovUavHeadingDial *m_headingDial = nullptr;
    KovTextButton *m_btnTakeoff = nullptr;
    KovTextButton *m_btnSuspend = nullptr;
    KovTextButton *m_btnResume = nullptr;
    KovTextButton *m_btnLand = nullptr;
    KovTextButton *m_btnReturnHome = nullptr;
    KovTextConsoleBrowser *m_console = nullptr;
};
