/*
 * Registers the firmware update's enumerations with Qt's meta-type system, so that queued signals
 * can carry their values.
 */
#include "VelmoraCore/firmware/FirmwareEnums.h"

FirmwareEnums::FirmwareEnums(QObject *parent) : QObject(nullptr)
{
    Q_UNUSED(parent)
}

void FirmwareEnums::registerMetaTypes()
{
    qRegisterMetaType<FirmwareEnums::UpdateStep>();
    qRegisterMetaType<FirmwareEnums::UpdateResult>();
    qRegisterMetaType<FirmwareEnums::UpdateStartupResult>();
}
