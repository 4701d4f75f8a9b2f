#include "VelmoraCore/cli/VelmoraCliIpcServer.h"

#include "VelmoraCore/cli/VelmoraCliCommandRouter.h"
#include "VelmoraCore/cli/VelmoraCliProtocol.h"

#include "KovCore/util/KovLogTally.h"
#include "KovCore/util/KovLogText.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <spdlog/spdlog.h>

#include <malloc.h>
#include <unistd.h>

namespace {

constexpr int kProbeTimeoutMs = 500;
// A reply that its client does not take off the socket is not waited for longer than this.
constexpr int kFinishDeadlineMs = 3000;

// A request at least this large leaves megabytes of freed buffers and parsed values behind.
constexpr qsizetype kLargeRequestBytes = 1024 * 1024;
// A buffer grows in steps of at least this much, never past the end of the frame it awaits.
constexpr qint64 kMinBufferGrowth = 64 * 1024;
// Every client of the endpoint is a program of this user: the tally knows them as one peer.
const QString kLocalClients = QStringLiteral("local clients");

// The allocator keeps freed memory for reuse, and pieces of a large request scattered through the
// heap keep it from shrinking on its own: a station that answered one big request would hold that
// memory for the rest of its run.
void returnFreedMemory(qsizetype requestBytes)
{
    if (requestBytes >= kLargeRequestBytes)
        ::malloc_trim(0);
}

// Where QLocalServer puts the socket file of a name.
QString socketPath(const QString &name)
{
    if (QFileInfo(name).isAbsolute())
        return name;
    return QDir::cleanPath(QDir::tempPath()) + QLatin1Char('/') + name;
}

// A stale endpoint may be removed only when it is ours: never another user's socket.
bool endpointOwnedByUs(const QString &name)
{
    const QFileInfo info(socketPath(name));
    return !info.exists() || info.ownerId() == uint(::getuid());
}

} // namespace

bool isActiveListener(const QString &serverName)
{
    QLocalSocket probe;
    probe.connectToServer(serverName, QIODevice::ReadWrite);
    const bool connected = probe.waitForConnected(kProbeTimeoutMs);
    if (connected)
        probe.disconnectFromServer();
    return connected;
}

