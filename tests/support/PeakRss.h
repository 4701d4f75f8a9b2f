#pragma once

#include <QFile>
#include <QByteArray>

// The process's peak resident set (VmHWM) in bytes, and a way to start a new peak from the
// current size, so a test can bound what one step of its own took at most.
namespace PeakRss {

inline qint64 current()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// False when the kernel does not let the peak be reset.
inline bool reset()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace PeakRss
