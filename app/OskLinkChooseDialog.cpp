/*
 * Asks for a link and turns the answer into a link configuration. The constructor lays out a type
 * box over a two-page stack, and onAccept() reads the page of the chosen type, checks it and
 * stores the configuration before it closes the dialog. The caller runs the dialog and then reads
 * linkConfig(), which is still empty when the user has only cancelled.
 */
#include "app/OskLinkChooseDialog.h"

#include "KovCore/link/KovSerialPortLinkConfig.h"
#include "KovCore/link/KovUdpSocketLinkConfig.h"
#include "KovWidgets/feedback/KovToast.h"
#include "KovWidgets/utils/DrawUiUtils.h"

#include <QComboBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
constexpr quint16 kDefaultUdpPort = 14550;
}

OskLinkChooseDialog::OskLinkChooseDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("连接"));
    setProperty("form", true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedWidth(360);

    QVBoxLayout *layout = DrawUiUtils::createVLayout(24, 20, 24, 20, 16, this);
    m_typeCombo = new QComboBox(this);
    // The items must stand in the same order as the pages added below, because the box's index is
    // wired straight to the stack's index. The item data carries the link type that onAccept()
    // tests.
    m_typeCombo->addItem(tr("UDP"), KovLinkAbstractConfig::UdpSocket);
    m_typeCombo->addItem(tr("串口"), KovLinkAbstractConfig::SerialPort);
    m_typeCombo->setFixedHeight(36);
    layout->addWidget(m_typeCombo);

    m_pages = new QStackedWidget(this);
    auto *udpPage = new QWidget(m_pages);
    auto *udpForm = new QFormLayout(udpPage);
    udpForm->setContentsMargins(0, 0, 0, 0);
    m_udpPortEdit = new QLineEdit(QString::number(kDefaultUdpPort), udpPage);
    // The validator limits what can be typed but lets the field be empty on the way, so onAccept()
    // checks the number again.
    m_udpPortEdit->setValidator(new QIntValidator(1, 65535, m_udpPortEdit));
    m_udpPortEdit->setFixedHeight(36);
    udpForm->addRow(tr("端口"), m_udpPortEdit);
    m_pages->addWidget(udpPage);

    auto *serialPage = new QWidget(m_pages);
    auto *serialForm = new QFormLayout(serialPage);
    serialForm->setContentsMargins(0, 0, 0, 0);
    m_serialPortCombo = new QComboBox(serialPage);
    // Editable, so that a port missing from the list can be typed by name. The list is read once,
    // while the dialog is being built.
    m_serialPortCombo->setEditable(true);
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        m_serialPortCombo->addItem(info.portName());
    }
    m_serialPortCombo->setFixedHeight(36);
    m_baudCombo = new QComboBox(serialPage);
    for (int baud : {9600, 57600, 115200, 230400, 460800, 921600}) {
        m_baudCombo->addItem(QString::number(baud), baud);
    }
    // Selects by text, so it must match one of the entries above exactly; without a match the
    // first one, 9600, stays selected.
    m_baudCombo->setCurrentText(QStringLiteral("115200"));
    m_baudCombo->setFixedHeight(36);
    serialForm->addRow(tr("串口"), m_serialPortCombo);
    serialForm->addRow(tr("波特率"), m_baudCombo);
    m_pages->addWidget(serialPage);
    layout->addWidget(m_pages);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    QPushButton *cancel = DrawUiUtils::createBtn(QStringLiteral("warningBtn"), tr("取消"), this);
    QPushButton *ok = DrawUiUtils::createBtn(QStringLiteral("normalBtn"), tr("连接"), this);
    cancel->setFixedSize(80, 32);
    ok->setFixedSize(80, 32);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);

    connect(m_typeCombo, &QComboBox::currentIndexChanged, m_pages, &QStackedWidget::setCurrentIndex);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &OskLinkChooseDialog::onAccept);
}

void OskLinkChooseDialog::onAccept()
{
    if (m_typeCombo->currentData().toInt() == KovLinkAbstractConfig::UdpSocket) {
        bool valid = false;
        const int port = m_udpPortEdit->text().toInt(&valid);
        if (!valid || port <= 0 || port > 65535) {
            KovToast::showText(tr("请输入1到65535之间的端口"));
            return;
        }
        // One number fills both arguments, and the range check above means the cast to 16 bits
        // cannot cut it.
        m_linkConfig = std::make_shared<KovUdpSocketLinkConfig>(static_cast<quint16>(port), static_cast<quint16>(port));
    } else {
        const QString portName = m_serialPortCombo->currentText().trimmed();
        if (portName.isEmpty()) {
            KovToast::showText(tr("请选择串口"));
            return;
        }
        auto config = std::make_shared<KovSerialPortLinkConfig>();
        config->setPortName(portName);
        config->setBaudrate(m_baudCombo->currentData().toInt());
        m_linkConfig = config;
    }
    // Reached only with a configuration stored: the early returns above leave the dialog open for
    // a correction.
    accept();
}
