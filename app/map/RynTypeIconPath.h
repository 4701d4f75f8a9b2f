#pragma once

#include <QString>
#include <QtGlobal>

// The picture of a vehicle type (the type code of its basic parameters); the generic vehicle
// picture for a code that names no type. Stateless, any thread.
QString rynTypeIconPath(quint8 typeCode);
