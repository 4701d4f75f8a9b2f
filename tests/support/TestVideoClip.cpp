/*
 * Runs ffmpeg as a child process to synthesise a clip, and takes extra references on GL drivers
 * that are already loaded. The two functions share no state. The clip function blocks until ffmpeg
 * ends and reports success only when a file with content exists, while the pinning function works
 * only once the driver is in the process.
 */
#include "tests/support/TestVideoClip.h"

#include <QDebug>
#include <QFileInfo>
#include <QProcess>

#include <cstring>
#include <dlfcn.h>
#include <link.h>

bool makeTestVideoClip(const QString &path, double seconds)
{
    const QString duration = QString::number(seconds);
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    // The arguments go as a list with no shell between, so a path with spaces needs no quoting.
    // Two 320x120 sources stacked give 240 lines; at 10 frames a second, 2.5 seconds gives 25
    // frames. An existing file at the path is overwritten.
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"),
                                            QStringLiteral("-loglevel"),
                                            QStringLiteral("error"),
                                            QStringLiteral("-f"),
                                            QStringLiteral("lavfi"),
                                            QStringLiteral("-i"),
                                            QStringLiteral("color=c=red:s=320x120:r=10:d=") + duration,
                                            QStringLiteral("-f"),
                                            QStringLiteral("lavfi"),
                                            QStringLiteral("-i"),
                                            QStringLiteral("color=c=blue:s=320x120:r=10:d=") + duration,
                                            QStringLiteral("-filter_complex"),
                                            QStringLiteral("[0:v][1:v]vstack"),
                                            QStringLiteral("-c:v"),
                                            QStringLiteral("libx264"),
                                            QStringLiteral("-preset"),
                                            QStringLiteral("ultrafast"),
                                            QStringLiteral("-pix_fmt"),
                                            QStringLiteral("yuv420p"),
                                            QStringLiteral("-y"),
                                            path});
    // A failed start or two minutes without an end makes the wait return false, so the exit checks
    // are then skipped.
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        qWarning() << "ffmpeg failed:" << ffmpeg.readAll();
        return false;
    }
    return QFileInfo(path).size() > 0;
}

void pinGlDrivers()
{
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *) {
            // RTLD_NOLOAD loads nothing new: it only raises the reference count of a library
            // already present. The handle is dropped on purpose, as a dlclose would give that
            // reference back.
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/dri/"))
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD);
            // Zero continues the walk, so several matching drivers are all pinned.
            return 0;
        },
        nullptr);
}
