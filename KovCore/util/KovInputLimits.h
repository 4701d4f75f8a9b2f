#pragma once

#include "KovCore/KovCoreGlobal.h"

#include <QByteArray>
#include <QString>

#include <cstddef>

// Limits every reader of outside input agrees on: backend replies, broker payloads, CLI requests,
// state and import files.
namespace KovInputLimits {

// Deepest nesting of arrays and objects accepted in JSON from outside.
constexpr int kMaxJsonDepth = 64;
// A backend reply body other than a tile or a firmware download.
constexpr qint64 kMaxReplyBodyBytes = 16 * 1024 * 1024;
// A download body kept in memory rather than written to a file: a picture decoded from its bytes,
// or the error page a server sends in place of a file.
constexpr qint64 kMaxInMemoryDownloadBytes = 8 * 1024 * 1024;
// An MQTT payload.
constexpr qint64 kMaxMqttPayloadBytes = 64 * 1024;
// How much of a body a log line quotes.
constexpr int kMaxLoggedBodyBytes = 4 * 1024;
// What a peer that does not read can make the station hold for it, unsent: per client of the TCP
// server, per stream link.
constexpr qint64 kMaxUnsentBytesPerPeer = 10 * 1024 * 1024;
// Files larger than this are read and parsed off the GUI thread where the order allows it.
constexpr qint64 kGuiThreadFileBytes = 1024 * 1024;

// True when no array or object in the text nests deeper than maxDepth. Scans the bytes once
// without recursion and skips the insides of strings, so it is safe on any input; it does not
// check that the text is JSON otherwise.
KOVCORE_EXPORT bool jsonDepthWithin(const char *data, std::size_t size, int maxDepth = kMaxJsonDepth);
KOVCORE_EXPORT bool jsonDepthWithin(const QByteArray &bytes, int maxDepth = kMaxJsonDepth);

// At most kMaxLoggedBodyBytes of a body for a log line, with the full length when it was cut.
KOVCORE_EXPORT QByteArray bodyForLog(const QByteArray &body, int maxBytes = kMaxLoggedBodyBytes);

enum class ReadError { None, Missing, NotRegular, TooLarge, OpenFailed, ReadFailed };

struct ReadResult
{
    ReadError error = ReadError::None;
    int systemError = 0; // errno of a failed open or read
    QByteArray data;
    bool ok() const { return error == ReadError::None; }
};

// Reads a whole state or import file. Only a regular file is read: the file is opened without
// blocking and checked on the open descriptor, so a FIFO or device at the path can neither stall
// the caller nor be swapped in after a check. A file larger than maxBytes is refused unread.
KOVCORE_EXPORT ReadResult readRegularFile(const QString &path, qint64 maxBytes);

// True when the path names a regular file (following links) or nothing at all: what a reader
// that lets Qt open the path itself (QSettings) needs to know first.
KOVCORE_EXPORT bool isRegularOrMissing(const QString &path);

KOVCORE_EXPORT const char *readErrorText(ReadError error);

// The text a failed read is reported with: the system's own text for a file that could not be
// opened or read (as QFile's error string gives it), else the reason it was refused.
KOVCORE_EXPORT QString readErrorString(const ReadResult &result);

} // namespace KovInputLimits
