#include "KovCore/link/KovUdpSocketLinkWorker_p.h"

#include "KovCore/link/KovUdpSendChannel.h"
#include "KovCore/link/KovUdpSocketLinkConfig.h"
#include "KovCore/util/KovLogText.h"

#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <QVariant>
#include <QtDebug>

#include <spdlog/spdlog.h>

#include <arpa/inet.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <utility>

namespace {
constexpr quint16 kWorkerDefaultSendPort = 9000;
constexpr quint16 kWorkerDefaultRecvPort = 9012;
// Room for bursts: the kernel default (about 200 KiB) overflows within milliseconds at the
// datagram rates a few vehicles reach while the link thread is busy in the handler. The kernel
// caps it (net.core.rmem_max, 212992 bytes on a stock kernel); the paced reads adapt to what it
// granted.
constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;
// Larger than any datagram IPv4 can carry, so one read always takes a whole datagram.
constexpr int kMaxDatagramBytes = 65536;
// Datagrams one read takes at once: a whole pass in one system call, which on a busy link
// costs more than the datagrams it brings. The slots are address space; only the pages the kernel
// writes to are ever backed by memory.
constexpr int kBatchDatagrams = KovUdpReadLoop::kMaxDatagramsPerPass;
} // namespace

KovUdpSocketLinkWorker::KovUdpSocketLinkWorker(QObject *parent)
    : KovAbstractLinkWorker(parent)
    , m_udpSocket(new QUdpSocket(this))
    , m_linkConfig(new KovUdpSocketLinkConfig(kWorkerDefaultSendPort, kWorkerDefaultRecvPort, this))
    , m_receiveBuffer(kMaxDatagramBytes, Qt::Uninitialized)
    , m_paceTimer(new QTimer(this))
{
    connect(
        m_udpSocket, &QUdpSocket::readyRead, this, [this] { m_readLoop.announced(); }, Qt::DirectConnection);
    m_paceTimer->setSingleShot(true);
    connect(m_paceTimer, &QTimer::timeout, this, [this] { m_readLoop.timerFired(); });
}

KovUdpSocketLinkWorker::~KovUdpSocketLinkWorker()
{
    if (m_sendChannel)
        m_sendChannel->withdraw();
    m_joinedInterfaces.clear();
    m_recvdDatagramHandleFunc = nullptr;
    m_recvdDataHandleFunc = nullptr;
}

KovLinkAbstractConfig *KovUdpSocketLinkWorker::linkConfig() const
{
    return m_linkConfig;
}

void KovUdpSocketLinkWorker::openLink()
{
    // A second open on a bound socket would fail to bind while the old binding kept delivering;
    // start over with the settings of this open instead.
    if (isBound()) {
        leaveJoinedGroups();
        abortSocket();
    }

    const quint16 recvPort = m_linkConfig->recvPort();
    if (!m_udpSocket->bind(QHostAddress::AnyIPv4, recvPort,
                           QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        spdlog::critical("udp bind port {} failed: {}", recvPort, m_udpSocket->errorString().toStdString());
        emit openFailed(QStringLiteral("udp port %1: %2").arg(recvPort).arg(m_udpSocket->errorString()));
        emit udpSocketOpenResp(false);
        return;
    }
    m_udpSocket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(kReceiveBufferBytes));
    const int granted = m_udpSocket->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
    if (granted < kReceiveBufferBytes) {
        // Linux reports twice the size it was asked for, for its own overhead; the limit is the
        // sysctl's figure, which a fleet on a stock kernel outgrows (about 500 small datagrams).
        spdlog::warn("<Link> udp port {}: receive buffer of {} bytes granted, {} asked for; the kernel caps it at "
                     "net.core.rmem_max, raise that (sysctl -w net.core.rmem_max={}) for a fleet",
                     recvPort, granted, kReceiveBufferBytes, kReceiveBufferBytes);
    }
    // Made and written here, not when the first burst comes, which would then wait for it: the
    // memory of a buffer never written is only handed out page by page as the first batches fill
    // it, a millisecond and more on the first burst of a link.
    if (m_batchBuffer.isEmpty())
        m_batchBuffer = QByteArray(kBatchDatagrams * kMaxDatagramBytes, char(0));
    m_readLoop.opened();
    if (m_sendChannel)
        m_sendChannel->publish(m_udpSocket->socketDescriptor());

    if (m_linkConfig->linkMode() != KovUdpSocketLinkConfig::Multicast) {
        emit udpSocketOpenResp(true);
        return;
    }

    const QString groupText = m_linkConfig->multicastGroupAddress();
    if (groupText.isEmpty()) {
        spdlog::error("multicast mode enabled but group address is empty");
        emit openFailed(QStringLiteral("udp port %1: multicast group address is empty").arg(recvPort));
        emit udpSocketOpenResp(false);
        return;
    }

    const QHostAddress group(groupText);
    m_joinedInterfaces.clear();
    m_joinedGroup = group;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::CanMulticast) || !flags.testFlag(QNetworkInterface::IsUp)
            || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        if (m_udpSocket->joinMulticastGroup(group, iface)) {
            m_joinedInterfaces.append(iface);
            spdlog::info("joined multicast group {} on interface {}", KovLogText::escaped(groupText),
                         iface.name().toStdString());
        } else {
            spdlog::warn("failed to join multicast group {} on interface {}: {}", KovLogText::escaped(groupText),
                         iface.name().toStdString(), m_udpSocket->errorString().toStdString());
        }
    }
    if (m_joinedInterfaces.isEmpty()) {
        spdlog::error("failed to join multicast group {} on any interface", KovLogText::escaped(groupText));
        emit openFailed(QStringLiteral("udp port %1: cannot join multicast group %2 on any interface")
                            .arg(recvPort)
                            .arg(groupText));
        emit udpSocketOpenResp(false);
        return;
    }
    emit udpSocketOpenResp(true);
}

