#include "tests/support/TestNet.h"

#include <QFile>
#include <QHostAddress>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>
#include <QTcpServer>
#include <QUdpSocket>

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
    return freePort([](quint16 port) -> quint16 {
        QTcpServer server;
        // Every address: the servers under test listen on all of them.
        return server.listen(QHostAddress::AnyIPv4, port) ? server.serverPort() : 0;
    });
}

quint16 freeUdpPort()
{
    return freePort([](quint16 port) -> quint16 {
        QUdpSocket socket;
        return socket.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress) ? socket.localPort() : 0;
    });
}

} // namespace TestNet
