#pragma once

#include "KovCore/KovCoreGlobal.h"

#include <QByteArray>
#include <QString>

// Replaces a file as a whole, or leaves it as it was. Every state and export file the station
// writes goes through here, so that a full disk or a refused folder can never leave an empty or cut
// file in place of a good one, nor report a failed save as done.
//
// QSaveFile is not enough for this: it buffers small writes until commit(), and when that last
// flush fails (no space left) Qt 6.4's commit() still renames the empty temporary file over the
// old one and returns true. Here every write goes straight to the descriptor and is checked, the
// data is synced before the rename, and any failed step removes the temporary file.
//
// Callable from any thread; the path is resolved as given.
namespace KovWholeFile {

struct Result
{
    int systemError = 0; // errno of the step that failed; 0 when ok or refused for another reason
    QString errorString; // the system's text, or why the path was refused; empty when saved
    bool ok() const { return errorString.isEmpty(); }
};

enum class Access {
    Keep,      // an existing file keeps its permissions; a new one gets the umask's
    OwnerOnly, // readable and writable by the owner alone, from the first byte on disk
};

// Writes bytes to a temporary file beside path and renames it over path. The path is only ever
// replaced when it names a regular file or nothing: a symbolic link, FIFO, device or folder in its
// place is refused and left alone, so a planted link never redirects the write. The folder must
// exist.
KOVCORE_EXPORT Result replace(const QString &path, const QByteArray &bytes, Access access = Access::Keep);

} // namespace KovWholeFile
