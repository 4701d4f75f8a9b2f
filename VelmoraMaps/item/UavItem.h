#pragma once

#include "VelmoraMaps/VelmoraMapsGlobal.h"
#include "VelmoraMaps/item/CustomGraphicItem.h"

#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSizeF>

class MapGraphicsView;

// The vehicle mark: an icon centred on the vehicle's position, turned to its heading (the item's
// rotation), with an optional level label below right of it giving the distance and course to the
// waypoint the vehicle flies to. Follows the view's re-projection by itself; the view is its
// QObject parent. GUI thread only.
class VELMORAMAPS_EXPORT UavItem : public QObject, public CustomGraphicItem
{
    Q_OBJECT
public:
    explicit UavItem(MapGraphicsView *view);
    ~UavItem() override;

    void setCoord(double latitude, double longitude);
    double lat() const { return m_lat; }
    double lon() const { return m_lon; }

    // Wrapped into one turn, keeping the sign: 725.5 gives 5.5, -370 gives -10.
    void setHeading(double degrees);
    double heading() const { return rotation(); }

    void setIcon(const QString &path);
    void setIconSize(const QSizeF &size);
    QSizeF iconSize() const { return m_iconSize; }
    // A valid tone draws the icon's shape in that colour alone (the mark of a vehicle whose data
    // is lost, say); an invalid one, the default, draws the icon as it is.
    void setTone(const QColor &tone);
    QColor tone() const { return m_tone; }

    void setDescLabelVisible(bool visible);
    bool descLabelVisible() const { return m_labelVisible; }
    void setTargetWayPointPos(double latitude, double longitude);
    double distance() const { return m_distance; }
    double course() const { return m_course; }
    // "0-1: 1234.57m 45.00°" for 1234.567 m and 45 degrees.
    static QString descLabelText(double distance, double course);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private slots:
    void onChildNeedRefreshPos();

private:
    void updateScaledPixmap();
    void updateLegToTarget();
    QRectF iconRect() const;
    QRectF labelRect() const;

    QPointer<MapGraphicsView> m_view;
    QPixmap m_icon;
    QPixmap m_scaledIcon;
    QPixmap m_shownIcon; // the scaled icon, in the tone when there is one
    QColor m_tone;
    QSizeF m_iconSize{0, 0};
    double m_lat = 0.0;
    double m_lon = 0.0;
    bool m_labelVisible = false;
    double m_distance = 0.0;
    double m_course = 0.0;
    double m_targetLat = 0.0;
    double m_targetLon = 0.0;
};
