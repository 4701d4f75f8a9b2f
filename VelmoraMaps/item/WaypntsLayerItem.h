#pragma once

#include "VelmoraMaps/VelmoraMapsGlobal.h"
#include "VelmoraMaps/item/CustomGraphicItem.h"
#include "VelmoraMaps/item/KovWayPointInfo.h"
#include "VelmoraMaps/item/WayPt.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPixmap>
#include <QPolygonF>
#include <QPointer>
#include <QStaticText>

class MapGraphicsView;
class QPoint;

// The flight routes on the map: for every route number the ordered waypoints, the line through
// them, a numbered icon at each and, on request, a label with the distance and course of the leg
// that starts there. Points are appended to the editing route; the other operations name their
// route. The layer computes its leg data itself, through the view.
//
// Invariant: a route of n >= 1 points has n - 1 legs, leg k running from point k to point k + 1.
// A route may keep an empty leg list (one point, or none left after deleting them one by one).
//
// One item covering the whole scene, at the scene origin without a transform; the owner connects
// refreshPos() to the view's childNeedRefreshPos. The view is its QObject parent. GUI thread only.
class VELMORAMAPS_EXPORT WaypntsLayerItem : public QObject, public CustomGraphicItem
{
    Q_OBJECT
public:
    using RouteMap = QMap<int, QList<WayPt>>;

    WaypntsLayerItem(MapGraphicsView *view, ITEMTYPE type);
    ~WaypntsLayerItem() override;

    void appendPoint(WayPt point);
    void deleteWP(int route, int index);
    void deleteWPs(int route);
    // First waypoint whose 30 x 30 square around its scene point holds the point, routes in
    // ascending number. On a miss route is -1 and index is left as it was.
    void detectWaypnt(QPoint *scenePoint, bool &found, int &route, int &index) const;
    // Valid until the route's point list changes; null for a missing route or index.
    WayPt *getWayPnt(int route, int index);
    // The leg that starts at the point; the empty value where there is none.
    const KovWayPointInfo &getWayPointInfo(int route, int index) const;
    static const KovWayPointInfo &emptyWayPointInfo();
    RouteMap *getMapWPs() { return &m_routes; }

    int getEdittingFlNo() const { return m_editingRoute; }
    void setEidttingFlNo(int route) { m_editingRoute = route; }

    // False, without a repaint, for a missing point or an unchanged position.
    bool setWPLatLon(int route, int index, double lat, double lon);
    bool setWPLatLonAndScenePos(int route, int index, double lat, double lon, double sceneX, double sceneY);
    // Chains the points in order; the last leads back to the first.
    void resortWps(int route);

    void setDisplayWayPointRelationDataEnabled(bool on);
    bool displayWayPointRelationDataEnabled() const { return m_relationDataShown; }

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

public slots:
    void refreshPos();

private:
    KovWayPointInfo legBetween(const WayPt &from, const WayPt &to) const;
    bool movePoint(int route, int index, double lat, double lon, const QPointF *scenePos);
    const QPixmap &icon();
    // Laid-out texts, kept across paints: a pan repaints every number and label.
    const QStaticText &staticText(const QString &text, const QFont &font);

    // A leg's label as the painter draws it: its number and its values.
    struct LabelKey
    {
        int index = 0;
        double distance = 0.0;
        double course = 0.0;
        bool operator==(const LabelKey &other) const
        {
            return index == other.index && distance == other.distance && course == other.course;
        }
    };
    friend size_t qHash(const LabelKey &key, size_t seed)
    {
        return qHashMulti(seed, key.index, key.distance, key.course);
    }
    static QString labelText(const LabelKey &key);
    // A route's line, valid while its points lie where they lay, seen from the first one, and the
    // first one has the same fraction of a pixel (a pan moves the map by whole pixels).
    struct LinePicture
    {
        QPolygonF fromFirst;
        QPointF firstFraction;
        QPoint offset; // of the picture's top left from the first point's whole pixel
        QPixmap picture;
    };
    // Drawn once into pixmaps, for painters that only translate: a pan repaints every waypoint,
    // and stroking and laying out 255 numbers and labels took 4 ms a step (bench_map_items,
    // BM_PanStepRedraw). The pixmaps go when the painter's font or pixel ratio changes.
    struct Pictures
    {
        QFont font;
        qreal pixelRatio = 0;
        QList<QPixmap> markers; // the icon with number i + 1
        QHash<LabelKey, QPixmap> labels;
        QHash<int, LinePicture> lines; // by route
    };
    // False, with nothing painted, for a line too large to keep.
    bool paintLinePicture(QPainter *painter, int route, const QPolygonF &line);
    void preparePictures(const QPainter *painter);
    const QPixmap &marker(int index, const QPainter *painter);
    const QPixmap &label(const LabelKey &key, const QPainter *painter);
    void paintMarker(QPainter *painter, const QRect &box, int index);
    void paintLabel(QPainter *painter, const QPointF &corner, const LabelKey &key);

    // Scene positions of three fixed places, as the last re-projection found them: a pan moves
    // them all alike, and then the waypoints are moved along instead of projected one by one.
    struct Reference
    {
        bool set = false;
        double lat[3] = {};
        double lon[3] = {};
        QPointF scene[3];
    };
    void projectReference(QPointF out[3]) const;

    RouteMap m_routes;
    Reference m_reference;
    QMap<int, QList<KovWayPointInfo>> m_legs;
    QPointer<MapGraphicsView> m_view;
    int m_editingRoute = 0;
    bool m_relationDataShown = false;
    QPixmap m_icon; // rendered once, on the first paint that needs it
    bool m_iconLoaded = false;
    QHash<QString, QStaticText> m_texts;
    QFont m_textFont; // the font m_texts are laid out in
    Pictures m_pictures;
};
