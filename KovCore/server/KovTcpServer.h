#pragma once

#include "KovCore/KovCoreGlobal.h"
#include "KovCore/util/KovInputLimits.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;
class KovLogTally;
class KovTcpServerWorker;

// One connected client as the front object reports it.
struct KovTcpServerClientInfo
{
    quint64 id = 0;
    QString address;
    quint16 port = 0;
};

// Multi-client TCP server whose listening socket and client sockets all live in a worker thread of
// its own. The commands may be called from any thread: they only queue a request to the worker.
// Signals are emitted in the thread of the front object; the client mirror, the listening flag and
// the port can be read from any thread.
//
// What clients that do not read can make the server hold is bounded twice: per client, and for
// all clients together, where the largest backlogs are dropped first (a client that keeps up holds
// next to nothing). Whoever reaches the port can connect and leave at will, so the lines about
// clients coming, going, being refused and dropped are summed up per peer address and minute.
class KOVCORE_EXPORT KovTcpServer : public QObject
{
    Q_OBJECT
public:
    explicit KovTcpServer(QObject *parent = nullptr);
    ~KovTcpServer() override; // stops listening, then ends and joins the worker thread

    // maxClients 0 or less: no limit; port 0 lets the system choose.
    void listen(const QHostAddress &address, quint16 port, int maxClients);
    void stopListen();
    static constexpr qint64 kDefaultMaxPendingBytesPerClient = KovInputLimits::kMaxUnsentBytesPerPeer;
    static constexpr qint64 kDefaultMaxPendingBytesTotal = 32 * 1024 * 1024;

    // 0 or a negative value keeps the current limit.
    void setMaxPendingBytesPerClient(qint64 limit);
    // The bytes all clients together may have waiting; 0 or a negative value keeps the limit.
    void setMaxPendingBytesTotal(qint64 limit);
    void broadcastData(const QByteArray &data);
    void sendToClient(quint64 id, const QByteArray &data);
    void kickClient(quint64 id);

    bool isListening() const;
    quint16 serverPort() const;
    int clientCount() const;
    std::optional<KovTcpServerClientInfo> clientInfo(quint64 id) const;
    std::vector<KovTcpServerClientInfo> clientInfos() const;

signals:
    void listenStateChanged(bool listening, const QString &errorText);
    void clientConnected(quint64 id, const QString &address, quint16 port);
    void clientDisconnected(quint64 id, const QString &address, quint16 port);
    void clientDataReceived(quint64 id, const QByteArray &data);

    void _invokeListen(const QHostAddress &address, quint16 port, int maxClients);
    void _invokeStopListen();
    void _invokeSetMaxPendingBytesPerClient(qint64 limit);
    void _invokeSetMaxPendingBytesTotal(qint64 limit);
    void _invokeBroadcastData(const QByteArray &data);
    void _invokeSendToClient(quint64 id, const QByteArray &data);
    void _invokeKickClient(quint64 id);

private:
    void onWorkerListenStateChanged(bool listening, const QString &errorText, quint16 port);
    void onWorkerClientConnected(quint64 id, const QString &address, quint16 port);
    void onWorkerClientDisconnected(quint64 id, const QString &address, quint16 port);
    void upsertClientMirror(quint64 id, const QString &address, quint16 port);
    void removeClientMirror(quint64 id);

    QThread m_thread;
    KovTcpServerWorker *m_worker = nullptr;
    std::atomic<bool> m_listening{false};
    std::atomic<quint16> m_port{0};
    mutable QMutex m_mirrorMutex;
    QList<KovTcpServerClientInfo> m_mirror;
};

// Lives in the server's worker thread and owns every socket; all its state is touched only there.
class KovTcpServerWorker : public QObject
{
    Q_OBJECT
public:
    explicit KovTcpServerWorker(QObject *parent = nullptr);
    ~KovTcpServerWorker() override;

public slots:
    void listen(const QHostAddress &address, quint16 port, int maxClients);
    void stopListen();
    void setMaxPendingBytesPerClient(qint64 limit);
    void setMaxPendingBytesTotal(qint64 limit);
    void broadcastData(const QByteArray &data);
    void sendToClient(quint64 id, const QByteArray &data);
    void kickClient(quint64 id);

    void onNewConnection();
    void onClientReadyRead();
    void onClientDisconnected();

signals:
    void listenStateChanged(bool listening, const QString &errorText, quint16 port);
    void clientConnected(quint64 id, const QString &address, quint16 port);
    void clientDisconnected(quint64 id, const QString &address, quint16 port);
    void clientDataReceived(quint64 id, const QByteArray &data);

private:
    struct Client
    {
        QTcpSocket *socket = nullptr;
        // Kept from the moment of acceptance: once a socket has disconnected Qt no longer knows
        // its peer, and the report must still name the client that left.
        QString address;
        quint16 port = 0;
    };

    quint64 findClientId(const QTcpSocket *socket) const;
    void reportClientGone(quint64 id);
    // A dropped slow client's unsent backlog is discarded at once rather than kept for a peer
    // that does not read it.
    void dropClient(quint64 id, bool discardBacklog = false);
    void sweepSlowClients();

    QTcpServer *m_server = nullptr;
    QHash<quint64, Client> m_clients;
    quint64 m_nextClientId = 1;
    int m_maxClients = 0;
    qint64 m_maxPendingBytesPerClient = KovTcpServer::kDefaultMaxPendingBytesPerClient;
    qint64 m_maxPendingBytesTotal = KovTcpServer::kDefaultMaxPendingBytesTotal;
    KovLogTally *m_logTally = nullptr;
};
