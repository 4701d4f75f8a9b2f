#pragma once

#include "KovCore/KovCoreGlobal.h"

#include <QIODeviceBase>
#include <QString>

// Opening a file the program writes (a recording, a log) by its name without being led elsewhere:
// only a regular file is opened, or a new one is made. A FIFO, a device or a socket at the name is
// refused without blocking, a link in place of the file is not followed, and the checks are made
// on the open descriptor, so nothing swapped in between a check and the open is ever written to.
namespace KovRegularFile {

enum Option {
    NoOption = 0,
    // The folder that holds the file must not be a link either: for a program's own folders,
    // where a link planted in their place would carry its files elsewhere.
    OwnFolder = 0x1,
};
Q_DECLARE_FLAGS(Options, Option)

struct Opened
{
    int fd = -1;         // owned by the caller; -1 when refused
    int systemError = 0; // errno of a failed system call
    QString error;       // why it was refused; empty on success
    bool ok() const { return fd >= 0; }
};

// Opens path as mode says (read, write or both, Append, Truncate; writing alone truncates, as with
// QFile); a mode that writes makes the file (with permissions perms) when it does not exist. The
// descriptor is blocking again when handed over, and closed on exec.
KOVCORE_EXPORT Opened open(const QString &path, QIODeviceBase::OpenMode mode, Options options = NoOption,
                           int perms = 0644);

} // namespace KovRegularFile

Q_DECLARE_OPERATORS_FOR_FLAGS(KovRegularFile::Options)
