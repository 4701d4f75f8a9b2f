/*
 * Shows the controller's waypoints as a read-out table, one row per waypoint and one column per
 * property. The model keeps its own row list, filled by resetModelData() and then kept in step by
 * the controller's added, will-be-removed, route-changed and reset signals. Each listed waypoint
 * is connected to the model, and a property change refreshes a single cell. Distance and direction
 * come from a separate query object that is held weakly. A waypoint's connections must be made
 * once on entry and dropped on exit, which is why the list changes and the connects sit together.
 */
#include "VelmoraCore/route/RynWayPointsTableModel.h"

#include "VelmoraCore/mission/RynMissionsController.h"
#include "VelmoraCore/route/RynWayPointDataItem.h"

RynAbstractWayPointsRelationDataQuery::~RynAbstractWayPointsRelationDataQuery() = default;

namespace {
// Indexed by column, so the order must match RynWpTableColumn. The entries are only marked for
// translation here, under the class name as context, because tr() in headerData() looks them up in
// that context.
const char *const kHeaders[RynWayPointsTableModel::kColumnCount] = {
    QT_TRANSLATE_NOOP("RynWayPointsTableModel", "编号"),
    QT_TRANSLATE_NOOP("RynWayPointsTableModel", "类型"),
    QT_TRANSLATE_NOOP("RynWayPointsTableModel", "经度(°)"),
    QT_TRANSLATE_NOOP("RynWayPointsTableModel", "纬度(°)"),
    QT_TRANSLATE_NOOP("RynWayPointsTableModel", "高度(m)"),
    QT_TRANSLATE_NOOP("RynWayPointsTableModel", "速度(m/s)"),
    QT_TRANSLATE_NOOP("RynWayPointsTableModel", "航点半径(m)"),
    QT_TRANSLATE_NOOP("RynWayPointsTableModel", "航向指向"),
    QT_TRANSLATE_NOOP("RynWayPointsTableModel", "转弯模式"),
    QT_TRANSLATE_NOOP("RynWayPointsTableModel", "悬停时间(s)"),
    QT_TRANSLATE_NOOP("RynWayPointsTableModel", "下个航点"),
    QT_TRANSLATE_NOOP("RynWayPointsTableModel", "航向"),
    QT_TRANSLATE_NOOP("RynWayPointsTableModel", "距离↓(m)"),
    QT_TRANSLATE_NOOP("RynWayPointsTableModel", "方向↓(°)"),
    QT_TRANSLATE_NOOP("RynWayPointsTableModel", "操作"),
};

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}
} // namespace

RynWayPointsTableModel::RynWayPointsTableModel(QObject *parent) : QAbstractTableModel(parent) {}

RynWayPointsTableModel::~RynWayPointsTableModel() = default;

// An empty pointer is allowed and leaves an empty table. The new controller is stored before the
// reset because resetModelData() reads its waypoints.
void RynWayPointsTableModel::setMissionsCtrler(const std::shared_ptr<RynMissionsController> &missionsCtrler)
{
    if (missionsCtrler == m_missionsCtrler)
        return;
    // Without this the former controller, if still alive elsewhere, would go on adding and
    // removing rows here.
    if (m_missionsCtrler)
        disconnect(m_missionsCtrler.get(), nullptr, this, nullptr);
    m_missionsCtrler = missionsCtrler;
    resetModelData();
    if (!m_missionsCtrler)
        return;
    RynMissionsController *ctrler = m_missionsCtrler.get();
    connect(ctrler, &RynMissionsController::wayPointAdded, this, &RynWayPointsTableModel::handleWayPointAdded);
    connect(ctrler, &RynMissionsController::wayPointWillRemoved, this,
            &RynWayPointsTableModel::handleWayPointWillRemoved);
    connect(ctrler, &RynMissionsController::activeFlightRouteChanged, this,
            &RynWayPointsTableModel::handleActiveFlightRouteChanged);
    connect(ctrler, &RynMissionsController::wayPointsReset, this,
            &RynWayPointsTableModel::handleActiveFlightRouteWayPointsReset);
}

// An empty query is ignored and the earlier one stays. The model does not keep the query alive;
// once its owner drops it, the distance and direction cells fall back to "--".
void RynWayPointsTableModel::setWayPointsRelationDataQueryer(
    const std::shared_ptr<RynAbstractWayPointsRelationDataQuery> &query)
{
    if (query)
        m_relationQuery = query;
}

// Cells have no children (see RynFlightRouteListModel::rowCount).
int RynWayPointsTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int RynWayPointsTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

