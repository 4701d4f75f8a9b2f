/*
 * Carries one request to the station and turns whatever happens into a JSON reply plus an exit
 * code. runCliRequest hands the parsed envelope to sendCliRequest, which connects, checks who owns
 * the listener, writes one length-prefixed frame and reads one back. Failures on that path do not
 * escape as exceptions or bare flags: they become replies of the same shape, built by
 * makeCliErrorReply. The reply's domain together with replyReceived then decides in
 * exitCodeForReply between a refusal and a transport failure.
 */
#include "VelmoraCli/VelmoraCliIpcClient.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QString>

#include <memory>
#include <optional>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using json = nlohmann::json;

json transportError(VelmoraCliErrorCode code, const std::string &message)
{
    return makeCliErrorReply(code, message, VelmoraCliErrorDomain::Transport, json::object());
}

// With replyReceived false, runCliRequest knows that the client wrote this reply itself and looks
// at its domain to choose the exit code.
VelmoraCliIpcResult failed(json reply)
{
    return VelmoraCliIpcResult{std::move(reply), false};
}

// The reply may be any JSON value the station sent, so the type is tested before the string is
// taken: get_ref throws on a member that is not a string.
bool replyDomainIs(const json &reply, const char *domain)
{
    if (!reply.is_object())
        return false;
    const auto member = reply.find("domain");
    return member != reply.end() && member->is_string() && member->get_ref<const std::string &>() == domain;
}

json connectFailureReply(const QLocalSocket &socket)
{
    switch (socket.error()) {
    case QLocalSocket::SocketTimeoutError:
        return transportError(VelmoraCliErrorCode::Timeout,
                              "Timed out connecting to VELMORA CLI IPC endpoint before the overall request deadline "
                              "elapsed");
    case QLocalSocket::ConnectionRefusedError:
    case QLocalSocket::ServerNotFoundError:
        return transportError(VelmoraCliErrorCode::NoServer,
                              "No VELMORA CLI IPC listener (endpoint missing or not accepting connections; is the app "
                              "running?)");
    default: break;
    }
    // Rarer errors keep Qt's number and text in the message, because the code NoServer alone would
    // hide what went wrong.
    const QString text =
        QStringLiteral("IPC connect failed (socket error %1: %2). Mapped as NoServer; not a scheduling timeout.")
            .arg(QString::number(int(socket.error())), socket.errorString());
    return transportError(VelmoraCliErrorCode::NoServer, text.toUtf8().toStdString());
}

// Without a private runtime folder the endpoint lies in a folder every user can write to, so a
// listener there may be anyone's. A request goes only to a station of our own user.
std::optional<json> peerOfOtherUser(const QLocalSocket &socket)
{
    struct ucred peer
    {};
    socklen_t length = sizeof(peer);
    const int fd = int(socket.socketDescriptor());
    // Any doubt ends in a refusal: no descriptor, a failed query or an answer of unexpected size.
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof(peer))
        return transportError(VelmoraCliErrorCode::NoServer,
                              "Cannot tell which user owns the VELMORA CLI IPC listener; nothing was sent");
    // The match must be exact, so a listener run by root is refused too unless this process has
    // effective uid 0.
    if (peer.uid != ::geteuid())
        return transportError(VelmoraCliErrorCode::NoServer,
                              "The VELMORA CLI IPC listener belongs to another user (uid " + std::to_string(peer.uid)
                                  + "); nothing was sent");
    return std::nullopt;
}

} // namespace

const char *cliErrorCodeName(VelmoraCliErrorCode code)
{
    switch (code) {
    case VelmoraCliErrorCode::NoServer: return "NoServer";
    case VelmoraCliErrorCode::Timeout: return "Timeout";
    case VelmoraCliErrorCode::NoActiveVehicle: return "NoActiveVehicle";
    case VelmoraCliErrorCode::InvalidArgs: return "InvalidArgs";
    case VelmoraCliErrorCode::CommandRejected: return "CommandRejected";
    case VelmoraCliErrorCode::VersionMismatch: return "VersionMismatch";
    }
    // Reached only by a value outside the enumerators. With no default case in the switch,
    // compilers can warn when a new enumerator lacks a name.
    return "Unknown";
}

