/*
 * Runs a TCP server in a thread of its own behind an object that other code talks to. Calls on
 * KovTcpServer become signals queued to KovTcpServerWorker, which alone touches the listening
 * socket and the client sockets. Its reports come back as signals, update the listening state, the
 * port and the mirrored client list, and are then emitted again. The getters read these copies, so
 * they trail the worker a little. After sending, the worker drops clients whose unsent data has
 * grown too large.
 */
#include "KovCore/server/KovTcpServer.h"

#include "KovCore/util/KovLogTally.h"

#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>

#include <spdlog/fmt/fmt.h>
#include <spdlog/spdlog.h>

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// The peer's address is taken from the connection itself when it is accepted. A client that
// resets the connection at once leaves a socket whose peer the system no longer names
// (getpeername fails, and Qt reports an empty address and port 0); the address the connection was
// accepted from is still there (SO_PEERNAME), and it is what the log lines and the tally need.
class KovAcceptingTcpServer : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;

    // Keys under which incomingConnection() leaves the peer on the socket for onNewConnection() to
    // read.
    static constexpr const char *kPeerAddressProperty = "kovPeerAddress";
    static constexpr const char *kPeerPortProperty = "kovPeerPort";

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // The system wants the exact size of the address for the connection's family.
        sockaddr_storage own{};
        socklen_t ownLength = sizeof own;
        sockaddr_storage peer{};
        // Stays 0 when getsockname() fails, which skips the SO_PEERNAME query and leaves the peer
        // to Qt's own answer below.
        socklen_t length = 0;
        if (::getsockname(int(descriptor), reinterpret_cast<sockaddr *>(&own), &ownLength) == 0)
            length = own.ss_family == AF_INET6 ? socklen_t(sizeof(sockaddr_in6)) : socklen_t(sizeof(sockaddr_in));
        QHostAddress address;
        quint16 port = 0;
        if (length > 0 && ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERNAME, &peer, &length) == 0) {
            address.setAddress(reinterpret_cast<const sockaddr *>(&peer));
            // Ports are stored in network byte order: 8080 is the bytes 1F 90, which a
            // little-endian machine would read as 36895 without ntohs().
            if (peer.ss_family == AF_INET)
                port = ntohs(reinterpret_cast<const sockaddr_in *>(&peer)->sin_port);
            else if (peer.ss_family == AF_INET6)
                port = ntohs(reinterpret_cast<const sockaddr_in6 *>(&peer)->sin6_port);
        }
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // Address and port fall back to Qt's values separately, each only when the query above
        // gave none.
        socket->setProperty(kPeerAddressProperty,
                            address.isNull() ? socket->peerAddress().toString() : address.toString());
        socket->setProperty(kPeerPortProperty, port != 0 ? port : socket->peerPort());
        // Puts the socket in the queue that nextPendingConnection() reads; without this call
        // onNewConnection() would never see it.
        addPendingConnection(socket);
    }
};

// Dropped backlogs at least this large are handed back to the system at once.
constexpr qint64 kReturnFreedBytes = 1024 * 1024;

// The backlogs of many clients lie interleaved in the heap, and the allocator keeps what they
// leave for reuse: without this a station that dropped a crowd of stalled clients would hold
// their memory for the rest of its run.
void returnFreedMemory()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

} // namespace

KovTcpServer::KovTcpServer(QObject *parent) : QObject(parent)
{
    // Created without a parent, since Qt refuses to move an object that has one to another thread.
    m_worker = new KovTcpServerWorker();
    m_worker->moveToThread(&m_thread);

    // Worker and server live in different threads, so these connections are queued: requests run
    // in the worker's event loop in the order they were emitted.
    connect(this, &KovTcpServer::_invokeListen, m_worker, &KovTcpServerWorker::listen);
    connect(this, &KovTcpServer::_invokeStopListen, m_worker, &KovTcpServerWorker::stopListen);
    connect(this, &KovTcpServer::_invokeSetMaxPendingBytesPerClient, m_worker,
            &KovTcpServerWorker::setMaxPendingBytesPerClient);
    connect(this, &KovTcpServer::_invokeSetMaxPendingBytesTotal, m_worker,
            &KovTcpServerWorker::setMaxPendingBytesTotal);
    connect(this, &KovTcpServer::_invokeBroadcastData, m_worker, &KovTcpServerWorker::broadcastData);
    connect(this, &KovTcpServer::_invokeSendToClient, m_worker, &KovTcpServerWorker::sendToClient);
    connect(this, &KovTcpServer::_invokeKickClient, m_worker, &KovTcpServerWorker::kickClient);

    // Reports are queued the same way and keep their order, so a client's connected notice arrives
    // before its data.
    connect(m_worker, &KovTcpServerWorker::listenStateChanged, this, &KovTcpServer::onWorkerListenStateChanged);
    connect(m_worker, &KovTcpServerWorker::clientConnected, this, &KovTcpServer::onWorkerClientConnected);
    connect(m_worker, &KovTcpServerWorker::clientDisconnected, this, &KovTcpServer::onWorkerClientDisconnected);
    connect(m_worker, &KovTcpServerWorker::clientDataReceived, this, &KovTcpServer::clientDataReceived);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);

    m_thread.start(QThread::InheritPriority);
}

