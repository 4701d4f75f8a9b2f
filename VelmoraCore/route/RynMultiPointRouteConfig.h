#pragma once

#include "VelmoraCore/route/RynFlightRouteAbstractConfig.h"

// A route whose waypoints are placed one by one.
class VELMORACORE_EXPORT RynMultiPointRouteConfig : public RynFlightRouteAbstractConfig
{
    Q_OBJECT
public:
    RynMultiPointRouteConfig(const QString &id, QObject *parent = nullptr);
    explicit RynMultiPointRouteConfig(QObject *parent = nullptr);
    ~RynMultiPointRouteConfig() override;

    RynFlightRouteType type() const override { return RynFlightRouteType::MultiPoint; }
};
