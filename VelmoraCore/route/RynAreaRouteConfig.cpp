/*
 * Keeps the settings of an area route; each setter stores the new value before it signals, so a
 * directly connected slot already reads it.
 */
#include "VelmoraCore/route/RynAreaRouteConfig.h"

#include <QtMath>

RynAreaRouteConfig::RynAreaRouteConfig(const QString &id, QObject *parent) : RynFlightRouteAbstractConfig(id, parent) {}

RynAreaRouteConfig::RynAreaRouteConfig(QObject *parent) : RynFlightRouteAbstractConfig(parent) {}

RynAreaRouteConfig::~RynAreaRouteConfig() = default;

void RynAreaRouteConfig::setPolygonVertices(const QList<std::pair<double, double>> &vertices)
{
    // Compared position by position: the same corners listed from another starting corner count as
    // a change.
    if (vertices.size() == m_polygonVertices.size()) {
        bool same = true;
        for (qsizetype i = 0; i < vertices.size() && same; ++i)
            same = vertices.at(i).first == m_polygonVertices.at(i).first
                   && vertices.at(i).second == m_polygonVertices.at(i).second;
        if (same)
            return;
    }
    m_polygonVertices = vertices;
    emit polygonVerticesChanged();
}

void RynAreaRouteConfig::setLineSpacing(double spacing)
{
    if (qFuzzyCompare(m_lineSpacing, spacing))
        return;
    m_lineSpacing = spacing;
    emit lineSpacingChanged();
}

void RynAreaRouteConfig::setAngle(double angle)
{
    // When either side is 0 only an exact 0 matches, so even a tiny turn away from the default 0
    // is taken.
    if (qFuzzyCompare(m_angle, angle))
        return;
    m_angle = angle;
    emit angleChanged();
}