VelmoraCliIpcServer::VelmoraCliIpcServer(VelmoraCliServiceContext context, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_dispatch(&VelmoraCliCommandRouter::dispatch)
    , m_readDeadlineMs(VelmoraCliProtocol::kReadDeadlineMs)
    , m_requestDeadlineMs(VelmoraCliProtocol::kRequestDeadlineMs)
    , m_logTally(new KovLogTally(this))
{}

VelmoraCliIpcServer::~VelmoraCliIpcServer()
{
    stop();
}

QString VelmoraCliIpcServer::endpoint() const
{
    return m_server ? m_listeningName : VelmoraCliProtocol::endpointName();
}

void VelmoraCliIpcServer::setDispatch(Dispatch dispatch)
{
    m_dispatch = dispatch ? std::move(dispatch) : Dispatch(&VelmoraCliCommandRouter::dispatch);
}

bool VelmoraCliIpcServer::start(QString *errorText)
{
    if (m_server) {
        spdlog::debug("<cli-ipc> start skipped (server already created)");
        return true;
    }
    const QString name = VelmoraCliProtocol::endpointName();
    const std::string nameText = name.toStdString();
    m_listeningName = name;
    m_server = new QLocalServer(this);
    // Only this user may connect: the station takes commands that move vehicles.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &VelmoraCliIpcServer::onNewConnection);

    auto fail = [this, errorText](const QString &reason) {
        if (errorText)
            *errorText = reason;
        m_server->deleteLater();
        m_server = nullptr;
        return false;
    };

    // With owner-only access Qt binds in a private folder and renames the socket into place, which
    // would silently replace a running station's endpoint: an existing one counts as in use.
    if (!QFileInfo::exists(socketPath(name))) {
        if (m_server->listen(name)) {
            spdlog::info("<cli-ipc> listening on '{}'", nameText);
            return true;
        }
        if (m_server->serverError() != QAbstractSocket::AddressInUseError) {
            const QString reason = m_server->errorString();
            spdlog::error("<cli-ipc> listen failed on '{}': {}", nameText, reason.toStdString());
            return fail(reason);
        }
    }
    spdlog::warn("<cli-ipc> listen AddressInUse on '{}', probing for an active CLI IPC listener", nameText);
    if (isActiveListener(name)) {
        spdlog::error("<cli-ipc> active listener detected on '{}', aborting start (will not steal endpoint)", nameText);
        return fail(
            QStringLiteral("Another process is already listening on this CLI IPC endpoint; refusing to remove it."));
    }
    if (!endpointOwnedByUs(name)) {
        const QString reason = QStringLiteral("The CLI IPC endpoint belongs to another user; refusing to remove it.");
        spdlog::error("<cli-ipc> listen failed on '{}': {}", nameText, reason.toStdString());
        return fail(reason);
    }
    spdlog::warn("<cli-ipc> no active listener on '{}', assuming stale endpoint and calling removeServer once",
                 nameText);
    QLocalServer::removeServer(name);
    if (m_server->listen(name)) {
        spdlog::info("<cli-ipc> listening on '{}' after removing stale endpoint", nameText);
        return true;
    }
    const QString reason = m_server->errorString();
    spdlog::error("<cli-ipc> listen failed after stale endpoint cleanup on '{}': {}", nameText, reason.toStdString());
    return fail(reason);
}

void VelmoraCliIpcServer::stop()
{
    if (!m_server)
        return;
    // Disconnecting may report the disconnection at once, which edits the hashes.
    const auto sockets = m_buffers.keys();
    for (QLocalSocket *socket : sockets) {
        dropReadTimer(socket);
        socket->disconnectFromServer();
    }
    m_buffers.clear();
    m_requestDeadlines.clear();
    m_bufferedBytes = 0;
    const auto finishing = m_readTimers.keys();
    for (QLocalSocket *socket : finishing)
        dropReadTimer(socket);
    m_server->close();
    QLocalServer::removeServer(m_listeningName);
    m_server->deleteLater();
    m_server = nullptr;
    m_logTally->flush();
    spdlog::info("<cli-ipc> server stopped");
}

void VelmoraCliIpcServer::onNewConnection()
{
    if (!m_server)
        return;
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer); // a coarse timer may end a deadline 5% early
        connect(timer, &QTimer::timeout, this, [this, socket] { onReadTimeout(socket); });
        m_readTimers.insert(socket, timer);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onSocketReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { onSocketDisconnected(socket); });
        if (m_buffers.size() >= VelmoraCliProtocol::kMaxClients) {
            refuseConnection(socket, "client limit", "Too many CLI clients connected; try again later",
                             fmt::format("<cli-ipc> client limit reached ({} clients), connection refused",
                                         VelmoraCliProtocol::kMaxClients));
            continue;
        }
        m_buffers.insert(socket, QByteArray());
        timer->start(m_readDeadlineMs);
    }
}

void VelmoraCliIpcServer::onSocketReadyRead(QLocalSocket *socket)
{
    if (!socket)
        return;
    if (!m_buffers.contains(socket)) {
        // Answered or refused already: whatever else the client sends is not a request.
        socket->skip(socket->bytesAvailable());
        return;
    }
    if (!m_requestDeadlines.contains(socket) && socket->bytesAvailable() > 0)
        m_requestDeadlines.insert(socket, QDeadlineTimer(m_requestDeadlineMs, Qt::PreciseTimer));
    if (!readFrameBytes(socket))
        return;
    const qsizetype held = m_buffers.value(socket).size();
    processBufferedFrames(socket);
    if (m_buffers.contains(socket)) {
        restartReadTimer(socket);
        return;
    }
    returnFreedMemory(held);
}

