#pragma once

#include <QMetaType>
#include <QtGlobal>

// Form of the telemetry stream handed to TCP clients; the raw EB 90 frames are the only one offered.
enum class TelemetryTcpForwardFormat : qint32 {
    RawEb90 = 0,
};

Q_DECLARE_METATYPE(TelemetryTcpForwardFormat)
