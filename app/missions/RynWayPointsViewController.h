#pragma once

#include <QObject>

#include <memory>

class RynAbstractWayPointsRelationDataQuery;

// Where the map canvas leaves its waypoint relation query for the waypoint table, so neither
// needs the other. Kept weakly: the canvas is the query's only owner, and once it is gone the
// table gets nothing rather than a query into a dead map. GUI thread only.
class RynWayPointsViewController : public QObject
{
    Q_OBJECT
public:
    explicit RynWayPointsViewController(QObject *parent = nullptr);
    ~RynWayPointsViewController() override;

    // An empty pointer is ignored: the query set before stays.
    void setWayPointsRelationDataQueryer(const std::shared_ptr<RynAbstractWayPointsRelationDataQuery> &query);
    // Empty when none was set or it no longer exists.
    std::shared_ptr<RynAbstractWayPointsRelationDataQuery> wayPointsRelationDataQueryer() const;

private:
    std::weak_ptr<RynAbstractWayPointsRelationDataQuery> m_query;
};