// Text for the leg that starts at this row, looked up by waypoint number. The last row starts no
// leg: with 3 rows, row 2 gives 2 + 1 >= 3 and shows "--". Any column other than ColDistance
// yields the course, so call it for the two leg columns alone.
QVariant RynWayPointsTableModel::legCell(int row, RynWpTableColumn column) const
{
    const auto query = m_relationQuery.lock();
    const auto &wp = m_rows.at(row);
    if (!query || !wp || row + 1 >= m_rows.size())
        return QStringLiteral("--");
    const KovWayPointInfo info = query->queryWayPointInfo(static_cast<uchar>(wp->number()));
    return fixed(column == ColDistance ? info.distance : info.course, 2);
}

// Display and edit roles get the same value. Number, hover time and next waypoint are returned as
// integers, the measured values as text with fixed decimals.
QVariant RynWayPointsTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const int row = index.row();
    if (row < 0 || row >= m_rows.size() || index.column() < 0 || index.column() >= kColumnCount)
        return {};
    const auto &wp = m_rows.at(row);
    if (!wp)
        return {};
    switch (static_cast<RynWpTableColumn>(index.column())) {
    case ColNumber: return wp->number();
    case ColType: return wp->typeText();
    // Eight decimals of a degree resolve about a millimetre on the ground.
    case ColLon: return fixed(wp->lon(), 8);
    case ColLat: return fixed(wp->lat(), 8);
    case ColAlt: return fixed(wp->alt(), 1);
    case ColVel: return fixed(wp->vel(), 2);
    case ColRadius: return fixed(wp->radius(), 2);
    case ColHeadingDirection: return wp->headingDirectionText();
    case ColTraceMode: return wp->traceModeText();
    case ColHoverTime: return static_cast<int>(wp->hoverTime());
    case ColNextWp: return static_cast<int>(wp->nextWp());
    case ColHeading: return fixed(wp->heading(), 1);
    case ColDistance:
    case ColDirection: return legCell(row, static_cast<RynWpTableColumn>(index.column()));
    case ColOperation: return QString();
    }
    return {};
}

QVariant RynWayPointsTableModel::headerData(int section, Qt::Orientation, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    if (section < 0 || section >= kColumnCount)
        return QString();
    // Translated on each call, so a header read after a language change gets the new text.
    return tr(kHeaders[section]);
}

std::shared_ptr<RynWayPointDataItem> RynWayPointsTableModel::indexToWayPoint(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    return m_rows.at(index.row());
}

// Searches by object identity, not by number, since a number can change while the waypoint is
// listed. Null is turned away first so that it cannot match an empty entry in the list. Callers
// treat -1 as not in this table.
int RynWayPointsTableModel::rowOf(const RynWayPointDataItem *wp) const
{
    if (!wp)
        return -1;
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).get() == wp)
            return row;
    }
    return -1;
}

// An empty or unlisted waypoint gives an invalid index.
QModelIndex RynWayPointsTableModel::wayPointToIndex(const std::shared_ptr<RynWayPointDataItem> &wp,
                                                    RynWpTableColumn column) const
{
    const int row = rowOf(wp.get());
    if (row < 0)
        return {};
    return index(row, column);
}

// The indexes of one whole row in column order, or an empty list when the waypoint is not listed.
QModelIndexList RynWayPointsTableModel::wayPointToIndexList(const std::shared_ptr<RynWayPointDataItem> &wp) const
{
    QModelIndexList list;
    const int row = rowOf(wp.get());
    if (row < 0)
        return list;
    for (int column = 0; column < kColumnCount; ++column)
        list.append(index(row, column));
    return list;
}

// Call once per listed waypoint: Qt does not merge repeated connects, so a second call would
// refresh each cell twice. Height type and route number have no column and are left unconnected. A
// new column needs its signal added here.
void RynWayPointsTableModel::connectWayPoint(const std::shared_ptr<RynWayPointDataItem> &wp)
{
    if (!wp)
        return;
    RynWayPointDataItem *item = wp.get();
    connect(item, &RynWayPointDataItem::numberChanged, this, &RynWayPointsTableModel::handleWayPointNumberChanged);
    connect(item, &RynWayPointDataItem::typeChanged, this, &RynWayPointsTableModel::handleWayPointTypeChanged);
    connect(item, &RynWayPointDataItem::lonChanged, this, &RynWayPointsTableModel::handleWayPointLonChanged);
    connect(item, &RynWayPointDataItem::latChanged, this, &RynWayPointsTableModel::handleWayPointLatChanged);
    connect(item, &RynWayPointDataItem::altChanged, this, &RynWayPointsTableModel::handleWayPointAltChanged);
    connect(item, &RynWayPointDataItem::velChanged, this, &RynWayPointsTableModel::handleWayPointVelChanged);
    connect(item, &RynWayPointDataItem::radiusChanged, this, &RynWayPointsTableModel::handleWayPointRadiusChanged);
    connect(item, &RynWayPointDataItem::headingDirectionChanged, this,
            &RynWayPointsTableModel::handleWayPointHeadingDirectionChanged);
    connect(item, &RynWayPointDataItem::traceModeChanged, this,
            &RynWayPointsTableModel::handleWayPointTraceModeChanged);
    connect(item, &RynWayPointDataItem::hoverTimeChanged, this,
            &RynWayPointsTableModel::handleWayPointHoverTimeChanged);
    connect(item, &RynWayPointDataItem::nextWpChanged, this, &RynWayPointsTableModel::handleWayPointNextNumChanged);
    connect(item, &RynWayPointDataItem::headingChanged, this, &RynWayPointsTableModel::handleWayPointHeadingChanged);
}

