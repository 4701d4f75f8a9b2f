/*
 * Draws the table's cells by hand and serves the two operation icons. paint(), editorEvent() and
 * helpEvent() all take the icon squares from iconRect(), directly or through iconAt(), so what is
 * drawn, what reacts to a click and what shows a tooltip cannot drift apart. A click leaves as a
 * signal carrying the cell's index; the delegate itself changes nothing in the model.
 */
#include "app/vehicle/MyVehicleTableItemDelegate.h"

#include "app/OskStyleConfig.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace {

const QColor kTextColor(255, 255, 255, 204);
constexpr int kIconSize = 20;
constexpr int kTextMargin = 8;

bool isValidCell(const QModelIndex &index)
{
    return index.isValid() && index.row() >= 0 && index.column() >= 0 && index.model() != nullptr;
}

} // namespace

MyVehicleTableItemDelegate::MyVehicleTableItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
    , m_editIcon(QStringLiteral(":/images/missions/edit.svg"))
    , m_unlinkIcon(QStringLiteral(":/images/missions/delete.svg"))
{}

QRect MyVehicleTableItemDelegate::iconRect(const QRect &cellRect, int icon)
{
    const QPoint center = cellRect.center();
    // The step of 44 is the icon size plus the 24 px gap, and -32 centres the pair. In a 200 x 44
    // cell at the origin the centre is (99, 21), so edit covers x 67 to 86, unlink x 111 to 130,
    // both y 11 to 30.
    return QRect(center.x() + 44 * icon - 32, center.y() - kIconSize / 2, kIconSize, kIconSize);
}

int MyVehicleTableItemDelegate::iconAt(const QRect &cellRect, const QPoint &pos)
{
    for (int icon : {EditIcon, UnlinkIcon}) {
        if (iconRect(cellRect, icon).contains(pos)) {
            return icon;
        }
    }
    return NoIcon;
}

void MyVehicleTableItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    if (!isValidCell(index)) {
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    QStyleOptionViewItem opt(option);
    // Fills opt from the index, including a font the model may supply; the base paint() is not
    // called, so other model roles such as alignment or colour have no effect here.
    initStyleOption(&opt, index);
    const QRect rect = opt.rect;
    painter->fillRect(rect, (opt.state & QStyle::State_Selected) ? kItemSelectedBackgroundColor : kItemBackgroundColor);

    if (index.column() == kOperationColumn) {
        m_editIcon.paint(painter, iconRect(rect, EditIcon), Qt::AlignCenter, QIcon::Normal, QIcon::Off);
        m_unlinkIcon.paint(painter, iconRect(rect, UnlinkIcon), Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    } else {
        painter->setPen(kTextColor);
        painter->setFont(opt.font);
        painter->drawText(rect.adjusted(kTextMargin, 0, -kTextMargin, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(Qt::DisplayRole).toString());
    }

    // Hairlines on whole pixels: antialiased they would smear over two rows.
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(kItemSeparatorColor);
    // QRect's bottom and right are its last pixels inside, so both lines stay within the cell and
    // no neighbour paints over them.
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->restore();
}

QSize MyVehicleTableItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Q_UNUSED(index)
    return QSize(option.rect.width(), kRowHeight);
}

QWidget *MyVehicleTableItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                                  const QModelIndex &index) const
{
    // A null editor keeps the view from opening a text field over the icons.
    if (index.column() == kOperationColumn) {
        return nullptr;
    }
    return QStyledItemDelegate::createEditor(parent, option, index);
}

bool MyVehicleTableItemDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                             const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Acts on release. The index is not touched after the emit, because a connected slot may
    // already have changed the model.
    if (index.column() == kOperationColumn && event->type() == QEvent::MouseButtonRelease && isValidCell(index)) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            switch (iconAt(option.rect, mouse->position().toPoint())) {
            case EditIcon: emit editActionClicked(index); return true;
            case UnlinkIcon: emit deleteActionClicked(index); return true;
            default: break;
            }
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool MyVehicleTableItemDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                           const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Off the icons the base class decides, so a tooltip supplied by the model would still show.
    if (event && index.column() == kOperationColumn) {
        const int icon = iconAt(option.rect, event->pos());
        if (icon != NoIcon) {
            const QString text = icon == EditIcon ? tr("修改设备") : tr("解除关联");
            QToolTip::showText(event->globalPos(), text, view, QRect());
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
