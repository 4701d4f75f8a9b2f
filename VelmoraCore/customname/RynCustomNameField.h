#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QString>

// The operator's name for one reserved telemetry value or reserved parameter.
class VELMORACORE_EXPORT RynCustomNameField
{
public:
    RynCustomNameField() = default;
    RynCustomNameField(const QString &eid, const QString &name, const QString &customName);

    QString eid;        // the element id in decimal
    QString name;       // the element's own name
    QString customName; // equals name until the operator changes it
};
