#pragma once

#include <QStyledItemDelegate>

// Paints the custom-name cells in the route tables' look (the view's own item drawing is off in
// its style sheet) and edits the custom name with the kit's table-cell line edit.
class RynCustomFieldsTableItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 44;

    explicit RynCustomFieldsTableItemDelegate(QObject *parent = nullptr);
    ~RynCustomFieldsTableItemDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
};
