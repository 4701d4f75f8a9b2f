/*
 * Keeps one process-wide set of tile host names behind a mutex. The set starts as the defaults;
 * setCurrent checks each entry, puts the default in place of a bad one and then swaps in the whole
 * set, and current hands out a copy. Readers therefore see either the old set or the new one, not
 * a mixture.
 */
#include "VelmoraMaps/provider/MapTileHosts.h"

#include <QMutex>
#include <QUrl>

#include <spdlog/spdlog.h>

namespace {

QMutex g_hostsMutex;

MapTileHosts &stored()
{
    // Built at the first call. Both callers hold g_hostsMutex while they use the reference, and a
    // new caller must do so too.
    static MapTileHosts hosts = MapTileHosts::defaults();
    return hosts;
}

QString validOrDefault(const char *name, const QString &host, const QString &fallback)
{
    if (MapTileHosts::isValidHost(host))
        return host;
    spdlog::warn("<Map> tile host setting {} is not a host name, using {}", name, fallback.toStdString());
    return fallback;
}

} // namespace

MapTileHosts MapTileHosts::defaults()
{
    MapTileHosts hosts;
    hosts.baiduSatellite = QStringLiteral("shangetu0.map.bdimg.com");
    hosts.baiduMap = QStringLiteral("online1.map.bdimg.com");
    hosts.baiduRoadOverlay = QStringLiteral("online2.map.bdimg.com");
    hosts.amapSatellite = QStringLiteral("webst01.is.autonavi.com");
    hosts.amapMap = QStringLiteral("webrd01.is.autonavi.com");
    hosts.reachability = QStringLiteral("www.baidu.com");
    return hosts;
}

MapTileHosts MapTileHosts::current()
{
    QMutexLocker locker(&g_hostsMutex);
    // The copy is made before the locker releases the mutex.
    return stored();
}

void MapTileHosts::setCurrent(const MapTileHosts &hosts)
{
    const MapTileHosts fallback = defaults();
    MapTileHosts checked;
    checked.baiduSatellite = validOrDefault("baiduSatellite", hosts.baiduSatellite, fallback.baiduSatellite);
    checked.baiduMap = validOrDefault("baiduMap", hosts.baiduMap, fallback.baiduMap);
    checked.baiduRoadOverlay = validOrDefault("baiduRoadOverlay", hosts.baiduRoadOverlay, fallback.baiduRoadOverlay);
    checked.amapSatellite = validOrDefault("amapSatellite", hosts.amapSatellite, fallback.amapSatellite);
    checked.amapMap = validOrDefault("amapMap", hosts.amapMap, fallback.amapMap);
    checked.reachability = validOrDefault("reachability", hosts.reachability, fallback.reachability);
    // Locked only now, so that checking and logging do not hold up threads that are building URLs.
    QMutexLocker locker(&g_hostsMutex);
    stored() = checked;
}

bool MapTileHosts::isValidHost(const QString &host)
{
    if (host.isEmpty() || host.size() > 255)
        return false;
    for (const QChar c : host) {
        const bool plain = c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u':' || c == u'[' || c == u']';
        // isLetterOrNumber also accepts letters beyond ASCII, such as an umlaut, hence the extra
        // bound.
        if (!plain || c.unicode() > 0x7f)
            return false;
    }
    // The character test lets misplaced colons and brackets through. The parsed authority must
    // equal the input, which also rules out a port that QUrl does not accept; case is ignored
    // because QUrl lowercases host names.
    const QUrl url(QStringLiteral("http://%1/").arg(host), QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() && url.path() == QLatin1String("/")
           && url.authority().compare(host, Qt::CaseInsensitive) == 0;
}
