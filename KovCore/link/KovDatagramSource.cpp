/*
 * Turns a datagram's sender into "ip:port" text and back; text that doesn't parse gives the
 * default, unknown source.
 */
#include "KovCore/link/KovDatagramSource.h"

#include <QHostAddress>

QString KovDatagramSource::toString() const
{
    if (!known)
        return QString();
    return QHostAddress(ipv4).toString() + QLatin1Char(':') + QString::number(port);
}

KovDatagramSource KovDatagramSource::fromString(const QString &text)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    // A colon at index 0 leaves no address, and -1 means no colon.
    if (colon < 1)
        return {};
    bool isIpv4 = false;
    const quint32 address = QHostAddress(text.left(colon)).toIPv4Address(&isIpv4);
    bool isPort = false;
    const quint16 port = text.mid(colon + 1).toUShort(&isPort);
    if (!isIpv4 || !isPort)
        return {};
    return {address, port};
}
