/*
 * Turns the operator's choice of serial port or UDP into one link configuration. The constructor
 * builds the widgets, sets the type box from the stored settings and only then connects the
 * signals. showGroupOfType() follows the type box: it shows that type's fields and fills them on
 * first display. On confirm, accept() has buildSerialConfig() or buildUdpConfig() read the fields;
 * the UDP one returns null after writing its reason to the result line, and the dialog then stays
 * open. The port test shares localPortOrReport() with it but only informs: confirming does not
 * depend on the test.
 */
#include "app/mainctrl/RynConnectChooseDialog.h"

#include "KovCore/link/KovSerialPortLinkConfig.h"
#include "KovCore/link/KovUdpSocketLink.h"
#include "KovCore/link/KovUdpSocketLinkConfig.h"
#include "KovWidgets/basic/KovComboBox.h"
#include "KovWidgets/basic/KovLineEdit.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/settings/OskSettings.h"

#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QVBoxLayout>

namespace {

constexpr int kConnectFieldHeight = 32;
constexpr int kFieldFontPx = 13;
constexpr int kResultFontPx = 11;
constexpr int kDefaultUdpPort = 9528;
constexpr unsigned int kDefaultBaudrate = 115200;
constexpr int kMulticastMode = KovUdpSocketLinkConfig::Multicast;

OskSettings *settings()
{
    return OskSettings::getInstance();
}

QLabel *connectFieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Properties are set before initUi() loads the style sheet: a Qt property selector is matched
    // when the sheet is applied, and a later change would need the widget polished again.
    label->setProperty("fieldLabel", true);
    DrawUiUtils::setFontPixelSize(label, kFieldFontPx);
    return label;
}

template <typename Field>
Field *sizedField(Field *field, const char *objectName)
{
    field->setObjectName(QLatin1String(objectName));
    field->setFixedHeight(kConnectFieldHeight);
    DrawUiUtils::setFontPixelSize(field, kFieldFontPx);
    return field;
}

QPushButton *dialogButton(const QString &btnClass, const QString &text, const char *objectName, QWidget *parent)
{
    QPushButton *button = DrawUiUtils::createBtn(btnClass, text, parent);
    button->setObjectName(QLatin1String(objectName));
    button->setFixedHeight(kConnectFieldHeight);
    DrawUiUtils::setFontPixelSize(button, kFieldFontPx);
    // Expanding width makes the cancel and confirm buttons share their row, and the test button
    // fill the width of the UDP group.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

// A port a socket can be bound to or sent to: a whole number 1 to 65535, blanks around allowed.
// Port 0 would let the system pick a port no vehicle knows of.
std::optional<quint16> parsePort(const QString &text)
{
    bool ok = false;
    const uint port = text.trimmed().toUInt(&ok);
    // The range is tested on the wide uint, before the cast: 65537 cast to quint16 would come out
    // as 1. Text such as "-1", "12.5" or an empty field already fails in toUInt().
    if (!ok || port == 0 || port > 65535) {
        return std::nullopt;
    }
    return static_cast<quint16>(port);
}

} // namespace

RynConnectChooseDialog::RynConnectChooseDialog(QWidget *parent) : QDialog(parent)
{
    // The order matters: restoreLastChoice() needs the widgets, and setting the boxes before the
    // signals are connected keeps the slots from running on a half-filled dialog.
    initUi();
    restoreLastChoice();

    connect(m_cancelBtn, &QPushButton::clicked, this, &RynConnectChooseDialog::reject);
    connect(m_confirmBtn, &QPushButton::clicked, this, &RynConnectChooseDialog::accept);
    connect(m_typeBox, &KovComboBox::currentIndexChanged, this,
            &RynConnectChooseDialog::onConnectTypeCurrentIndexChanged);
    connect(m_testBtn, &QPushButton::clicked, this, &RynConnectChooseDialog::onTestUdpPortBtnClicked);
    connect(m_modeBox, &KovComboBox::currentIndexChanged, this, &RynConnectChooseDialog::onUdpModeCurrentIndexChanged);
}

RynConnectChooseDialog::~RynConnectChooseDialog() = default;

