#pragma once

#include <QStyledItemDelegate>
#include <QTableView>

#include <memory>

class RynWayPointDataItem;
class RynWayPointsTableModel;

// Paints the waypoint rows in the dark table colours and the operation column as three icons
// (edit, delete, locate), and turns a left-button release on an icon into the matching signal.
class RynWayPointsTableItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit RynWayPointsTableItemDelegate(QObject *parent = nullptr);
    ~RynWayPointsTableItemDelegate() override;

    static constexpr int kRowHeight = 44;
    static constexpr int kIconCount = 3; // 0 edit, 1 delete, 2 locate

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Where icon `iconIndex` sits in a cell of the operation column.
    static QRect actionIconRect(const QRect &cellRect, int iconIndex);
    // The icon under pos in that cell, -1 for none.
    static int actionIconAt(const QRect &cellRect, const QPoint &pos);

signals:
    void editActionClicked(const QModelIndex &index);
    void deleteActionClicked(const QModelIndex &index);
    void locateActionClicked(const QModelIndex &index);

private:
    QIcon m_icons[kIconCount];
};

// The waypoints of the active route. Works only over RynWayPointsTableModel; the panel decides
// what the row icons do.
class RynWayPointsTableView : public QTableView
{
    Q_OBJECT
public:
    explicit RynWayPointsTableView(QWidget *parent = nullptr);
    ~RynWayPointsTableView() override;

    // Refuses (and logs) any model that is not a RynWayPointsTableModel.
    void setModel(QAbstractItemModel *model) override;

    std::shared_ptr<RynWayPointDataItem> currentWayPoint() const;
    std::shared_ptr<RynWayPointDataItem> indexToWayPoint(const QModelIndex &index) const;

    RynWayPointsTableItemDelegate *itemDelegateOfRows() const { return m_delegate; }

signals:
    void editWayPointRequested(std::shared_ptr<RynWayPointDataItem> wp);
    void deleteWayPointRequested(std::shared_ptr<RynWayPointDataItem> wp);
    void locateWayPointRequested(std::shared_ptr<RynWayPointDataItem> wp);

public slots:
    void handleEditActionClicked(const QModelIndex &index);
    void handleDeleteActionClicked(const QModelIndex &index);
    void handleLocateActionClicked(const QModelIndex &index);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    RynWayPointsTableModel *m_model = nullptr;
    RynWayPointsTableItemDelegate *m_delegate = nullptr;
};
