#pragma once

#include <QIcon>
#include <QStyledItemDelegate>

// Paints one stored route a row: the selection background, the route's text, an edit and a delete
// icon at the right end and a separator; a left click on an icon becomes actionClicked. The icon
// boxes are computed the same way for painting, hit testing and the view's hover cursor.
class RynFlightRouteListItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    enum Action { Edit = 0, Delete = 1 };
    static constexpr int kActionCount = 2;
    static constexpr int kRowHeight = 44;

    explicit RynFlightRouteListItemDelegate(QObject *parent = nullptr);
    ~RynFlightRouteListItemDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // Geometry of a row whose item rectangle is itemRect (viewport coordinates).
    static QRect iconRect(const QRect &itemRect, int action);
    static QRect textRect(const QRect &itemRect);
    // The action whose icon holds pos, or -1.
    static int actionAt(const QRect &itemRect, const QPoint &pos);

signals:
    void actionClicked(const QModelIndex &index, int actionType);

private:
    QIcon m_icons[kActionCount];
};
