#pragma once

#include "KovCore/KovCoreGlobal.h"

// Qt's own messages (qDebug … qFatal, from the station's code and from inside Qt) into the
// process-wide logger at their level, so the log file an operator sends holds them too:
// debug, info and warning as themselves, critical as error, fatal as critical. A line reads
// "<Qt> text", or "<Qt> category: text" for a category of its own; the text may carry outside
// input (addresses, file names), so it is escaped and quoted up to 4 KiB.
//
// Installed once the logger is in place and removed before it shuts down; any thread may log.
namespace KovQtMessageLog {

KOVCORE_EXPORT void install();
// Puts back the handler that was in place before install.
KOVCORE_EXPORT void uninstall();

} // namespace KovQtMessageLog