void KovUdpSocketLinkWorker::closeLink()
{
    if (!isBound())
        return;
    leaveJoinedGroups();
    abortSocket();
    emit udpSocketClosed();
}

bool KovUdpSocketLinkWorker::sendData(const QByteArray &bytes)
{
    if (!isBound())
        return false;
    const QHostAddress host(m_linkConfig->broadcastAddress());
    if (host.isNull()) {
        qCritical().noquote() << "write Datagram failed: broadcast address is not an address:"
                              << m_linkConfig->broadcastAddress();
        return false;
    }
    return writeDatagram(bytes, host, m_linkConfig->sendPort());
}

bool KovUdpSocketLinkWorker::linkIsOpen() const
{
    return isBound();
}

bool KovUdpSocketLinkWorker::sendDatagram(const QByteArray &bytes, const QStringList &iplist,
                                          const QList<quint16> &portlist)
{
    if (!isBound())
        return false;
    if (iplist.size() != portlist.size()) {
        qCritical("sendDatagram failed: length of iplist not equal to portlist");
        return false;
    }
    bool allSent = true;
    for (qsizetype i = 0; i < iplist.size(); ++i) {
        const QHostAddress host(iplist.at(i));
        const qint64 sent = host.isNull() ? -1 : m_udpSocket->writeDatagram(bytes, host, portlist.at(i));
        if (sent == bytes.size()) {
            m_readLoop.sent();
        } else {
            qCritical() << QStringLiteral("write Datagram to host(%1:%2)failed: ").arg(iplist.at(i)).arg(portlist.at(i))
                        << m_udpSocket->errorString();
            allSent = false;
        }
    }
    return allSent;
}

bool KovUdpSocketLinkWorker::broadcastDatagram(const QByteArray &bytes, const QString &broadcastAddress)
{
    if (!isBound())
        return false;
    QHostAddress host;
    quint16 port = 0;
    return KovUdpSend::parseDestination(broadcastAddress, host, port) && writeDatagram(bytes, host, port);
}

void KovUdpSocketLinkWorker::setBroadcastAddress(const QString &address)
{
    m_linkConfig->setBroadcastAddress(address);
}

void KovUdpSocketLinkWorker::setRecvdDatagramHandleFunc(ReceivedDatagramHandleFunc func)
{
    m_recvdDatagramHandleFunc = std::move(func);
}

void KovUdpSocketLinkWorker::setSendChannel(std::shared_ptr<KovUdpSendChannel> channel)
{
    m_readLoop.setSendChannel(channel);
    m_sendChannel = std::move(channel);
}

void KovUdpSocketLinkWorker::abortSocket()
{
    m_readLoop.closing();
    if (m_sendChannel)
        m_sendChannel->withdraw();
    m_udpSocket->abort();
}

