/*
 * Presents a list of waypoints to Qt views through the QAbstractTableModel interface, with lookups
 * in both directions between a waypoint and its cells. The controller and the relation query
 * arrive through separate setters rather than the constructor. The model keeps its own row list
 * beside the controller, so Qt's begin and end calls have to bracket every insertion, removal or
 * reset of that list for attached views to stay in step.
 */
#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/route/RynAbstractWayPointsRelationDataQuery.h"

#include <QAbstractTableModel>
#include <QList>

#include <memory>

class RynMissionsController;
class RynWayPointDataItem;

// The waypoints of the missions controller's active route, one row each, fifteen read-only
// columns. Rows follow the controller's signals; the leg columns ask the relation data query,
// which the model holds weakly and never owns. GUI thread.
class VELMORACORE_EXPORT RynWayPointsTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // The values double as column positions counted up from zero, so ColLon is 2 and ColHeading is
    // 11. Inserting an entry shifts every later column.
    enum RynWpTableColumn {
        ColNumber = 0,
        ColType,
        ColLon,
        ColLat,
        ColAlt,
        ColVel,
        ColRadius,
        ColHeadingDirection,
        ColTraceMode,
        ColHoverTime,
        ColNextWp,
        ColHeading,
        ColDistance,
        ColDirection,
        ColOperation,
    };
    // ColOperation is 14, which gives 15 columns. An entry added after it would not be counted.
    static constexpr int kColumnCount = ColOperation + 1;
    Q_ENUM(RynWpTableColumn)

    explicit RynWayPointsTableModel(QObject *parent = nullptr);
    ~RynWayPointsTableModel() override;

    void setMissionsCtrler(const std::shared_ptr<RynMissionsController> &missionsCtrler);
    // An empty pointer keeps the query already set.
    void setWayPointsRelationDataQueryer(const std::shared_ptr<RynAbstractWayPointsRelationDataQuery> &query);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    std::shared_ptr<RynWayPointDataItem> indexToWayPoint(const QModelIndex &index) const;
    QModelIndex wayPointToIndex(const std::shared_ptr<RynWayPointDataItem> &wp, RynWpTableColumn column) const;
    QModelIndexList wayPointToIndexList(const std::shared_ptr<RynWayPointDataItem> &wp) const;

private slots:
    void handleWayPointAdded(std::shared_ptr<RynWayPointDataItem> wp);
    void handleWayPointWillRemoved(std::shared_ptr<RynWayPointDataItem> wp);
    // This signal brings no waypoint or row with it, unlike the two slots above.
    void handleWayPointNumberChanged();
    void handleWayPointTypeChanged();
    void handleWayPointLonChanged();
    void handleWayPointLatChanged();
    void handleWayPointAltChanged();
    void handleWayPointVelChanged();
    void handleWayPointRadiusChanged();
    void handleWayPointHeadingDirectionChanged();
    void handleWayPointTraceModeChanged();
    void handleWayPointHoverTimeChanged();
    void handleWayPointNextNumChanged();
    void handleWayPointHeadingChanged();
    void handleActiveFlightRouteChanged();
    void handleActiveFlightRouteWayPointsReset();

private:
    void resetModelData();
    void connectWayPoint(const std::shared_ptr<RynWayPointDataItem> &wp);
    int rowOf(const RynWayPointDataItem *wp) const;
    void refreshSenderCell(RynWpTableColumn column);
    QVariant legCell(int row, RynWpTableColumn column) const;

    // Shared ownership keeps the controller alive for as long as the model holds it.
    std::shared_ptr<RynMissionsController> m_missionsCtrler;
    // Strong references, so a listed waypoint outlives its release elsewhere.
    QList<std::shared_ptr<RynWayPointDataItem>> m_rows;
    // Needs lock() before each use, which yields null once the last owner has let go.
    std::weak_ptr<RynAbstractWayPointsRelationDataQuery> m_relationQuery;
};
