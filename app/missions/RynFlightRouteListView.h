#pragma once

#include <QListView>

#include <memory>

class RynFlightRouteDataItem;
class RynFlightRouteListItemDelegate;
class RynFlightRouteListModel;

// The stored flight routes, one row each, over the route store's list model. Turns rows into
// routes, so its users deal only with routes: the icons of a row ask for editing or deleting that
// row's route, and a selection change is announced without its content (read currentFlightRoute).
// GUI thread.
class RynFlightRouteListView : public QListView
{
    Q_OBJECT
public:
    explicit RynFlightRouteListView(QWidget *parent = nullptr);
    ~RynFlightRouteListView() override;

    // Takes only a RynFlightRouteListModel; any other model is refused and changes nothing. The view
    // does not own the model.
    void setModel(QAbstractItemModel *model) override;

    std::shared_ptr<RynFlightRouteDataItem> currentFlightRoute() const;

signals:
    void flightRouteSelectionChanged();
    void flightRouteEditClicked(std::shared_ptr<RynFlightRouteDataItem> route);
    void flightRouteDeleteClicked(std::shared_ptr<RynFlightRouteDataItem> route);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onSelectionModelSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    void onDelegateActionClicked(const QModelIndex &index, int actionType);

private:
    RynFlightRouteListItemDelegate *m_delegate = nullptr;
    RynFlightRouteListModel *m_model = nullptr;
};
