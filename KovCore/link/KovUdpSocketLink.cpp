#include "KovCore/link/KovUdpSocketLink.h"

#include "KovCore/link/KovUdpSocketLinkConfig.h"
#include "KovCore/link/KovUdpSocketLinkWorker_p.h"
#include "KovCore/util/KovLogText.h"

#include <QMutexLocker>
#include <QReadWriteLock>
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
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

namespace {
constexpr int kUdpDestroyWaitMs = 500;
constexpr int kUdpStopWaitMs = 5000;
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
constexpr int kBatchDatagrams = KovUdpSocketLinkWorker::kMaxDatagramsPerPass;

// "ip:port", or "port" on 255.255.255.255; false (logged) for any other text. A port that is not
// a number becomes 0, which no send accepts.
bool parseDestination(const QString &destination, QHostAddress &host, quint16 &port)
{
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
    const quint16 value = portText.toUShort(&ok, 10);
    port = ok ? value : 0;
    return true;
}

void logSendFailure(const QByteArray &bytes, const QString &reason)
{
    // The head of the datagram is enough to recognise it.
    constexpr qsizetype kLoggedBytes = 64;
    qCritical().noquote() << "write Datagram failed: " << bytes.left(kLoggedBytes).toHex(' ')
                          << (bytes.size() > kLoggedBytes ? QStringLiteral("... (%1 bytes)").arg(bytes.size()) : QString());
    qCritical().noquote() << reason;
}
} // namespace

// The socket's descriptor while the worker has it bound. A send to a known address goes out on it
// from the calling thread: handing it to the link thread would cost two thread wake-ups per
// datagram (there and back) and queue it behind whatever that thread is reading. The worker
// withdraws the descriptor, waiting for sends in progress, before the socket closes.
//
// It also tells the link thread when the station last sent: replies follow sends, so for a while
// after one the link reads every datagram the moment it comes; otherwise it may read on a timer.
struct KovUdpSendChannel
{
    QReadWriteLock lock;
    qintptr descriptor = -1;
    // Steady-clock ticks of the last send.
    std::atomic<std::chrono::steady_clock::rep> lastSend{std::numeric_limits<std::chrono::steady_clock::rep>::min() / 2};
    // The link thread reads on its timer and nothing else wakes it for a datagram: a sender that
    // finds this set takes it back and has the link thread read at once.
    std::atomic_bool pacing{false};

    // true when the sender has to wake the link thread.
    bool noteSend()
    {
        lastSend.store(std::chrono::steady_clock::now().time_since_epoch().count());
        return pacing.exchange(false);
    }

    void publish(qintptr socket)
    {
        QWriteLocker locker(&lock);
        descriptor = socket;
    }
    void withdraw()
    {
        QWriteLocker locker(&lock);
        descriptor = -1;
    }
};

KovUdpSocketLink::KovUdpSocketLink(QObject *parent)
    : KovAbstractLink(parent)
    , m_thread(new KovUdpSocketLinkThread(this))
{
    setLinkThread(m_thread);
    connect(m_thread, &KovUdpSocketLinkThread::udpSocketOpenResp, this, &KovUdpSocketLink::_respOpenLink);
    connect(m_thread, &KovUdpSocketLinkThread::udpSocketClosed, this, &KovUdpSocketLink::_respCloseLink);
}

KovUdpSocketLink::~KovUdpSocketLink()
{
    m_thread->quitAndJoin(kUdpDestroyWaitMs);
    m_recvdDatagramHandleFunc = nullptr;
}

bool KovUdpSocketLink::start()
{
    m_thread->startThread();
    return true;
}

void KovUdpSocketLink::open(const std::shared_ptr<KovLinkAbstractConfig> &config)
{
    storeLinkConfig(config);
    openInLinkThread(config);
}

void KovUdpSocketLink::open()
{
    open(linkConfig());
}

void KovUdpSocketLink::registerRecvdDatagramHandleFunc(ReceivedDatagramHandleFunc func)
{
    m_thread->registerRecvdDatagramHandleFunc(func);
    m_recvdDatagramHandleFunc = std::move(func);
}

void KovUdpSocketLink::unregisterRecvdDatagramHandleFunc()
{
    m_thread->unregisterRecvdDatagramHandleFunc();
    m_recvdDatagramHandleFunc = nullptr;
}

void KovUdpSocketLink::stop()
{
    m_thread->quitAndWait(kUdpStopWaitMs);
}

bool KovUdpSocketLink::broadcastData(const QByteArray &bytes, const QString &destination, bool awaitsReply)
{
    return m_thread->broadcastData(bytes, destination, awaitsReply);
}

