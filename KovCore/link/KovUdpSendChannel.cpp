/*
 * Sends one datagram on a descriptor that a socket elsewhere owns, and turns destination text into
 * the address and port for it. A caller parses the text, then calls sendHere with the channel's
 * lock held for reading. The return value tells whether this route took the datagram, and sent
 * tells how it went.
 */
#include "KovCore/link/KovUdpSendChannel.h"

#include "KovCore/util/KovLogText.h"

#include <QStringList>
#include <QtDebug>

#include <spdlog/spdlog.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

bool KovUdpSendChannel::sendHere(const QByteArray &bytes, const QHostAddress &host, quint16 port, bool &sent)
{
    sent = false;
    // Nothing has been sent at this point, so the caller can take another route without sending
    // the datagram twice.
    if (descriptor < 0 || host.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(host.toIPv4Address());
    ssize_t written = -1;
    // A signal can interrupt the call before anything is sent; the same datagram is then tried
    // again.
    do {
        written = ::sendto(int(descriptor), bytes.constData(), std::size_t(bytes.size()), 0,
                           reinterpret_cast<const sockaddr *>(&to), sizeof(to));
    } while (written < 0 && errno == EINTR);
    // Only a result of -1 sets errno, so a short count is logged as EMSGSIZE. A failed send still
    // returns true because it was tried.
    if (written != bytes.size()) {
        KovUdpSend::logSendFailure(bytes, QString::fromLocal8Bit(std::strerror(written < 0 ? errno : EMSGSIZE)));
        return true;
    }
    sent = true;
    return true;
}

namespace KovUdpSend {

bool parseDestination(const QString &destination, QHostAddress &host, quint16 &port)
{
    // Empty parts are dropped, so ":9000" reads like "9000".
    const QStringList parts = destination.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    QString portText;
    if (parts.size() == 2) {
        host = QHostAddress(parts.at(0));
        portText = parts.at(1);
    } else if (parts.size() == 1) {
        host = QHostAddress(QHostAddress::Broadcast);
        portText = parts.at(0);
    } else {
        spdlog::error("broadcast address error, address: {}", KovLogText::escaped(destination));
        return false;
    }
    // An unreadable address would otherwise go out as 0.0.0.0, which is this machine.
    if (host.isNull()) {
        spdlog::error("broadcast address error, address: {}", KovLogText::escaped(destination));
        return false;
    }
    bool ok = false;
    // Text beyond 16 bits fails as well: "70000" gives port 0 and the function still returns true.
    const quint16 value = portText.toUShort(&ok, 10);
    port = ok ? value : 0;
    return true;
}

void logSendFailure(const QByteArray &bytes, const QString &reason)
{
    // The head of the datagram is enough to recognise it.
    constexpr qsizetype kLoggedBytes = 64;
    qCritical().noquote() << "write Datagram failed: " << bytes.left(kLoggedBytes).toHex(' ')
                          << (bytes.size() > kLoggedBytes ? QStringLiteral("... (%1 bytes)").arg(bytes.size())
                                                          : QString());
    qCritical().noquote() << reason;
}

} // namespace KovUdpSend