void RynConnectChooseDialog::initUi()
{
    setWindowTitle(tr("连接"));
    setProperty("form", true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedWidth(380);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);

    QVBoxLayout *mainLayout = DrawUiUtils::createVLayout(16, 16, 16, 16, 0, this);
    mainLayout->addWidget(connectFieldLabel(tr("连接类型"), this));
    mainLayout->addSpacing(4);
    m_typeBox = sizedField(new KovComboBox(this), "connectTypeBox");
    mainLayout->addWidget(m_typeBox);
    mainLayout->addSpacing(8);

    m_serialGroup = new QWidget(this);
    m_serialGroup->setObjectName(QStringLiteral("serialGroup"));
    QVBoxLayout *serialLayout = DrawUiUtils::createVLayout(0, 0, 0, 0, 8, m_serialGroup);
    serialLayout->addWidget(connectFieldLabel(tr("串口号"), m_serialGroup));
    serialLayout->addSpacing(4);
    m_portBox = sizedField(new KovComboBox(m_serialGroup), "serialPortBox");
    serialLayout->addWidget(m_portBox);
    serialLayout->addWidget(connectFieldLabel(tr("波特率"), m_serialGroup));
    serialLayout->addSpacing(4);
    m_baudBox = sizedField(new KovComboBox(m_serialGroup), "baudrateBox");
    serialLayout->addWidget(m_baudBox);
    m_serialGroup->hide();
    mainLayout->addWidget(m_serialGroup);

    m_udpGroup = new QWidget(this);
    m_udpGroup->setObjectName(QStringLiteral("udpGroup"));
    m_udpGroup->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    QVBoxLayout *udpLayout = DrawUiUtils::createVLayout(0, 0, 0, 0, 8, m_udpGroup);
    udpLayout->addWidget(connectFieldLabel(tr("本地端口"), m_udpGroup));
    udpLayout->addSpacing(4);
    m_localPortEdit = sizedField(new KovLineEdit(m_udpGroup), "localPortEdit");
    udpLayout->addWidget(m_localPortEdit);
    udpLayout->addWidget(connectFieldLabel(tr("设备端口（可选）"), m_udpGroup));
    udpLayout->addSpacing(4);
    m_devicePortEdit = sizedField(new KovLineEdit(m_udpGroup), "devicePortEdit");
    m_devicePortEdit->setPlaceholderText(tr("留空则自动识别"));
    udpLayout->addWidget(m_devicePortEdit);
    udpLayout->addWidget(connectFieldLabel(tr("模式"), m_udpGroup));
    udpLayout->addSpacing(4);
    m_modeBox = sizedField(new KovComboBox(m_udpGroup), "udpModeBox");
    udpLayout->addWidget(m_modeBox);

    m_groupContainer = new QWidget(m_udpGroup);
    m_groupContainer->setObjectName(QStringLiteral("multicastGroupContainer"));
    QVBoxLayout *groupLayout = DrawUiUtils::createVLayout(0, 0, 0, 0, 4, m_groupContainer);
    groupLayout->addWidget(connectFieldLabel(tr("组播地址"), m_groupContainer));
    m_multicastEdit = sizedField(new KovLineEdit(m_groupContainer), "multicastGroupEdit");
    m_multicastEdit->setPlaceholderText(QStringLiteral("224.0.0.0 ~ 239.255.255.255"));
    groupLayout->addWidget(m_multicastEdit);
    m_groupContainer->hide();
    udpLayout->addWidget(m_groupContainer);
    udpLayout->addStretch();

    m_testBtn = dialogButton(QStringLiteral("warningBtn"), tr("测试"), "testPortBtn", m_udpGroup);
    udpLayout->addWidget(m_testBtn);
    udpLayout->addSpacing(4);
    m_resultLabel = new QLabel(m_udpGroup);
    m_resultLabel->setObjectName(QStringLiteral("resultLabel"));
    m_resultLabel->setProperty("resultLabel", true);
    m_resultLabel->setWordWrap(true);
    DrawUiUtils::setFontPixelSize(m_resultLabel, kResultFontPx);
    udpLayout->addWidget(m_resultLabel);
    // The stretch factor of 1 gives the UDP group the spare height while it is shown; its own
    // inner stretch then keeps the test button and result line at the bottom.
    mainLayout->addWidget(m_udpGroup, 1);
    // Takes the room the shorter serial fields leave, so they stay packed under the type box.
    mainLayout->addStretch();

    mainLayout->addSpacing(12);
    QHBoxLayout *buttonLayout = DrawUiUtils::createHLayout(0, 0, 0, 0, 10);
    m_cancelBtn = dialogButton(QStringLiteral("normalBtn"), tr("取消"), "cancelBtn", this);
    m_confirmBtn = dialogButton(QStringLiteral("normalBtn"), tr("确认"), "confirmBtn", this);
    m_cancelBtn->setCursor(Qt::PointingHandCursor);
    m_confirmBtn->setCursor(Qt::PointingHandCursor);
    buttonLayout->addWidget(m_cancelBtn);
    buttonLayout->addWidget(m_confirmBtn);
    mainLayout->addLayout(buttonLayout);

    DrawUiUtils::loadStyleSheet(this, QStringLiteral("/mainctrl/RynConnectChooseDialog.css"));

    // Sized once for the tallest content, so switching type or mode never makes the dialog jump.
    // Measured with the style sheets applied: their fonts decide the labels' heights. The result
    // line keeps its height while empty, so a message never squeezes the fields above it.
    ensurePolished();
    m_resultLabel->setMinimumHeight(m_resultLabel->fontMetrics().height());
    // A hidden widget takes no room in a layout, so the UDP group and its multicast line are shown
    // for the measurement and hidden again; restoreLastChoice() later shows the group that
    // applies.
    m_udpGroup->show();
    m_groupContainer->show();
    adjustSize();
    setFixedHeight(height());
    m_udpGroup->hide();
    m_groupContainer->hide();
}