const char *cliErrorDomainName(VelmoraCliErrorDomain domain)
{
    switch (domain) {
    case VelmoraCliErrorDomain::Transport: return "transport";
    case VelmoraCliErrorDomain::Business: return "business";
    }
    return "unknown";
}

json makeCliErrorReply(VelmoraCliErrorCode code, const std::string &message, VelmoraCliErrorDomain domain, json data)
{
    // Each inner pair starts with a string, which makes the library build an object here and not
    // an array.
    return json{{"ok", false},       {"code", cliErrorCodeName(code)},       {"message", message},
                {"apiVersion", "1"}, {"domain", cliErrorDomainName(domain)}, {"data", std::move(data)}};
}

// The Business domain is what makes these refusals exit with Failed (1) instead of Transport (2).
json makeInvalidArgsReply(const std::string &message)
{
    return makeCliErrorReply(VelmoraCliErrorCode::InvalidArgs, message, VelmoraCliErrorDomain::Business,
                             json::object());
}

QString velmoraCliServerName()
{
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    if (runtimeDir.isEmpty())
        return QString::fromLatin1(kVelmoraCliServerName);
    // With /run/user/1000 as the folder, the result is /run/user/1000/TamrVelmora_CliIpc_v1. A
    // variable that is set but empty counts as unset.
    return QDir(QFile::decodeName(runtimeDir)).filePath(QString::fromLatin1(kVelmoraCliServerName));
}

