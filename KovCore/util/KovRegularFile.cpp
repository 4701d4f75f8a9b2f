/*
 * Turns a path into a descriptor in stages: check the mode, optionally open the parent folder,
 * open the file's name, then inspect the open descriptor before truncating it. Failures leave
 * through refused(), which keeps fd at -1, and descriptors opened on the way are closed first.
 * errno is copied before any close, since that call may overwrite it.
 */
#include "KovCore/util/KovRegularFile.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KovRegularFile {

namespace {

Opened refused(int systemError, const QString &error)
{
    Opened result;
    result.systemError = systemError;
    result.error = error;
    return result;
}

// ELOOP is what O_NOFOLLOW gives for a link; ENXIO a FIFO without a reader (or a device that is
// not there) opened without blocking for writing.
QString openErrorText(int err, const char *what)
{
    if (err == ELOOP)
        return QStringLiteral("a link in place of the %1").arg(QLatin1String(what));
    if (err == ENXIO)
        return QStringLiteral("not a regular file");
    return qt_error_string(err);
}

} // namespace

Opened open(const QString &path, QIODeviceBase::OpenMode mode, Options options, int perms)
{
    // Append alone counts as writing, so it opens with O_WRONLY | O_CREAT | O_APPEND.
    const bool writes = mode.testFlag(QIODeviceBase::WriteOnly) || mode.testFlag(QIODeviceBase::Append);
    const bool reads = mode.testFlag(QIODeviceBase::ReadOnly);
    if (!writes && !reads)
        return refused(EINVAL, QStringLiteral("no open mode"));

    const QByteArray native = QFile::encodeName(path);
    int folderFd = AT_FDCWD;
    QByteArray name = native;
    if (options.testFlag(OwnFolder)) {
        const qsizetype slash = native.lastIndexOf('/');
        // "/var/log/a.txt" splits into "/var/log" and "a.txt", "/a.txt" into "/" and "a.txt", and
        // a bare "a.txt" gets ".". The name is then looked up from the folder's descriptor, so
        // renaming the folder meanwhile cannot redirect the open.
        const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : native.left(slash);
        name = native.mid(slash + 1);
        folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folderFd < 0) {
            const int err = errno;
            return refused(err, err == ELOOP || err == ENOTDIR
                                    ? QStringLiteral("a link or a file in place of the folder")
                                    : qt_error_string(err));
        }
    }
    // With OwnFolder, a path ending in a slash, such as "logs/", leaves no name; an empty path
    // ends here with or without it.
    if (name.isEmpty()) {
        if (folderFd != AT_FDCWD)
            ::close(folderFd);
        return refused(EISDIR, qt_error_string(EISDIR));
    }

    int flags = (writes && reads ? O_RDWR : writes ? O_WRONLY : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    if (writes)
        flags |= O_CREAT;
    if (mode.testFlag(QIODeviceBase::Append))
        flags |= O_APPEND;
    const int fd = ::openat(folderFd, name.constData(), flags, perms);
    const int openErr = errno;
    if (folderFd != AT_FDCWD)
        ::close(folderFd);
    if (fd < 0)
        return refused(openErr, openErrorText(openErr, "file"));

    struct stat st
    {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return refused(err, qt_error_string(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        // No system call failed here, so systemError stays 0 and callers must judge by ok().
        return refused(0, QStringLiteral("not a regular file"));
    }
    // Only now that it is known to be a plain file: truncating anything else could reach a device.
    // As QFile does, writing alone (not appending, not reading) starts the file afresh.
    const bool truncate =
        !mode.testFlag(QIODeviceBase::Append) && (mode.testFlag(QIODeviceBase::Truncate) || (writes && !reads));
    // WriteOnly empties the file, ReadWrite keeps its contents unless Truncate is set, and Append
    // keeps them even with Truncate.
    if (writes && truncate && ::ftruncate(fd, 0) != 0) {
        const int err = errno;
        ::close(fd);
        return refused(err, qt_error_string(err));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    Opened result;
    result.fd = fd;
    return result;
}

} // namespace KovRegularFile
