#pragma once

#include "VelmoraMaps/VelmoraMapsGlobal.h"
#include "VelmoraMaps/item/CustomGraphicItem.h"

#include <QObject>
#include <QPixmap>
#include <QPointer>

class MapGraphicsView;

// The home-position mark: an icon at its own size centred on where the vehicle took off. Follows
// the view's re-projection by itself; the view is its QObject parent. GUI thread only.
class VELMORAMAPS_EXPORT HomeItem : public QObject, public CustomGraphicItem
{
    Q_OBJECT
public:
    explicit HomeItem(MapGraphicsView *view);
    ~HomeItem() override;

    void setCoord(double latitude, double longitude);
    double lat() const { return m_lat; }
    double lon() const { return m_lon; }
    void setIcon(const QString &path);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private slots:
    void onChildNeedRefreshPos();

private:
    QPointer<MapGraphicsView> m_view;
    QPixmap m_icon;
    double m_lat = 0.0;
    double m_lon = 0.0;
};
