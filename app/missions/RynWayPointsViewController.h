#pragma once

#include <QObject>

#include <memory>

class RynAbstractWayPointsRelationDataQuery;

// Hands the map canvas's waypoint relation query to the waypoint table without either knowing the
// other. Holds it weakly: the canvas owns it, and a table asking after the canvas is gone gets
// nothing. GUI thread only.
class RynWayPointsViewController : public QObject
{
    Q_OBJECT
public:
    explicit RynWayPointsViewController(QObject *parent = nullptr);
    ~RynWayPointsViewController() override;

    // An empty pointer keeps the query set before.
    void setWayPointsRelationDataQueryer(const std::shared_ptr<RynAbstractWayPointsRelationDataQuery> &query);
    std::shared_ptr<RynAbstractWayPointsRelationDataQuery> wayPointsRelationDataQueryer() const;

private:
    std::weak_ptr<RynAbstractWayPointsRelationDataQuery> m_query;
};