KovTcpServer::~KovTcpServer()
{
    if (m_thread.isRunning()) {
        // The loop may end before this queued request runs; the worker's destructor calls
        // stopListen() as well, so the clients are dropped either way.
        emit _invokeStopListen();
        m_thread.quit();
        // Must come before m_thread is destroyed, as destroying a running QThread aborts the
        // program.
        m_thread.wait();
    }
    m_worker = nullptr; // deleted inside the worker thread as it finished
}

// Returns before anything has happened. The result comes with listenStateChanged, and until then
// isListening() and serverPort() show the former state.
void KovTcpServer::listen(const QHostAddress &address, quint16 port, int maxClients)
{
    emit _invokeListen(address, port, maxClients);
}

void KovTcpServer::stopListen()
{
    emit _invokeStopListen();
}

void KovTcpServer::setMaxPendingBytesPerClient(qint64 limit)
{
    emit _invokeSetMaxPendingBytesPerClient(limit);
}

void KovTcpServer::setMaxPendingBytesTotal(qint64 limit)
{
    emit _invokeSetMaxPendingBytesTotal(limit);
}

void KovTcpServer::broadcastData(const QByteArray &data)
{
    emit _invokeBroadcastData(data);
}

void KovTcpServer::sendToClient(quint64 id, const QByteArray &data)
{
    emit _invokeSendToClient(id, data);
}

void KovTcpServer::kickClient(quint64 id)
{
    emit _invokeKickClient(id);
}

bool KovTcpServer::isListening() const
{
    return m_listening.load();
}

quint16 KovTcpServer::serverPort() const
{
    return m_port.load();
}

int KovTcpServer::clientCount() const
{
    QMutexLocker locker(&m_mirrorMutex);
    return static_cast<int>(m_mirror.size());
}

std::optional<KovTcpServerClientInfo> KovTcpServer::clientInfo(quint64 id) const
{
    QMutexLocker locker(&m_mirrorMutex);
    for (const KovTcpServerClientInfo &info : m_mirror) {
        if (info.id == id)
            return info;
    }
    // An id that is unknown, or whose client has left, gives an empty optional.
    return std::nullopt;
}

std::vector<KovTcpServerClientInfo> KovTcpServer::clientInfos() const
{
    QMutexLocker locker(&m_mirrorMutex);
    // A copy made under the lock, so the caller can walk it while clients come and go.
    return std::vector<KovTcpServerClientInfo>(m_mirror.cbegin(), m_mirror.cend());
}

void KovTcpServer::onWorkerListenStateChanged(bool listening, const QString &errorText, quint16 port)
{
    // Stored before the signal goes out, so a slot that asks isListening() or serverPort() sees
    // the new state.
    m_listening.store(listening);
    m_port.store(port);
    emit listenStateChanged(listening, errorText);
}

void KovTcpServer::onWorkerClientConnected(quint64 id, const QString &address, quint16 port)
{
    // The mirror is updated first, so a slot can look the new client up. Its mutex is free again
    // by then, so calling clientInfo() from the slot does not deadlock.
    upsertClientMirror(id, address, port);
    emit clientConnected(id, address, port);
}

void KovTcpServer::onWorkerClientDisconnected(quint64 id, const QString &address, quint16 port)
{
    // Removed first: in a slot of clientDisconnected, clientCount() no longer counts this client.
    removeClientMirror(id);
    emit clientDisconnected(id, address, port);
}

void KovTcpServer::upsertClientMirror(quint64 id, const QString &address, quint16 port)
{
    QMutexLocker locker(&m_mirrorMutex);
    // A known id is overwritten in place, which keeps each id in the mirror once.
    for (KovTcpServerClientInfo &info : m_mirror) {
        if (info.id == id) {
            info.address = address;
            info.port = port;
            return;
        }
    }
    m_mirror.append(KovTcpServerClientInfo{id, address, port});
}

