#pragma once

// What the map item tests share: a view on a scene loaded around a fixed point (tiles never
// arrive: the tile hosts point at a closed loopback port), offscreen rendering of a scene area and
// pixel checks.

#include "tests/VelmoraMaps/MapTestSupport.h"
#include "tests/support/TestNet.h"

#include "VelmoraMaps/view/MapGraphicsView.h"

#include <QColor>
#include <QCoreApplication>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPointF>
#include <QRectF>

#include <cstdlib>
#include <functional>

namespace MapItemTestSupport {

constexpr double kLat = 31.2304;
constexpr double kLon = 121.4737;
constexpr int kLevel = 16;

inline void useClosedTileHosts()
{
    MapTestSupport::useLoopbackTileHosts(TestNet::freeTcpPort());
}

struct MapFixture
{
    QGraphicsScene scene;
    MapGraphicsView view{&scene, MapSceneRangeType::Standard};

    MapFixture()
    {
        view.resize(800, 600);
        view.getTilesPath(kLevel, kLat, kLon);
        // The view's centre mark would show up in every picture.
        for (QGraphicsItem *item : scene.items()) {
            if (dynamic_cast<QGraphicsPixmapItem *>(item))
                item->hide();
        }
    }

    QPointF scenePt(double lat, double lon) const
    {
        QPointF pt;
        view.getScenePtFromGPS(lat, lon, &pt);
        return pt;
    }

    // The scene area at 1:1 on a ground of one colour; image pixel (0, 0) is the area's top-left.
    QImage render(const QRectF &area, const QColor &ground = Qt::white)
    {
        QImage image(area.size().toSize(), QImage::Format_ARGB32);
        image.fill(ground);
        QPainter painter(&image);
        scene.render(&painter, QRectF(QPointF(0, 0), area.size()), area, Qt::IgnoreAspectRatio);
        return image;
    }

    // A left-button drag of the map by (dx, dy) viewport pixels, as the user pans.
    void drag(const QPoint &from, const QPoint &by)
    {
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, from + by, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, from + by, Qt::LeftButton, Qt::NoButton);
    }

    void send(QEvent::Type type, const QPoint &pos, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, QPointF(pos), view.viewport()->mapToGlobal(QPointF(pos)), button, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &event);
    }
};

inline bool near(const QColor &a, const QColor &b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Pixels of the image inside the rectangle (clipped) that pass the test.
inline int countPixels(const QImage &image, const QRect &rect, const std::function<bool(const QColor &)> &test)
{
    const QRect r = rect.intersected(image.rect());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (test(image.pixelColor(x, y)))
                ++n;
        }
    }
    return n;
}

inline int countNear(const QImage &image, const QRect &rect, const QColor &color, int tolerance = 40)
{
    return countPixels(image, rect, [&](const QColor &c) { return near(c, color, tolerance); });
}

// Red strokes, antialiased over a white ground (green and blue fade alike, unlike orange).
inline bool reddish(const QColor &c)
{
    return c.red() > 200 && c.green() < 190 && std::abs(c.green() - c.blue()) < 30;
}

// A square of the given half size around a point.
inline QRect around(const QPointF &p, int half)
{
    return QRect(qRound(p.x()) - half, qRound(p.y()) - half, 2 * half + 1, 2 * half + 1);
}

} // namespace MapItemTestSupport
