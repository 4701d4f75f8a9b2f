/*
 * Puts bounds on outside input: it counts JSON nesting byte by byte, cuts bodies for the log and
 * reads regular files up to a byte cap. A file read reports through ReadResult, from which
 * readErrorString makes the text. No state is kept between calls.
 */
#include "KovCore/util/KovInputLimits.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KovInputLimits {

bool jsonDepthWithin(const char *data, std::size_t size, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (inString) {
            // The byte after a backslash is skipped whatever it is, so in "a\"[" the escaped quote
            // does not end the string and the bracket is not counted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            // With maxDepth 2, [[1]] passes and [[[ fails at its third bracket, before the rest is
            // scanned.
            if (++depth > maxDepth)
                return false;
            break;
        case ']':
        case '}':
            // Surplus closing brackets leave the depth at 0; a negative depth would let later text
            // nest deeper than the limit.
            if (depth > 0)
                --depth;
            break;
        default: break;
        }
    }
    return true;
}

bool jsonDepthWithin(const QByteArray &bytes, int maxDepth)
{
    return jsonDepthWithin(bytes.constData(), static_cast<std::size_t>(bytes.size()), maxDepth);
}

QByteArray bodyForLog(const QByteArray &body, int maxBytes)
{
    if (body.size() <= maxBytes)
        return body;
    // The note comes on top of maxBytes: 5000 bytes with a cap of 4096 give the first 4096 and
    // "... [5000 bytes in all]".
    return body.left(maxBytes) + "... [" + QByteArray::number(body.size()) + " bytes in all]";
}

ReadResult readRegularFile(const QString &path, qint64 maxBytes)
{
    ReadResult result;
    const QByteArray native = QFile::encodeName(path);
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait here, before fstat could
    // refuse it.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        result.systemError = errno;
        result.error = errno == ENOENT ? ReadError::Missing : ReadError::OpenFailed;
        return result;
    }
    struct stat st
    {};
    if (::fstat(fd, &st) != 0) {
        // Saved before close, which may set errno itself.
        result.systemError = errno;
        ::close(fd);
        result.error = ReadError::OpenFailed;
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        result.error = ReadError::NotRegular;
        return result;
    }
    if (st.st_size > maxBytes) {
        ::close(fd);
        result.error = ReadError::TooLarge;
        return result;
    }
    // The file may grow between fstat and the read: one byte past the cap tells it did.
    result.data.resize(static_cast<qsizetype>(st.st_size) + 1);
    qsizetype filled = 0;
    while (filled < result.data.size()) {
        const ssize_t n = ::read(fd, result.data.data() + filled, static_cast<size_t>(result.data.size() - filled));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.systemError = errno;
            ::close(fd);
            result.data.clear();
            result.error = ReadError::ReadFailed;
            return result;
        }
        if (n == 0)
            break;
        filled += n;
        // A full buffer does not yet mean the end of the file. One that was 100 bytes long and
        // grew fills the 101-byte buffer, which then doubles to 202 or stops at maxBytes + 1,
        // enough to show that the file is too large.
        if (filled == result.data.size() && filled <= maxBytes)
            result.data.resize(qMin<qint64>(maxBytes + 1, filled * 2));
    }
    ::close(fd);
    if (filled > maxBytes) {
        result.data.clear();
        result.error = ReadError::TooLarge;
        return result;
    }
    // Cuts off the unused tail: the spare byte, and more when the file shrank after fstat.
    result.data.resize(filled);
    return result;
}

bool isRegularOrMissing(const QString &path)
{
    struct stat st
    {};
    // A link that points at nothing gives ENOENT and counts as missing; other failures, such as a
    // folder that may not be searched, return false.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

const char *readErrorText(ReadError error)
{
    switch (error) {
    case ReadError::None: return "ok";
    case ReadError::Missing: return "file does not exist";
    case ReadError::NotRegular: return "not a regular file";
    case ReadError::TooLarge: return "file too large";
    case ReadError::OpenFailed: return "cannot open file";
    case ReadError::ReadFailed: return "cannot read file";
    }
    return "unknown";
}

QString readErrorString(const ReadResult &result)
{
    // Refusals by type or size leave systemError at 0 and so get the fixed text.
    if (result.systemError != 0)
        return qt_error_string(result.systemError);
    return QString::fromLatin1(readErrorText(result.error));
}

} // namespace KovInputLimits