int KovUdpSocketLinkWorker::receiveBufferBytes() const
{
    int buffer = 0;
    socklen_t length = sizeof(buffer);
    if (::getsockopt(int(m_udpSocket->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &buffer, &length) != 0)
        return 0;
    return buffer;
}

void KovUdpSocketLinkWorker::readNow()
{
    m_readLoop.readNow();
}

KovUdpReadLoop::TimePoint KovUdpSocketLinkWorker::now() const
{
    return std::chrono::steady_clock::now();
}

bool KovUdpSocketLinkWorker::bound() const
{
    return isBound();
}

bool KovUdpSocketLinkWorker::interrupted() const
{
    return QThread::currentThread()->isInterruptionRequested();
}

bool KovUdpSocketLinkWorker::receiveArming()
{
    QHostAddress sender;
    quint16 senderPort = 0;
    const qint64 read = m_udpSocket->readDatagram(m_receiveBuffer.data(), m_receiveBuffer.size(), &sender, &senderPort);
    if (read < 0)
        return false;
    deliver(sender.toIPv4Address(), senderPort, m_receiveBuffer.constData(), read);
    return true;
}

std::optional<double> KovUdpSocketLinkWorker::queuedBytes(double &bufferBytes) const
{
    // The kernel's own count of what waits in the queue (payload and its overhead per datagram)
    // and of the buffer it holds it in, against the same limit it drops datagrams by.
    std::array<quint32, SK_MEMINFO_VARS> memory{};
    socklen_t length = sizeof(memory);
    const bool known =
        ::getsockopt(int(m_udpSocket->socketDescriptor()), SOL_SOCKET, SO_MEMINFO, memory.data(), &length) == 0
        && length >= socklen_t(sizeof(quint32) * (SK_MEMINFO_RCVBUF + 1));
    bufferBytes = memory[SK_MEMINFO_RCVBUF];
    return known ? std::optional<double>(memory[SK_MEMINFO_RMEM_ALLOC]) : std::nullopt;
}

void KovUdpSocketLinkWorker::startTimer(std::chrono::milliseconds wait)
{
    m_paceTimer->start(wait);
}

void KovUdpSocketLinkWorker::stopTimer()
{
    if (m_paceTimer)
        m_paceTimer->stop();
}

int KovUdpSocketLinkWorker::receiveBatch(int wanted)
{
    // Many datagrams per system call: on a busy link the calls cost more than the datagrams.
    std::array<mmsghdr, kBatchDatagrams> messages{};
    std::array<iovec, kBatchDatagrams> parts{};
    std::array<sockaddr_in, kBatchDatagrams> senders{};
    wanted = std::min(wanted, kBatchDatagrams);
    for (int i = 0; i < wanted; ++i) {
        parts[std::size_t(i)] = {m_batchBuffer.data() + i * kMaxDatagramBytes, std::size_t(kMaxDatagramBytes)};
        msghdr &header = messages[std::size_t(i)].msg_hdr;
        header.msg_name = &senders[std::size_t(i)];
        header.msg_namelen = sizeof(sockaddr_in);
        header.msg_iov = &parts[std::size_t(i)];
        header.msg_iovlen = 1;
    }
    int got = -1;
    do {
        got =
            ::recvmmsg(int(m_udpSocket->socketDescriptor()), messages.data(), unsigned(wanted), MSG_DONTWAIT, nullptr);
    } while (got < 0 && errno == EINTR);
    for (int i = 0; i < got; ++i) {
        const sockaddr_in &from = senders[std::size_t(i)];
        deliver(ntohl(from.sin_addr.s_addr), ntohs(from.sin_port), m_batchBuffer.constData() + i * kMaxDatagramBytes,
                qint64(messages[std::size_t(i)].msg_len));
    }
    return got;
}

void KovUdpSocketLinkWorker::deliver(quint32 senderIp, quint16 senderPort, const char *data, qint64 size)
{
    if (!m_recvdDatagramHandleFunc)
        return;
    m_recvdDatagramHandleFunc(KovDatagramSource(senderIp, senderPort), QByteArray(data, size));
}

bool KovUdpSocketLinkWorker::isBound() const
{
    return m_udpSocket->state() == QAbstractSocket::BoundState;
}

bool KovUdpSocketLinkWorker::writeDatagram(const QByteArray &bytes, const QHostAddress &host, quint16 port)
{
    const qint64 sent = m_udpSocket->writeDatagram(bytes, host, port);
    if (sent == bytes.size()) {
        m_readLoop.sent();
        return true;
    }
    KovUdpSend::logSendFailure(bytes, m_udpSocket->errorString());
    return false;
}

void KovUdpSocketLinkWorker::leaveJoinedGroups()
{
    for (const QNetworkInterface &iface : std::as_const(m_joinedInterfaces))
        m_udpSocket->leaveMulticastGroup(m_joinedGroup, iface);
    m_joinedInterfaces.clear();
}
