/*
 * Constructors and destructor of the multi-point route config; both constructors just hand their
 * arguments on to the base class.
 */
#include "VelmoraCore/route/RynMultiPointRouteConfig.h"

RynMultiPointRouteConfig::RynMultiPointRouteConfig(const QString &id, QObject *parent)
    : RynFlightRouteAbstractConfig(id, parent)
{}

RynMultiPointRouteConfig::RynMultiPointRouteConfig(QObject *parent) : RynFlightRouteAbstractConfig(parent) {}

RynMultiPointRouteConfig::~RynMultiPointRouteConfig() = default;