void KovUdpSocketLink::setBroadcastAddress(const QString &address)
{
    m_thread->setBroadcastAddress(address);
}

bool KovUdpSocketLink::checkPortIsOk(quint16 port, QString &error)
{
    QUdpSocket socket;
    const bool ok = socket.bind(QHostAddress::Any, port);
    if (!ok)
        error = socket.errorString();
    return ok;
}

KovUdpSocketLinkThread::KovUdpSocketLinkThread(QObject *parent)
    : KovAbstractLinkThread(parent)
    , m_sendChannel(std::make_shared<KovUdpSendChannel>())
{
}

KovUdpSocketLinkThread::~KovUdpSocketLinkThread()
{
    QMutexLocker lock(&m_datagramMutex);
    m_recvdDatagramHandleFunc = nullptr;
}

void KovUdpSocketLinkThread::registerRecvdDatagramHandleFunc(ReceivedDatagramHandleFunc func)
{
    QMutexLocker lock(&m_datagramMutex);
    m_recvdDatagramHandleFunc = std::move(func);
}

void KovUdpSocketLinkThread::unregisterRecvdDatagramHandleFunc()
{
    QMutexLocker lock(&m_datagramMutex);
    m_recvdDatagramHandleFunc = nullptr;
}

bool KovUdpSocketLinkThread::broadcastData(const QByteArray &bytes, const QString &destination, bool awaitsReply)
{
    bool sentHere = false;
    bool wakeLinkThread = false;
    {
        QReadLocker locker(&m_sendChannel->lock);
        if (m_sendChannel->descriptor < 0)
            return false; // no worker, or its socket is not bound
        QHostAddress host;
        quint16 port = 0;
        if (!parseDestination(destination, host, port))
            return false;
        if (host.protocol() == QAbstractSocket::IPv4Protocol) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            to.sin_addr.s_addr = htonl(host.toIPv4Address());
            ssize_t sent = -1;
            do {
                sent = ::sendto(int(m_sendChannel->descriptor), bytes.constData(), std::size_t(bytes.size()), 0,
                                reinterpret_cast<const sockaddr *>(&to), sizeof(to));
            } while (sent < 0 && errno == EINTR);
            if (sent != bytes.size()) {
                logSendFailure(bytes, QString::fromLocal8Bit(std::strerror(sent < 0 ? errno : EMSGSIZE)));
                return false;
            }
            sentHere = true;
            wakeLinkThread = awaitsReply && m_sendChannel->noteSend();
        }
    }
    if (sentHere) {
        // Posted with the channel let go: the link thread takes the channel's lock itself to close.
        if (wakeLinkThread)
            postToWorker(
                [](KovAbstractLinkWorker *worker) { static_cast<KovUdpSocketLinkWorker *>(worker)->readNow(); });
        return true;
    }
    // Any other kind of address is the socket's to judge, in the link thread.
    return invokeInWorker([bytes, destination](KovAbstractLinkWorker *worker) {
        return static_cast<KovUdpSocketLinkWorker *>(worker)->broadcastDatagram(bytes, destination);
    });
}

bool KovUdpSocketLinkThread::sendDatagram(const QByteArray &bytes, const QStringList &iplist,
                                          const QList<quint16> &portlist)
{
    return invokeInWorker([bytes, iplist, portlist](KovAbstractLinkWorker *worker) {
        return static_cast<KovUdpSocketLinkWorker *>(worker)->sendDatagram(bytes, iplist, portlist);
    });
}

void KovUdpSocketLinkThread::setBroadcastAddress(const QString &address)
{
    postToWorker([address](KovAbstractLinkWorker *worker) {
        static_cast<KovUdpSocketLinkWorker *>(worker)->setBroadcastAddress(address);
    });
}

KovAbstractLinkWorker *KovUdpSocketLinkThread::createWorker()
{
    auto *worker = new KovUdpSocketLinkWorker();
    worker->setSendChannel(m_sendChannel);
    QMutexLocker lock(&m_datagramMutex);
    worker->setRecvdDatagramHandleFunc(m_recvdDatagramHandleFunc);
    return worker;
}

void KovUdpSocketLinkThread::connectWorker(KovAbstractLinkWorker *worker)
{
    auto *udpWorker = static_cast<KovUdpSocketLinkWorker *>(worker);
    connect(udpWorker, &KovUdpSocketLinkWorker::udpSocketOpenResp, this, &KovUdpSocketLinkThread::udpSocketOpenResp);
    connect(udpWorker, &KovUdpSocketLinkWorker::udpSocketClosed, this, &KovUdpSocketLinkThread::udpSocketClosed);
}

const char *KovUdpSocketLinkThread::workerNotReadyText() const
{
    return "program error udpsocket linkworker not ready";
}

