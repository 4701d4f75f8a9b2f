#include "KovCore/util/KovWholeFile.h"

#include "KovCore/util/KovInputLimits.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KovWholeFile {

namespace {

Result systemFailure(int error)
{
    Result result;
    result.systemError = error;
    result.errorString = qt_error_string(error);
    return result;
}

Result notRegular()
{
    Result result;
    result.errorString = QString::fromLatin1(KovInputLimits::readErrorText(KovInputLimits::ReadError::NotRegular));
    return result;
}

// lstat, not stat: a link in the file's place is not the file, wherever it points.
bool regularOrMissing(const QByteArray &path, struct stat &st, bool &exists)
{
    if (::lstat(path.constData(), &st) != 0) {
        exists = false;
        return errno == ENOENT;
    }
    exists = true;
    return S_ISREG(st.st_mode);
}

// A name of its own beside the target, hidden and with a suffix no store lists.
int createTemporary(const QByteArray &target, mode_t mode, QByteArray &tempPath)
{
    const QFileInfo info(QFile::decodeName(target));
    const QByteArray folder = QFile::encodeName(info.path());
    const QByteArray name = QFile::encodeName(info.fileName());
    for (int attempt = 0; attempt < 16; ++attempt) {
        tempPath =
            folder + "/." + name + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".part";
        const int fd = ::open(tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

void syncFolder(const QByteArray &target)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(target)).path());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        // The rename is done either way; a folder that cannot be synced only loses durability.
        (void)::fsync(fd);
        ::close(fd);
    }
}

} // namespace

Result replace(const QString &path, const QByteArray &bytes, Access access)
{
    const QByteArray target = QFile::encodeName(path);
    struct stat old
    {};
    bool exists = false;
    if (!regularOrMissing(target, old, exists))
        return exists ? notRegular() : systemFailure(errno);

    // A secret is never on disk with wider rights, not even for the moment before a chmod.
    const mode_t createMode = access == Access::OwnerOnly ? 0600 : 0666;
    QByteArray tempPath;
    const int fd = createTemporary(target, createMode, tempPath);
    if (fd < 0)
        return systemFailure(errno);

    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(tempPath.constData());
        return systemFailure(error);
    };
    if (access == Access::Keep && exists && ::fchmod(fd, old.st_mode & 07777) != 0)
        return fail(errno);
    if (!writeAll(fd, bytes))
        return fail(errno);
    // Some file systems report a lack of space only when the data leaves the page cache.
    if (::fsync(fd) != 0)
        return fail(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(tempPath.constData());
        return systemFailure(error);
    }

    // The path may have been swapped while the bytes were written.
    if (!regularOrMissing(target, old, exists)) {
        const int error = errno;
        ::unlink(tempPath.constData());
        return exists ? notRegular() : systemFailure(error);
    }
    if (::rename(tempPath.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(tempPath.constData());
        return systemFailure(error);
    }
    syncFolder(target);
    return {};
}

} // namespace KovWholeFile
