/*
 * Stateless helpers that turn ids and command values into operator text, copy the login's identity
 * into a cloud message and build telemetry items. Message names and formation texts pass through
 * translated(), while result codes are left to VehicleCmdResult. The element list is derived from
 * the item list, so the one initializer in createAllTeleDataItems() decides the content and order
 * of both.
 */
#include "VelmoraCore/vehicle/VehicleUtil.h"

#include "VelmoraProtocol/registry/RynProtoRegistry.h"
#include "VelmoraAccount/OskLoginManager.h"
#include "VelmoraCore/cloud/VehicleMessage.h"
#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynFlightStatusDataItem.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynRcDataItem.h"
#include "VelmoraCore/telemetry/RynTargetStabilizeDataItem.h"
#include "VelmoraCore/telemetry/RynTeleResDataItem.h"
#include "VelmoraCore/vehicle/VehicleCmdResult.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include <QCoreApplication>

#include <spdlog/spdlog.h>

bool VehicleUtil::checkVehicleValid(const std::shared_ptr<VehicleController> &vehicle)
{
    if (vehicle) {
        return true;
    }
    spdlog::info("vehicle is not valid");
    return false;
}

std::shared_ptr<RynParamsController> VehicleUtil::getParamsCtrler(const std::shared_ptr<VehicleController> &vehicle)
{
    return vehicle ? vehicle->paramsCtrler() : nullptr;
}

void VehicleUtil::fillVehicleMessageWithAuth(VehicleMessage &message, const std::shared_ptr<OskLoginManager> &loginMgr)
{
    if (!loginMgr)
        return;
    // Only these four fields are written, so the rest of the message may be filled before or after
    // this call. toStdString() yields UTF-8.
    message.uid = loginMgr->uid().toStdString();
    message.token = loginMgr->token().toStdString();
    message.clientId = loginMgr->mqttClientId().toStdString();
    message.clientType = 1;
}

QString VehicleUtil::cmdToText(int msgId)
{
    // The range test has to come before the cast: narrowed to uint8_t, 256 would find message 0
    // and -1 message 255.
    const RynProtoRegistry::MsgInfo *msg =
        msgId >= 0 && msgId <= 0xFF ? RynProtoRegistry::findMsg(static_cast<uint8_t>(msgId)) : nullptr;
    if (!msg || !msg->name) {
        return QString::number(msgId);
    }
    return translated(msg->name);
}

QString VehicleUtil::formationCtrlCmdToText(unsigned char cmd)
{
    // Any non-zero value reads as the start text, so 1 and 2 look the same. The macro only marks
    // the literal for extraction; the lookup happens in translated(), whose context must match.
    return cmd != 0 ? translated(QT_TRANSLATE_NOOP("QObject", "编队开始"))
                    : translated(QT_TRANSLATE_NOOP("QObject", "取消编队飞行"));
}

QString VehicleUtil::oskRetToString(int code)
{
    return VehicleCmdResult::text(code);
}

QString VehicleUtil::translated(const char *source)
{
    return QCoreApplication::translate("QObject", source);
}

QList<std::shared_ptr<RynTeleBaseDataItem>> VehicleUtil::createAllTeleDataItems()
{
    return {std::make_shared<RynAhrsDataItem>(),
            std::make_shared<RynPosDataItem>(),
            std::make_shared<RynTargetStabilizeDataItem>(),
            std::make_shared<RynRcDataItem>(),
            std::make_shared<RynFlightStatusDataItem>(),
            std::make_shared<RynTeleResDataItem>()};
}

QList<std::shared_ptr<RynTeleDataElement>> VehicleUtil::createAllTeleDataElements()
{
    QList<std::shared_ptr<RynTeleDataElement>> elements;
    for (const auto &item : createAllTeleDataItems())
        elements.append(item->dataElementList());
    return elements;
}