// Rebuilds all rows from the controller, or empties the table when there is none. Views lose their
// selection and persistent indexes, as with any model reset.
void RynWayPointsTableModel::resetModelData()
{
    beginResetModel();
    // Must come before the clear, while the list still names the old waypoints. One that is in
    // both the old and the new list thus ends up with a single set of connections.
    for (const auto &wp : m_rows) {
        if (wp)
            disconnect(wp.get(), nullptr, this, nullptr);
    }
    m_rows.clear();
    if (m_missionsCtrler) {
        for (const auto &wp : m_missionsCtrler->wayPointList())
            m_rows.append(wp);
    }
    endResetModel();
    for (const auto &wp : m_rows)
        connectWayPoint(wp);
}

// New waypoints go to the end whatever their number: with 3 rows the new one becomes row 3. One
// already listed, for instance through a reset that picked it up first, is skipped so it gets
// neither a second row nor second connections.
void RynWayPointsTableModel::handleWayPointAdded(std::shared_ptr<RynWayPointDataItem> wp)
{
    if (!wp || m_rows.contains(wp))
        return;
    const int row = static_cast<int>(m_rows.size());
    beginInsertRows(QModelIndex(), row, row);
    m_rows.append(wp);
    connectWayPoint(wp);
    endInsertRows();
}

// The row is found in the model's own list, so it does not matter whether the controller's list
// still holds the waypoint.
void RynWayPointsTableModel::handleWayPointWillRemoved(std::shared_ptr<RynWayPointDataItem> wp)
{
    const int row = rowOf(wp.get());
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    // The waypoint may live on with other owners, and its later changes no longer concern this
    // table.
    disconnect(wp.get(), nullptr, this, nullptr);
    m_rows.removeAt(row);
    endRemoveRows();
}

// Finds the row through sender(), so it works just while a waypoint's signal is being handled.
// Called directly, sender() is null, rowOf() gives -1 and nothing is emitted. The empty role list
// tells views that all roles of the cell may have changed.
void RynWayPointsTableModel::refreshSenderCell(RynWpTableColumn column)
{
    const int row = rowOf(qobject_cast<RynWayPointDataItem *>(sender()));
    if (row < 0)
        return;
    const QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell, {});
}

// The waypoint signals carry no arguments, so each property has its own slot: the slot fixes the
// column and sender() gives the row.
void RynWayPointsTableModel::handleWayPointNumberChanged()
{
    refreshSenderCell(ColNumber);
}
void RynWayPointsTableModel::handleWayPointTypeChanged()
{
    refreshSenderCell(ColType);
}
void RynWayPointsTableModel::handleWayPointLonChanged()
{
    refreshSenderCell(ColLon);
}
void RynWayPointsTableModel::handleWayPointLatChanged()
{
    refreshSenderCell(ColLat);
}
void RynWayPointsTableModel::handleWayPointAltChanged()
{
    refreshSenderCell(ColAlt);
}
void RynWayPointsTableModel::handleWayPointVelChanged()
{
    refreshSenderCell(ColVel);
}
void RynWayPointsTableModel::handleWayPointRadiusChanged()
{
    refreshSenderCell(ColRadius);
}
void RynWayPointsTableModel::handleWayPointHeadingDirectionChanged()
{
    refreshSenderCell(ColHeadingDirection);
}
void RynWayPointsTableModel::handleWayPointTraceModeChanged()
{
    refreshSenderCell(ColTraceMode);
}
void RynWayPointsTableModel::handleWayPointHoverTimeChanged()
{
    refreshSenderCell(ColHoverTime);
}
void RynWayPointsTableModel::handleWayPointNextNumChanged()
{
    refreshSenderCell(ColNextWp);
}
void RynWayPointsTableModel::handleWayPointHeadingChanged()
{
    refreshSenderCell(ColHeading);
}

// Another active route means another set of waypoints, so the rows are rebuilt rather than
// compared.
void RynWayPointsTableModel::handleActiveFlightRouteChanged()
{
    resetModelData();
}

// The same full rebuild for a route whose waypoints were replaced in bulk, which also picks up a
// new order.
void RynWayPointsTableModel::handleActiveFlightRouteWayPointsReset()
{
    resetModelData();
}
