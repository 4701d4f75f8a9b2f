#include "KovCore/link/KovStreamSocketLinkWorker.h"

#include <QIODevice>
#include <QTimer>

#include <spdlog/spdlog.h>

KovStreamSocketLinkWorker::KovStreamSocketLinkWorker(const char *kindText, int connectTimeoutMs,
                                                     int disconnectTimeoutMs, QObject *parent)
    : KovAbstractLinkWorker(parent)
    , m_kindText(kindText)
    , m_connectTimeoutMs(connectTimeoutMs)
    , m_disconnectTimeoutMs(disconnectTimeoutMs)
    , m_connectTimer(new QTimer(this))
    , m_disconnectTimer(new QTimer(this))
{
    // Deadlines, not heartbeats: a coarse timer could give up several hundred ms early.
    m_connectTimer->setSingleShot(true);
    m_connectTimer->setTimerType(Qt::PreciseTimer);
    m_disconnectTimer->setSingleShot(true);
    m_disconnectTimer->setTimerType(Qt::PreciseTimer);
    connect(m_connectTimer, &QTimer::timeout, this, &KovStreamSocketLinkWorker::onConnectTimeout);
    connect(m_disconnectTimer, &QTimer::timeout, this, [this]() { abortSocket(); });
}

KovStreamSocketLinkWorker::~KovStreamSocketLinkWorker()
{
    m_connectTimer->stop();
    m_disconnectTimer->stop();
    m_linkUp = false;
    if (m_socket) {
        m_socket->disconnect(this);
        // A socket that is not open has nothing to drop; its own destruction aborts whatever is left.
        if (m_socket->isOpen())
            m_socket->close();
    }
    m_recvdDataHandleFunc = nullptr;
}

void KovStreamSocketLinkWorker::attachSocket(QIODevice *socket)
{
    m_socket = socket;
    connect(m_socket, &QIODevice::readyRead, this, &KovStreamSocketLinkWorker::readBytes, Qt::DirectConnection);
    connect(m_socket, &QIODevice::aboutToClose, this, &KovStreamSocketLinkWorker::onAboutToClose, Qt::DirectConnection);
}

void KovStreamSocketLinkWorker::openLink()
{
    if (socketState() == QAbstractSocket::ConnectedState) {
        emitOpenResp(true);
        return;
    }
    if (m_pendingOpenAnswers > 0) {
        ++m_pendingOpenAnswers; // answered together with the attempt already under way
        return;
    }
    if (socketState() != QAbstractSocket::UnconnectedState) {
        // Still flushing after a close: finish that close (and its notice) before reconnecting.
        m_disconnectTimer->stop();
        abortSocket();
    }

    m_lastError.clear();
    ++m_pendingOpenAnswers;
    m_connectTimer->start(m_connectTimeoutMs);
    connectToPeer();
}

void KovStreamSocketLinkWorker::closeLink()
{
    if (m_pendingOpenAnswers > 0) {
        failConnect(QStringLiteral("connection attempt cancelled by close"));
        return;
    }
    if (!m_socket->isOpen())
        return;
    if (socketState() == QAbstractSocket::ConnectedState)
        disconnectFromPeer(); // may finish at once and close through onConnectionLost
    if (socketState() == QAbstractSocket::UnconnectedState)
        m_socket->close();
    else
        m_disconnectTimer->start(m_disconnectTimeoutMs); // let queued bytes go out first
}

bool KovStreamSocketLinkWorker::sendData(const QByteArray &bytes)
{
    if (socketState() != QAbstractSocket::ConnectedState)
        return false;
    // Said once when the refusals start and once when they end, however many sends they meet;
    // taking sends again only below half the cap keeps a peer at the edge from flapping the lines.
    const qint64 unsent = m_socket->bytesToWrite();
    const qint64 limit = m_refusedSends > 0 ? kMaxUnsentBytes / 2 : kMaxUnsentBytes;
    if (unsent + bytes.size() > limit) {
        if (m_refusedSends++ == 0)
            spdlog::warn("<Link> {} peer does not take its bytes: {} unsent, sends refused until it does", m_kindText,
                         unsent);
        return false;
    }
    if (m_refusedSends > 0) {
        spdlog::info("<Link> {} peer takes its bytes again, {} sends were refused", m_kindText, m_refusedSends);
        m_refusedSends = 0;
    }
    if (m_socket->write(bytes) != bytes.size())
        return false;
    // Hand the bytes to the system now; whatever it cannot take yet goes out from the event loop.
    flushSocket();
    return true;
}

bool KovStreamSocketLinkWorker::linkIsOpen() const
{
    return m_linkUp;
}

QString KovStreamSocketLinkWorker::lastError() const
{
    return m_lastError;
}

void KovStreamSocketLinkWorker::readBytes()
{
    const QByteArray bytes = m_socket->readAll();
    if (bytes.isEmpty())
        return;
    if (m_recvdDataHandleFunc)
        m_recvdDataHandleFunc(bytes);
    emitBytesReceived(bytes);
}

void KovStreamSocketLinkWorker::emitBytesReceived(const QByteArray &bytes)
{
    Q_UNUSED(bytes)
}

void KovStreamSocketLinkWorker::onConnected()
{
    if (m_pendingOpenAnswers == 0)
        return;
    m_connectTimer->stop();
    m_linkUp = true;
    m_refusedSends = 0;
    answerOpen(true);
}

void KovStreamSocketLinkWorker::onConnectTimeout()
{
    if (m_pendingOpenAnswers > 0)
        failConnect(QStringLiteral("connection timed out after %1 ms").arg(m_connectTimeoutMs));
}

void KovStreamSocketLinkWorker::onSocketError()
{
    if (m_pendingOpenAnswers > 0 && socketState() != QAbstractSocket::ConnectedState) {
        failConnect(m_socket->errorString());
        return;
    }
    if (m_linkUp && socketState() == QAbstractSocket::UnconnectedState)
        onConnectionLost();
}

void KovStreamSocketLinkWorker::onConnectionLost()
{
    m_disconnectTimer->stop();
    if (!m_linkUp)
        return;
    if (m_socket->bytesAvailable() > 0)
        readBytes(); // what the peer sent before it left still belongs to the caller
    if (socketHasError())
        spdlog::debug("<Link> {} connection ended: {}", m_kindText, m_socket->errorString().toStdString());
    if (m_socket->isOpen())
        m_socket->close(); // reports through aboutToClose
    onAboutToClose();      // in case the device was no longer open to report it
}

void KovStreamSocketLinkWorker::onAboutToClose()
{
    if (!m_linkUp)
        return;
    m_linkUp = false;
    emitClosed();
}

void KovStreamSocketLinkWorker::failConnect(const QString &error)
{
    m_connectTimer->stop();
    m_lastError = error;
    spdlog::debug("<Link> {} connect failed: {}", m_kindText, error.toStdString());
    abortSocket();
    emit openFailed(QStringLiteral("%1: %2").arg(QLatin1String(m_kindText), error));
    answerOpen(false);
}

void KovStreamSocketLinkWorker::answerOpen(bool success)
{
    const int answers = m_pendingOpenAnswers;
    m_pendingOpenAnswers = 0;
    for (int i = 0; i < answers; ++i)
        emitOpenResp(success);
}
