#include "KovCore/link/KovLocalSocketLink.h"

#include "KovCore/link/KovLocalSocketLinkConfig.h"

#include <QTimer>
#include <QtDebug>

namespace {
constexpr int kDestroyWaitMs = 500;
} // namespace

KovLocalSocketLink::KovLocalSocketLink(QObject *parent)
    : KovAbstractLink(parent)
{
    auto *thread = new KovLocalSocketLinkThread(this);
    setLinkThread(thread);
    connect(thread, &KovLocalSocketLinkThread::socketOpenResp, this, &KovLocalSocketLink::_respOpenLink);
    connect(thread, &KovLocalSocketLinkThread::socketClosed, this, &KovLocalSocketLink::_respCloseLink);
    connect(thread, &KovLocalSocketLinkThread::bytesReceived, this, &KovAbstractLink::dataReceived);
}

KovLocalSocketLink::~KovLocalSocketLink()
{
    linkThread()->quitAndJoin(kDestroyWaitMs);
}

bool KovLocalSocketLink::start()
{
    linkThread()->start(QThread::InheritPriority);
    return true;
}

void KovLocalSocketLink::open(const std::shared_ptr<KovLinkAbstractConfig> &config)
{
    setLinkConfig(config);
    openInLinkThread(config);
}

// ---------------------------------------------------------------------------------------------

KovLocalSocketLinkThread::KovLocalSocketLinkThread(QObject *parent)
    : KovAbstractLinkThread(parent, HandlerDelivery::RunningWorker)
{
}

KovLocalSocketLinkThread::~KovLocalSocketLinkThread() = default;

KovAbstractLinkWorker *KovLocalSocketLinkThread::createWorker()
{
    return new KovLocalSocketLinkWorker();
}

