#pragma once

// A RAM file system of a few pages mounted over a folder for one test, so writes really run out of
// space: a full disk as the kernel gives it, with short writes and ENOSPC. Mounting needs root (or
// CAP_SYS_ADMIN); a test without it skips. The folder's own content is hidden while mounted and
// back afterwards. Unmounted when the object goes (lazily, should a file still be open there).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

class SmallTmpfs
{
public:
    SmallTmpfs(const QString &folder, qint64 bytes) : m_folder(folder)
    {
        QDir().mkpath(folder);
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData())
            == 0)
            m_mounted = true;
        else
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallTmpfs() { unmount(); }

    SmallTmpfs(const SmallTmpfs &) = delete;
    SmallTmpfs &operator=(const SmallTmpfs &) = delete;

    bool mounted() const { return m_mounted; }
    QString errorString() const { return m_error; }
    QString path() const { return m_folder; }

    void unmount()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
        m_mounted = false;
    }

    // Writes a file until the file system refuses more; returns its path (empty on failure).
    QString fill(const QString &name = QStringLiteral("filler")) const
    {
        QFile file(m_folder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return {};
        const QByteArray block(512, 'f');
        while (file.write(block) == block.size()) {}
        return file.fileName();
    }

private:
    QString m_folder;
    QString m_error;
    bool m_mounted = false;
};
