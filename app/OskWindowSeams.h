#pragma once

#include <QString>

#include <functional>
#include <memory>

class KovLinkAbstractConfig;
class QWidget;

// Windows that the main window opens but other screens build. Each is made through one function
// here, so the shell's window handling (create once, raise, close on exit) does not depend on
// the screens' headers, and the connection dialog can be replaced in tests.
namespace OskWindowSeams {

QWidget *createMainCtrlForm(QWidget *parent);         // RynMainCtrlForm
QWidget *createTelemetryDetailPanel();                // RynTelemetryDetailPanel
QWidget *createParamsManagerPanel();                  // RynParamsManagerPanel
QWidget *createTelePlotsPanel(QWidget *parent);       // RynTeleDataPlotsPanel
QWidget *createCalibratePanel();                      // RynModulesCalibratePanel
QWidget *createCustomFieldsConfigPanel();             // RynCustomFieldsConfigPanel
QWidget *createVehicleCodeEditPanel();                // RynVehicleCodeEditPanel
QWidget *createIdleMotorDetectPanel(QWidget *parent); // RynIdleMotorDetectPanel
QWidget *createSettingsPanel(QWidget *parent);        // OskSettingsPanel
QWidget *createLoginDialog();                         // OskLoginDialog
QWidget *createControlPanel();                        // OskControlPanel
QWidget *createFirmwareUpdatePanel(QWidget *parent);  // FirmwareUpdatePanel
QWidget *createMyVehicleManagePanel(QWidget *parent); // MyVehicleManagePanel
QWidget *createNfzSyncDialog(QWidget *parent);        // NfzSyncDialog
QWidget *createNfzUploadPanel(QWidget *parent);       // NfzUploadToolPanel
QWidget *createUserProfileDialog(QWidget *parent);    // OskUserProfileDialog
QWidget *createWayPointsManagePanel(QWidget *parent); // RynWayPointsManagePanel

// The connection dialog, run modally: the chosen link configuration, or empty when cancelled.
// Tests put their own chooser in place of the dialog so no test blocks.
using LinkChooser = std::function<std::shared_ptr<KovLinkAbstractConfig>(QWidget *parent)>;
void setLinkChooser(LinkChooser chooser); // an empty chooser restores the dialog
std::shared_ptr<KovLinkAbstractConfig> chooseLink(QWidget *parent);

// A file to open (save false) or to write (save true), asked with Qt's own file dialog. The
// dialog adds defaultSuffix (no dot) to a name typed without one before it asks whether to
// replace an existing file, so its question names the file that is then written.
struct FileDialogRequest
{
    QWidget *parent = nullptr;
    QString caption;
    QString folder;
    QString filter;
    bool save = false;
    QString defaultSuffix;
};
// Runs the dialog modally: the chosen path, empty when cancelled.
QString runFileDialog(const FileDialogRequest &request);

} // namespace OskWindowSeams
