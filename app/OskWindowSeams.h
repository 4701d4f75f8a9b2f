#pragma once

#include <functional>
#include <memory>

class KovLinkAbstractConfig;
class QString;
class QWidget;

// Windows that the main window opens but later screens build. Each is made through one function
// here; until its screen exists the function gives a placeholder page with the window's title,
// so the shell runs and its window handling (create once, raise, close on exit) is real.
namespace OskWindowSeams {

QWidget *createMainCtrlForm(QWidget *parent);        // SEAM(mainctrl): RynMainCtrlForm
QWidget *createTelemetryDetailPanel();               // SEAM(televiews): RynTelemetryDetailPanel
QWidget *createParamsManagerPanel();                 // RynParamsManagerPanel
QWidget *createTelePlotsPanel(QWidget *parent);      // RynTeleDataPlotsPanel
QWidget *createCalibratePanel();                     // SEAM(params-ui): RynModulesCalibratePanel
QWidget *createCustomFieldsConfigPanel();            // RynCustomFieldsConfigPanel
QWidget *createVehicleCodeEditPanel();               // RynVehicleCodeEditPanel
QWidget *createIdleMotorDetectPanel(QWidget *parent); // SEAM(params-ui): RynIdleMotorDetectPanel
QWidget *createSettingsPanel(QWidget *parent);       // SEAM(settings): OskSettingsPanel
QWidget *createLoginDialog();                        // SEAM(account): OskLoginDialog
QWidget *createControlPanel();                       // SEAM(mainctrl): OskControlPanel
QWidget *createFirmwareUpdatePanel(QWidget *parent); // SEAM(firmware-ui): FirmwareUpdatePanel
QWidget *createMyVehicleManagePanel(QWidget *parent); // SEAM(myvehicles): MyVehicleManagePanel
QWidget *createNfzSyncDialog(QWidget *parent);       // SEAM(nfz-ui): NfzSyncDialog
QWidget *createNfzUploadPanel(QWidget *parent);      // SEAM(nfz-ui): NfzUploadToolPanel
QWidget *createUserProfileDialog(QWidget *parent);   // SEAM(account): OskUserProfileDialog

// The connection dialog, run modally: the chosen link configuration, or empty when cancelled.
// Tests put their own chooser in place of the dialog so no test blocks.
using LinkChooser = std::function<std::shared_ptr<KovLinkAbstractConfig>(QWidget *parent)>;
void setLinkChooser(LinkChooser chooser); // an empty chooser restores the dialog
std::shared_ptr<KovLinkAbstractConfig> chooseLink(QWidget *parent);

} // namespace OskWindowSeams
