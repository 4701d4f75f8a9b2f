/*
 * Holds the settings of a UDP link as plain values and copies them between objects. The setters
 * check nothing; the link's worker interprets the addresses when it sends or opens. The receive
 * port identifies the link, and after construction only copyFrom changes it or the send port.
 */
#include "KovCore/link/KovUdpSocketLinkConfig.h"

KovUdpSocketLinkConfig::KovUdpSocketLinkConfig(quint16 sendPort, quint16 recvPort, QObject *parent)
    : KovLinkAbstractConfig(parent)
    , m_sendPort(sendPort)
    , m_recvPort(recvPort)
{}

KovUdpSocketLinkConfig::~KovUdpSocketLinkConfig() = default;

KovLinkAbstractConfig::LinkType KovUdpSocketLinkConfig::linkType() const
{
    return UdpSocket;
}

void KovUdpSocketLinkConfig::copyFrom(const KovLinkAbstractConfig *other)
{
    const auto *from = qobject_cast<const KovUdpSocketLinkConfig *>(other);
    // The cast gives null for a null pointer and for settings of another link type; both leave
    // this object unchanged, without an error.
    if (!from || from == this)
        return;
    m_sendPort = from->m_sendPort;
    m_recvPort = from->m_recvPort;
    m_deviceRecvPort = from->m_deviceRecvPort;
    m_broadcastAddress = from->m_broadcastAddress;
    m_linkMode = from->m_linkMode;
    m_multicastGroupAddress = from->m_multicastGroupAddress;
}

QString KovUdpSocketLinkConfig::linkKey() const
{
    // Settings with receive port 9012 give "udp:9012", whatever their send port or mode.
    return QStringLiteral("udp:") + QString::number(m_recvPort);
}

std::unique_ptr<KovLinkAbstractConfig> KovUdpSocketLinkConfig::clone() const
{
    // The constructor takes only the two ports, so copyFrom brings over the rest. The copy has no
    // parent, which leaves the unique_ptr as its sole owner.
    auto copy = std::make_unique<KovUdpSocketLinkConfig>(m_sendPort, m_recvPort);
    copy->copyFrom(this);
    return copy;
}

quint16 KovUdpSocketLinkConfig::sendPort() const
{
    return m_sendPort;
}

quint16 KovUdpSocketLinkConfig::recvPort() const
{
    return m_recvPort;
}

quint16 KovUdpSocketLinkConfig::deviceRecvPort() const
{
    return m_deviceRecvPort;
}

void KovUdpSocketLinkConfig::setDeviceRecvPort(quint16 port)
{
    m_deviceRecvPort = port;
}

QString KovUdpSocketLinkConfig::broadcastAddress() const
{
    return m_broadcastAddress;
}

void KovUdpSocketLinkConfig::setBroadcastAddress(const QString &address)
{
    m_broadcastAddress = address;
}

KovUdpSocketLinkConfig::UdpLinkMode KovUdpSocketLinkConfig::linkMode() const
{
    return m_linkMode;
}

void KovUdpSocketLinkConfig::setLinkMode(UdpLinkMode mode)
{
    m_linkMode = mode;
}

QString KovUdpSocketLinkConfig::multicastGroupAddress() const
{
    return m_multicastGroupAddress;
}

void KovUdpSocketLinkConfig::setMulticastGroupAddress(const QString &address)
{
    // The worker reads the group while opening, so a change on a bound link joins nothing until
    // the next open.
    m_multicastGroupAddress = address;
}
