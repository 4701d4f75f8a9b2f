#pragma once

// A character device of the test's own that works as a null device (major 1, minor 3), for tests
// that plant a device where the station expects a regular file: a station that wrote through a
// link to it would replace this node, never a file of the system's. Making a node needs the
// right to (root outside a user namespace); a test that cannot make its own skips:
//
//     QString why;
//     const QString device = TestDeviceNode::makeNull(dir.filePath("null-device"), &why);
//     if (device.isEmpty())
//         QSKIP(qPrintable(why));

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace TestDeviceNode {

// The node's path, or empty with the reason in *why. Whatever was at the path goes first.
inline QString makeNull(const QString &path, QString *why)
{
    QFile::remove(path);
    if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        return path;
    const int err = errno;
    if (why)
        *why = QStringLiteral("cannot make a device node of the test's own at %1: %2")
                   .arg(path, QString::fromLocal8Bit(std::strerror(err)));
    return QString();
}

} // namespace TestDeviceNode
