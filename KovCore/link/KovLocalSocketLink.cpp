/*
 * Links a front object to a QLocalSocket that works in another thread. Requests go from the link
 * to its thread object and on to the worker; the worker's signals return the same way, each
 * thread-object signal being wired to the link in the constructor. The worker supplies only the
 * calls and signals peculiar to a local socket, as overrides for its stream-socket base class.
 */
#include "KovCore/link/KovLocalSocketLink.h"

#include "KovCore/link/KovLocalSocketLinkConfig.h"

#include <QLocalSocket>

namespace {
constexpr int kDestroyWaitMs = 500;
} // namespace

KovLocalSocketLink::KovLocalSocketLink(QObject *parent) : KovAbstractLink(parent)
{
    // The thread object is a child of this link, and its signals are connected before start() can
    // run, so no answer is missed.
    auto *thread = new KovLocalSocketLinkThread(this);
    setLinkThread(thread);
    connect(thread, &KovLocalSocketLinkThread::socketOpenResp, this, &KovLocalSocketLink::_respOpenLink);
    connect(thread, &KovLocalSocketLinkThread::socketClosed, this, &KovLocalSocketLink::_respCloseLink);
    connect(thread, &KovLocalSocketLinkThread::bytesReceived, this, &KovAbstractLink::dataReceived);
}

KovLocalSocketLink::~KovLocalSocketLink()
{
    // Done before the base destructors run, since they delete the thread object as a child.
    linkThread()->quitAndJoin(kDestroyWaitMs);
}

bool KovLocalSocketLink::start()
{
    linkThread()->startThread();
    return true;
}

void KovLocalSocketLink::open(const std::shared_ptr<KovLinkAbstractConfig> &config)
{
    // The front object keeps these settings too, unlike the serial link, which only passes them
    // on.
    setLinkConfig(config);
    openInLinkThread(config);
}

// ---------------------------------------------------------------------------------------------

KovLocalSocketLinkThread::KovLocalSocketLinkThread(QObject *parent)
    : KovAbstractLinkThread(parent, HandlerDelivery::RunningWorker)
{}

KovLocalSocketLinkThread::~KovLocalSocketLinkThread() = default;

KovAbstractLinkWorker *KovLocalSocketLinkThread::createWorker()
{
    // Made without a parent, because a QObject must live in its parent's thread and this thread
    // object lives in the front object's.
    return new KovLocalSocketLinkWorker();
}

void KovLocalSocketLinkThread::connectWorker(KovAbstractLinkWorker *worker)
{
    // The unchecked cast holds because createWorker() makes exactly this type; change the two
    // together.
    auto *localWorker = static_cast<KovLocalSocketLinkWorker *>(worker);
    connect(localWorker, &KovLocalSocketLinkWorker::openResp, this, &KovLocalSocketLinkThread::socketOpenResp);
    connect(localWorker, &KovLocalSocketLinkWorker::socketClosed, this, &KovLocalSocketLinkThread::socketClosed);
    connect(localWorker, &KovLocalSocketLinkWorker::bytesReceived, this, &KovLocalSocketLinkThread::bytesReceived);
}

const char *KovLocalSocketLinkThread::workerNotReadyText() const
{
    return "program error localsocket linkworker not ready";
}

// ---------------------------------------------------------------------------------------------

KovLocalSocketLinkWorker::KovLocalSocketLinkWorker(QObject *parent)
    : KovStreamSocketLinkWorker("local socket", kConnectTimeoutMs, kDisconnectTimeoutMs, parent)
    , m_socket(new QLocalSocket(this))
    , m_linkConfig(new KovLocalSocketLinkConfig(this))
{
    attachSocket(m_socket);
    connect(m_socket, &QLocalSocket::connected, this, &KovLocalSocketLinkWorker::onConnected, Qt::DirectConnection);
    connect(m_socket, &QLocalSocket::disconnected, this, &KovLocalSocketLinkWorker::onConnectionLost,
            Qt::DirectConnection);
    connect(m_socket, &QLocalSocket::errorOccurred, this, &KovLocalSocketLinkWorker::onSocketError,
            Qt::DirectConnection);
}

KovLocalSocketLinkWorker::~KovLocalSocketLinkWorker() = default;

KovLinkAbstractConfig *KovLocalSocketLinkWorker::linkConfig() const
{
    return m_linkConfig;
}

QAbstractSocket::SocketState KovLocalSocketLinkWorker::socketState() const
{
    // The local socket's states carry the same values as QAbstractSocket's.
    return static_cast<QAbstractSocket::SocketState>(m_socket->state());
}

bool KovLocalSocketLinkWorker::socketHasError() const
{
    // A socket that has had no error reports UnknownSocketError, so that value is read as none.
    return m_socket->error() != QLocalSocket::UnknownSocketError;
}

void KovLocalSocketLinkWorker::connectToPeer()
{
    // Returns before the connection is made; the outcome arrives through connected or
    // errorOccurred.
    m_socket->connectToServer(m_linkConfig->serverName(), QIODevice::ReadWrite);
}

void KovLocalSocketLinkWorker::disconnectFromPeer()
{
    // Lets data still waiting to be written go out first, whereas abortSocket() drops it and
    // closes at once.
    m_socket->disconnectFromServer();
}

void KovLocalSocketLinkWorker::abortSocket()
{
    m_socket->abort();
}

void KovLocalSocketLinkWorker::flushSocket()
{
    m_socket->flush();
}

void KovLocalSocketLinkWorker::emitOpenResp(bool success)
{
    // The signals are declared in this class, so the base class reaches them through these emit
    // overrides.
    emit openResp(success);
}

void KovLocalSocketLinkWorker::emitClosed()
{
    emit socketClosed();
}

void KovLocalSocketLinkWorker::emitBytesReceived(const QByteArray &bytes)
{
    emit bytesReceived(bytes);
}
