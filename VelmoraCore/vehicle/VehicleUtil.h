#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QList>
#include <QString>

#include <memory>

class OskLoginManager;
class RynParamsController;
class RynTeleBaseDataItem;
class RynTeleDataElement;
class VehicleController;
struct VehicleMessage;

// Static helpers around vehicles: the handle test and the operator-facing names of message ids,
// formation commands and command result codes (translated, Chinese when no translation is loaded).
class VELMORACORE_EXPORT VehicleUtil
{
public:
    ~VehicleUtil() = default;

    static bool checkVehicleValid(const std::shared_ptr<VehicleController> &vehicle);
    // Empty for an empty vehicle.
    static std::shared_ptr<RynParamsController> getParamsCtrler(const std::shared_ptr<VehicleController> &vehicle);

    // The login's identity (uid, token, MQTT client id, client type 1) into a cloud report;
    // without a login manager the message stays as it is.
    static void fillVehicleMessageWithAuth(VehicleMessage &message, const std::shared_ptr<OskLoginManager> &loginMgr);

    // Name of a protocol message id; an id without a name is shown as its decimal number.
    static QString cmdToText(int msgId);
    static QString formationCtrlCmdToText(unsigned char cmd);
    // Text of a command result code, never empty.
    static QString oskRetToString(int code);

    // Six new telemetry items belonging to no vehicle, in the order AHRS, position, target,
    // remote control, flight status, reserved values.
    static QList<std::shared_ptr<RynTeleBaseDataItem>> createAllTeleDataItems();
    // The elements of a fresh set of items, item after item; the items themselves are released.
    static QList<std::shared_ptr<RynTeleDataElement>> createAllTeleDataElements();

    // A vehicle text (UTF-8) through the station's translation, under the context its translation
    // carries these texts in.
    static QString translated(const char *source);
};
