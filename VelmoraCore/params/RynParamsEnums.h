#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QObject>

// Results of starting a calibration step, shared by the parameter controller and its panels.
class VELMORACORE_EXPORT RynParamsEnums : public QObject
{
    Q_OBJECT
public:
    explicit RynParamsEnums(QObject *parent = nullptr);

    enum CaliAccMeterOpRet : qint32 {
        Ok = 0,
        FailedNoVehicle = 1,
        FailedOtherCaliRunning = 2,
        FailedCannotRepeat = 3,
    };
    Q_ENUM(CaliAccMeterOpRet)

    // Same values as CaliAccMeterOpRet; a scoped enum so both can live in one holder.
    enum class CaliMagComOpRet : qint32 {
        Ok = 0,
        FailedNoVehicle = 1,
        FailedOtherCaliRunning = 2,
        FailedCannotRepeat = 3,
    };
    Q_ENUM(CaliMagComOpRet)
};
