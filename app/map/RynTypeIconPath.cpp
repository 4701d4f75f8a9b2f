/*
 * Picks the picture by a plain switch over the type code, so nothing is cached or looked up at run
 * time.
 */
#include "app/map/RynTypeIconPath.h"

QString rynTypeIconPath(quint8 typeCode)
{
    const char *file = nullptr;
    switch (typeCode) {
    case 1: file = "quad.png"; break;
    case 2: file = "six-rotor.png"; break;
    case 3: file = "eight-rotor.png"; break;
    case 4: file = "coaxial-quad-inv.png"; break;
    case 5: file = "coaxial-quad.png"; break;
    case 6: file = "coaxial-six-inv.png"; break;
    case 7: file = "coaxial-six.png"; break;
    case 8: file = "coaxial-eight-inv.png"; break;
    case 9: file = "coaxial-eight.png"; break;
    case 32: file = "single-heli.png"; break;
    case 33: file = "coaxial-heli.png"; break;
    case 34: file = "tandem-heli.png"; break;
    case 48: file = "fixed-wing.png"; break;
    case 64: file = "vtol-quad.png"; break;
    case 65: file = "vtol-six.png"; break;
    case 66: file = "vtol-eight.png"; break;
    case 80: file = "tiltrotor.png"; break;
    case 81: file = "tailsitter.png"; break;
    // Returning here keeps file non-null for the concatenation below. Code 10, for example,
    // matches no case and gets the generic picture, which lies in another resource folder.
    default: return QStringLiteral(":/images/mainwin/uav.png");
    }
    return QStringLiteral(":/images/map/vehicle-types/") + QLatin1String(file);
}
