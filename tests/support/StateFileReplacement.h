#pragma once

// For tests of a station whose state file is taken from under it while it runs: something that is
// not a file it may write is put at the file's path, and the test checks that the station refuses
// it with the right reason and leaves it as it is. The data table:
//
//     StateFileReplacement::addData(StateFileReplacement::All);
//
// and the test:
//
//     QFETCH(QString, replacement);
//     StateFileReplacement replaced(path, replacement, OskSettings::kMaxStoreFileBytes);
//     if (!replaced.plant())
//         return; // failed or skipped, with the reason
//     ... what the station does; it must refuse with replaced.reason() ...
//     QVERIFY2(replaced.changed().isEmpty(), qPrintable(replaced.changed()));
//
// The file that was at the path is kept beside it and put back when the object goes.

#include "tests/support/FifoWatchdog.h"
#include "tests/support/SmallTmpfs.h"
#include "tests/support/TestDeviceNode.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

class StateFileReplacement
{
public:
    enum Kind : unsigned {
        Fifo = 1,       // a reader that opens it waits for a writer for ever
        DeviceLink = 2, // a writer that follows the link writes to a device
        Oversized = 4,  // more than a reader may hold
        FullDisk = 8,   // the file itself, on a file system with no room left
        All = Fifo | DeviceLink | Oversized | FullDisk,
    };

    // A QString column (the kind's key) and one row for each kind asked for.
    static void addData(unsigned kinds, const char *column = "replacement")
    {
        QTest::addColumn<QString>(column);
        if (kinds & Fifo)
            QTest::newRow("a FIFO") << QStringLiteral("fifo");
        if (kinds & DeviceLink)
            QTest::newRow("a link to a device") << QStringLiteral("device link");
        if (kinds & Oversized)
            QTest::newRow("a file over the cap") << QStringLiteral("oversized");
        if (kinds & FullDisk)
            QTest::newRow("a full disk") << QStringLiteral("full");
    }

    // kind is a key from addData(); capBytes is the most the station reads of the file.
    StateFileReplacement(const QString &path, const QString &kind, qint64 capBytes)
        : m_path(path)
        , m_kept(path + QStringLiteral(".kept"))
        , m_kind(kind)
        , m_capBytes(capBytes)
    {}
    ~StateFileReplacement()
    {
        takeAway();
        if (m_keptOriginal)
            QFile::rename(m_kept, m_path);
        if (!m_device.isEmpty())
            QFile::remove(m_device);
    }

    StateFileReplacement(const StateFileReplacement &) = delete;
    StateFileReplacement &operator=(const StateFileReplacement &) = delete;

    // Puts the replacement at the path. False when it could not: the test has then failed, or
    // skipped where the machine does not allow it (no right to make a device node or mount), and
    // should return.
    bool plant()
    {
        plantOrReport();
        return m_planted;
    }

    // What the station must give as the reason it did not save.
    QString reason() const
    {
        if (m_kind == QLatin1String("oversized"))
            return QStringLiteral("holds more than %1 bytes").arg(m_capBytes);
        if (m_kind == QLatin1String("full"))
            return QString::fromLocal8Bit(std::strerror(ENOSPC));
        return QStringLiteral("not a regular file");
    }

    // What the station did to the replacement; empty when it left it as it was.
    QString changed() const
    {
        struct stat info
        {};
        if (::lstat(QFile::encodeName(m_path).constData(), &info) != 0)
            return QStringLiteral("nothing is left at %1").arg(m_path);
        if (m_watchdog) {
            if (m_watchdog->fired())
                return QStringLiteral("the FIFO was opened for reading");
            if (!S_ISFIFO(info.st_mode))
                return QStringLiteral("the FIFO was replaced");
        } else if (m_kind == QLatin1String("device link")) {
            if (!S_ISLNK(info.st_mode))
                return QStringLiteral("the link was replaced");
            if (::stat(QFile::encodeName(m_device).constData(), &info) != 0 || !S_ISCHR(info.st_mode))
                return QStringLiteral("the device behind the link was replaced");
        } else {
            QFile in(m_path);
            if (!in.open(QIODevice::ReadOnly))
                return QStringLiteral("the file cannot be read back: %1").arg(in.errorString());
            if (in.readAll() != m_content)
                return QStringLiteral("the file was written");
        }
        return QString();
    }

    // Ends the replacement (the watchdog stops, the disk goes) and leaves the path empty; the kept
    // file comes back only when the object goes.
    bool takeAway()
    {
        m_watchdog.reset();
        m_disk.reset();
        struct stat info
        {};
        if (::lstat(QFile::encodeName(m_path).constData(), &info) != 0)
            return errno == ENOENT;
        return ::unlink(QFile::encodeName(m_path).constData()) == 0;
    }

private:
    void plantOrReport()
    {
        if (m_kind == QLatin1String("device link")) {
            QString why;
            // A null device of the test's own: a station that writes through the link replaces
            // it, not a file of the system's.
            m_device = TestDeviceNode::makeNull(m_path + QStringLiteral(".null-device"), &why);
            if (m_device.isEmpty())
                QSKIP(qPrintable(why));
        }
        if (QFileInfo::exists(m_path)) {
            QFile original(m_path);
            QVERIFY(original.open(QIODevice::ReadOnly));
            m_content = original.readAll();
            original.close();
            QFile::remove(m_kept);
            QVERIFY(QFile::rename(m_path, m_kept));
            m_keptOriginal = true;
        }
        if (m_kind == QLatin1String("fifo")) {
            QVERIFY(FifoWatchdog::make(m_path));
            m_watchdog = std::make_unique<FifoWatchdog>(m_path);
        } else if (m_kind == QLatin1String("device link")) {
            QVERIFY(QFile::link(m_device, m_path));
        } else if (m_kind == QLatin1String("oversized")) {
            m_content = "[General]\n" + QByteArray(m_capBytes + 4096, '#');
            QVERIFY(write(m_content));
        } else if (m_kind == QLatin1String("full")) {
            // The station's own file, on a disk with no room for anything more: a store of a few
            // hundred bytes sits below what a buffered save holds back before its first write.
            QVERIFY2(m_keptOriginal, "a full disk needs the station's file to hold");
            QVERIFY(m_content.size() < 4096);
            m_disk = std::make_unique<SmallTmpfs>(QFileInfo(m_path).absolutePath(), 8192);
            if (!m_disk->mounted())
                QSKIP(qPrintable(QStringLiteral("no tmpfs: ") + m_disk->errorString()));
            QVERIFY(write(m_content));
            QVERIFY(!m_disk->fill().isEmpty());
        } else {
            QFAIL(qPrintable(QStringLiteral("no such replacement: ") + m_kind));
        }
        m_planted = true;
    }

    bool write(const QByteArray &bytes) const
    {
        QFile out(m_path);
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.flush();
    }

    QString m_path;
    QString m_kept;
    QString m_kind;
    qint64 m_capBytes;
    QString m_device;
    QByteArray m_content; // what a file left at the path must still hold
    bool m_keptOriginal = false;
    bool m_planted = false;
    std::unique_ptr<FifoWatchdog> m_watchdog;
    std::unique_ptr<SmallTmpfs> m_disk;
};
