#pragma once

// Helpers the map tests share: encoded tile images and tile hosts on the local test server.

#include "VelmoraMaps/provider/MapTileHosts.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

namespace MapTestSupport {

// A 256 x 256 tile of one colour, encoded as the format says ("PNG", "JPG").
inline QByteArray tileBytes(const QColor &color, const char *format = "PNG")
{
    QImage image(256, 256, color.alpha() < 255 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Every tile host on 127.0.0.1:port; the reachability probe looks up "localhost".
inline void useLoopbackTileHosts(quint16 port)
{
    const QString host = QStringLiteral("127.0.0.1:%1").arg(port);
    MapTileHosts hosts;
    hosts.baiduSatellite = hosts.baiduMap = hosts.baiduRoadOverlay = host;
    hosts.amapSatellite = hosts.amapMap = host;
    hosts.reachability = QStringLiteral("localhost");
    MapTileHosts::setCurrent(hosts);
}

} // namespace MapTestSupport
