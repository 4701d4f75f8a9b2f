/*
 * Draws one string in white 12-point type, wrapped at word boundaries by the default QTextOption.
 * The rectangle is fixed, so a new text never changes the item's geometry.
 */
#include "VelmoraMaps/item/TextItem.h"

#include <QFont>
#include <QPainter>

TextItem::TextItem(MapGraphicsView *, ITEMTYPE type)
{
    setItemType(type);
}

QRectF TextItem::boundingRect() const
{
    return QRectF(-0.5, -0.5, 801, 61);
}

void TextItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QFont font;
    font.setPointSize(12);
    painter->setFont(font);
    painter->drawText(boundingRect(), text, QTextOption());
}
