#pragma once

#include <QString>

// One user-given name of a reserved telemetry value or reserved parameter. eid is the element's id
// in decimal, name its built-in name, customName the operator's name (may be empty).
struct RynCustomNameField
{
    QString eid;
    QString name;
    QString customName;
};
