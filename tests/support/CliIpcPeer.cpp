/*
 * Runs a local server in a thread of its own and answers each connection by the script in force
 * when it was accepted. The constructor starts the thread and listens inside it; from there
 * acceptPending() takes each new socket, gathers its request if the script asks for one, records
 * it and replies. The script, the connection count and the recorded requests are shared with
 * callers under one mutex.
 */
#include "tests/support/CliIpcPeer.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <memory>

QByteArray CliIpcPeer::lengthPrefix(quint32 length)
{
    // Lowest byte first: 300 is 0x12C and gives the bytes 2C 01 00 00.
    QByteArray bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((length >> shift) & 0xff));
    return bytes;
}

QByteArray CliIpcPeer::frame(const QByteArray &payload)
{
    return lengthPrefix(quint32(payload.size())) + payload;
}

CliIpcPeer::CliIpcPeer(const QString &serverName)
{
    m_thread = new QThread;
    m_home = new QObject;
    m_home->moveToThread(m_thread);
    m_thread->start();
    // The server must be created in the thread whose event loop serves it. The blocking call
    // returns after listen() was tried, so m_listening is settled before any caller can read it
    // and needs no lock.
    QMetaObject::invokeMethod(
        m_home,
        [this, serverName] {
            auto *server = new QLocalServer(m_home);
            // A socket file left behind by a crashed process would make listen() fail on Unix.
            QLocalServer::removeServer(serverName);
            QObject::connect(server, &QLocalServer::newConnection, m_home, [this] { acceptPending(); });
            m_listening = server->listen(serverName);
        },
        Qt::BlockingQueuedConnection);
}

CliIpcPeer::~CliIpcPeer()
{
    // Sockets and the server have to be deleted in their own thread, so this runs while its event
    // loop still turns; quitting first would leave the blocking call waiting for ever.
    QMetaObject::invokeMethod(
        m_home, [this] { qDeleteAll(m_home->children()); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_home;
    delete m_thread;
}

bool CliIpcPeer::isListening() const
{
    return m_listening;
}

void CliIpcPeer::setScript(const Script &script)
{
    QMutexLocker lock(&m_mutex);
    m_script = script;
}

int CliIpcPeer::connectionCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_connections;
}

QList<QByteArray> CliIpcPeer::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

void CliIpcPeer::acceptPending()
{
    auto *server = m_home->findChild<QLocalServer *>();
    while (server && server->hasPendingConnections()) {
        QLocalSocket *socket = server->nextPendingConnection();
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        Script script;
        {
            QMutexLocker lock(&m_mutex);
            ++m_connections;
            // Copied at accept time: a later setScript() changes only connections accepted after
            // it.
            script = m_script;
        }
        const auto answer = [socket, script] {
            if (!script.reply.isEmpty()) {
                socket->write(script.reply);
                socket->flush();
            }
            if (script.closeAfterReply)
                socket->disconnectFromServer();
        };
        // With the socket as the timer's context, a delayed answer is dropped if the socket is
        // deleted first.
        const auto answerInTime = [socket, script, answer] {
            if (script.delayMs > 0)
                QTimer::singleShot(script.delayMs, socket, answer);
            else
                answer();
        };
        if (!script.waitForRequest) {
            answerInTime();
            continue;
        }
        struct Reading
        {
            QByteArray bytes;
            bool answered = false;
        };
        auto reading = std::make_shared<Reading>();
        // A frame may arrive in pieces, so the bytes gather in shared state that outlives this
        // function.
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, reading, answerInTime] {
            reading->bytes.append(socket->readAll());
            if (reading->answered || reading->bytes.size() < 4)
                return;
            quint32 length = 0;
            for (int i = 3; i >= 0; --i)
                length = (length << 8) | quint8(reading->bytes[i]);
            // Widened to 64 bits, since 4 plus a length near the 32-bit limit would wrap and pass
            // as complete.
            if (reading->bytes.size() < 4 + qint64(length))
                return;
            // Later bytes on this connection are neither recorded nor answered.
            reading->answered = true;
            {
                QMutexLocker lock(&m_mutex);
                m_requests.append(reading->bytes.left(4 + qsizetype(length)));
            }
            answerInTime();
        });
    }
}
