/*
 * Copies the three strings into the fields as given, without checks.
 */
#include "VelmoraCore/customname/RynCustomNameField.h"

RynCustomNameField::RynCustomNameField(const QString &eid, const QString &name, const QString &customName)
    : eid(eid), name(name), customName(customName)
{
}
