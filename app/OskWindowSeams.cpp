/*
 * Builds each window on request and hands it out as a plain QWidget; nothing is cached, so every
 * call makes a new one. A window given a parent is deleted with it, while one made without a
 * parent belongs to the caller. Choosing a link and choosing a file instead run a modal dialog and
 * return its result, and the link dialog gives way to an installed chooser.
 */
#include "app/OskWindowSeams.h"

#include "app/account/OskLoginDialog.h"
#include "app/account/OskUserProfileDialog.h"
#include "app/firmware/FirmwareUpdatePanel.h"
#include "app/mainctrl/RynConnectChooseDialog.h"
#include "app/mainctrl/RynMainCtrlForm.h"
#include "app/mainctrl/controlPanel/OskControlPanel.h"
#include "app/map/NfzSyncDialog.h"
#include "app/map/NfzUploadToolPanel.h"
#include "app/missions/RynWayPointsManagePanel.h"
#include "app/params/RynIdleMotorDetectPanel.h"
#include "app/params/RynModulesCalibratePanel.h"
#include "app/params/RynParamsManagerPanel.h"
#include "app/params/RynVehicleCodeEditPanel.h"
#include "app/settings/OskSettingsPanel.h"
#include "app/telemetry/RynCustomFieldsConfigPanel.h"
#include "app/telemetry/RynTeleDataPlotsPanel.h"
#include "app/telemetry/RynTelemetryDetailPanel.h"
#include "app/vehicle/MyVehicleManagePanel.h"

#include "KovCore/link/KovLinkAbstractConfig.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>

namespace {

// The one stored chooser, empty until setLinkChooser is called. As a function static it is built
// on first use, so it does not depend on the order in which globals are initialised.
OskWindowSeams::LinkChooser &linkChooser()
{
    static OskWindowSeams::LinkChooser chooser;
    return chooser;
}

// Free functions have no tr() of their own, so the translation context is named here. Changing it
// would detach the titles from their translations.
QString trSeam(const char *text)
{
    return QCoreApplication::translate("OskWindowSeams", text);
}

} // namespace

namespace OskWindowSeams {

QWidget *createMainCtrlForm(QWidget *parent)
{
    return new RynMainCtrlForm(parent);
}

// Made without a parent, so it is a top-level window that the caller has to delete.
QWidget *createTelemetryDetailPanel()
{
    auto *panel = new RynTelemetryDetailPanel(nullptr);
    panel->setWindowTitle(trSeam("全量遥测"));
    return panel;
}

QWidget *createParamsManagerPanel()
{
    return new RynParamsManagerPanel(nullptr);
}
QWidget *createTelePlotsPanel(QWidget *parent)
{
    auto *panel = new RynTeleDataPlotsPanel(parent);
    // A widget with a parent would be embedded in it; the added flag makes it a window of its own
    // that the parent still owns. Without a parent it is a window already.
    if (parent) {
        // A window before it is placed, so its position is that of its frame.
        panel->setWindowFlags(panel->windowFlags() | Qt::Window);
    }
    return panel;
}

QWidget *createCalibratePanel()
{
    auto *panel = new RynModulesCalibratePanel(nullptr);
    panel->setWindowTitle(trSeam("校准"));
    return panel;
}
QWidget *createCustomFieldsConfigPanel()
{
    return new RynCustomFieldsConfigPanel(nullptr);
}
QWidget *createVehicleCodeEditPanel()
{
    return new RynVehicleCodeEditPanel(nullptr);
}
QWidget *createIdleMotorDetectPanel(QWidget *parent)
{
    auto *panel = new RynIdleMotorDetectPanel(parent);
    // Same rule as for the plots panel: owned by the parent, yet a separate window.
    if (parent) {
        panel->setWindowFlags(panel->windowFlags() | Qt::Window);
    }
    return panel;
}
QWidget *createLoginDialog()
{
    return new OskLoginDialog();
}
QWidget *createControlPanel()
{
    auto *panel = new OskControlPanel(nullptr);
    panel->setWindowTitle(trSeam("控制面板"));
    return panel;
}
QWidget *createFirmwareUpdatePanel(QWidget *parent)
{
    return new FirmwareUpdatePanel(parent);
}
QWidget *createMyVehicleManagePanel(QWidget *parent)
{
    return new MyVehicleManagePanel(parent);
}
QWidget *createNfzUploadPanel(QWidget *parent)
{
    return new NfzUploadToolPanel(parent);
}
QWidget *createUserProfileDialog(QWidget *parent)
{
    return new OskUserProfileDialog(parent);
}
QWidget *createWayPointsManagePanel(QWidget *parent)
{
    return new RynWayPointsManagePanel(parent);
}

QWidget *createNfzSyncDialog(QWidget *parent)
{
    return new NfzSyncDialog(parent);
}

QWidget *createSettingsPanel(QWidget *parent)
{
    return new OskSettingsPanel(parent);
}

// The chooser stays in force for all later chooseLink calls until another one, or an empty one, is
// set.
void setLinkChooser(LinkChooser chooser)
{
    linkChooser() = std::move(chooser);
}

std::shared_ptr<KovLinkAbstractConfig> chooseLink(QWidget *parent)
{
    // An installed chooser takes over completely, and the dialog is not even constructed.
    if (linkChooser()) {
        return linkChooser()(parent);
    }
    // The dialog lives on the stack and is gone on return; the configuration outlives it through
    // the shared pointer.
    RynConnectChooseDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted) {
        return nullptr;
    }
    return dialog.linkConfig();
}

QString runFileDialog(const FileDialogRequest &request)
{
    QFileDialog dialog(request.parent, request.caption, request.folder, request.filter);
    // Saving accepts a name that does not exist yet, while opening insists on an existing file.
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (dialog.exec() != QDialog::Accepted) {
        return QString();
    }
    // value(0) gives an empty string for an empty list, where indexing would be out of range, so
    // callers see the same result as for a cancelled dialog.
    return dialog.selectedFiles().value(0);
}

} // namespace OskWindowSeams
