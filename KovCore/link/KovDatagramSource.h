#pragma once

#include "KovCore/KovCoreGlobal.h"

#include <QString>
#include <QtGlobal>

// Where a datagram came from: its sender's IPv4 address and port, in host order. The default one
// is no source at all, as for the bytes of a stream. A plain value: it goes between threads by
// copy, and its "ip:port" text is made only where a text is handed out.
struct KOVCORE_EXPORT KovDatagramSource
{
    quint32 ipv4 = 0;
    quint16 port = 0;
    bool known = false;

    constexpr KovDatagramSource() = default;
    constexpr KovDatagramSource(quint32 address, quint16 senderPort) : ipv4(address), port(senderPort), known(true) {}

    // "ip:port", as the UDP link names its senders; empty for no source.
    QString toString() const;
    // The source a text of toString's form names; no source for any other text.
    static KovDatagramSource fromString(const QString &text);

    friend constexpr bool operator==(const KovDatagramSource &a, const KovDatagramSource &b)
    {
        return a.known == b.known && a.ipv4 == b.ipv4 && a.port == b.port;
    }
    friend constexpr bool operator!=(const KovDatagramSource &a, const KovDatagramSource &b) { return !(a == b); }
};
