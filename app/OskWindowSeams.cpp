#include "app/OskWindowSeams.h"

#include "app/OskLinkChooseDialog.h"
#include "app/account/OskLoginDialog.h"
#include "app/account/OskUserProfileDialog.h"
#include "app/firmware/FirmwareUpdatePanel.h"
#include "app/mainctrl/RynMainCtrlForm.h"
#include "app/map/NfzSyncDialog.h"
#include "app/map/NfzUploadToolPanel.h"
#include "app/missions/RynWayPointsManagePanel.h"
#include "app/params/RynIdleMotorDetectPanel.h"
#include "app/params/RynModulesCalibratePanel.h"
#include "app/params/RynParamsManagerPanel.h"
#include "app/params/RynVehicleCodeEditPanel.h"
#include "app/settings/OskAboutWidget.h"
#include "app/settings/OskSettingsPanel.h"
#include "app/settings/OskUpdateWidget.h"
#include "app/telemetry/RynCustomFieldsConfigPanel.h"
#include "app/telemetry/RynTeleDataPlotsPanel.h"
#include "app/telemetry/RynTelemetryDetailPanel.h"
#include "app/vehicle/MyVehicleManagePanel.h"

#include "KovCore/link/KovLinkAbstractConfig.h"
#include "KovWidgets/basic/KovWidget.h"
#include "KovWidgets/utils/DrawUiUtils.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

namespace {

OskWindowSeams::LinkChooser &linkChooser()
{
    static OskWindowSeams::LinkChooser chooser;
    return chooser;
}

QString trSeam(const char *text)
{
    return QCoreApplication::translate("OskWindowSeams", text);
}

// A page that names the window it stands for.
QWidget *placeholder(const QString &title, QWidget *parent, QSize size = QSize(960, 640))
{
    auto *page = new KovWidget(parent);
    page->setProperty("form", true);
    page->setWindowTitle(title);
    page->setObjectName(QStringLiteral("oskPlaceholderPage"));
    QVBoxLayout *layout = DrawUiUtils::createVLayout(24, 24, 24, 24, 12, page);
    layout->addStretch(1);
    auto *titleLabel = new QLabel(title, page);
    titleLabel->setAlignment(Qt::AlignCenter);
    DrawUiUtils::setFontPixelSize(titleLabel, 20);
    titleLabel->setStyleSheet(QStringLiteral("color: #FFFFFF;"));
    layout->addWidget(titleLabel);
    layout->addStretch(1);
    if (parent == nullptr || page->isWindow()) {
        page->resize(size);
    }
    return page;
}

} // namespace

namespace OskWindowSeams {

QWidget *createMainCtrlForm(QWidget *parent) { return new RynMainCtrlForm(parent); }

QWidget *createTelemetryDetailPanel()
{
    auto *panel = new RynTelemetryDetailPanel(nullptr);
    panel->setWindowTitle(trSeam("全量遥测"));
    return panel;
}

QWidget *createParamsManagerPanel() { return new RynParamsManagerPanel(nullptr); }
QWidget *createTelePlotsPanel(QWidget *parent)
{
    auto *panel = new RynTeleDataPlotsPanel(parent);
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
QWidget *createCustomFieldsConfigPanel() { return new RynCustomFieldsConfigPanel(nullptr); }
QWidget *createVehicleCodeEditPanel() { return new RynVehicleCodeEditPanel(nullptr); }
QWidget *createIdleMotorDetectPanel(QWidget *parent)
{
    auto *panel = new RynIdleMotorDetectPanel(parent);
    if (parent) {
        panel->setWindowFlags(panel->windowFlags() | Qt::Window);
    }
    return panel;
}
QWidget *createLoginDialog() { return new OskLoginDialog(); }
QWidget *createControlPanel() { return placeholder(trSeam("控制面板"), nullptr); }
QWidget *createFirmwareUpdatePanel(QWidget *parent) { return new FirmwareUpdatePanel(parent); }
QWidget *createMyVehicleManagePanel(QWidget *parent) { return new MyVehicleManagePanel(parent); }
QWidget *createNfzUploadPanel(QWidget *parent) { return new NfzUploadToolPanel(parent); }
QWidget *createUserProfileDialog(QWidget *parent) { return new OskUserProfileDialog(parent); }
QWidget *createWayPointsManagePanel(QWidget *parent) { return new RynWayPointsManagePanel(parent); }

QWidget *createNfzSyncDialog(QWidget *parent)
{
    return new NfzSyncDialog(parent);
}

QWidget *createSettingsPanel(QWidget *parent)
{
    return new OskSettingsPanel(parent);
}

void setLinkChooser(LinkChooser chooser)
{
    linkChooser() = std::move(chooser);
}

std::shared_ptr<KovLinkAbstractConfig> chooseLink(QWidget *parent)
{
    if (linkChooser()) {
        return linkChooser()(parent);
    }
    // SEAM(mainctrl): RynConnectChooseDialog takes the place of this dialog.
    OskLinkChooseDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted) {
        return nullptr;
    }
    return dialog.linkConfig();
}

} // namespace OskWindowSeams