void RynConnectChooseDialog::restoreLastChoice()
{
    m_typeBox->addItem(tr("串口"), int(KovLinkAbstractConfig::SerialPort));
    m_typeBox->addItem(QStringLiteral("udp"), int(KovLinkAbstractConfig::UdpSocket));

    const int storedType =
        settings()->getValue(QStringLiteral("connect/type"), int(KovLinkAbstractConfig::SerialPort)).toInt();
    const int index = m_typeBox->findData(storedType);
    // findData() gives -1 for a stored type that is not offered and 0 for the serial entry, added
    // first; in both cases the box is left as it stands.
    if (index > 0) {
        m_typeBox->setCurrentIndex(index);
    }
    // The group follows the box, so a stored type the dialog does not offer can never show the
    // fields of one type while confirming builds the other.
    showGroupOfType(m_typeBox->currentData().toInt());
}

void RynConnectChooseDialog::onConnectTypeCurrentIndexChanged(int)
{
    showGroupOfType(m_typeBox->currentData().toInt());
}

// Anything but SerialPort counts as UDP, the same split accept() makes, so the fields on screen
// are those the configuration is built from.
void RynConnectChooseDialog::showGroupOfType(int linkType)
{
    const bool serial = linkType == KovLinkAbstractConfig::SerialPort;
    m_serialGroup->setVisible(serial);
    m_udpGroup->setVisible(!serial);
    if (serial && !m_serialOptionsLoaded) {
        // A second load would append the ports to the box again, since loadSerialOptions() does
        // not clear it, and a second UDP load would overwrite typed text. A port plugged in later
        // shows up only in a new dialog.
        m_serialOptionsLoaded = true;
        loadSerialOptions();
    } else if (!serial && !m_udpOptionsLoaded) {
        m_udpOptionsLoaded = true;
        loadUdpOptions();
    }
}

void RynConnectChooseDialog::loadSerialOptions()
{
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        m_portBox->addItem(info.portName(), info.portName());
    }
    m_baudBox->clear();
    for (const unsigned int rate : KovSerialPortLinkConfig::supportBaudrateList()) {
        m_baudBox->addItem(QString::number(rate), QVariant::fromValue(rate));
    }

    const QString storedPort = settings()->getValue(QStringLiteral("connect/serial/portname"), QString()).toString();
    const int portIndex = m_portBox->findData(storedPort);
    if (portIndex >= 0) {
        m_portBox->setCurrentIndex(portIndex);
    }

    const int storedRate = settings()->getValue(QStringLiteral("connect/serial/baudrate"), 0).toInt();
    // Zero stands for no stored rate and becomes 115200. A negative one is not looked up at all,
    // since the cast to unsigned would turn -1 into 4294967295. Another rate, say 57600, is
    // selected only if the list offers it.
    const unsigned int wanted = storedRate != 0 ? static_cast<unsigned int>(storedRate) : kDefaultBaudrate;
    const int rateIndex = storedRate < 0 ? -1 : m_baudBox->findData(QVariant::fromValue(wanted));
    if (rateIndex >= 0) {
        m_baudBox->setCurrentIndex(rateIndex);
    }
}

void RynConnectChooseDialog::loadUdpOptions()
{
    const int port = settings()->getValue(QStringLiteral("connect/udp/port"), kDefaultUdpPort).toInt();
    m_localPortEdit->setText(QString::number(static_cast<quint16>(port)));

    const int devicePort = settings()->getValue(QStringLiteral("connect/udp/devicePort"), 0).toInt();
    // 0, the default, stands for no device port: the field stays empty with its placeholder
    // showing, and buildUdpConfig() then sets none.
    if (devicePort > 0) {
        m_devicePortEdit->setText(QString::number(devicePort));
    }

    m_modeBox->clear();
    m_modeBox->addItem(tr("单播（Unicast）"), int(KovUdpSocketLinkConfig::Unicast));
    m_modeBox->addItem(tr("组播（Multicast）"), kMulticastMode);
    const bool multicast =
        settings()->getValue(QStringLiteral("connect/udp/mode"), QStringLiteral("unicast")).toString()
        == QLatin1String("multicast");
    // The indexes rest on the order of the two addItem() calls above: 0 unicast, 1 multicast. A
    // stored mode other than "multicast" falls to unicast.
    m_modeBox->setCurrentIndex(multicast ? 1 : 0);
    // Set directly, because during a load from the constructor the mode box's signal is not
    // connected yet.
    m_groupContainer->setVisible(multicast);

    m_multicastEdit->setText(settings()->getValue(QStringLiteral("connect/udp/multicastGroup"), QString()).toString());
}

