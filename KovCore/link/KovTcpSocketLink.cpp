#include "KovCore/link/KovTcpSocketLink.h"

#include "KovCore/link/KovTcpSocketLinkConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QTcpSocket>
#include <QTimer>
#include <QtDebug>

namespace {
constexpr int kDestroyWaitMs = 500;
} // namespace

KovTcpSocketLink::KovTcpSocketLink(QObject *parent)
    : KovAbstractLink(parent)
{
    auto *thread = new KovTcpSocketLinkThread(this);
    setLinkThread(thread);
    connect(thread, &KovTcpSocketLinkThread::tcpSocketOpenResp, this, &KovTcpSocketLink::_respOpenLink);
    connect(thread, &KovTcpSocketLinkThread::tcpSocketClosed, this, &KovTcpSocketLink::_respCloseLink);
}

KovTcpSocketLink::~KovTcpSocketLink()
{
    linkThread()->quitAndJoin(kDestroyWaitMs);
}

bool KovTcpSocketLink::start()
{
    linkThread()->start(QThread::InheritPriority);
    return true;
}

void KovTcpSocketLink::open(const std::shared_ptr<KovLinkAbstractConfig> &config)
{
    setLinkConfig(config);
    openInLinkThread(config);
}

// ---------------------------------------------------------------------------------------------

KovTcpSocketLinkThread::KovTcpSocketLinkThread(QObject *parent)
    : KovAbstractLinkThread(parent)
{
}

KovTcpSocketLinkThread::~KovTcpSocketLinkThread() = default;

KovAbstractLinkWorker *KovTcpSocketLinkThread::createWorker()
{
    return new KovTcpSocketLinkWorker();
}

void KovTcpSocketLinkThread::connectWorker(KovAbstractLinkWorker *worker)
{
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
    : KovAbstractLinkWorker(parent)
    , m_socket(new QTcpSocket(this))
    , m_linkConfig(new KovTcpSocketLinkConfig(QHostAddress(QStringLiteral("127.0.0.1")), 2019, this))
    , m_connectTimer(new QTimer(this))
    , m_disconnectTimer(new QTimer(this))
{
    // Deadlines, not heartbeats: a coarse timer could give up several hundred ms early.
    m_connectTimer->setSingleShot(true);
    m_connectTimer->setTimerType(Qt::PreciseTimer);
    m_disconnectTimer->setSingleShot(true);
    m_disconnectTimer->setTimerType(Qt::PreciseTimer);
    connect(m_connectTimer, &QTimer::timeout, this, &KovTcpSocketLinkWorker::onConnectTimeout);
    connect(m_disconnectTimer, &QTimer::timeout, m_socket, &QTcpSocket::abort);

    connect(m_socket, &QTcpSocket::readyRead, this, &KovTcpSocketLinkWorker::readBytes, Qt::DirectConnection);
    connect(m_socket, &QTcpSocket::aboutToClose, this, &KovTcpSocketLinkWorker::onAboutToClose, Qt::DirectConnection);
    connect(m_socket, &QTcpSocket::connected, this, &KovTcpSocketLinkWorker::onConnected, Qt::DirectConnection);
    connect(m_socket, &QTcpSocket::disconnected, this, &KovTcpSocketLinkWorker::onConnectionLost, Qt::DirectConnection);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &KovTcpSocketLinkWorker::onSocketError, Qt::DirectConnection);

    const QString originDir = QCoreApplication::applicationDirPath() + QStringLiteral("/data/origin");
    if (!QDir(originDir).exists())
        QDir().mkpath(originDir);
}

KovTcpSocketLinkWorker::~KovTcpSocketLinkWorker()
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

KovLinkAbstractConfig *KovTcpSocketLinkWorker::linkConfig() const
{
    return m_linkConfig;
}

