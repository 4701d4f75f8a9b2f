/*
 * Edits the settings of the TCP telemetry forwarding and starts or stops it. Values travel one
 * way: a control writes to OskSettings, and the application controller then applies what is
 * stored, so a setting must be written before the apply call. The outcome of a start comes back
 * through the service's listenStateChanged signal, and m_startPending ties it to the switch-on
 * that asked for it. The enabled flag in the store also acts as a lock: while it is set, the edit
 * handlers write nothing.
 */
#include "app/settings/OskAdvancedSettingsWidget.h"
#include "app/common/OskAppAccess.h"

#include "app/settings/OskSettingsForm.h"
#include "app/settings/OskSettingsTitleBar.h"

#include "KovWidgets/basic/KovComboBox.h"
#include "KovWidgets/button/KovSwitchButton.h"
#include "KovWidgets/feedback/KovToast.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraCore/settings/TelemetryTcpForwardFormat.h"
#include "VelmoraCore/telemetry/TelemetryTcpForwardService.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

namespace {

// The store's own rules (OskSettings refuses the rest as well).
constexpr int kMinPort = 1024;
// The limits serve both the spin boxes and the checks in the handlers. The toast texts spell the
// same numbers out, so a change here needs a change there.
constexpr int kMaxPort = 65535;
constexpr int kMinClients = 1;
constexpr int kMaxClients = 100;

} // namespace

OskAdvancedSettingsWidget::OskAdvancedSettingsWidget(QWidget *parent) : QScrollArea(parent)
{
    // The service is looked up once, before initConnect needs it. It may be missing; the QPointer
    // also turns null if the service is destroyed while the page is open.
    if (OskAppController *ctrl = appController()) {
        m_forwardService = ctrl->telemetryTcpForwardService();
    }
    initUi();
    initData();
    initConnect();
}

OskAdvancedSettingsWidget::~OskAdvancedSettingsWidget() = default;

// Builds the page from top to bottom: the switch row, then a caption and control for each of port,
// client limit and format. No stored value is read here.
void OskAdvancedSettingsWidget::initUi()
{
    QVBoxLayout *layout = setUpSettingsPage(this, tr("高级设置"), m_titleBar, 4, 16);
    QWidget *content = widget();

    auto *row = new QWidget(content);
    row->setProperty("form", true);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(8);
    rowLayout->addWidget(OskSettingsForm::label(tr("TCP 遥测转发"), row), 0, Qt::AlignVCenter);
    rowLayout->addStretch();
    m_switchForward = new KovSwitchButton(row);
    rowLayout->addWidget(m_switchForward, 0, Qt::AlignVCenter);
    layout->addWidget(row);
    layout->addSpacing(16);

    layout->addWidget(OskSettingsForm::label(tr("TCP 服务端口"), content));
    layout->addSpacing(8);
    m_sbPort = OskSettingsForm::spinBox(kMinPort, kMaxPort, content);
    layout->addWidget(m_sbPort);
    layout->addSpacing(16);

    layout->addWidget(OskSettingsForm::label(tr("最大客户端数"), content));
    layout->addSpacing(8);
    m_sbMaxClients = OskSettingsForm::spinBox(kMinClients, kMaxClients, content);
    layout->addWidget(m_sbMaxClients);
    layout->addSpacing(16);

    layout->addWidget(OskSettingsForm::label(tr("转发协议"), content));
    layout->addSpacing(8);
    m_cbFormat = OskSettingsForm::comboBox(content);
    // The enum value is kept as item data; initData selects by it and onProtocolChanged stores it,
    // so the item's position and caption carry no meaning.
    m_cbFormat->addItem(tr("默认协议"), static_cast<int>(TelemetryTcpForwardFormat::RawEb90));
    layout->addWidget(m_cbFormat);
    layout->addStretch();
}

// Runs before initConnect, so filling the controls does not write the values straight back. If
// forwarding is already enabled, the three edit controls start out locked.
void OskAdvancedSettingsWidget::initData()
{
    const OskSettings *settings = OskSettings::getInstance();
    m_sbPort->setValue(settings->telemetryTcpForwardPort());
    m_sbMaxClients->setValue(settings->telemetryTcpForwardMaxClients());
    OskSettingsForm::selectItemByData(m_cbFormat, static_cast<int>(settings->telemetryTcpForwardFormat()));
    const bool enabled = settings->telemetryTcpForwardEnabled();
    setSwitchSilently(enabled);
    setEditControlsEnabled(!enabled);
}

void OskAdvancedSettingsWidget::initConnect()
{
    connect(m_switchForward, &KovSwitchButton::toggled, this, &OskAdvancedSettingsWidget::onTcpForwardToggled);
    connect(m_sbPort, &QSpinBox::valueChanged, this, &OskAdvancedSettingsWidget::onPortChanged);
    connect(m_sbMaxClients, &QSpinBox::valueChanged, this, &OskAdvancedSettingsWidget::onMaxClientsChanged);
    connect(m_cbFormat, &QComboBox::currentIndexChanged, this, &OskAdvancedSettingsWidget::onProtocolChanged);
    // Without a service there is no listen outcome to wait for, and onTcpForwardToggled leaves
    // m_startPending false.
    if (m_forwardService) {
        connect(m_forwardService.data(), &TelemetryTcpForwardService::listenStateChanged, this,
                &OskAdvancedSettingsWidget::handleListenStateChanged);
    }
}