void RynConnectChooseDialog::onUdpModeCurrentIndexChanged(int)
{
    // The group text stays in its field while hidden, so returning to multicast brings it back; in
    // unicast mode buildUdpConfig() does not read it.
    m_groupContainer->setVisible(m_modeBox->currentData().toInt() == kMulticastMode);
}

std::optional<quint16> RynConnectChooseDialog::localPortOrReport()
{
    const std::optional<quint16> port = parsePort(m_localPortEdit->text());
    if (!port) {
        m_resultLabel->setText(tr("本地端口无效，请输入1~65535之间的整数"));
    }
    return port;
}

void RynConnectChooseDialog::onTestUdpPortBtnClicked()
{
    m_resultLabel->clear();
    const std::optional<quint16> port = localPortOrReport();
    if (!port) {
        return;
    }
    QString error;
    // The answer holds only for this moment; another program may take the port before a link is
    // opened.
    if (KovUdpSocketLink::checkPortIsOk(*port, error)) {
        m_resultLabel->setText(tr("端口可用"));
    } else {
        m_resultLabel->setText(error);
    }
}

void RynConnectChooseDialog::accept()
{
    std::shared_ptr<KovLinkAbstractConfig> config;
    if (m_typeBox->currentData().toInt() == KovLinkAbstractConfig::SerialPort) {
        config = buildSerialConfig();
    } else {
        config = buildUdpConfig();
    }
    // Null comes only from the UDP branch, which has already put its reason in the result line.
    // m_linkConfig keeps what it held.
    if (!config) {
        return;
    }
    // Stored before QDialog::accept(), which emits accepted(): a handler that calls linkConfig()
    // there must find the new choice.
    m_linkConfig = config;
    QDialog::accept();
}

std::shared_ptr<KovLinkAbstractConfig> RynConnectChooseDialog::buildSerialConfig() const
{
    // Nothing to check here: an empty port list leaves an empty name, and opening that port fails
    // with the link's own message.
    auto config = std::make_shared<KovSerialPortLinkConfig>();
    config->setPortName(m_portBox->currentText());
    // The item text is the plain number loadSerialOptions() wrote, so "115200" reads back as
    // 115200; an empty box gives 0.
    config->setBaudrate(m_baudBox->currentText().toInt());
    return config;
}

std::shared_ptr<KovLinkAbstractConfig> RynConnectChooseDialog::buildUdpConfig()
{
    m_resultLabel->clear();
    const std::optional<quint16> port = localPortOrReport();
    if (!port) {
        return nullptr;
    }
    // The local port fills both constructor arguments, 9528 giving (9528, 9528); the device port
    // is set separately, and only when its field has text.
    auto config = std::make_shared<KovUdpSocketLinkConfig>(*port, *port);

    const QString deviceText = m_devicePortEdit->text().trimmed();
    if (!deviceText.isEmpty()) {
        const std::optional<quint16> devicePort = parsePort(deviceText);
        if (!devicePort) {
            m_resultLabel->setText(tr("设备端口无效，请输入1~65535之间的整数或留空"));
            return nullptr;
        }
        config->setDeviceRecvPort(*devicePort);
    }

    if (m_modeBox->currentData().toInt() == kMulticastMode) {
        const QString groupText = m_multicastEdit->text().trimmed();
        QHostAddress group;
        // The refusals run in order: text that is no address, an address that is not IPv4, then
        // one outside the multicast range. The protocol check comes before toIPv4Address(), whose
        // result means nothing for an ordinary IPv6 address.
        if (!group.setAddress(groupText)) {
            m_resultLabel->setText(tr("组播地址无效"));
            return nullptr;
        }
        if (group.protocol() != QAbstractSocket::IPv4Protocol) {
            m_resultLabel->setText(tr("组播地址必须为 IPv4 格式"));
            return nullptr;
        }
        // toIPv4Address() puts the first octet highest, so number order is address order: the
        // range runs from 0xE0000000 to 0xEFFFFFFF, both included. An address starting with 192
        // has 0xC0 as its top byte, lies below the lower bound and is refused.
        const quint32 value = group.toIPv4Address();
        if (value < QHostAddress(QStringLiteral("224.0.0.0")).toIPv4Address()
            || value > QHostAddress(QStringLiteral("239.255.255.255")).toIPv4Address()) {
            m_resultLabel->setText(tr("组播地址范围：224.0.0.0 ~ 239.255.255.255"));
            return nullptr;
        }
        config->setLinkMode(KovUdpSocketLinkConfig::Multicast);
        config->setMulticastGroupAddress(groupText);
    }
    return config;
}
