/*
 * Reads single memory figures of the running process from the kernel's /proc text and turns them
 * into bytes.
 */
#include "tests/support/ProcessMemory.h"

#include <QByteArray>
#include <QFile>
#include <QList>

namespace {

// The key includes the colon. For "VmRSS:   1234 kB" the rest is trimmed to "1234 kB" and its
// first word gives 1234.
qint64 statusKiB(const QByteArray &key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Keeps -1 apart from real sizes: 1234 KiB becomes 1263616 bytes, but a failure stays -1 instead
// of becoming -1024.
qint64 statusBytes(const QByteArray &key)
{
    const qint64 kib = statusKiB(key);
    return kib < 0 ? -1 : kib * 1024;
}

} // namespace

namespace ProcessMemory {

qint64 residentBytes()
{
    return statusBytes("VmRSS:");
}

qint64 peakResidentBytes()
{
    return statusBytes("VmHWM:");
}

bool resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

} // namespace ProcessMemory
