/*
 * Cuts length-prefixed frames off a byte buffer, parses a request's JSON, and builds the reply
 * envelopes and the frames that carry them. A request passes through takeFrame and then
 * parseRequestPayload, which yields either a document or a finished error reply; a reply passes
 * through serializeReply and then frameReply. Nothing here keeps state: the caller owns the
 * buffer, and takeFrame is what shortens it.
 */
#include "VelmoraCore/cli/VelmoraCliProtocol.h"

#include "KovCore/util/KovInputLimits.h"

#include <QDir>

#include <string>

namespace VelmoraCliProtocol {

QString endpointName()
{
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    if (runtimeDir.isEmpty())
        return QString::fromLatin1(kServerName);
    return QDir(QString::fromLocal8Bit(runtimeDir)).filePath(QString::fromLatin1(kServerName));
}

FrameCut takeFrame(QByteArray &buffer)
{
    FrameCut cut;
    // With fewer than four bytes the status stays NeedMore and the buffer is untouched, so the
    // caller can append what arrives next and call again.
    if (!readUInt32LE(buffer, 0, &cut.announcedLength))
        return cut;
    // The buffer keeps its bytes here, so a second call gives the same answer; the stream cannot
    // be resumed at a later frame.
    if (cut.announcedLength > kMaxFrameBytes) {
        cut.status = FrameStatus::TooLarge;
        return cut;
    }
    // Both sides are bounded by kMaxFrameBytes + 4, so the sum cannot overflow.
    const qint64 frameBytes = qint64(cut.announcedLength) + kLengthPrefixBytes;
    // A prefix of 05 00 00 00 makes a frame of 9 bytes: a buffer of 8 waits, one of 12 gives up 9
    // and keeps 3.
    if (buffer.size() < frameBytes)
        return cut;
    cut.payload = buffer.mid(kLengthPrefixBytes, int(cut.announcedLength));
    buffer.remove(0, int(frameBytes));
    cut.status = FrameStatus::Complete;
    return cut;
}

ParsedPayload parseRequestPayload(const QByteArray &payload)
{
    ParsedPayload parsed;
    // takeFrame reports a prefix of zero as Complete with an empty payload, so that case is
    // answered here; parseError stays empty for it.
    if (payload.isEmpty()) {
        parsed.errorReply = makeInvalidArgsResponse("Empty JSON payload");
        return parsed;
    }
    // The parser recurses once per level and allocates per value; a request nested past the
    // limit is refused before it can cost the GUI thread stack, time or memory.
    if (!KovInputLimits::jsonDepthWithin(payload)) {
        parsed.parseError = "nesting deeper than " + std::to_string(KovInputLimits::kMaxJsonDepth) + " levels";
        parsed.errorReply = makeInvalidArgsResponse("Invalid JSON: " + parsed.parseError);
        return parsed;
    }
    try {
        parsed.document = nlohmann::json::parse(payload.constBegin(), payload.constEnd(), nullptr,
                                                /*allow_exceptions=*/true, /*ignore_comments=*/false);
        // Reached only when the parse did not throw, so a failure leaves ok false and the document
        // null.
        parsed.ok = true;
    } catch (const nlohmann::json::exception &e) {
        parsed.parseError = e.what();
        parsed.errorReply = makeInvalidArgsResponse(std::string("Invalid JSON: ") + e.what());
    }
    return parsed;
}

std::string serializeReply(const nlohmann::json &reply)
{
    return reply.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
}

QByteArray frameReply(const std::string &text)
{
    // An empty result cannot be mistaken for a frame, since even an empty text would give the four
    // prefix bytes.
    if (text.size() > kMaxFrameBytes)
        return {};
    QByteArray frame;
    frame.reserve(kLengthPrefixBytes + int(text.size()));
    frame.append(makeLengthPrefix(quint32(text.size())));
    frame.append(text.data(), qsizetype(text.size()));
    return frame;
}

} // namespace VelmoraCliProtocol

bool readUInt32LE(const QByteArray &bytes, int offset, quint32 *value)
{
    // The sum is taken in 64 bits, so an offset near the int limit cannot wrap past the test. On
    // failure *value is left as it was.
    if (offset < 0 || bytes.size() < qint64(offset) + 4 || !value)
        return false;
    // Read as unsigned bytes: where char is signed, 0x80 and above would extend its sign into the
    // higher bytes. The bytes 00 01 00 00 give 256.
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData()) + offset;
    *value = quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
    return true;
}

QByteArray makeLengthPrefix(quint32 length)
{
    QByteArray prefix(4, '\0');
    // Lowest byte first, whatever the byte order of the machine: a length of 258 becomes 02 01 00
    // 00.
    for (int i = 0; i < 4; ++i)
        prefix[i] = char((length >> (8 * i)) & 0xFF);
    return prefix;
}

std::string cliErrorKindName(CliErrorKind kind)
{
    // Without a default label a compiler can warn when a new kind has no name; the return after
    // the switch serves values cast from outside the enumeration.
    switch (kind) {
    case CliErrorKind::NoServer: return "NoServer";
    case CliErrorKind::Timeout: return "Timeout";
    case CliErrorKind::NoActiveVehicle: return "NoActiveVehicle";
    case CliErrorKind::InvalidArgs: return "InvalidArgs";
    case CliErrorKind::CommandRejected: return "CommandRejected";
    case CliErrorKind::VersionMismatch: return "VersionMismatch";
    }
    return "Unknown";
}

std::string cliErrorDomainName(CliErrorDomain domain)
{
    switch (domain) {
    case CliErrorDomain::Transport: return "transport";
    case CliErrorDomain::Business: return "business";
    }
    return "unknown";
}

nlohmann::json makeErrorResponse(CliErrorKind kind, const std::string &message, CliErrorDomain domain,
                                 nlohmann::json data)
{
    nlohmann::json reply = nlohmann::json::object();
    reply["ok"] = false;
    reply["code"] = cliErrorKindName(kind);
    reply["message"] = message;
    reply["apiVersion"] = VelmoraCliProtocol::kApiVersion;
    reply["domain"] = cliErrorDomainName(domain);
    reply["data"] = std::move(data);
    return reply;
}

nlohmann::json makeInvalidArgsResponse(const std::string &message)
{
    return makeBusinessError(CliErrorKind::InvalidArgs, message);
}

nlohmann::json makeBusinessError(CliErrorKind kind, const std::string &message)
{
    return makeErrorResponse(kind, message, CliErrorDomain::Business, nlohmann::json::object());
}

nlohmann::json makeSuccessResponse(nlohmann::json data, CliErrorDomain domain)
{
    nlohmann::json reply = nlohmann::json::object();
    reply["ok"] = true;
    // Null rather than left out, so success and error envelopes carry the same six keys.
    reply["code"] = nullptr;
    reply["message"] = "OK";
    reply["apiVersion"] = VelmoraCliProtocol::kApiVersion;
    reply["domain"] = cliErrorDomainName(domain);
    reply["data"] = std::move(data);
    return reply;
}
