#pragma once

#include <QMetaType>
#include <QtGlobal>

// How a monitored value rates; the comparators return it and the monitor labels colour by it.
enum KovMonitorValueLevel : qint32 {
    KovMonitorValueNormal = 0,
    KovMonitorValueWarning = 1,
    KovMonitorValueError = 2,
};

Q_DECLARE_METATYPE(KovMonitorValueLevel)
