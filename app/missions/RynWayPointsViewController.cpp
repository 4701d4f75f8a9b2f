/*
 * Holds a weak reference to the waypoint relation query, replaced by each non-empty setter call
 * and locked again for each reader.
 */
#include "app/missions/RynWayPointsViewController.h"

#include "VelmoraCore/route/RynAbstractWayPointsRelationDataQuery.h"

RynWayPointsViewController::RynWayPointsViewController(QObject *parent) : QObject(parent) {}

RynWayPointsViewController::~RynWayPointsViewController() = default;

void RynWayPointsViewController::setWayPointsRelationDataQueryer(
    const std::shared_ptr<RynAbstractWayPointsRelationDataQuery> &query)
{
    if (query)
        m_query = query;
}

std::shared_ptr<RynAbstractWayPointsRelationDataQuery> RynWayPointsViewController::wayPointsRelationDataQueryer() const
{
    // The lock shares ownership, so the query stays alive while the caller keeps the result.
    return m_query.lock();
}
