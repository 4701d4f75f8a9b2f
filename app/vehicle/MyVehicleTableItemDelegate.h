#pragma once

#include <QIcon>
#include <QStyledItemDelegate>

// Paints every cell of the my-devices table itself and turns clicks on the edit and unlink icons
// of the operation column into requests. GUI thread only.
class MyVehicleTableItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kOperationColumn = 4;
    static constexpr int kRowHeight = 44;
    enum Icon { NoIcon = -1, EditIcon = 0, UnlinkIcon = 1 };

    explicit MyVehicleTableItemDelegate(QObject *parent = nullptr);

    // The 20 x 20 square of an icon in a cell: both sit on the cell's vertical centre, 24 px
    // apart, symmetric about its horizontal centre.
    static QRect iconRect(const QRect &cellRect, int icon);
    // The icon under the point (edges included), or NoIcon.
    static int iconAt(const QRect &cellRect, const QPoint &pos);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

signals:
    void editActionClicked(const QModelIndex &index);
    void deleteActionClicked(const QModelIndex &index);

private:
    QIcon m_editIcon;
    QIcon m_unlinkIcon;
};
