/*
 * Draws a route row as a text with action icons at its right end and turns clicks on those icons
 * into actionClicked. Painting and hit testing take their boxes from the same iconRect, so a click
 * area always matches its picture. Other mouse events go on to the base class.
 */
#include "app/missions/RynFlightRouteListItemDelegate.h"

#include "app/OskStyleConfig.h"

#include <QColor>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kSideInset = 8;
constexpr int kIconAreaWidth = 68;
constexpr int kRouteIconStep = 32;
constexpr int kRouteIconSize = 24;

// Keeps text and icons off the row's side edges; background and separator still use the full
// width.
QRect innerRect(const QRect &itemRect)
{
    return itemRect.adjusted(kSideInset, 0, -kSideInset, 0);
}

} // namespace

RynFlightRouteListItemDelegate::RynFlightRouteListItemDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
    m_icons[Edit] = QIcon(QStringLiteral(":/images/missions/edit.svg"));
    m_icons[Delete] = QIcon(QStringLiteral(":/images/missions/delete.svg"));
}

RynFlightRouteListItemDelegate::~RynFlightRouteListItemDelegate() = default;

// In a row from x = 0 with width 300 the inner right edge is 291, so action 0 covers 223 to 246
// and action 1 covers 255 to 278. QRect::right() is the last pixel inside, hence 291 and not 292.
QRect RynFlightRouteListItemDelegate::iconRect(const QRect &itemRect, int action)
{
    const QRect r = innerRect(itemRect);
    return QRect(r.right() + kRouteIconStep * action - kIconAreaWidth, r.center().y() - kRouteIconSize / 2,
                 kRouteIconSize, kRouteIconSize);
}

QRect RynFlightRouteListItemDelegate::textRect(const QRect &itemRect)
{
    const QRect r = innerRect(itemRect);
    // In the same 300-pixel row the text runs from 8 to 222 and ends right before the first icon.
    return QRect(r.left(), r.top(), r.right() - r.left() - kIconAreaWidth, r.height());
}

int RynFlightRouteListItemDelegate::actionAt(const QRect &itemRect, const QPoint &pos)
{
    for (int action = 0; action < kActionCount; ++action) {
        if (iconRect(itemRect, action).contains(pos))
            return action;
    }
    // Reached for the text and for the 8-pixel gap between icons.
    return -1;
}

void RynFlightRouteListItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                           const QModelIndex &index) const
{
    if (!index.isValid())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);

    // The option is const, so a copy takes the index's own font and other item data.
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QRect itemRect = opt.rect;
    painter->fillRect(itemRect,
                      (opt.state & QStyle::State_Selected) ? kItemSelectedBackgroundColor : kItemBackgroundColor);

    const QRect textBox = textRect(itemRect);
    QString text = index.data(Qt::DisplayRole).toString();
    // Measured with the metrics of the font used for drawing, so the shortened text fits its box.
    if (opt.fontMetrics.horizontalAdvance(text) > textBox.width())
        text = opt.fontMetrics.elidedText(text, Qt::ElideRight, textBox.width());
    painter->setFont(opt.font);
    painter->setPen(Qt::white);
    painter->drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, text);

    for (int action = 0; action < kActionCount; ++action) {
        if (!m_icons[action].isNull())
            m_icons[action].paint(painter, iconRect(itemRect, action), Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    }

    // Through the middle of the bottom pixel row, so antialiasing keeps the line one pixel sharp.
    const qreal y = itemRect.bottom() + 0.5;
    painter->setPen(kRouteItemSeparatorColor);
    painter->drawLine(QPointF(itemRect.left(), y), QPointF(itemRect.right() + 1, y));
    painter->restore();
}

QSize RynFlightRouteListItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The height is the same for every row, whatever its text or font.
    return QSize(option.rect.width(), kRowHeight);
}

bool RynFlightRouteListItemDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                                 const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Acts on the release of the left button.
    if (event->type() != QEvent::MouseButtonRelease || !index.isValid())
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return QStyledItemDelegate::editorEvent(event, model, option, index);

    // An item view hands its delegate the viewport's own mouse events, so the position is already in
    // the coordinates of option.rect; mapping it once more would shift the boxes by the frame.
    const int action = actionAt(option.rect, mouse->position().toPoint());
    if (action < 0)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    emit actionClicked(index, action);
    // Tells the view that the click has been handled.
    return true;
}
