#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QObject>

// The steps and results of a firmware update, shared by its controller and the firmware page.
class VELMORACORE_EXPORT FirmwareEnums : public QObject
{
    Q_OBJECT
public:
    // The holder is never part of an object tree; parent is accepted for the callers' sake.
    explicit FirmwareEnums(QObject *parent = nullptr);

    enum UpdateStep : qint32 {
        Idle = 0,
        Reset = 1,
        PrepareData = 2,
        UploadingData = 3,
        WaitingFinalAck = 4,
        Finished = 5,
    };
    Q_ENUM(UpdateStep)

    enum UpdateResult : qint32 {
        Success = 0,
        FailedInnerErr = 1,
        FailedBadVehicle = 2,
        FailedBusy = 3,
        FailedReset = 4,
        FailedResetTimeout = 5,
        FailedSendFirmInfo = 6,
        FailedSendFirmInfoAckTimeout = 7,
        FailedReadFirmwareFile = 8,
        FailedSendFirmDataAckTimeout = 9,
        FailedFinalAckTimeout = 10,
        FailedFinalAck = 11,
    };
    Q_ENUM(UpdateResult)

    enum class UpdateStartupResult : qint32 {
        Ok = 0,
        FailedBusy = 1,
        FailedVehicleNotValid = 2,
        FailedFirmFileNotValid = 3,
    };
    Q_ENUM(UpdateStartupResult)

    // Once, before the enumerations travel in queued signals.
    static void registerMetaTypes();
};
