#pragma once

#include "VelmoraMaps/VelmoraMapsGlobal.h"

#include <QString>

// The host names behind the tile URLs and the host whose name lookup tells the tile downloader
// that the network is reachable. They are settings: the application hands in what its settings
// store holds (setCurrent), tests point them at loopback servers. A host is "name" or
// "name:port" (an IPv6 literal in brackets); the URL paths stay fixed.
//
// current() and setCurrent() may be called from any thread; providers read the hosts each time
// they build a URL, so a change applies to the next tile asked for.
class VELMORAMAPS_EXPORT MapTileHosts
{
public:
    QString baiduSatellite;   // Baidu satellite images
    QString baiduMap;         // Baidu street map tiles
    QString baiduRoadOverlay; // Baidu road and label overlay tiles
    QString amapSatellite;    // Amap satellite images and road overlay
    QString amapMap;          // Amap street map tiles
    QString reachability;     // looked up to decide whether downloads can start

    static MapTileHosts defaults();
    static MapTileHosts current();

    // Entries that are not a plain host (with an optional port) are replaced by their default
    // and logged: a setting must not be able to change a tile URL's path or add credentials.
    static void setCurrent(const MapTileHosts &hosts);

    static bool isValidHost(const QString &host);
};
