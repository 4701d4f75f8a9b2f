#pragma once

#include "VelmoraProtocol/VelmoraProtocolGlobal.h"
#include "VelmoraProtocol/frame/RynPFrame.h"

#include <cstdint>

// Firmware update frames: reset into update mode (0xA1), image information (0xA2) and numbered
// data packets (0xA3). The vehicle's final acknowledgement (0xA4) is read with
// RynProtoHelper::parseRynProtoFrameResult.
class VELMORAPROTOCOL_EXPORT RynProtoFirmwareUpdateProcesser
{
public:
    RynProtoFirmwareUpdateProcesser() = delete;

    static uint16_t packResetCommandPFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq);
    static uint16_t packFirmInfoPFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq, uint16_t totalFrameCount,
                                       uint32_t totalSize);
    // Payload: index, then `length` bytes of `data`. Returns 0 with the frame untouched when the
    // payload would exceed the frame's limit (length above RYNPROTO_MAX_PAYLOAD - 2) or `data`
    // is null with a non-zero length.
    static uint16_t packFirmDataPFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq, uint16_t index,
                                       const uint8_t *data, uint16_t length);
    // The same frame with sequence 0, written straight into `out`; returns 0 and writes nothing
    // when `outSize` is smaller than length + 12.
    static uint16_t packFirmDataPFrame(uint8_t *out, uint8_t outSize, uint8_t rxId, uint16_t index, const uint8_t *data,
                                       uint16_t length);
};