bool VelmoraCliIpcServer::readFrameBytes(QLocalSocket *socket)
{
    // Bytes past the first frame are never a request, so they are left unread; the room for the
    // frame grows with what has arrived rather than with what the prefix announces, so a prefix
    // alone costs nothing.
    for (;;) {
        QByteArray &buffer = m_buffers[socket];
        const qint64 available = socket->bytesAvailable();
        if (available <= 0)
            return true;
        qint64 frameBytes = VelmoraCliProtocol::kLengthPrefixBytes;
        quint32 announced = 0;
        if (readUInt32LE(buffer, 0, &announced)) {
            if (announced > VelmoraCliProtocol::kMaxFrameBytes)
                return true; // refused without its payload
            frameBytes += announced;
        }
        const qint64 wanted = qMin(available, frameBytes - buffer.size());
        if (wanted <= 0)
            return true;
        const qint64 needed = buffer.size() + wanted;
        if (needed > buffer.capacity()) {
            const qint64 room = qMin(frameBytes, qMax(needed, qMax(2 * qint64(buffer.capacity()), kMinBufferGrowth)));
            const qint64 heldAfter = m_bufferedBytes - buffer.capacity() + room;
            if (heldAfter > VelmoraCliProtocol::kMaxBufferedBytes) {
                refuseConnection(socket, "buffer limit", "CLI request buffer limit reached; try again later",
                                 fmt::format("<cli-ipc> buffer limit reached ({} bytes held, max {}), connection "
                                             "refused",
                                             m_bufferedBytes, VelmoraCliProtocol::kMaxBufferedBytes));
                return false;
            }
            m_bufferedBytes -= buffer.capacity();
            buffer.reserve(qsizetype(room));
            m_bufferedBytes += buffer.capacity();
        }
        const qsizetype before = buffer.size();
        buffer.resize(qsizetype(needed));
        const qint64 got = socket->read(buffer.data() + before, wanted);
        buffer.resize(before + qsizetype(qMax<qint64>(got, 0)));
        if (got <= 0)
            return true;
    }
}

void VelmoraCliIpcServer::restartReadTimer(QLocalSocket *socket)
{
    QTimer *timer = m_readTimers.value(socket);
    if (!timer)
        return;
    qint64 ms = m_readDeadlineMs;
    const auto request = m_requestDeadlines.constFind(socket);
    if (request != m_requestDeadlines.constEnd())
        ms = qMin(ms, request->remainingTime());
    timer->start(int(qMax<qint64>(ms, 0)));
}

qsizetype VelmoraCliIpcServer::releaseBuffer(QLocalSocket *socket)
{
    m_requestDeadlines.remove(socket);
    const auto buffer = m_buffers.constFind(socket);
    if (buffer == m_buffers.constEnd())
        return 0;
    const qsizetype held = buffer->size();
    m_bufferedBytes -= buffer->capacity();
    m_buffers.erase(buffer);
    return held;
}

void VelmoraCliIpcServer::refuseConnection(QLocalSocket *socket, const char *kind, const char *message,
                                           const std::string &logLine)
{
    m_logTally->note(KovLogWarning, kind, kLocalClients, logLine);
    // A resource limit, not a fault of the request: the client may try again later.
    writeFramedJson(socket, makeErrorResponse(CliErrorKind::CommandRejected, message, CliErrorDomain::Transport,
                                              nlohmann::json::object()));
    const qsizetype held = m_buffers.value(socket).size();
    finishConnection(socket);
    returnFreedMemory(held);
}

void VelmoraCliIpcServer::processBufferedFrames(QLocalSocket *socket)
{
    if (!socket)
        return;
    auto buffer = m_buffers.find(socket);
    if (buffer == m_buffers.end())
        return;
    VelmoraCliProtocol::FrameCut cut = VelmoraCliProtocol::takeFrame(*buffer);
    switch (cut.status) {
    case VelmoraCliProtocol::FrameStatus::NeedMore: return;
    case VelmoraCliProtocol::FrameStatus::TooLarge:
        m_logTally->note(KovLogWarning, "too large", kLocalClients,
                         fmt::format("<cli-ipc> frame too large: {} bytes (max {})", cut.announcedLength,
                                     VelmoraCliProtocol::kMaxFrameBytes));
        writeFramedJson(socket, makeInvalidArgsResponse("Request frame exceeds maximum allowed size"));
        finishConnection(socket);
        return;
    case VelmoraCliProtocol::FrameStatus::Complete:
        writeFramedJson(socket, handleRequestPayload(cut.payload));
        finishConnection(socket);
        return;
    }
}

