#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <string>

// What the station and the command-line client speak over the local endpoint: one frame each way
// (4-byte little-endian payload length, then that many bytes of UTF-8 JSON) and the reply
// envelopes. The client is a separate program that shares no code with these functions; both
// sides keep to the same bytes.

// The number is what travels in "code" as a name; the client has its own copy of the table.
enum class CliErrorKind : int {
    NoServer = 0,
    Timeout = 1,
    NoActiveVehicle = 2,
    InvalidArgs = 3,
    CommandRejected = 4,
    VersionMismatch = 5,
};

enum class CliErrorDomain : int {
    Transport = 0,
    Business = 1,
};

namespace VelmoraCliProtocol {
constexpr quint32 kMaxFrameBytes = 0x400000; // payload bytes, either direction; 4194304 is allowed
constexpr int kLengthPrefixBytes = 4;
constexpr int kReadDeadlineMs = 3000; // without new data, restarted on every arrival
// From a request's first byte, however its bytes trickle in: longer than any honest client takes
// (one write of at most 4 MiB), short enough that a stalled sender soon lets go of what it holds.
constexpr int kRequestDeadlineMs = 10000;
// Connections being read at once, and the bytes their buffers may hold together: room for several
// of the largest requests at a time, while a crowd of slow senders cannot grow the station.
constexpr int kMaxClients = 32;
constexpr qint64 kMaxBufferedBytes = 4 * qint64(kMaxFrameBytes) + 1024 * 1024;
inline constexpr const char kServerName[] = "TamrVelmora_CliIpc_v1";
inline constexpr const char kApiVersion[] = "1";

// The endpoint the server listens on: a socket of that name in $XDG_RUNTIME_DIR when it is set
// (a folder only its user can enter), else the bare name, which Qt places in its default folder.
VELMORACORE_EXPORT QString endpointName();

enum class FrameStatus {
    NeedMore, // prefix or payload not complete yet
    TooLarge, // the prefix announces more than kMaxFrameBytes; the payload is never awaited
    Complete, // `payload` holds the frame's bytes and they were taken off the buffer's front
};

struct FrameCut
{
    FrameStatus status = FrameStatus::NeedMore;
    quint32 announcedLength = 0;
    QByteArray payload;
};

// At most one frame off the front of buffer.
VELMORACORE_EXPORT FrameCut takeFrame(QByteArray &buffer);

// The outcome of one request payload before the router sees it: the parsed document, or the
// reply for an empty or malformed payload with the text for the log.
struct ParsedPayload
{
    bool ok = false;
    nlohmann::json document;
    nlohmann::json errorReply;
    std::string parseError; // the JSON library's description, for the log
};

// Strict: one document, no comments, nothing after it, valid UTF-8.
VELMORACORE_EXPORT ParsedPayload parseRequestPayload(const QByteArray &payload);

// Compact text, keys in ascending byte order, non-ASCII as raw UTF-8; text that is not UTF-8 is
// written with replacement characters rather than refused, so a reply always goes out.
VELMORACORE_EXPORT std::string serializeReply(const nlohmann::json &reply);

// The whole frame of a serialised reply; empty when the text exceeds kMaxFrameBytes.
VELMORACORE_EXPORT QByteArray frameReply(const std::string &text);
} // namespace VelmoraCliProtocol

// Little-endian length prefix. False when fewer than offset + 4 bytes are present.
VELMORACORE_EXPORT bool readUInt32LE(const QByteArray &bytes, int offset, quint32 *value);
VELMORACORE_EXPORT QByteArray makeLengthPrefix(quint32 length);

VELMORACORE_EXPORT std::string cliErrorKindName(CliErrorKind kind);
VELMORACORE_EXPORT std::string cliErrorDomainName(CliErrorDomain domain);

VELMORACORE_EXPORT nlohmann::json makeErrorResponse(CliErrorKind kind, const std::string &message,
                                                    CliErrorDomain domain, nlohmann::json data);
// InvalidArgs of the business domain with data {}.
VELMORACORE_EXPORT nlohmann::json makeInvalidArgsResponse(const std::string &message);
// Business-domain errors of every other kind carry data {} as well.
VELMORACORE_EXPORT nlohmann::json makeBusinessError(CliErrorKind kind, const std::string &message);
VELMORACORE_EXPORT nlohmann::json makeSuccessResponse(nlohmann::json data, CliErrorDomain domain);
