#pragma once

#include <QMetaType>
#include <QtGlobal>

// Whether the main control screen commands the active vehicle alone or every local vehicle.
enum class OskControlDisplayMode : qint32 {
    Single = 0,
    Cluster = 1,
};

Q_DECLARE_METATYPE(OskControlDisplayMode)
