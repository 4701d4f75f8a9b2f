#pragma once

#include "VelmoraProtocolGlobal.h"

// Including this header brings in the whole codec.
#include "frame/RynPFrame.h"
#include "frame/RynProtoHelper.h"
#include "messages/RynProtoAirPowerCtrlProcesser.h"
#include "messages/RynProtoCtrlCmdProcesser.h"
#include "messages/RynProtoFirmwareUpdateProcesser.h"
#include "messages/RynProtoMissionProcesser.h"
#include "messages/RynProtoNfzProcesser.h"
#include "messages/RynProtoParamsProcesser.h"
#include "messages/RynProtoTeleProcesser.h"
#include "messages/RynProtoWireLimit.h"

// Marker of the codec library; the codec itself is the static functions of RynProtoHelper and
// the RynProto*Processer classes.
class VELMORAPROTOCOL_EXPORT VelmoraProtocol
{
public:
    VelmoraProtocol();
    VelmoraProtocol &operator=(const VelmoraProtocol &other);
    VelmoraProtocol &operator=(VelmoraProtocol &&other) noexcept;
};
