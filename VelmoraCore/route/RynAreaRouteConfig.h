#pragma once

#include "VelmoraCore/route/RynFlightRouteAbstractConfig.h"

#include <QList>

#include <utility>

// An area scan route: a polygon of (latitude, longitude) vertices in degrees, the spacing of the
// scan lines in metres and their direction in degrees counter-clockwise from east.
class VELMORACORE_EXPORT RynAreaRouteConfig : public RynFlightRouteAbstractConfig
{
    Q_OBJECT
public:
    RynAreaRouteConfig(const QString &id, QObject *parent = nullptr);
    explicit RynAreaRouteConfig(QObject *parent = nullptr);
    ~RynAreaRouteConfig() override;

    RynFlightRouteType type() const override { return RynFlightRouteType::Area; }

    QList<std::pair<double, double>> polygonVertices() const { return m_polygonVertices; }
    // Changes only when a vertex differs exactly (a NaN always differs).
    void setPolygonVertices(const QList<std::pair<double, double>> &vertices);
    double lineSpacing() const { return m_lineSpacing; }
    // Both ignore a value within a relative 1e-12 of the current one.
    void setLineSpacing(double spacing);
    double angle() const { return m_angle; }
    void setAngle(double angle);

signals:
    void polygonVerticesChanged();
    void lineSpacingChanged();
    void angleChanged();

private:
    QList<std::pair<double, double>> m_polygonVertices;
    double m_lineSpacing = 50.0;
    double m_angle = 0.0;
};