void KovTcpSocketLinkWorker::openLink()
{
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        emit tcpSocketOpenResp(true);
        return;
    }
    if (m_pendingOpenAnswers > 0) {
        ++m_pendingOpenAnswers; // answered together with the attempt already under way
        return;
    }
    if (m_socket->state() != QAbstractSocket::UnconnectedState) {
        // Still flushing after a close: finish that close (and its notice) before reconnecting.
        m_disconnectTimer->stop();
        m_socket->abort();
    }

    const QHostAddress address = m_linkConfig->address();
    const quint16 port = m_linkConfig->port();
    qDebug() << "<Link> tcp connecting to" << address.toString() << port;
    m_lastError.clear();
    ++m_pendingOpenAnswers;
    m_connectTimer->start(kConnectTimeoutMs);
    m_socket->connectToHost(address, port, QIODevice::ReadWrite);
}

void KovTcpSocketLinkWorker::closeLink()
{
    if (m_pendingOpenAnswers > 0) {
        failConnect(QStringLiteral("connection attempt cancelled by close"));
        return;
    }
    if (!m_socket->isOpen())
        return;
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->disconnectFromHost(); // may finish at once and close through onConnectionLost
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        m_socket->close();
    else
        m_disconnectTimer->start(kDisconnectTimeoutMs); // let queued bytes go out first
}

bool KovTcpSocketLinkWorker::sendData(const QByteArray &bytes)
{
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    return m_socket->write(bytes) == bytes.size();
}

bool KovTcpSocketLinkWorker::linkIsOpen() const
{
    return m_linkUp;
}

QString KovTcpSocketLinkWorker::lastError() const
{
    return m_lastError;
}

void KovTcpSocketLinkWorker::readBytes()
{
    const QByteArray bytes = m_socket->readAll();
    if (!bytes.isEmpty() && m_recvdDataHandleFunc)
        m_recvdDataHandleFunc(bytes);
}

void KovTcpSocketLinkWorker::onConnected()
{
    if (m_pendingOpenAnswers == 0)
        return;
    m_connectTimer->stop();
    m_linkUp = true;
    answerOpen(true);
}

void KovTcpSocketLinkWorker::onConnectTimeout()
{
    if (m_pendingOpenAnswers > 0)
        failConnect(QStringLiteral("connection timed out after %1 ms").arg(kConnectTimeoutMs));
}

void KovTcpSocketLinkWorker::onSocketError(QAbstractSocket::SocketError error)
{
    Q_UNUSED(error)
    if (m_pendingOpenAnswers > 0 && m_socket->state() != QAbstractSocket::ConnectedState) {
        failConnect(m_socket->errorString());
        return;
    }
    if (m_linkUp && m_socket->state() == QAbstractSocket::UnconnectedState)
        onConnectionLost();
}

void KovTcpSocketLinkWorker::onConnectionLost()
{
    m_disconnectTimer->stop();
    if (!m_linkUp)
        return;
    if (m_socket->bytesAvailable() > 0)
        readBytes(); // what the peer sent before it left still belongs to the caller
    if (m_socket->error() != QAbstractSocket::UnknownSocketError)
        qDebug() << "<Link> tcp connection ended:" << m_socket->errorString();
    if (m_socket->isOpen())
        m_socket->close(); // reports through aboutToClose
    onAboutToClose();      // in case the device was no longer open to report it
}

void KovTcpSocketLinkWorker::onAboutToClose()
{
    if (!m_linkUp)
        return;
    m_linkUp = false;
    emit tcpSocketClosed();
}

void KovTcpSocketLinkWorker::failConnect(const QString &error)
{
    m_connectTimer->stop();
    m_lastError = error;
    qDebug() << "<Link> tcp connect failed:" << error;
    m_socket->abort();
    answerOpen(false);
}

void KovTcpSocketLinkWorker::answerOpen(bool success)
{
    const int answers = m_pendingOpenAnswers;
    m_pendingOpenAnswers = 0;
    for (int i = 0; i < answers; ++i)
        emit tcpSocketOpenResp(success);
}
