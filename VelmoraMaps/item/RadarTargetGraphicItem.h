#pragma once

#include "VelmoraMaps/VelmoraMapsGlobal.h"
#include "VelmoraMaps/item/CustomGraphicItem.h"

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSizeF>

class MapGraphicsView;

// A target reported by a radar: an icon at its position, turned to its heading, with a second
// icon while the target is locked (the normal one when no locked icon is loaded). Follows the
// view's re-projection by itself; the view is its QObject parent. GUI thread only.
class VELMORAMAPS_EXPORT RadarTargetGraphicItem : public QObject, public CustomGraphicItem
{
    Q_OBJECT
public:
    explicit RadarTargetGraphicItem(MapGraphicsView *view);
    ~RadarTargetGraphicItem() override;

    void setCoord(double latitude, double longitude);
    double lat() const { return m_lat; }
    double lon() const { return m_lon; }
    void setHeading(double degrees);
    double heading() const { return rotation(); }

    void setIcons(const QString &iconPath, const QString &lockedIconPath);
    void setLocked(bool locked);
    bool isLocked() const { return m_locked; }
    // Sizes with a width or height of 0 or less are ignored.
    void setSize(const QSizeF &size);
    void setSize(double width, double height);
    QSizeF size() const { return m_size; }

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private slots:
    void onChildNeedRefreshPos();

private:
    const QPixmap &activeIcon() const;
    void refreshScaledIcon();

    QPointer<MapGraphicsView> m_view;
    QPixmap m_icon;
    QPixmap m_lockedIcon;
    QPixmap m_scaledIcon;
    QSizeF m_size{20, 20};
    double m_lat = 0.0;
    double m_lon = 0.0;
    bool m_locked = false;
};
