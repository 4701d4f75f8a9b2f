/*
 * Draws the table's cells by hand and moves a custom name between the model and its line edit.
 * Painting takes the selected state from the style option and the text from the index. For an edit
 * the view calls createEditor, then setEditorData, and setModelData when the text is committed;
 * the model decides whether to take it. No state is kept per cell, so one instance serves the
 * whole view.
 */
#include "app/telemetry/RynCustomFieldsTableItemDelegate.h"

#include "app/OskStyleConfig.h"
#include "app/telemetry/RynCustomFieldsTableModel.h"

#include "KovWidgets/basic/KovLineEdit.h"
#include "KovWidgets/utils/DrawUiUtils.h"

#include <QPainter>

namespace {

const QColor kCustomFieldTextColor(255, 255, 255, 204);
constexpr int kTextPadding = 8;

} // namespace

RynCustomFieldsTableItemDelegate::RynCustomFieldsTableItemDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

RynCustomFieldsTableItemDelegate::~RynCustomFieldsTableItemDelegate() = default;

void RynCustomFieldsTableItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                             const QModelIndex &index) const
{
    if (!index.isValid())
        return;
    // The view goes on to use this painter for other cells, so the hints, font and pen set below
    // are undone by the restore at the end. The early return above comes before the save, which
    // keeps the pair balanced.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);

    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QRect rect = opt.rect;
    painter->fillRect(rect,
                      opt.state.testFlag(QStyle::State_Selected) ? kItemSelectedBackgroundColor : kItemBackgroundColor);

    // The padding comes off both sides: a cell 200 pixels wide leaves 184 for the text, and a
    // longer text is cut with an ellipsis.
    const QRect textRect = rect.adjusted(kTextPadding, 0, -kTextPadding, 0);
    QString text = index.data(Qt::DisplayRole).toString();
    if (opt.fontMetrics.horizontalAdvance(text) > textRect.width())
        text = opt.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width());
    painter->setFont(opt.font);
    painter->setPen(kCustomFieldTextColor);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);

    // On the pixel centres, so the antialiased lines stay one sharp pixel wide.
    const QRectF edges = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setPen(kItemSeparatorColor);
    // QRect::right() is the last pixel inside the cell, hence the + 1: a cell at x 0 with width
    // 100 has right() 99, and its line ends at 100, where the next cell's line begins.
    painter->drawLine(QLineF(rect.left(), edges.bottom(), rect.right() + 1, edges.bottom()));
    painter->drawLine(QLineF(edges.right(), rect.top(), edges.right(), rect.bottom() + 1));
    painter->restore();
}

QSize RynCustomFieldsTableItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The height is the same constant the table gives its vertical header, so both ways of sizing
    // a row agree.
    return QSize(option.rect.width(), kRowHeight);
}

QWidget *RynCustomFieldsTableItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                                        const QModelIndex &index) const
{
    if (index.column() != RynCustomFieldsTableModel::CustomNameColumn)
        return nullptr;
    return DrawUiUtils::createTableCellLineEdit(index.data(Qt::EditRole).toString(), QString(), index.row(),
                                                index.column(), parent);
}

void RynCustomFieldsTableItemDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *edit = qobject_cast<KovLineEdit *>(editor)) {
        edit->setText(index.data(Qt::EditRole).toString());
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void RynCustomFieldsTableItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                                    const QModelIndex &index) const
{
    if (auto *edit = qobject_cast<KovLineEdit *>(editor)) {
        // Qt::EditRole is the one role the table model's setData accepts. Text of blanks alone is
        // trimmed to an empty name.
        model->setData(index, edit->text().trimmed(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}