KovUdpSocketLinkWorker::KovUdpSocketLinkWorker(QObject *parent)
    : KovAbstractLinkWorker(parent)
    , m_udpSocket(new QUdpSocket(this))
    , m_linkConfig(new KovUdpSocketLinkConfig(kWorkerDefaultSendPort, kWorkerDefaultRecvPort, this))
    , m_receiveBuffer(kMaxDatagramBytes, Qt::Uninitialized)
    , m_paceTimer(new QTimer(this))
{
    connect(m_udpSocket, &QUdpSocket::readyRead, this, &KovUdpSocketLinkWorker::readBytes, Qt::DirectConnection);
    m_paceTimer->setSingleShot(true);
    connect(m_paceTimer, &QTimer::timeout, this, &KovUdpSocketLinkWorker::readPaced);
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
    m_pacer.restart(std::chrono::steady_clock::now());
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
            noteSend();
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
    return parseDestination(broadcastAddress, host, port) && writeDatagram(bytes, host, port);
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
    m_sendChannel = std::move(channel);
}

void KovUdpSocketLinkWorker::abortSocket()
{
    stopPacing();
    m_lastPassCutShort = false;
    if (m_sendChannel)
        m_sendChannel->withdraw();
    m_udpSocket->abort();
}

bool KovUdpSocketLinkWorker::quiet() const
{
    using Clock = std::chrono::steady_clock;
    return m_sendChannel
        && Clock::now() - Clock::time_point(Clock::duration(m_sendChannel->lastSend.load())) > kReplyWindow;
}

bool KovUdpSocketLinkWorker::armPacing()
{
    if (!quiet())
        return false;
    m_sendChannel->pacing.store(true);
    // A send between the look above and the flag: whoever takes the flag back decides. When the
    // sender took it, its wake-up is on the way and brings the next read.
    if (!quiet() && m_sendChannel->pacing.exchange(false))
        return false;
    return true;
}

void KovUdpSocketLinkWorker::stopPacing()
{
    m_pacer.stop();
    m_pacedPassContinues = false;
    if (m_paceTimer)
        m_paceTimer->stop();
    if (m_sendChannel)
        m_sendChannel->pacing.store(false);
}

void KovUdpSocketLinkWorker::readBytes()
{
    if (!isBound() || m_pacer.waiting())
        return;
    // Dense traffic that nothing awaits (telemetry, heartbeats) is gathered for a moment and read
    // in one pass. The datagram announced now is left unread, so the socket's notice falls silent
    // until a read through the socket arms it again.
    const auto now = std::chrono::steady_clock::now();
    if (const auto wait = m_pacer.announced(now, m_lastPassCutShort, [this] { return receiveBufferBytes(); })) {
        beginWait(now, *wait);
        if (m_pacer.waiting())
            return;
    }
    readAnnounced();
}

void KovUdpSocketLinkWorker::beginWait(KovUdpReadPacer::TimePoint now, std::chrono::milliseconds wait)
{
    if (!armPacing()) {
        m_pacer.waitRefused(now);
        return;
    }
    m_pacer.waitBegan(now);
    m_paceTimer->start(wait);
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
    if (m_pacer.waiting())
        readPaced();
}

void KovUdpSocketLinkWorker::readPaced()
{
    m_paceTimer->stop();
    if (!m_pacer.waiting() || !isBound())
        return;
    // Reading the descriptor itself leaves the socket's notice off, so no datagram wakes this
    // thread between two paced passes.
    m_sendChannel->pacing.store(false);
    if (!std::exchange(m_pacedPassContinues, false)) {
        // The kernel's own count of what waits in the queue (payload and its overhead per
        // datagram) and of the buffer it holds it in, against the same limit it drops datagrams by.
        std::array<quint32, SK_MEMINFO_VARS> memory{};
        socklen_t length = sizeof(memory);
        const bool known =
            ::getsockopt(int(m_udpSocket->socketDescriptor()), SOL_SOCKET, SO_MEMINFO, memory.data(), &length) == 0
            && length >= socklen_t(sizeof(quint32) * (SK_MEMINFO_RCVBUF + 1));
        m_pacer.waitEnded(std::chrono::steady_clock::now(),
                          known ? std::optional<double>(memory[SK_MEMINFO_RMEM_ALLOC]) : std::nullopt,
                          memory[SK_MEMINFO_RCVBUF]);
    }
    int taken = 0;
    const PassEnd end = readPass(taken);
    m_pacer.took(taken);
    if (end == PassEnd::Interrupted)
        return;
    if (end == PassEnd::CutShort) {
        m_pacedPassContinues = true;
        m_paceTimer->start(0); // the rest after whatever else waits in this thread
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (const auto wait = m_pacer.drained(now)) {
        beginWait(now, *wait);
        if (m_pacer.waiting())
            return;
    }
    // The traffic slowed down, or a reply is awaited: back to reading each datagram as it comes,
    // through the socket, which arms its notice again.
    readAnnounced();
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
        got = ::recvmmsg(int(m_udpSocket->socketDescriptor()), messages.data(), unsigned(wanted), MSG_DONTWAIT, nullptr);
    } while (got < 0 && errno == EINTR);
    for (int i = 0; i < got; ++i) {
        const sockaddr_in &from = senders[std::size_t(i)];
        deliver(ntohl(from.sin_addr.s_addr), ntohs(from.sin_port), m_batchBuffer.constData() + i * kMaxDatagramBytes,
                qint64(messages[std::size_t(i)].msg_len));
    }
    return got;
}

