/*
 * Fills the about page and keeps two parts of it live: the flight controller version and the
 * developer mode switch. Construction builds the widgets, loads their first values and only then
 * makes the connections, so loading triggers no handler. The page follows one vehicle at a time;
 * when that vehicle's parameter controller reports a good read, the version label is filled from
 * its basic parameters. The switch writes the application's flag, and the flag's change signal
 * brings the switch back in line.
 */
#include "app/settings/OskAboutWidget.h"
#include "app/common/OskAppAccess.h"

#include "app/common/OskPanelUtils.h"
#include "app/settings/OskSettingsTitleBar.h"

#include "KovWidgets/button/KovImageButton.h"
#include "KovWidgets/button/KovSwitchButton.h"
#include "KovWidgets/feedback/KovToast.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/params/RynBasicParamsDataItem.h"
#include "VelmoraCore/params/RynParamsController.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// The version as the vehicle sent it, less what cannot be shown (the field is six raw bytes,
// zero-filled until a version is read); "--" when nothing is left.
QString shownVersion(const QString &version)
{
    QString shown;
    for (const QChar c : version) {
        if (c.isPrint())
            shown.append(c);
    }
    // A space counts as printable, so blanks at the ends survive the loop and are cut here. A
    // field holding a space, "1.2" and two zero bytes gives "1.2"; six zero bytes leave nothing
    // and give "--".
    shown = shown.trimmed();
    return shown.isEmpty() ? QStringLiteral("--") : shown;
}

} // namespace

// The order matters: initData and initConnections both use widgets that initUi creates.
OskAboutWidget::OskAboutWidget(QWidget *parent) : QScrollArea(parent)
{
    initUi();
    initData();
    initConnections();
}

void OskAboutWidget::initUi()
{
    // This call has to come first, because widget() gives the page's content only once the scroll
    // area has been given one.
    QVBoxLayout *layout = setUpSettingsPage(this, tr("关于"), m_titleBar);
    QWidget *content = widget();

    QGridLayout *grid = DrawUiUtils::createGLayout(0, 0, 0, 0, 8, 12);
    QFont labelFont = font();
    labelFont.setPixelSize(16);
    // Makes every text of the grid, so captions and values share one font and style class.
    // Captions get a fixed width policy, which leaves the spare width to the value column.
    const auto label = [&](const QString &text, bool leftColumn) {
        auto *l = new QLabel(text, content);
        l->setProperty("class", QStringLiteral("generalLabel"));
        l->setFont(labelFont);
        if (leftColumn) {
            l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        }
        return l;
    };
    OskApplication *app = oskApp();
    grid->addWidget(label(tr("软件版本"), true), 0, 0);
    grid->addWidget(label(QCoreApplication::applicationVersion(), false), 0, 1);
    grid->addWidget(label(tr("通信协议版本"), true), 1, 0);
    // The application object can be absent; the value then stays empty and the page still builds.
    grid->addWidget(label(app ? app->commProtocolVersion() : QString(), false), 1, 1);
    grid->addWidget(label(tr("飞控版本"), true), 2, 0);
    // Kept as a member because it is the one version that changes later, in
    // showFlightControllerVersion.
    m_fcVersionLabel = label(QStringLiteral("--"), false);
    grid->addWidget(m_fcVersionLabel, 2, 1);

    grid->addWidget(label(tr("设备ID"), true), 3, 0);
    auto *idCell = new QWidget(content);
    idCell->setProperty("form", true);
    QHBoxLayout *idLayout = DrawUiUtils::createHLayout(0, 0, 0, 0, 8, idCell);
    m_deviceIdLabel = label(OskSettings::getDeviceUniqueId(), false);
    m_deviceIdLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_deviceIdLabel->setWordWrap(true);
    // Lets the operator select part of the id by mouse; the copy button takes the whole of it.
    m_deviceIdLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    idLayout->addWidget(m_deviceIdLabel, 1);
    m_copyButton = new KovImageButton(QStringLiteral(":/images/settings/copy.svg"), KovButtonModeFill, idCell);
    m_copyButton->setFixedSize(24, 24);
    m_copyButton->setToolTipText(tr("复制"));
    idLayout->addWidget(m_copyButton, 0, Qt::AlignVCenter);
    grid->addWidget(idCell, 3, 1);

    grid->addWidget(label(tr("开发者模式"), true), 4, 0);
    auto *devCell = new QWidget(content);
    devCell->setProperty("form", true);
    QHBoxLayout *devLayout = DrawUiUtils::createHLayout(0, 0, 0, 0, 8, devCell);
    devLayout->addStretch(1);
    m_developerSwitch = new KovSwitchButton(devCell);
    devLayout->addWidget(m_developerSwitch, 0, Qt::AlignVCenter);
    grid->addWidget(devCell, 4, 1);

    // Spans of -1 reach to the grid's last row and column. The spacer takes the spare height, so
    // the rows above stay together at the top.
    grid->addItem(new QSpacerItem(300, 20, QSizePolicy::Expanding, QSizePolicy::Expanding), 5, 0, -1, -1);
    layout->addLayout(grid);
    layout->addSpacing(24);
}

