/*
 * Holds the settings of a serial link as a port name and plain ints. The setters store what they
 * are given without checking it, and the worker later casts the ints to QSerialPort's enums when
 * it opens the port. copyFrom() moves the whole set between objects, and clone() relies on it.
 */
#include "KovCore/link/KovSerialPortLinkConfig.h"

KovSerialPortLinkConfig::KovSerialPortLinkConfig(QObject *parent) : KovLinkAbstractConfig(parent) {}

KovSerialPortLinkConfig::~KovSerialPortLinkConfig() = default;

KovLinkAbstractConfig::LinkType KovSerialPortLinkConfig::linkType() const
{
    return SerialPort;
}

void KovSerialPortLinkConfig::copyFrom(const KovLinkAbstractConfig *other)
{
    const auto *from = qobject_cast<const KovSerialPortLinkConfig *>(other);
    // Null or another kind of settings fails the cast and changes nothing.
    if (!from || from == this)
        return;
    // A new setting must be added to this list, or clones and the worker's private copy would lack
    // it.
    m_portName = from->m_portName;
    m_baudrate = from->m_baudrate;
    m_dataBits = from->m_dataBits;
    m_flowControl = from->m_flowControl;
    m_parity = from->m_parity;
    m_stopBits = from->m_stopBits;
}

QString KovSerialPortLinkConfig::linkKey() const
{
    // Only the port name counts, so two configurations differing in baud rate share a key.
    return QStringLiteral("serial:") + m_portName;
}

std::unique_ptr<KovLinkAbstractConfig> KovSerialPortLinkConfig::clone() const
{
    auto copy = std::make_unique<KovSerialPortLinkConfig>();
    copy->copyFrom(this);
    return copy;
}

QString KovSerialPortLinkConfig::portName() const
{
    return m_portName;
}

void KovSerialPortLinkConfig::setPortName(const QString &portName)
{
    m_portName = portName;
}

int KovSerialPortLinkConfig::baundrate() const
{
    return m_baudrate;
}

void KovSerialPortLinkConfig::setBaudrate(int baudrate)
{
    m_baudrate = baudrate;
}

int KovSerialPortLinkConfig::dataBits() const
{
    return m_dataBits;
}

void KovSerialPortLinkConfig::setDataBits(int dataBits)
{
    m_dataBits = dataBits;
}

int KovSerialPortLinkConfig::flowControl() const
{
    return m_flowControl;
}

void KovSerialPortLinkConfig::setFlowControl(int flowControl)
{
    m_flowControl = flowControl;
}

int KovSerialPortLinkConfig::parity() const
{
    return m_parity;
}

void KovSerialPortLinkConfig::setParity(int parity)
{
    m_parity = parity;
}

int KovSerialPortLinkConfig::stopBits() const
{
    // Follows QSerialPort::StopBits, where 2 is two stop bits and 3 is one and a half.
    return m_stopBits;
}

void KovSerialPortLinkConfig::setStopBits(int stopBits)
{
    m_stopBits = stopBits;
}

const QList<unsigned int> &KovSerialPortLinkConfig::supportBaudrateList()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<unsigned int> rates{9600,   14400,  19200,  38400,  43000,  56000,  57600,   76800,  115200,
                                           128000, 230400, 256000, 460800, 512000, 921600, 1000000, 1382400};
    return rates;
}
