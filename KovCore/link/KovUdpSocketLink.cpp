#include "KovCore/link/KovUdpSocketLink.h"

#include "KovCore/link/KovUdpSocketLinkConfig.h"

#include <QMutexLocker>
#include <QThread>
#include <QUdpSocket>
#include <QVariant>
#include <QtDebug>

#include <spdlog/spdlog.h>

#include <chrono>

namespace {
constexpr int kDestroyWaitMs = 500;
constexpr int kStopWaitMs = 5000;
constexpr quint16 kWorkerDefaultSendPort = 9000;
constexpr quint16 kWorkerDefaultRecvPort = 9012;
// Room for bursts: the kernel default (about 200 KiB) overflows within milliseconds at the
// datagram rates a few vehicles reach while the link thread is busy in the handler.
constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;
// Larger than any datagram IPv4 can carry, so one read always takes a whole datagram.
constexpr qsizetype kMaxDatagramBytes = 65536;
} // namespace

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
    m_thread->quitAndJoin(kDestroyWaitMs);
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
    m_thread->quitAndWait(kStopWaitMs);
}

bool KovUdpSocketLink::broadcastData(const QByteArray &bytes, const QString &destination)
{
    return m_thread->broadcastData(bytes, destination);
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

bool KovUdpSocketLinkThread::broadcastData(const QByteArray &bytes, const QString &destination)
{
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
{
    connect(m_udpSocket, &QUdpSocket::readyRead, this, &KovUdpSocketLinkWorker::readBytes, Qt::DirectConnection);
}

KovUdpSocketLinkWorker::~KovUdpSocketLinkWorker()
{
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
        m_udpSocket->abort();
    }

    const quint16 recvPort = m_linkConfig->recvPort();
    if (!m_udpSocket->bind(QHostAddress::AnyIPv4, recvPort,
                           QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        spdlog::critical("udp bind port {} failed: {}", recvPort, m_udpSocket->errorString().toStdString());
        emit udpSocketOpenResp(false);
        return;
    }
    m_udpSocket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(kReceiveBufferBytes));

    if (m_linkConfig->linkMode() != KovUdpSocketLinkConfig::Multicast) {
        emit udpSocketOpenResp(true);
        return;
    }

    const QString groupText = m_linkConfig->multicastGroupAddress();
    if (groupText.isEmpty()) {
        spdlog::error("multicast mode enabled but group address is empty");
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
            spdlog::info("joined multicast group {} on interface {}", groupText.toStdString(),
                         iface.name().toStdString());
        } else {
            spdlog::warn("failed to join multicast group {} on interface {}: {}", groupText.toStdString(),
                         iface.name().toStdString(), m_udpSocket->errorString().toStdString());
        }
    }
    if (m_joinedInterfaces.isEmpty()) {
        spdlog::error("failed to join multicast group {} on any interface", groupText.toStdString());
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
    m_udpSocket->abort();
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
        if (sent != bytes.size()) {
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
    const QStringList parts = broadcastAddress.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    QHostAddress host;
    QString portText;
    if (parts.size() == 2) {
        host = QHostAddress(parts.at(0));
        portText = parts.at(1);
    } else if (parts.size() == 1) {
        host = QHostAddress(QHostAddress::Broadcast);
        portText = parts.at(0);
    } else {
        spdlog::error("broadcast address error, address: {}", broadcastAddress.toStdString());
        return false;
    }
    // An unreadable address would otherwise go out as 0.0.0.0, which is this machine.
    if (host.isNull()) {
        spdlog::error("broadcast address error, address: {}", broadcastAddress.toStdString());
        return false;
    }
    bool ok = false;
    const quint16 port = portText.toUShort(&ok, 10);
    return writeDatagram(bytes, host, ok ? port : 0);
}

void KovUdpSocketLinkWorker::setBroadcastAddress(const QString &address)
{
    m_linkConfig->setBroadcastAddress(address);
}

void KovUdpSocketLinkWorker::setRecvdDatagramHandleFunc(ReceivedDatagramHandleFunc func)
{
    m_recvdDatagramHandleFunc = std::move(func);
}

void KovUdpSocketLinkWorker::readBytes()
{
    // Sends wait in this thread's queue for their result, so a backlog is taken in bounded passes
    // with a return to the event loop in between. Each pass reads at least one datagram, which
    // re-arms the socket's notice; the kernel then keeps reporting the rest, so the next pass
    // follows on the next loop iteration. Nothing else may read here: the socket announces a
    // datagram only once, and an announcement whose datagram someone else took leaves it silent.
    if (!isBound())
        return;
    QThread *linkThread = QThread::currentThread();
    const auto passEnd = std::chrono::steady_clock::now() + kDrainPassTime;
    int taken = 0;
    while (m_udpSocket->hasPendingDatagrams()) {
        if (linkThread->isInterruptionRequested())
            return;
        if (taken == kMaxDatagramsPerPass || (taken > 0 && std::chrono::steady_clock::now() >= passEnd))
            return;
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 read = m_udpSocket->readDatagram(m_receiveBuffer.data(), m_receiveBuffer.size(), &sender,
                                                      &senderPort);
        if (read < 0)
            return;
        ++taken;
        if (m_recvdDatagramHandleFunc) {
            const quint32 senderIp = sender.toIPv4Address();
            if (m_lastSenderText.isEmpty() || senderIp != m_lastSenderIp || senderPort != m_lastSenderPort) {
                m_lastSenderIp = senderIp;
                m_lastSenderPort = senderPort;
                m_lastSenderText = QHostAddress(senderIp).toString() + QLatin1Char(':') + QString::number(senderPort);
            }
            m_recvdDatagramHandleFunc(m_lastSenderText, QByteArray(m_receiveBuffer.constData(), read));
        }
    }
}

bool KovUdpSocketLinkWorker::isBound() const
{
    return m_udpSocket->state() == QAbstractSocket::BoundState;
}

bool KovUdpSocketLinkWorker::writeDatagram(const QByteArray &bytes, const QHostAddress &host, quint16 port)
{
    const qint64 sent = m_udpSocket->writeDatagram(bytes, host, port);
    if (sent == bytes.size())
        return true;
    // The head of the datagram is enough to recognise it.
    constexpr qsizetype kLoggedBytes = 64;
    qCritical().noquote() << "write Datagram failed: " << bytes.left(kLoggedBytes).toHex(' ')
                          << (bytes.size() > kLoggedBytes ? QStringLiteral("... (%1 bytes)").arg(bytes.size()) : QString());
    qCritical().noquote() << m_udpSocket->errorString();
    return false;
}

void KovUdpSocketLinkWorker::leaveJoinedGroups()
{
    for (const QNetworkInterface &iface : std::as_const(m_joinedInterfaces))
        m_udpSocket->leaveMulticastGroup(m_joinedGroup, iface);
    m_joinedInterfaces.clear();
}
