#pragma once

#include "VelmoraProtocol/VelmoraProtocolGlobal.h"

// Including this header brings in the whole codec.
#include "VelmoraProtocol/frame/RynPFrame.h"
#include "VelmoraProtocol/frame/RynProtoHelper.h"
#include "VelmoraProtocol/messages/RynProtoAirPowerCtrlProcesser.h"
#include "VelmoraProtocol/messages/RynProtoCtrlCmdProcesser.h"
#include "VelmoraProtocol/messages/RynProtoFirmwareUpdateProcesser.h"
#include "VelmoraProtocol/messages/RynProtoMissionProcesser.h"
#include "VelmoraProtocol/messages/RynProtoNfzProcesser.h"
#include "VelmoraProtocol/messages/RynProtoParamsProcesser.h"
#include "VelmoraProtocol/messages/RynProtoTeleProcesser.h"
#include "VelmoraProtocol/messages/RynProtoWireLimit.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

// Marker of the codec library; the codec itself is the static functions of RynProtoHelper and
// the RynProto*Processer classes.
class VELMORAPROTOCOL_EXPORT VelmoraProtocol
{
public:
    VelmoraProtocol();
    VelmoraProtocol &operator=(const VelmoraProtocol &other);
    VelmoraProtocol &operator=(VelmoraProtocol &&other) noexcept;
};
