/*
 * Runs a TCP client connection across two threads. Requests go from the front object through the
 * thread object to the worker, and results come back as signals that the thread object passes on
 * to the front's _resp handlers. The stream-socket base decides when to connect, give up or
 * report; the worker here supplies the socket calls it decides with and feeds the socket's notices
 * back into it.
 */
#include "KovCore/link/KovTcpSocketLink.h"

#include "KovCore/link/KovTcpSocketLinkConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QTcpSocket>

#include <spdlog/spdlog.h>

namespace {
constexpr int kTcpDestroyWaitMs = 500;
} // namespace

KovTcpSocketLink::KovTcpSocketLink(QObject *parent) : KovAbstractLink(parent)
{
    auto *thread = new KovTcpSocketLinkThread(this);
    // The relays below are connected before start() can run the thread, so no answer is emitted
    // without a receiver.
    setLinkThread(thread);
    connect(thread, &KovTcpSocketLinkThread::tcpSocketOpenResp, this, &KovTcpSocketLink::_respOpenLink);
    connect(thread, &KovTcpSocketLinkThread::tcpSocketClosed, this, &KovTcpSocketLink::_respCloseLink);
}

KovTcpSocketLink::~KovTcpSocketLink()
{
    // Joins before the QObject base destructor deletes the thread object, which is a child of this
    // one.
    linkThread()->quitAndJoin(kTcpDestroyWaitMs);
}

bool KovTcpSocketLink::start()
{
    linkThread()->startThread();
    return true;
}

void KovTcpSocketLink::open(const std::shared_ptr<KovLinkAbstractConfig> &config)
{
    setLinkConfig(config);
    openInLinkThread(config);
}

// ---------------------------------------------------------------------------------------------

KovTcpSocketLinkThread::KovTcpSocketLinkThread(QObject *parent) : KovAbstractLinkThread(parent) {}

KovTcpSocketLinkThread::~KovTcpSocketLinkThread() = default;

KovAbstractLinkWorker *KovTcpSocketLinkThread::createWorker()
{
    return new KovTcpSocketLinkWorker();
}

void KovTcpSocketLinkThread::connectWorker(KovAbstractLinkWorker *worker)
{
    // The cast holds because createWorker() builds no other type.
    auto *tcpWorker = static_cast<KovTcpSocketLinkWorker *>(worker);
    connect(tcpWorker, &KovTcpSocketLinkWorker::tcpSocketOpenResp, this, &KovTcpSocketLinkThread::tcpSocketOpenResp);
    connect(tcpWorker, &KovTcpSocketLinkWorker::tcpSocketClosed, this, &KovTcpSocketLinkThread::tcpSocketClosed);
}

const char *KovTcpSocketLinkThread::workerNotReadyText() const
{
    return "program error tcpsocket linkworker not ready";
}

// ---------------------------------------------------------------------------------------------

KovTcpSocketLinkWorker::KovTcpSocketLinkWorker(QObject *parent)
    : KovStreamSocketLinkWorker("tcp", kConnectTimeoutMs, kDisconnectTimeoutMs, parent)
    , m_socket(new QTcpSocket(this))
    , m_linkConfig(new KovTcpSocketLinkConfig(QHostAddress(QStringLiteral("127.0.0.1")), 2019, this))
{
    attachSocket(m_socket);
    // Direct, so each handler sees the socket state of that very moment, even when the signal
    // comes from inside a connect, disconnect or abort call.
    connect(m_socket, &QTcpSocket::connected, this, &KovTcpSocketLinkWorker::onConnected, Qt::DirectConnection);
    connect(m_socket, &QTcpSocket::disconnected, this, &KovTcpSocketLinkWorker::onConnectionLost, Qt::DirectConnection);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &KovTcpSocketLinkWorker::onSocketError, Qt::DirectConnection);

    const QString originDir = QCoreApplication::applicationDirPath() + QStringLiteral("/data/origin");
    if (!QDir(originDir).exists())
        QDir().mkpath(originDir);
}

KovTcpSocketLinkWorker::~KovTcpSocketLinkWorker() = default;

KovLinkAbstractConfig *KovTcpSocketLinkWorker::linkConfig() const
{
    return m_linkConfig;
}

QAbstractSocket::SocketState KovTcpSocketLinkWorker::socketState() const
{
    return m_socket->state();
}

bool KovTcpSocketLinkWorker::socketHasError() const
{
    // Qt reports UnknownSocketError until a first error occurs. A peer that closes normally also
    // counts, as RemoteHostClosedError.
    return m_socket->error() != QAbstractSocket::UnknownSocketError;
}

void KovTcpSocketLinkWorker::connectToPeer()
{
    // Read at each attempt, so changed settings take effect with the next connect, not on a live
    // connection.
    const QHostAddress address = m_linkConfig->address();
    const quint16 port = m_linkConfig->port();
    spdlog::debug("<Link> tcp connecting to {} {}", address.toString().toStdString(), port);
    m_socket->connectToHost(address, port, QIODevice::ReadWrite);
}

void KovTcpSocketLinkWorker::disconnectFromPeer()
{
    // Sends what is still buffered first. With nothing buffered the socket may be unconnected on
    // return, which is why closeLink() looks at the state again.
    m_socket->disconnectFromHost();
}

void KovTcpSocketLinkWorker::abortSocket()
{
    // Drops unsent bytes. On an established link the closing device triggers the closed notice;
    // during a failed attempt the link was never up, so none goes out.
    m_socket->abort();
}

void KovTcpSocketLinkWorker::flushSocket()
{
    m_socket->flush();
}

void KovTcpSocketLinkWorker::emitOpenResp(bool success)
{
    // Emitted once per waiting request: three opens during one attempt give three signals.
    emit tcpSocketOpenResp(success);
}

void KovTcpSocketLinkWorker::emitClosed()
{
    emit tcpSocketClosed();
}
