/*
 * Groups the station's enums in a Q_GADGET class, so that Qt's meta-object system knows their
 * names without a QObject being needed.
 */
#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QObject>

class VELMORACORE_EXPORT OskSettingsEnums
{
    Q_GADGET
public:
    // Operating-system kind reported to the backend; this station always reports 1.
    enum class SystemType : qint32 {
        Unknown = 0,
        Desktop = 1,
    };
    Q_ENUM(SystemType)

    enum class LoadCustomNameResult : qint32 {
        Success = 0,
        FailedFileNotExist = 1,
        FailedOpenFile = 2,
        FailedInvalidData = 3,
    };
    Q_ENUM(LoadCustomNameResult)

    enum class SaveCustomNameResult : qint32 {
        Success = 0,
        // A failed open is 1 here but 2 in LoadCustomNameResult, so the numbers of the two must
        // not be mixed.
        FailedOpenFile = 1,
        FailedPackData = 2,
    };
    Q_ENUM(SaveCustomNameResult)
};