void KovTcpServer::removeClientMirror(quint64 id)
{
    QMutexLocker locker(&m_mirrorMutex);
    m_mirror.removeIf([id](const KovTcpServerClientInfo &info) { return info.id == id; });
}

// ---------------------------------------------------------------------------------------------

KovTcpServerWorker::KovTcpServerWorker(QObject *parent)
    : QObject(parent)
    , m_server(new KovAcceptingTcpServer(this))
    , m_logTally(new KovLogTally(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &KovTcpServerWorker::onNewConnection);
}

KovTcpServerWorker::~KovTcpServerWorker()
{
    stopListen();
}

void KovTcpServerWorker::listen(const QHostAddress &address, quint16 port, int maxClients)
{
    // Listening again starts afresh: present clients are dropped, and a server that was listening
    // reports false before the new result. If the new attempt fails, the old port is not taken up
    // again.
    stopListen();
    m_maxClients = maxClients;

    const std::string addressText = address.toString().toStdString();
    if (m_server->listen(address, port)) {
        // With port 0 the system picks a free port, so the bound one is reported, not the
        // requested one.
        const quint16 bound = m_server->serverPort();
        spdlog::info("KovTcpServer listening on {}:{}", addressText, bound);
        emit listenStateChanged(true, QString(), bound);
    } else {
        const QString error = m_server->errorString();
        spdlog::error("KovTcpServer listen failed on {}:{} - {}", addressText, port, error.toStdString());
        emit listenStateChanged(false, error, 0);
    }
}

void KovTcpServerWorker::stopListen()
{
    // A copy of the keys, because dropClient() removes entries from m_clients as the loop runs.
    const QList<quint64> ids = m_clients.keys();
    for (quint64 id : ids)
        dropClient(id);
    m_clients.clear();

    // Reports only a real change, so stopping an idle server emits nothing.
    if (m_server->isListening()) {
        m_server->close();
        emit listenStateChanged(false, QString(), 0);
    }
}

void KovTcpServerWorker::setMaxPendingBytesPerClient(qint64 limit)
{
    // Zero or a negative limit is ignored and the old one stays. A new limit takes effect at the
    // next sweep, which follows a send.
    if (limit > 0)
        m_maxPendingBytesPerClient = limit;
}

void KovTcpServerWorker::setMaxPendingBytesTotal(qint64 limit)
{
    if (limit > 0)
        m_maxPendingBytesTotal = limit;
}

void KovTcpServerWorker::broadcastData(const QByteArray &data)
{
    if (data.isEmpty() || m_clients.isEmpty())
        return;
    for (const Client &client : std::as_const(m_clients)) {
        if (client.socket->state() == QAbstractSocket::ConnectedState)
            client.socket->write(data);
    }
    // Done after the loop, since dropping a client while m_clients is being walked would
    // invalidate the iterator.
    sweepSlowClients();
}

void KovTcpServerWorker::sendToClient(quint64 id, const QByteArray &data)
{
    const auto it = m_clients.constFind(id);
    if (it == m_clients.cend() || data.isEmpty())
        return;
    if (it->socket->state() != QAbstractSocket::ConnectedState)
        return;
    it->socket->write(data);
    // Checks all clients, not just this one, because the total limit is shared.
    sweepSlowClients();
}

void KovTcpServerWorker::kickClient(quint64 id)
{
    if (!m_clients.contains(id))
        return;
    dropClient(id);
}

void KovTcpServerWorker::onNewConnection()
{
    // One newConnection signal may stand for several waiting connections, so the queue is emptied
    // here.
    while (m_server->hasPendingConnections()) {
        QTcpSocket *socket = m_server->nextPendingConnection();
        if (!socket)
            continue;
        const QString address = socket->property(KovAcceptingTcpServer::kPeerAddressProperty).toString();
        const quint16 port = quint16(socket->property(KovAcceptingTcpServer::kPeerPortProperty).toUInt());

        // A limit of 0 or less means no limit. With a limit of 2 and two clients present, the
        // third is closed without getting an id or a clientConnected signal.
        if (m_maxClients > 0 && m_clients.size() >= m_maxClients) {
            m_logTally->note(KovLogWarning, "rejected", address,
                             fmt::format("KovTcpServer rejecting client {}:{} - max clients {} reached",
                                         address.toStdString(), port, m_maxClients));
            socket->disconnectFromHost();
            socket->deleteLater();
            continue;
        }

        // Ids count up and are not handed out again when a client leaves, so a late request for a
        // departed client cannot reach a newer one.
        const quint64 id = m_nextClientId++;
        m_clients.insert(id, Client{socket, address, port});
        connect(socket, &QTcpSocket::readyRead, this, &KovTcpServerWorker::onClientReadyRead);
        connect(socket, &QTcpSocket::disconnected, this, &KovTcpServerWorker::onClientDisconnected);
        m_logTally->note(KovLogInfo, "connected", address,
                         fmt::format("KovTcpServer client connected id={} {}:{}", id, address.toStdString(), port));
        emit clientConnected(id, address, port);
    }
}

