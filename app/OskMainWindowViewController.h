#pragma once

#include <QObject>
#include <QString>

// Signal object through which any widget asks the main window to open a window, and the home of
// the shared login prompt, the login check and the no-fly-zone sync with its feedback.
// GUI thread only; made once by the view controller hub; keeps no state.
class OskMainWindowViewController : public QObject
{
    Q_OBJECT
public:
    explicit OskMainWindowViewController(QObject *parent = nullptr);

    void requestFirmwareUpdatePanel();
    void requestOskControlPanel();
    void requestLoginDialog();
    void requestNfzUploadPanel();
    void requestNoFlyZoneSyncDialog();
    void requestParamsManagerPanel();
    void requestSettingsPanel();
    void requestTeleDataPanel();
    void requestToolCalibrate();
    void requestToolCustomNameFields();
    void requestToolIdleMotorDetect();
    void requestToolTelePlots();
    void requestToolVehicleCode();

    // Without a stored login, asks for the login dialog after delayMs (at once for 0 or less).
    void promptLoginIfNoHistory(int delayMs);
    // True when nobody is logged in and the login dialog has been asked for.
    bool requestLoginIfNeeded();
    // True when a full sync was started; its end is reported once through noFlyZoneSyncFinished.
    bool startNoFlyZoneSync();
    void notifyNoFlyZoneImported();
    static QString noFlyZoneSyncErrorText(int errorCode, int detail);

signals:
    void openSettingsPanelRequested();
    void openToolTelePlotsRequested();
    void openToolCalibrateRequested();
    void openToolCustomNameFieldsRequested();
    void openToolVehicleCodeRequested();
    void openToolIdleMotorDetectRequested();
    void openTeleDataPanelRequested();
    void openParamsManagerPanelRequested();
    void openLoginDialogRequested();
    void openOskControlPanelRequested();
    void openFirmwareUpdatePanelRequested();
    void openNoFlyZoneSyncDialogRequested();
    void openNfzUploadPanelRequested();
    void noFlyZoneSyncProgress(int percent, int phase);
    void noFlyZoneSyncFinished(bool ok);
};
