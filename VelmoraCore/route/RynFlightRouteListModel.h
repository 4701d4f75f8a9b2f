/*
 * Declares the list model through which a view shows the stored routes and turns a selected row
 * into its route and back.
 */
#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QAbstractListModel>
#include <QList>

#include <memory>

class RynFlightRouteDataItem;
class RynFlightRouteManager;

// The routes of the route store, one row each, labelled "name(ID:number,Count:waypoints)". Built
// from the store's signals only, so it must be bound before the store loads or adds routes.
// GUI thread.
class VELMORACORE_EXPORT RynFlightRouteListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit RynFlightRouteListModel(QObject *parent = nullptr);
    ~RynFlightRouteListModel() override;

    // Binds the store and shares its ownership. Routes already in the store get no row, as the
    // model does not ask for them.
    void setFlightRouteMgr(const std::shared_ptr<RynFlightRouteManager> &routeMgr);

    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // An invalid index for a route that has no row, an empty pointer included.
    QModelIndex flightRouteToIndex(const std::shared_ptr<RynFlightRouteDataItem> &route) const;
    // Empty for an index outside the list.
    std::shared_ptr<RynFlightRouteDataItem> indexToFlightRoute(const QModelIndex &index) const;

signals:
    // Passed on from the store once the row exists, for instance to select the new route.
    void flightRouteAdded(std::shared_ptr<RynFlightRouteDataItem> route);

private slots:
    void handleFlightRouteAdded(std::shared_ptr<RynFlightRouteDataItem> route);
    void handleFlightRouteWillRemoved(std::shared_ptr<RynFlightRouteDataItem> route);
    void handleFlightRoutesWillBeReset();
    void handleRouteRowLabelNeedsRefresh();

private:
    // Row of a route by address, -1 for none.
    int rowOf(const RynFlightRouteDataItem *route) const;
    bool rowExists(const QModelIndex &index) const;

    std::shared_ptr<RynFlightRouteManager> m_routeMgr;
    // The model's own copy of the order, so rows change only between the begin and end calls a
    // view relies on.
    QList<std::shared_ptr<RynFlightRouteDataItem>> m_rows;
};
