#pragma once

#include "KovCore/KovCoreGlobal.h"

#include <QString>

#include <cstddef>
#include <memory>

namespace spdlog {
namespace sinks {
class sink;
}
} // namespace spdlog

// The log file sink of the programs: the library's rotating file sink (same file names, same
// rotation), except that every open of the file, the first one and each after a rotation, takes
// only a regular file or makes a new one. A FIFO at the name would hold the logging thread, and
// the whole program with it, in a blocking open; a link would carry the lines (and the truncation
// at a rotation) to whatever it points at.
namespace KovLogFileSink {

// maxBytes 0: the file is never rotated. Null, with the reason in error, when the file cannot be
// opened. A later open that is refused (after a rotation) is reported once through the logger's
// error handler; the sink then drops lines, trying the file again at most once a second.
KOVCORE_EXPORT std::shared_ptr<spdlog::sinks::sink> create(const QString &path, std::size_t maxBytes,
                                                           std::size_t maxFiles, QString *error);

} // namespace KovLogFileSink
