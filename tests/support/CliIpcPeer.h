#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

class QObject;
class QThread;

// A scripted stand-in for the station's CLI IPC endpoint: a local server on the name it is given
// (a full socket path or a bare name), answering every connection as the script says. It runs in
// a thread of its own, so a test or benchmark may block in the client, in process or in a child
// process, while it answers; every member may be called from any thread.
//
//   CliIpcPeer peer(velmoraCliServerName());
//   QVERIFY(peer.isListening());
//   peer.setScript({CliIpcPeer::frame(R"({"ok":true})")});
//   ... run the client ...
//   QCOMPARE(peer.requests().size(), 1);
class CliIpcPeer
{
public:
    struct Script
    {
        QByteArray reply;            // written as it is: frame() for a well-formed reply, or any bytes
        bool waitForRequest = true;  // answer once a whole request frame has arrived
        int delayMs = 0;             // wait this long before writing the reply
        bool closeAfterReply = true; // hang up after the reply; else stay connected and silent
    };

    static QByteArray lengthPrefix(quint32 length);
    static QByteArray frame(const QByteArray &payload);

    explicit CliIpcPeer(const QString &serverName);
    ~CliIpcPeer();
    CliIpcPeer(const CliIpcPeer &) = delete;
    CliIpcPeer &operator=(const CliIpcPeer &) = delete;

    bool isListening() const;
    void setScript(const Script &script);
    int connectionCount() const;
    QList<QByteArray> requests() const; // whole request frames, length prefix included

private:
    void acceptPending();

    QThread *m_thread = nullptr;
    QObject *m_home = nullptr; // lives in m_thread; parent of the server and its sockets
    bool m_listening = false;
    mutable QMutex m_mutex;
    Script m_script;
    int m_connections = 0;
    QList<QByteArray> m_requests;
};
