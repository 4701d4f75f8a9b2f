#include "tests/support/TestNet.h"

#include <QFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TestNet {

namespace {

// Ports below the kernel's ephemeral range: a port the kernel handed out for a bind to port 0 is
// also where it takes the local ports of outgoing connections, so in a suite run in parallel
// another test's connection took such a port between the look and the listen ("address already in
// use"). Below the range only a bind that names the port takes it.
constexpr int kLowestPort = 10000;
constexpr int kLeastSpan = 1000;
constexpr int kTries = 200;

// The first port of the ephemeral range, or 0 when it cannot be read.
int ephemeralStart()
{
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (!range.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const int start = range.readAll().simplified().split(' ').value(0).toInt(&ok);
    return ok ? start : 0;
}

// Binds the port (0: any) on every IPv4 address, as the servers under test listen, and answers the
// port bound or 0. Plain sockets, so it also serves before an application object exists.
quint16 probePort(int type, quint16 port)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    socklen_t length = sizeof(address);
    quint16 bound = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        bound = ntohs(address.sin_port);
    ::close(fd);
    return bound;
}

template <typename Probe>
quint16 freePort(Probe &&probe)
{
    // One process never gets a port twice, so two peers of one test never meet on one.
    static QMutex mutex;
    static QSet<quint16> handedOut;
    QMutexLocker locker(&mutex);
    const int end = ephemeralStart();
    if (end - kLowestPort >= kLeastSpan) {
        for (int i = 0; i < kTries; ++i) {
            const auto port = quint16(QRandomGenerator::system()->bounded(kLowestPort, end));
            if (!handedOut.contains(port) && probe(port)) {
                handedOut.insert(port);
                return port;
            }
        }
    }
    for (int i = 0; i < kTries; ++i) {
        const quint16 port = probe(0);
        if (port != 0 && !handedOut.contains(port)) {
            handedOut.insert(port);
            return port;
        }
    }
    return 0;
}

} // namespace

quint16 freeTcpPort()
{
    return freePort([](quint16 port) { return probePort(SOCK_STREAM, port); });
}

quint16 freeUdpPort()
{
    return freePort([](quint16 port) { return probePort(SOCK_DGRAM, port); });
}

} // namespace TestNet
