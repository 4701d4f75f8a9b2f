#pragma once

#include "VelmoraMaps/VelmoraMapsGlobal.h"
#include "VelmoraMaps/item/CustomGraphicItem.h"
#include "VelmoraMaps/item/RadarGaugeConfig.h"

#include <QObject>
#include <QPointer>

class MapGraphicsView;

// A range gauge around a geographic centre, such as a radar: rings at a fixed spacing labelled
// with their range, spokes at a fixed bearing step with bearing labels (N, E, S and W at the
// cardinal bearings). Rings and spokes are great-circle distances and bearings on a sphere,
// projected through the view, so the whole geometry is rebuilt on every pan and zoom step. Labels
// thin out when the gauge is small on the screen. An invalid config draws nothing.
//
// The item stands on the centre's scene point (z 13); a parent item must sit at the scene origin
// without a transform. The view is its QObject parent and may be null. GUI thread only.
class VELMORAMAPS_EXPORT MapRadarGaugeItem : public QObject, public CustomGraphicItem
{
    Q_OBJECT
public:
    explicit MapRadarGaugeItem(MapGraphicsView *view, QGraphicsItem *parent = nullptr);
    ~MapRadarGaugeItem() override;

    void setCenter(double lat, double lon);
    void setConfig(const RadarGaugeConfig &config);
    RadarGaugeConfig config() const { return m_config; }
    bool hasCenter() const { return m_hasCenter; }
    double lat() const { return m_lat; }
    double lon() const { return m_lon; }
    const RadarGaugeLayout &layout() const { return m_layout; }

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // The bearing label for a whole angle: N, E, S, W at the cardinal bearings, else the number.
    static QString bearingLabelText(int degrees);
    // Labels thin out on a small gauge: below 40 pixels only the compass letters of the bearings
    // stay, below 24 only the outermost ring's label.
    static bool isLabelShown(const RadarGaugeLabel &label, const RadarGaugeLayout &layout);
    // The configured size, shrunk on a small gauge and kept within 6 ... 24 pixels.
    static int labelPixelSize(double fontPixelSize, double maxRadius);

private slots:
    void onNeedRefreshLayout();

private:
    void rebuildLayout();
    QPointF project(double lat, double lon) const;

    QPointer<MapGraphicsView> m_view;
    RadarGaugeConfig m_config;
    RadarGaugeLayout m_layout;
    double m_lat = 0.0;
    double m_lon = 0.0;
    bool m_hasCenter = false;
};
