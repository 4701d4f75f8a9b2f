#pragma once

#include "VelmoraMaps/VelmoraMapsGlobal.h"
#include "VelmoraMaps/item/CustomGraphicItem.h"

#include <QString>

class MapGraphicsView;

// A white text label of up to 800 x 60 pixels. GUI thread.
class VELMORAMAPS_EXPORT TextItem : public CustomGraphicItem
{
public:
    TextItem(MapGraphicsView *view, ITEMTYPE type);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    QString text; // drawn as it is; the owner writes it and repaints the item
};
