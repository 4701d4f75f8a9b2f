/*
 * Holds the server name of a local-socket link; clone() fills a new object through copyFrom().
 */
#include "KovCore/link/KovLocalSocketLinkConfig.h"

KovLocalSocketLinkConfig::KovLocalSocketLinkConfig(QObject *parent) : KovLinkAbstractConfig(parent) {}

KovLocalSocketLinkConfig::~KovLocalSocketLinkConfig() = default;

KovLinkAbstractConfig::LinkType KovLocalSocketLinkConfig::linkType() const
{
    return LocalSocket;
}

void KovLocalSocketLinkConfig::copyFrom(const KovLinkAbstractConfig *other)
{
    const auto *from = qobject_cast<const KovLocalSocketLinkConfig *>(other);
    // The cast gives null for a null pointer or another kind of settings, and this object then
    // stays unchanged.
    if (!from || from == this)
        return;
    KovLinkAbstractConfig::copyFrom(other);
    m_serverName = from->m_serverName;
}

QString KovLocalSocketLinkConfig::linkKey() const
{
    // A server named "abc" gives "localsocket:abc".
    return QStringLiteral("localsocket:") + m_serverName;
}

std::unique_ptr<KovLinkAbstractConfig> KovLocalSocketLinkConfig::clone() const
{
    auto copy = std::make_unique<KovLocalSocketLinkConfig>();
    copy->copyFrom(this);
    return copy;
}

QString KovLocalSocketLinkConfig::serverName() const
{
    return m_serverName;
}

void KovLocalSocketLinkConfig::setServerName(const QString &serverName)
{
    m_serverName = serverName;
}