void KovTcpServerWorker::onClientReadyRead()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    const quint64 id = findClientId(socket);
    if (id == 0)
        return;
    const QByteArray data = socket->readAll();
    if (!data.isEmpty())
        emit clientDataReceived(id, data);
}

void KovTcpServerWorker::onClientDisconnected()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket)
        return;
    const quint64 id = findClientId(socket);
    if (id != 0) {
        // Stops further notices from this socket to the worker, so the client is reported once.
        socket->disconnect(this);
        reportClientGone(id);
    }
    // The socket is still emitting its signal at this point, so it must not be deleted directly.
    socket->deleteLater();
}

// Returns 0 when the socket belongs to no client, and callers take 0 as unknown.
quint64 KovTcpServerWorker::findClientId(const QTcpSocket *socket) const
{
    if (!socket)
        return 0;
    for (auto it = m_clients.cbegin(); it != m_clients.cend(); ++it) {
        if (it->socket == socket)
            return it.key();
    }
    return 0;
}

void KovTcpServerWorker::reportClientGone(quint64 id)
{
    // Taken out of the map before the signal, so the id is already unknown when slots run.
    const Client client = m_clients.take(id);
    m_logTally->note(
        KovLogInfo, "disconnected", client.address,
        fmt::format("KovTcpServer client disconnected id={} {}:{}", id, client.address.toStdString(), client.port));
    emit clientDisconnected(id, client.address, client.port);
}

// With discardBacklog the socket is aborted and its unsent data thrown away; otherwise
// disconnectFromHost() still tries to write that data before closing. An unknown id gives a null
// socket and nothing happens.
void KovTcpServerWorker::dropClient(quint64 id, bool discardBacklog)
{
    QTcpSocket *socket = m_clients.value(id).socket;
    if (!socket)
        return;
    // Cut the socket off first so its own disconnected notice cannot report the client again.
    socket->disconnect(this);
    if (discardBacklog)
        socket->abort();
    else
        socket->disconnectFromHost();
    reportClientGone(id);
    socket->deleteLater();
}

// Applies the limit per client, then the total. Example with limits 8 and 10 and backlogs 9, 6, 5
// and 1: the 9 breaks its own limit, the others add up to 12, so the 6 goes too and 6 remain. A
// backlog equal to a limit is allowed.
void KovTcpServerWorker::sweepSlowClients()
{
    QList<quint64> slow;
    std::vector<std::pair<qint64, quint64>> backlogs; // of the clients within their own limit
    qint64 total = 0;
    for (auto it = m_clients.cbegin(); it != m_clients.cend(); ++it) {
        const qint64 pending = it->socket->bytesToWrite();
        if (pending > m_maxPendingBytesPerClient) {
            slow.append(it.key());
        } else if (pending > 0) {
            backlogs.emplace_back(pending, it.key());
            total += pending;
        }
    }
    if (total > m_maxPendingBytesTotal) {
        // Largest first, so the total falls below the limit with as few clients dropped as
        // possible.
        std::sort(backlogs.begin(), backlogs.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        for (const auto &[pending, id] : backlogs) {
            if (total <= m_maxPendingBytesTotal)
                break;
            slow.append(id);
            total -= pending;
        }
    }
    qint64 freed = 0;
    // Victims were only collected above, because dropClient() changes the map that the first loop
    // walks.
    for (quint64 id : std::as_const(slow)) {
        const Client client = m_clients.value(id);
        // Read before the drop, as abort() empties the write buffer.
        freed += client.socket->bytesToWrite();
        m_logTally->note(KovLogWarning, "slow", client.address,
                         fmt::format("KovTcpServer kicking slow client id={}", id));
        dropClient(id, true);
    }
    // Trimming the heap takes time, so small amounts are left to the allocator.
    if (freed >= kReturnFreedBytes)
        returnFreedMemory();
}