nlohmann::json VelmoraCliIpcServer::handleRequestPayload(const QByteArray &payload)
{
    VelmoraCliProtocol::ParsedPayload parsed = VelmoraCliProtocol::parseRequestPayload(payload);
    if (!parsed.ok) {
        if (!parsed.parseError.empty())
            m_logTally->note(KovLogDebug, "bad json", kLocalClients,
                             fmt::format("<cli-ipc> JSON parse error: {}", KovLogText::escaped(parsed.parseError)));
        return parsed.errorReply;
    }
    // A handler's failure must reach the client as a reply, never end the station.
    try {
        return m_dispatch(m_context, parsed.document);
    } catch (const nlohmann::json::exception &e) {
        spdlog::debug("<cli-ipc> JSON error: {}", KovLogText::escaped(e.what()));
        return makeInvalidArgsResponse(std::string("Invalid JSON: ") + e.what());
    } catch (const std::exception &e) {
        spdlog::error("<cli-ipc> request handler failed: {}", KovLogText::escaped(e.what()));
        return makeInvalidArgsResponse(std::string("Internal error: ") + e.what());
    } catch (...) {
        spdlog::error("<cli-ipc> request handler failed with an unknown exception");
        return makeInvalidArgsResponse("Internal error: unknown exception");
    }
}

bool VelmoraCliIpcServer::writeFramedJson(QLocalSocket *socket, const nlohmann::json &reply)
{
    if (!socket)
        return false;
    std::string text;
    try {
        text = VelmoraCliProtocol::serializeReply(reply);
    } catch (const std::exception &e) {
        spdlog::error("<cli-ipc> reply serialisation failed: {}", e.what());
        text = VelmoraCliProtocol::serializeReply(makeInvalidArgsResponse(std::string("Internal error: ") + e.what()));
    }
    const QByteArray frame = VelmoraCliProtocol::frameReply(text);
    if (frame.isEmpty()) {
        spdlog::error("<cli-ipc> response JSON exceeds max frame size");
        return false;
    }
    const qint64 written = socket->write(frame);
    if (written != frame.size()) {
        m_logTally->note(KovLogWarning, "short write", kLocalClients,
                         fmt::format("<cli-ipc> short write on response: {} / {}", written, frame.size()));
        return false;
    }
    socket->flush();
    return true;
}

void VelmoraCliIpcServer::finishConnection(QLocalSocket *socket)
{
    if (!socket)
        return;
    // One request per connection: nothing more is read, and a client that does not take its reply
    // is cut off after a while rather than held open.
    releaseBuffer(socket);
    if (QTimer *timer = m_readTimers.value(socket))
        timer->start(kFinishDeadlineMs);
    socket->disconnectFromServer();
}

void VelmoraCliIpcServer::onReadTimeout(QLocalSocket *socket)
{
    if (!socket)
        return;
    if (!m_buffers.contains(socket)) {
        dropReadTimer(socket);
        socket->abort();
        return;
    }
    m_logTally->note(KovLogWarning, "deadline", kLocalClients,
                     "<cli-ipc> read deadline exceeded before a full request frame");
    writeFramedJson(socket, makeErrorResponse(CliErrorKind::Timeout, "Incomplete request frame within read deadline",
                                              CliErrorDomain::Transport, nlohmann::json::object()));
    const qsizetype held = m_buffers.value(socket).size();
    finishConnection(socket);
    returnFreedMemory(held);
}

void VelmoraCliIpcServer::onSocketDisconnected(QLocalSocket *socket)
{
    if (!socket)
        return;
    dropReadTimer(socket);
    const qsizetype held = releaseBuffer(socket);
    socket->deleteLater();
    returnFreedMemory(held);
}

void VelmoraCliIpcServer::dropReadTimer(QLocalSocket *socket)
{
    if (QTimer *timer = m_readTimers.take(socket)) {
        timer->stop();
        timer->deleteLater();
    }
}
