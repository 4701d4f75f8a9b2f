#pragma once

#include "VelmoraMaps/VelmoraMapsGlobal.h"
#include "VelmoraMaps/item/CustomGraphicItem.h"

class BitmapItem;

// An orange line between the tips of two pins. GUI thread.
class VELMORAMAPS_EXPORT LineItem : public CustomGraphicItem
{
public:
    // The pins are not owned and must outlive the line.
    LineItem(BitmapItem *startItem, BitmapItem *endItem, ITEMTYPE type);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // Follows the pins after they moved.
    void updatePos();

private:
    BitmapItem *m_startItem = nullptr;
    BitmapItem *m_endItem = nullptr;
};
