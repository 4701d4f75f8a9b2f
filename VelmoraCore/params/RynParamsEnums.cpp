/*
 * Hands the parent to QObject; the class has no state of its own and serves as a holder for its
 * two result enums.
 */
#include "VelmoraCore/params/RynParamsEnums.h"

RynParamsEnums::RynParamsEnums(QObject *parent) : QObject(parent) {}
