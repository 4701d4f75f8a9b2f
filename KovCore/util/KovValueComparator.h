#pragma once

#include "KovCore/KovCoreGlobal.h"
#include "KovCore/util/KovMonitorValueLevel.h"

#include <QVariant>

// Rates a monitored value: KovMonitorValueNormal when it matches, KovMonitorValueError when not.
class KOVCORE_EXPORT KovValueComparator
{
public:
    KovValueComparator() = default;
    KovValueComparator(const KovValueComparator &) = default;
    KovValueComparator &operator=(const KovValueComparator &) = default;
    virtual ~KovValueComparator();

    virtual KovMonitorValueLevel compare(QVariant value) = 0;
};