void OskAdvancedSettingsWidget::setEditControlsEnabled(bool enabled)
{
    m_sbPort->setEnabled(enabled);
    m_sbMaxClients->setEnabled(enabled);
    m_cbFormat->setEnabled(enabled);
}

// For changes made by the code, not the operator: with toggled blocked, onTcpForwardToggled does
// not run and the forwarding settings are not applied again.
void OskAdvancedSettingsWidget::setSwitchSilently(bool checked)
{
    const QSignalBlocker blocker(m_switchForward);
    m_switchForward->setChecked(checked);
}

// Switching off stores the flag, applies it and unlocks the controls. Switching on checks and
// stores port and client limit first, and a value out of range puts the switch back without
// enabling anything.
void OskAdvancedSettingsWidget::onTcpForwardToggled(bool checked)
{
    OskSettings *settings = OskSettings::getInstance();
    OskAppController *ctrl = appController();
    if (!checked) {
        // Cleared before the stop is applied, so a "not listening" report caused by the stop is
        // not taken for a failed start.
        m_startPending = false;
        settings->setTelemetryTcpForwardEnabled(false);
        if (ctrl) {
            ctrl->applyTelemetryTcpForwardFromSettings();
        }
        setEditControlsEnabled(true);
        spdlog::info("<Settings> telemetry TCP forward disabled");
        return;
    }

    const int port = m_sbPort->value();
    const int maxClients = m_sbMaxClients->value();
    if (port < kMinPort || port > kMaxPort) {
        KovToast::showText(tr("TCP 服务端口范围为 1024–65535"), this);
        setSwitchSilently(false);
        return;
    }
    settings->setTelemetryTcpForwardPort(port);
    if (maxClients < kMinClients || maxClients > kMaxClients) {
        KovToast::showText(tr("最大客户端数范围为 1–100"), this);
        setSwitchSilently(false);
        return;
    }
    settings->setTelemetryTcpForwardMaxClients(maxClients);

    // The flag is written after the port and the limit, and before the controller is told, because
    // the controller works from the stored settings. From here on the edit handlers return early.
    settings->setTelemetryTcpForwardEnabled(true);
    // The outcome of the listen comes back later; a port in use turns the switch back then.
    m_startPending = m_forwardService && !m_forwardService->isListening();
    if (ctrl) {
        ctrl->applyTelemetryTcpForwardFromSettings();
    }
    setEditControlsEnabled(false);
    spdlog::info("<Settings> telemetry TCP forward enabled on port {}", settings->telemetryTcpForwardPort());
}

// Acts only on the first report after a switch-on. Later changes of the listen state leave the
// switch and the store alone.
void OskAdvancedSettingsWidget::handleListenStateChanged(bool listening, const QString &errorText)
{
    if (!m_startPending) {
        return;
    }
    // Cleared on success as well as failure, so one switch-on takes one outcome. If port 8080 is
    // busy, the warning is logged, the flag is stored as off, the switch goes back, the controls
    // unlock and the toast names 8080.
    m_startPending = false;
    if (listening) {
        return;
    }
    OskSettings *settings = OskSettings::getInstance();
    const int port = settings->telemetryTcpForwardPort();
    spdlog::warn("<Settings> telemetry TCP forward failed to listen on port {}: {}", port, errorText.toStdString());
    // Left enabled, the store would try the busy port again at every start of the station.
    settings->setTelemetryTcpForwardEnabled(false);
    setSwitchSilently(false);
    setEditControlsEnabled(true);
    // The error text is put in last, so a percent sign and digit inside it cannot be taken for a
    // placeholder.
    KovToast::showText(tr("TCP 遥测转发启动失败，端口 %1 不可用：%2").arg(port).arg(errorText), this);
}

// While forwarding is enabled the stored port stays as it was. Otherwise 1024 and 65535 are still
// accepted, while 1023 brings a toast and is not stored.
void OskAdvancedSettingsWidget::onPortChanged(int port)
{
    if (OskSettings::getInstance()->telemetryTcpForwardEnabled()) {
        return;
    }
    if (port < kMinPort || port > kMaxPort) {
        KovToast::showText(tr("TCP 服务端口范围为 1024–65535"), this);
        return;
    }
    OskSettings::getInstance()->setTelemetryTcpForwardPort(port);
    spdlog::info("<Settings> set telemetry TCP forward port to {}", port);
}

// Follows the same rule as onPortChanged: nothing is written while enabled, and 1 and 100 are the
// outermost values stored.
void OskAdvancedSettingsWidget::onMaxClientsChanged(int maxClients)
{
    if (OskSettings::getInstance()->telemetryTcpForwardEnabled()) {
        return;
    }
    if (maxClients < kMinClients || maxClients > kMaxClients) {
        KovToast::showText(tr("最大客户端数范围为 1–100"), this);
        return;
    }
    OskSettings::getInstance()->setTelemetryTcpForwardMaxClients(maxClients);
    spdlog::info("<Settings> set telemetry TCP forward max clients to {}", maxClients);
}

void OskAdvancedSettingsWidget::onProtocolChanged(int index)
{
    if (OskSettings::getInstance()->telemetryTcpForwardEnabled()) {
        return;
    }
    // Reads the data of the item at the given index, which is the enum value put there by initUi.
    const int format = m_cbFormat->itemData(index, Qt::UserRole).toInt();
    OskSettings::getInstance()->setTelemetryTcpForwardFormat(static_cast<TelemetryTcpForwardFormat>(format));
    spdlog::info("<Settings> set telemetry TCP forward format to {}", format);
}
