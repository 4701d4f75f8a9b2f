#pragma once

#include "VelmoraProtocol/VelmoraProtocolGlobal.h"
#include "VelmoraProtocol/frame/RynPFrame.h"

#include <cstdint>

struct _RynProtoAirPowerCtrlCmd_t
{
    uint8_t cmd = 0;
    uint8_t value = 0;
};

struct _RynProtoAirPowerCtrlCmdAck_t
{
    uint8_t result = 0;
    uint8_t cmd = 0;
    uint8_t value = 0;
};

// Air power control: the vehicles in use have no such message yet, so packing builds nothing.
class VELMORAPROTOCOL_EXPORT RynProtoAirPowerCtrlProcesser
{
public:
    RynProtoAirPowerCtrlProcesser();
    RynProtoAirPowerCtrlProcesser(const RynProtoAirPowerCtrlProcesser &other);
    virtual ~RynProtoAirPowerCtrlProcesser();
    RynProtoAirPowerCtrlProcesser &operator=(const RynProtoAirPowerCtrlProcesser &other);

    // Leaves the frame untouched and returns 0.
    uint16_t packCtrlCmdFrame(_RynPFrame_t &frame, const _RynProtoAirPowerCtrlCmd_t &cmd);
    // Copies the first three payload bytes into `ack`; false (and `ack` untouched) when the
    // payload is shorter than that.
    bool parseCtrlCmdAck(const _RynPFrame_t &frame, _RynProtoAirPowerCtrlCmdAck_t &ack);
};