// Takes what waits straight from the descriptor in batches, up to a pass's datagrams or time.
KovUdpSocketLinkWorker::PassEnd KovUdpSocketLinkWorker::readPass(int &taken)
{
    QThread *linkThread = QThread::currentThread();
    const auto passEnd = std::chrono::steady_clock::now() + kDrainPassTime;
    for (;;) {
        if (linkThread->isInterruptionRequested())
            return PassEnd::Interrupted;
        if (taken >= kMaxDatagramsPerPass || (taken > 0 && std::chrono::steady_clock::now() >= passEnd))
            return PassEnd::CutShort;
        const int wanted = std::min(kBatchDatagrams, kMaxDatagramsPerPass - taken);
        const int got = receiveBatch(wanted);
        if (got <= 0)
            return PassEnd::Drained;
        taken += got;
        if (got < wanted)
            return PassEnd::Drained; // nothing more was waiting
    }
}

void KovUdpSocketLinkWorker::readAnnounced()
{
    // Sends wait in this thread's queue for their result, so a backlog is taken in bounded passes
    // with a return to the event loop in between. The pass takes what waits in batches straight
    // from the descriptor, and ends with one read through the socket, which arms its notice again
    // (whether it finds a datagram or not); the kernel then keeps reporting what is left, so the
    // next pass follows on the next loop iteration. Nothing else may read here: the socket
    // announces a datagram only once, and an announcement whose datagram someone else took leaves
    // it silent.
    int taken = 0;
    const PassEnd end = readPass(taken);
    m_pacer.took(taken);
    m_lastPassCutShort = end == PassEnd::CutShort;
    if (end == PassEnd::Interrupted)
        return;
    QHostAddress sender;
    quint16 senderPort = 0;
    const qint64 read =
        m_udpSocket->readDatagram(m_receiveBuffer.data(), m_receiveBuffer.size(), &sender, &senderPort);
    if (read >= 0) {
        m_pacer.took(1);
        deliver(sender.toIPv4Address(), senderPort, m_receiveBuffer.constData(), read);
    }
}

void KovUdpSocketLinkWorker::deliver(quint32 senderIp, quint16 senderPort, const char *data, qint64 size)
{
    if (!m_recvdDatagramHandleFunc)
        return;
    constexpr qsizetype kMaxSenderTexts = 1024;
    const quint64 key = (quint64(senderIp) << 16) | senderPort;
    auto known = m_senderTexts.constFind(key);
    if (known == m_senderTexts.constEnd()) {
        if (m_senderTexts.size() >= kMaxSenderTexts)
            m_senderTexts.clear();
        known = m_senderTexts.insert(key, QHostAddress(senderIp).toString() + QLatin1Char(':') + QString::number(senderPort));
    }
    m_recvdDatagramHandleFunc(known.value(), QByteArray(data, size));
}

bool KovUdpSocketLinkWorker::isBound() const
{
    return m_udpSocket->state() == QAbstractSocket::BoundState;
}

void KovUdpSocketLinkWorker::noteSend()
{
    if (m_sendChannel && m_sendChannel->noteSend())
        m_paceTimer->start(0); // the reply is read the moment it comes from here on
}

bool KovUdpSocketLinkWorker::writeDatagram(const QByteArray &bytes, const QHostAddress &host, quint16 port)
{
    const qint64 sent = m_udpSocket->writeDatagram(bytes, host, port);
    if (sent == bytes.size()) {
        noteSend();
        return true;
    }
    logSendFailure(bytes, m_udpSocket->errorString());
    return false;
}

void KovUdpSocketLinkWorker::leaveJoinedGroups()
{
    for (const QNetworkInterface &iface : std::as_const(m_joinedInterfaces))
        m_udpSocket->leaveMulticastGroup(m_joinedGroup, iface);
    m_joinedInterfaces.clear();
}
