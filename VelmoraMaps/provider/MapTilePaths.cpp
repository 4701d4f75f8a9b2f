/*
 * Puts tile URLs and cache file paths together from their parts.
 */
#include "VelmoraMaps/provider/MapTilePaths.h"

namespace MapTilePaths {

QString url(const QString &host, const QString &pathTemplate, int x, int y, int z)
{
    return QStringLiteral("http://") + host
           + pathTemplate.arg(QString::number(x), QString::number(y), QString::number(z));
}

QString cachePath(const QString &root, const QString &folder, int z, int x, int y, const QString &extension)
{
    // One arg call fills all places in a single pass, so a root containing "%2" stays intact.
    return QStringLiteral("%1/%2/%3/%4/%5.%6")
        .arg(root, folder, QString::number(z), QString::number(x), QString::number(y), extension);
}

} // namespace MapTilePaths