void KovLocalSocketLinkThread::connectWorker(KovAbstractLinkWorker *worker)
{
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
    : KovAbstractLinkWorker(parent)
    , m_socket(new QLocalSocket(this))
    , m_linkConfig(new KovLocalSocketLinkConfig(this))
    , m_connectTimer(new QTimer(this))
    , m_disconnectTimer(new QTimer(this))
{
    // Deadlines, not heartbeats: a coarse timer could give up several hundred ms early.
    m_connectTimer->setSingleShot(true);
    m_connectTimer->setTimerType(Qt::PreciseTimer);
    m_disconnectTimer->setSingleShot(true);
    m_disconnectTimer->setTimerType(Qt::PreciseTimer);
    connect(m_connectTimer, &QTimer::timeout, this, &KovLocalSocketLinkWorker::onConnectTimeout);
    connect(m_disconnectTimer, &QTimer::timeout, m_socket, &QLocalSocket::abort);

    connect(m_socket, &QLocalSocket::readyRead, this, &KovLocalSocketLinkWorker::onReadReady, Qt::DirectConnection);
    connect(m_socket, &QLocalSocket::aboutToClose, this, &KovLocalSocketLinkWorker::onAboutToClose, Qt::DirectConnection);
    connect(m_socket, &QLocalSocket::connected, this, &KovLocalSocketLinkWorker::onConnected, Qt::DirectConnection);
    connect(m_socket, &QLocalSocket::disconnected, this, &KovLocalSocketLinkWorker::onConnectionLost,
            Qt::DirectConnection);
    connect(m_socket, &QLocalSocket::errorOccurred, this, &KovLocalSocketLinkWorker::onSocketError,
            Qt::DirectConnection);
}

KovLocalSocketLinkWorker::~KovLocalSocketLinkWorker()
{
    m_socket->disconnect(this);
    m_connectTimer->stop();
    m_disconnectTimer->stop();
    m_linkUp = false;
    if (m_socket->isOpen())
        m_socket->close();
    else
        m_socket->abort();
    m_recvdDataHandleFunc = nullptr;
}

KovLinkAbstractConfig *KovLocalSocketLinkWorker::linkConfig() const
{
    return m_linkConfig;
}

void KovLocalSocketLinkWorker::openLink()
{
    if (m_socket->state() == QLocalSocket::ConnectedState) {
        emit openResp(true);
        return;
    }
    if (m_pendingOpenAnswers > 0) {
        ++m_pendingOpenAnswers; // answered together with the attempt already under way
        return;
    }
    if (m_socket->state() != QLocalSocket::UnconnectedState) {
        // Still flushing after a close: finish that close (and its notice) before reconnecting.
        m_disconnectTimer->stop();
        m_socket->abort();
    }

    m_lastError.clear();
    ++m_pendingOpenAnswers;
    m_connectTimer->start(kConnectTimeoutMs);
    // The answer may come before connectToServer returns: a missing server fails at once.
    m_socket->connectToServer(m_linkConfig->serverName(), QIODevice::ReadWrite);
}

void KovLocalSocketLinkWorker::closeLink()
{
    if (m_pendingOpenAnswers > 0) {
        failConnect(QStringLiteral("connection attempt cancelled by close"));
        return;
    }
    if (!m_socket->isOpen())
        return;
    if (m_socket->state() == QLocalSocket::ConnectedState)
        m_socket->disconnectFromServer(); // may finish at once and close through onConnectionLost
    if (m_socket->state() == QLocalSocket::UnconnectedState)
        m_socket->close();
    else
        m_disconnectTimer->start(kDisconnectTimeoutMs); // let queued bytes go out first
}

bool KovLocalSocketLinkWorker::sendData(const QByteArray &bytes)
{
    if (m_socket->state() != QLocalSocket::ConnectedState)
        return false;
    if (m_socket->write(bytes) != bytes.size())
        return false;
    // Hand the bytes to the system now; whatever it cannot take yet goes out from the event loop.
    m_socket->flush();
    return true;
}

bool KovLocalSocketLinkWorker::linkIsOpen() const
{
    return m_linkUp;
}

QString KovLocalSocketLinkWorker::lastError() const
{
    return m_lastError;
}

void KovLocalSocketLinkWorker::onReadReady()
{
    const QByteArray bytes = m_socket->readAll();
    if (bytes.isEmpty())
        return;
    if (m_recvdDataHandleFunc)
        m_recvdDataHandleFunc(bytes);
    emit bytesReceived(bytes);
}

void KovLocalSocketLinkWorker::onConnected()
{
    if (m_pendingOpenAnswers == 0)
        return;
    m_connectTimer->stop();
    m_linkUp = true;
    answerOpen(true);
}

void KovLocalSocketLinkWorker::onConnectTimeout()
{
    if (m_pendingOpenAnswers > 0)
        failConnect(QStringLiteral("connection timed out after %1 ms").arg(kConnectTimeoutMs));
}

void KovLocalSocketLinkWorker::onSocketError(QLocalSocket::LocalSocketError error)
{
    Q_UNUSED(error)
    if (m_pendingOpenAnswers > 0 && m_socket->state() != QLocalSocket::ConnectedState) {
        failConnect(m_socket->errorString());
        return;
    }
    if (m_linkUp && m_socket->state() == QLocalSocket::UnconnectedState)
        onConnectionLost();
}

void KovLocalSocketLinkWorker::onConnectionLost()
{
    m_disconnectTimer->stop();
    if (!m_linkUp)
        return;
    if (m_socket->bytesAvailable() > 0)
        onReadReady(); // what the server sent before it left still belongs to the caller
    if (m_socket->error() != QLocalSocket::UnknownSocketError)
        qDebug() << "<Link> local socket connection ended:" << m_socket->errorString();
    if (m_socket->isOpen())
        m_socket->close(); // reports through aboutToClose
    onAboutToClose();      // in case the device was no longer open to report it
}

void KovLocalSocketLinkWorker::onAboutToClose()
{
    if (!m_linkUp)
        return;
    m_linkUp = false;
    emit socketClosed();
}

void KovLocalSocketLinkWorker::failConnect(const QString &error)
{
    m_connectTimer->stop();
    m_lastError = error;
    qDebug() << "<Link> local socket connect failed:" << error;
    m_socket->abort();
    answerOpen(false);
}

void KovLocalSocketLinkWorker::answerOpen(bool success)
{
    const int answers = m_pendingOpenAnswers;
    m_pendingOpenAnswers = 0;
    for (int i = 0; i < answers; ++i)
        emit openResp(success);
}