void OskAboutWidget::initData()
{
    // Binds to the vehicle that is already active, since activeVehicleChanged tells only of later
    // changes. With no manager m_currentVehicle stays null.
    if (MultiVehicleManager *vehicles = vehicleManager()) {
        handleActiveVehicleChanged(vehicles->activeVehicle());
    }
    OskApplication *app = oskApp();
    // Sets the switch to the stored state without emitting toggled, then restores the earlier
    // blocking state instead of simply unblocking.
    const bool wasBlocked = m_developerSwitch->blockSignals(true);
    m_developerSwitch->setChecked(app && app->isDeveloperModeEnabled());
    m_developerSwitch->blockSignals(wasBlocked);
    // Parameters may have been read before this page opened, and no new reply would come for them,
    // so what is there is shown now.
    if (checkVehicleValidWithToast(m_currentVehicle)) {
        showFlightControllerVersion();
    }
}

void OskAboutWidget::initConnections()
{
    if (MultiVehicleManager *vehicles = vehicleManager()) {
        connect(vehicles, &MultiVehicleManager::activeVehicleChanged, this,
                &OskAboutWidget::handleActiveVehicleChanged);
    }
    connect(m_copyButton, &KovImageButton::clicked, this, &OskAboutWidget::onCopyDeviceIdClicked);
    connect(m_developerSwitch, &KovSwitchButton::toggled, this, &OskAboutWidget::onDeveloperModeToggled);
    if (OskApplication *app = oskApp()) {
        connect(app, &OskApplication::developerModeChanged, this, &OskAboutWidget::syncDeveloperModeSwitchFromApp);
    }
}

// Walks from vehicle to parameter controller to basic parameters, any of which may be null. If one
// is, the label keeps its present text.
void OskAboutWidget::showFlightControllerVersion()
{
    const auto params = m_currentVehicle ? m_currentVehicle->paramsCtrler() : nullptr;
    const auto basic = params ? params->basicParamsDataItem() : nullptr;
    if (basic) {
        m_fcVersionLabel->setText(shownVersion(basic->version()));
    }
}

// A null vehicle is ignored, so the page stays bound to the last one. The same vehicle again is
// ignored too, which prevents a second connection and a doubled reply.
void OskAboutWidget::handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicle)
{
    if (!vehicle || vehicle == m_currentVehicle) {
        return;
    }
    if (m_currentVehicle) {
        disconnect(m_currentVehicle.get(), nullptr, this, nullptr);
        // The read reply does not say which vehicle it came from, so the old controller must be
        // cut off; otherwise its replies would refresh the label as if they were the new
        // vehicle's.
        if (const auto params = m_currentVehicle->paramsCtrler()) {
            disconnect(params.get(), nullptr, this, nullptr);
        }
    }
    m_currentVehicle = vehicle;
    if (const auto params = vehicle->paramsCtrler()) {
        connect(params.get(), &RynParamsController::basicParamsReadResp, this,
                &OskAboutWidget::handleBasicParamsReadResp);
    }
}

// Zero is the success result; any other leaves the label as it was.
void OskAboutWidget::handleBasicParamsReadResp(int result)
{
    if (result == 0 && checkVehicleValidWithToast(m_currentVehicle)) {
        showFlightControllerVersion();
    }
}

void OskAboutWidget::onCopyDeviceIdClicked()
{
    QGuiApplication::clipboard()->setText(OskSettings::getDeviceUniqueId(), QClipboard::Clipboard);
    KovToast::showText(tr("已复制到剪贴板"));
}

// Without an application object the change goes nowhere, as there is no flag to set.
void OskAboutWidget::onDeveloperModeToggled(bool checked)
{
    if (OskApplication *app = oskApp()) {
        app->setDeveloperModeEnabled(checked);
    }
}

// Signals are blocked so that following the flag does not call onDeveloperModeToggled and write
// the same flag again.
void OskAboutWidget::syncDeveloperModeSwitchFromApp()
{
    OskApplication *app = oskApp();
    const bool wasBlocked = m_developerSwitch->blockSignals(true);
    m_developerSwitch->setChecked(app && app->isDeveloperModeEnabled());
    m_developerSwitch->blockSignals(wasBlocked);
}
