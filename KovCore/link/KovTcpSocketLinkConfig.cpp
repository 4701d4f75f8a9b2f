/*
 * Keeps the address and port of a TCP link as plain values, so copies made by constructor,
 * copyFrom() or clone() share nothing with their source.
 */
#include "KovCore/link/KovTcpSocketLinkConfig.h"

KovTcpSocketLinkConfig::KovTcpSocketLinkConfig(const QHostAddress &address, quint16 port, QObject *parent)
    : KovLinkAbstractConfig(parent)
    , m_address(address)
    , m_port(port)
{}

KovTcpSocketLinkConfig::KovTcpSocketLinkConfig(const KovTcpSocketLinkConfig *other, QObject *parent)
    : KovLinkAbstractConfig(parent)
{
    // A null source leaves a null address and port 0.
    if (other) {
        m_address = other->m_address;
        m_port = other->m_port;
    }
}

KovTcpSocketLinkConfig::~KovTcpSocketLinkConfig() = default;

KovLinkAbstractConfig::LinkType KovTcpSocketLinkConfig::linkType() const
{
    return TcpSocket;
}

void KovTcpSocketLinkConfig::copyFrom(const KovLinkAbstractConfig *other)
{
    // The cast also yields null for another link type, which leaves these settings unchanged.
    const auto *from = qobject_cast<const KovTcpSocketLinkConfig *>(other);
    if (!from || from == this)
        return;
    m_address = from->m_address;
    m_port = from->m_port;
}

QString KovTcpSocketLinkConfig::linkKey() const
{
    return QStringLiteral("tcp:%1:%2").arg(m_address.toString()).arg(m_port);
}

std::unique_ptr<KovLinkAbstractConfig> KovTcpSocketLinkConfig::clone() const
{
    // Made without a Qt parent, so the returned pointer is the only owner.
    return std::make_unique<KovTcpSocketLinkConfig>(this);
}

QHostAddress KovTcpSocketLinkConfig::address() const
{
    return m_address;
}

quint16 KovTcpSocketLinkConfig::port() const
{
    return m_port;
}