// Rounds down to whole milliseconds, so 0.9 ms left gives 0. A passed deadline gives 0 as well and
// not a negative number, which Qt's wait functions would take as no limit.
int remainingMs(VelmoraCliClock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - VelmoraCliClock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

// Here count is the total size buffer must reach, including what it already holds. On false,
// buffer may hold part of the data.
bool readExactly(QLocalSocket &socket, QByteArray &buffer, int count, VelmoraCliClock::time_point deadline)
{
    while (buffer.size() < count) {
        // Asks only for the missing bytes, so payload bytes that arrive along with the prefix stay
        // in the socket for the next call. With 3 of 4 bytes read, it asks for 1.
        const QByteArray chunk = socket.read(count - buffer.size());
        if (!chunk.isEmpty()) {
            buffer.append(chunk);
            continue;
        }
        // A peer that hung up will send nothing more: report it now rather than at the deadline.
        if (socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() == 0)
            return false;
        const int left = remainingMs(deadline);
        if (left == 0)
            return false;
        // A failed wait ends the read only if nothing is buffered; otherwise the loop takes those
        // bytes first.
        if (!socket.waitForReadyRead(left) && socket.bytesAvailable() == 0)
            return false;
    }
    return true;
}

VelmoraCliIpcResult sendCliRequest(const json &request, int timeoutMs)
{
    if (timeoutMs < 1)
        return failed(makeInvalidArgsReply("timeout-ms must be positive"));

    // One deadline for connecting, writing and reading: each wait gets only what is left of it.
    const auto deadline = VelmoraCliClock::now() + std::chrono::milliseconds(timeoutMs);
    const auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(velmoraCliServerName(), QIODevice::ReadWrite);
    if (!socket->waitForConnected(remainingMs(deadline)) || socket->state() != QLocalSocket::ConnectedState)
        return failed(connectFailureReply(*socket));
    // This must come before the first write, since the request may reach only a listener of the
    // same user.
    if (std::optional<json> refusal = peerOfOtherUser(*socket)) {
        socket->abort();
        return failed(std::move(*refusal));
    }

    std::string text;
    try {
        // dump throws when a string in the request is not valid UTF-8.
        text = request.dump();
    } catch (const json::exception &e) {
        socket->disconnectFromServer();
        return failed(makeInvalidArgsReply(std::string("Failed to serialize request JSON: ") + e.what()));
    }
    // Checked before the size is narrowed to quint32 and int below, so neither cast can lose bits.
    if (text.size() > kVelmoraCliMaxFrameBytes) {
        socket->disconnectFromServer();
        return failed(makeInvalidArgsReply("Request JSON exceeds maximum frame size"));
    }

    // The prefix counts the payload only, not its own 4 bytes. The low byte goes first: 300
    // (0x12C) is sent as 2C 01 00 00.
    const auto length = quint32(text.size());
    QByteArray frame;
    frame.reserve(int(4 + text.size()));
    for (int shift = 0; shift < 32; shift += 8)
        frame.append(char((length >> shift) & 0xff));
    frame.append(text.data(), qsizetype(text.size()));
    if (socket->write(frame) != frame.size()) {
        socket->disconnectFromServer();
        return failed(transportError(VelmoraCliErrorCode::Timeout, "Short write to IPC socket"));
    }
    if (!socket->waitForBytesWritten(remainingMs(deadline))) {
        socket->disconnectFromServer();
        return failed(transportError(VelmoraCliErrorCode::Timeout, "Timed out waiting for bytes written"));
    }

    QByteArray prefix;
    if (!readExactly(*socket, prefix, 4, deadline)) {
        socket->disconnectFromServer();
        return failed(transportError(VelmoraCliErrorCode::Timeout, "Timed out reading response length prefix"));
    }
    quint32 replyLength = 0;
    // Starts at the last, most significant byte: 2C 01 00 00 gives 0, 0, 1, then 1 * 256 + 0x2C =
    // 300. The quint8 cast stops bytes from 0x80 up from being sign-extended.
    for (int i = 3; i >= 0; --i)
        replyLength = (replyLength << 8) | quint8(prefix[i]);
    // Refused before any payload is read, which also keeps the int cast below in range. The code
    // is InvalidArgs, but the transport domain makes the exit code 2.
    if (replyLength > kVelmoraCliMaxFrameBytes) {
        socket->disconnectFromServer();
        return failed(makeCliErrorReply(VelmoraCliErrorCode::InvalidArgs, "Response frame exceeds maximum allowed size",
                                        VelmoraCliErrorDomain::Transport, json::object()));
    }
    QByteArray payload;
    // A length of 0 skips the read; the empty payload then fails to parse and is reported as
    // invalid JSON.
    if (replyLength > 0 && !readExactly(*socket, payload, int(replyLength), deadline)) {
        socket->disconnectFromServer();
        return failed(transportError(VelmoraCliErrorCode::Timeout, "Timed out reading response payload"));
    }
    socket->disconnectFromServer();

    try {
        // Parsing throws on errors and does not accept comments. Any valid JSON value counts as a
        // received reply, even one that is not an object.
        return VelmoraCliIpcResult{json::parse(payload.cbegin(), payload.cend(), nullptr, true, false), true};
    } catch (const json::exception &e) {
        return failed(makeCliErrorReply(VelmoraCliErrorCode::InvalidArgs,
                                        std::string("Invalid JSON in IPC response: ") + e.what(),
                                        VelmoraCliErrorDomain::Transport, json::object()));
    }
}

// A boolean true in "ok" wins over everything else; 1 or "true" does not count. A received reply
// that names the transport domain exits with 2, and whatever remains, including a reply that is
// not an object, exits with 1.
int exitCodeForReply(const json &reply, bool transportFailure)
{
    if (reply.is_object()) {
        const auto ok = reply.find("ok");
        if (ok != reply.end() && ok->is_boolean() && ok->get<bool>())
            return VelmoraCliExit::Ok;
    }
    if (transportFailure || replyDomainIs(reply, "transport"))
        return VelmoraCliExit::Transport;
    return VelmoraCliExit::Failed;
}

VelmoraCliOutcome runCliRequest(const VelmoraCliParseResult &parsed)
{
    // A command line that failed to parse is answered here without touching the socket.
    if (!parsed.ok)
        return VelmoraCliOutcome{makeInvalidArgsReply(parsed.errorMessage), VelmoraCliExit::Failed};

    VelmoraCliIpcResult result = sendCliRequest(parsed.requestEnvelope, parsed.timeoutMs);
    // The client's own refusals (a bad time limit, a request it cannot frame) are no transport failure.
    const bool transportFailure = !result.replyReceived && !replyDomainIs(result.reply, "business");
    // Computed before the reply is moved into the outcome below.
    const int exitCode = exitCodeForReply(result.reply, transportFailure);
    return VelmoraCliOutcome{std::move(result.reply), exitCode};
}

// Line feeds inside strings are escaped by dump, so the output stays a single line.
std::string formatCliReplyLine(const json &reply)
{
    // The station sends valid UTF-8 only; a message of our own may quote a malformed reply's
    // bytes, and the line must still be printed, so those bytes become U+FFFD.
    return reply.dump(-1, ' ', false, json::error_handler_t::replace) + '\n';
}
