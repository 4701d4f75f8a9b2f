/*
 * Mirrors the route store as a flat, one-column list. The store's signals drive the rows: an added
 * route is appended and its own signals are connected, a route about to go is disconnected and its
 * row taken out, and a reset empties the list before the routes come in again one by one. A change
 * in a route leads back to its row through the signal's sender, and that row alone is redrawn.
 */
#include "VelmoraCore/route/RynFlightRouteListModel.h"

#include "VelmoraCore/route/RynFlightRouteDataItem.h"
#include "VelmoraCore/route/RynFlightRouteManager.h"

RynFlightRouteListModel::RynFlightRouteListModel(QObject *parent) : QAbstractListModel(parent) {}

RynFlightRouteListModel::~RynFlightRouteListModel() = default;

void RynFlightRouteListModel::setFlightRouteMgr(const std::shared_ptr<RynFlightRouteManager> &routeMgr)
{
    // Held as a shared pointer, so the store lives at least as long as the model is bound to it.
    m_routeMgr = routeMgr;
    if (!routeMgr)
        return;
    connect(routeMgr.get(), &RynFlightRouteManager::flightRouteAdded, this,
            &RynFlightRouteListModel::handleFlightRouteAdded);
    // Bound to the announcement, not to flightRouteRemoved: the rows are updated while the route
    // is still in the store.
    connect(routeMgr.get(), &RynFlightRouteManager::flightRouteWillRemoved, this,
            &RynFlightRouteListModel::handleFlightRouteWillRemoved);
    connect(routeMgr.get(), &RynFlightRouteManager::flightRoutesWillBeReset, this,
            &RynFlightRouteListModel::handleFlightRoutesWillBeReset);
}

QModelIndex RynFlightRouteListModel::parent(const QModelIndex &) const
{
    return {};
}

// A row has no children: a view that asked a row for its rows would otherwise nest the list in
// itself without end.
int RynFlightRouteListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int RynFlightRouteListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

bool RynFlightRouteListModel::rowExists(const QModelIndex &index) const
{
    // Has to pass before m_rows.at(), which does not tolerate a row outside the list. An invalid
    // index has row -1 and no model, and fails here.
    return index.row() >= 0 && index.column() >= 0 && index.model() && index.row() < m_rows.size();
}

QVariant RynFlightRouteListModel::data(const QModelIndex &index, int role) const
{
    if ((role != Qt::DisplayRole && role != Qt::EditRole) || !rowExists(index))
        return {};
    const auto &route = m_rows.at(index.row());
    if (!route)
        return {};
    // Gives for example "North(ID:3,Count:12)". The name is joined on rather than passed through
    // arg(), so a "%1" inside a name stays as typed.
    const QString label =
        route->name() + QStringLiteral("(ID:%1,Count:%2)").arg(route->number()).arg(route->wayPointCount());
    // An edit the disk refused lives only in memory: the operator must see it before closing. In
    // front, where eliding a long name does not cut it off.
    return route->isSaved() ? label : tr("(未保存)") + label;
}

int RynFlightRouteListModel::rowOf(const RynFlightRouteDataItem *route) const
{
    if (!route)
        return -1;
    // Compared by address, since names and numbers may repeat. Linear, which also serves every
    // label refresh.
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).get() == route)
            return row;
    }
    return -1;
}

QModelIndex RynFlightRouteListModel::flightRouteToIndex(const std::shared_ptr<RynFlightRouteDataItem> &route) const
{
    const int row = rowOf(route.get());
    return row < 0 ? QModelIndex() : index(row, 0);
}

std::shared_ptr<RynFlightRouteDataItem> RynFlightRouteListModel::indexToFlightRoute(const QModelIndex &index) const
{
    if (!rowExists(index))
        return {};
    return m_rows.at(index.row());
}

void RynFlightRouteListModel::handleFlightRouteAdded(std::shared_ptr<RynFlightRouteDataItem> route)
{
    // The new row's index is the old size, taken before the append; a view must hear of the
    // insertion before the list changes.
    const int row = static_cast<int>(m_rows.size());
    beginInsertRows(QModelIndex(), row, row);
    m_rows.append(route);
    endInsertRows();
    if (route) {
        RynFlightRouteDataItem *item = route.get();
        connect(item, &RynFlightRouteDataItem::wayPointCountChanged, this,
                &RynFlightRouteListModel::handleRouteRowLabelNeedsRefresh);
        // Needed beside the count signal: replacing all waypoints of a route announces only the
        // reset, and the label would keep the old count.
        connect(item, &RynFlightRouteDataItem::wayPointsReset, this,
                &RynFlightRouteListModel::handleRouteRowLabelNeedsRefresh);
        connect(item, &RynFlightRouteDataItem::nameChanged, this,
                &RynFlightRouteListModel::handleRouteRowLabelNeedsRefresh);
        connect(item, &RynFlightRouteDataItem::numberChanged, this,
                &RynFlightRouteListModel::handleRouteRowLabelNeedsRefresh);
        // Puts the unsaved mark in front of the label and takes it away again.
        connect(item, &RynFlightRouteDataItem::savedChanged, this,
                &RynFlightRouteListModel::handleRouteRowLabelNeedsRefresh);
    }
    // Comes after the row is in place, so a receiver can turn the route into an index at once.
    emit flightRouteAdded(route);
}

void RynFlightRouteListModel::handleFlightRouteWillRemoved(std::shared_ptr<RynFlightRouteDataItem> route)
{
    const int row = rowOf(route.get());
    if (row < 0)
        return;
    // The route may live on elsewhere; its later changes no longer concern this list.
    disconnect(route.get(), nullptr, this, nullptr);
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row);
    endRemoveRows();
}

void RynFlightRouteListModel::handleFlightRoutesWillBeReset()
{
    // Disconnected while the pointers are still at hand; after clear() the routes could not be
    // reached from here.
    for (const auto &route : m_rows) {
        if (route)
            disconnect(route.get(), nullptr, this, nullptr);
    }
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void RynFlightRouteListModel::handleRouteRowLabelNeedsRefresh()
{
    // Called other than by a signal there is no sender, rowOf gives -1 and nothing is emitted.
    const int row = rowOf(qobject_cast<RynFlightRouteDataItem *>(sender()));
    if (row < 0)
        return;
    const QModelIndex cell = index(row, 0);
    // Both roles are named because data() answers both with the same label.
    emit dataChanged(cell, cell, {Qt::DisplayRole, Qt::EditRole});
}
