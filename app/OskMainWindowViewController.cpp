/*
 * Turns calls from widgets into signals, so what opens depends on the slots connected to them. The
 * login checks and the sync reach their managers through the application and its controller,
 * looked up afresh on each call, and a missing link in that chain is handled as an empty pointer.
 * A no-fly-zone sync first passes the login check, then relays the sync controller's progress and
 * ends with noFlyZoneSyncFinished.
 */
#include "app/OskMainWindowViewController.h"

#include "KovWidgets/feedback/KovMessageBox.h"
#include "KovWidgets/feedback/KovToast.h"
#include "VelmoraAccount/OskLoginManager.h"
#include "VelmoraAccount/VelmoraAccountEnums.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/nfz/NfzSyncController.h"

#include <QApplication>
#include <QTimer>

#include <memory>

namespace {

// Empty when the application or its controller is missing; both callers then act as if nobody had
// logged in.
std::shared_ptr<OskLoginManager> loginManager()
{
    OskApplication *app = oskApp();
    OskAppController *ctrl = app ? app->appCtrler() : nullptr;
    return ctrl ? ctrl->loginMgr() : nullptr;
}

} // namespace

OskMainWindowViewController::OskMainWindowViewController(QObject *parent) : QObject(parent) {}

void OskMainWindowViewController::requestFirmwareUpdatePanel()
{
    emit openFirmwareUpdatePanelRequested();
}
void OskMainWindowViewController::requestOskControlPanel()
{
    emit openOskControlPanelRequested();
}
void OskMainWindowViewController::requestLoginDialog()
{
    emit openLoginDialogRequested();
}
void OskMainWindowViewController::requestNfzUploadPanel()
{
    emit openNfzUploadPanelRequested();
}
void OskMainWindowViewController::requestNoFlyZoneSyncDialog()
{
    emit openNoFlyZoneSyncDialogRequested();
}
void OskMainWindowViewController::requestParamsManagerPanel()
{
    emit openParamsManagerPanelRequested();
}
void OskMainWindowViewController::requestSettingsPanel()
{
    emit openSettingsPanelRequested();
}
void OskMainWindowViewController::requestTeleDataPanel()
{
    emit openTeleDataPanelRequested();
}
void OskMainWindowViewController::requestToolCalibrate()
{
    emit openToolCalibrateRequested();
}
void OskMainWindowViewController::requestToolCustomNameFields()
{
    emit openToolCustomNameFieldsRequested();
}
void OskMainWindowViewController::requestToolIdleMotorDetect()
{
    emit openToolIdleMotorDetectRequested();
}
void OskMainWindowViewController::requestToolTelePlots()
{
    emit openToolTelePlotsRequested();
}
void OskMainWindowViewController::requestToolVehicleCode()
{
    emit openToolVehicleCodeRequested();
}

// The history is looked up at the time of the call, not again when the delay runs out. Without a
// login manager the dialog is asked for as well.
void OskMainWindowViewController::promptLoginIfNoHistory(int delayMs)
{
    const auto loginMgr = loginManager();
    if (loginMgr && loginMgr->hasLoginHistory()) {
        return;
    }
    if (delayMs > 0) {
        // With this object as context the pending prompt is dropped if the object is destroyed
        // first.
        QTimer::singleShot(delayMs, this, [this] { emit openLoginDialogRequested(); });
    } else {
        emit openLoginDialogRequested();
    }
}

// Only the Logined state counts, so any other state also asks for the dialog. A true result tells
// the caller to stop, as startNoFlyZoneSync does.
bool OskMainWindowViewController::requestLoginIfNeeded()
{
    const auto loginMgr = loginManager();
    if (loginMgr && loginMgr->loginState() == VelmoraAccountEnums::LoginState::Logined) {
        return false;
    }
    emit openLoginDialogRequested();
    return true;
}

// A false result has three causes: login needed, no sync controller, or a sync already running.
// Only the missing controller also emits noFlyZoneSyncFinished(false).
bool OskMainWindowViewController::startNoFlyZoneSync()
{
    if (requestLoginIfNeeded()) {
        return false;
    }
    OskApplication *app = oskApp();
    OskAppController *ctrl = app ? app->appCtrler() : nullptr;
    const std::shared_ptr<NfzSyncController> sync = ctrl ? ctrl->nfzSyncController() : nullptr;
    if (!sync) {
        emit noFlyZoneSyncFinished(false);
        return false;
    }
    // Connecting again during a run would add a second finish handler, and one end would be
    // reported twice.
    if (sync->isSyncInProgress()) {
        return false;
    }
    // The handle is kept so the finish handler can cut this relay; otherwise every further run
    // would add one more and repeat each progress step.
    const QMetaObject::Connection progress =
        connect(sync.get(), &NfzSyncController::syncProgress, this, &OskMainWindowViewController::noFlyZoneSyncProgress,
                Qt::QueuedConnection);
    // The lambda holds the controller weakly, since a shared pointer stored in the controller's
    // own connection would keep it alive.
    connect(
        sync.get(), &NfzSyncController::syncFinished, this,
        [this, progress, weakSync = std::weak_ptr<NfzSyncController>(sync)](bool ok, int errorCode, int detail) {
            disconnect(progress);
            if (ok) {
                KovToast::showText(tr("禁飞区同步成功"));
            } else {
                // The controller's own text is appended if it has one: code 2 with detail 503 and
                // the text "busy" shows "Server returned code 503：busy".
                QString text = noFlyZoneSyncErrorText(errorCode, detail);
                const auto sync = weakSync.lock();
                if (sync && !sync->lastErrorText().isEmpty())
                    text = tr("%1：%2").arg(text, sync->lastErrorText());
                if (!text.isEmpty()) {
                    KovMessageBox::error(tr("禁飞区"), text, QApplication::activeWindow());
                }
            }
            emit noFlyZoneSyncFinished(ok);
        },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    // Started after both connections are in place, so an early end still reaches the handler.
    sync->startFullSync();
    return true;
}

// Uses the same signal as a finished sync, so listeners handle an import and a sync alike.
void OskMainWindowViewController::notifyNoFlyZoneImported()
{
    KovToast::showText(tr("禁飞区导入成功"));
    emit noFlyZoneSyncFinished(true);
}

// The detail is used for code 2 alone. Code 0 gives an empty text, and a code outside the list
// keeps its number, so 42 reads "Unknown error (42)".
QString OskMainWindowViewController::noFlyZoneSyncErrorText(int errorCode, int detail)
{
    switch (errorCode) {
    case 0: return QString();
    case 1: return tr("HTTP not available");
    case 2: return tr("Server returned code %1").arg(detail);
    case 3: return tr("Empty response");
    case 4: return tr("Failed to process response data");
    case 5: return tr("Cannot write cache file");
    case 6: return tr("Write failed");
    case 7: return tr("Cannot replace cache");
    case 8: return tr("Cannot finalize cache");
    case 9: return tr("Failed to load no-fly zone cache");
    case 10: return tr("服务器返回的禁飞区坐标超出范围");
    default: return tr("Unknown error (%1)").arg(errorCode);
    }
}
