#pragma once

#include "VelmoraProtocol/VelmoraProtocolGlobal.h"
#include "VelmoraProtocol/frame/RynPFrame.h"

#include <cstdint>
#include <vector>

constexpr uint16_t RYNPROTO_PARSE_RESULT_OK = 0;
constexpr uint16_t RYNPROTO_PARSE_RESULT_MOH_NOT_MATCH = 1;
constexpr uint16_t RYNPROTO_PARSE_RESULT_LEN_NOT_ENOUGH = 2;
constexpr uint16_t RYNPROTO_PARSE_RESULT_CRC_CHECK_ERR = 3;

// Header (8) plus CRC (2): the size of a frame without payload.
constexpr uint16_t RYNPROTO_FRAME_OVERHEAD = 10;
// The packers return the total length as 16 bits, which bounds the payload.
constexpr uint16_t RYNPROTO_MAX_PAYLOAD = 65525;

// Result code the message readers return for a reply too short to hold what the message needs.
// It is never 0, so a truncated reply can never pass for a success.
constexpr uint8_t RYNPROTO_RESULT_PAYLOAD_TOO_SHORT = 0xFF;

// Frame packing, parsing and the CRC-16/MODBUS checksum. Stateless; safe on any thread as long
// as one frame object is not written by two threads at once.
class VELMORAPROTOCOL_EXPORT RynProtoHelper
{
public:
    // Every packer returns the total frame length (payload + 10), or 0 with the frame untouched
    // when the payload is longer than RYNPROTO_MAX_PAYLOAD.
    static uint16_t packRynProtoFrame(_RynPFrame_t &frame, uint8_t txId, uint8_t rxId, uint8_t seq, uint8_t msgId,
                                      const std::vector<uint8_t> &payload);
    // Keeps the sequence number the frame already holds.
    static uint16_t packRynProtoFrame(_RynPFrame_t &frame, uint8_t txId, uint8_t rxId, uint8_t msgId,
                                      const std::vector<uint8_t> &payload);
    // Sender 0x81, receiver 0x50.
    static uint16_t packRynProtoFrame(_RynPFrame_t &frame, uint8_t msgId, const std::vector<uint8_t> &payload);
    static uint16_t packRynProtoFrame(_RynPFrame_t &frame, uint8_t txId, uint8_t rxId, uint8_t msgId,
                                      const uint8_t *payload, uint8_t count);

    // Reads one frame from the front of `bytes`; returns a RYNPROTO_PARSE_RESULT_* code. The
    // frame's total length on success is frame.len + 10. Reuses the frame's storage.
    static uint16_t parseRynProtoFrame(const uint8_t *bytes, uint32_t length, _RynPFrame_t &frame);
    // The same test without a frame object: on RYNPROTO_PARSE_RESULT_OK the frame is the first
    // len + 10 bytes, len being bytes 6 and 7 (low byte first). With copyTo, once the whole frame
    // is there (OK or a CRC error), its len + 10 bytes are copied there.
    static uint16_t checkRynProtoFrame(const uint8_t *bytes, uint32_t length, uint8_t *copyTo = nullptr);
    // Fills the frame from bytes that checkRynProtoFrame accepted, reusing its storage.
    static void readCheckedRynProtoFrame(const uint8_t *bytes, _RynPFrame_t &frame);

    static uint16_t rynPFrameToSendBytes(std::vector<uint8_t> &bytes, const _RynPFrame_t &frame);

    // CRC of the frame's header and payload; 0 when `data` holds fewer than `len` bytes.
    static uint16_t crcCalculate(const _RynPFrame_t &frame);
    // CRC of the bytes from 0xFFFF, or from `seed` when `continueCrc` is set.
    static uint16_t crcCalculate(const uint8_t *bytes, uint32_t count, bool continueCrc = false,
                                 uint16_t seed = 0xFFFF);

    static bool checkRynProtoFrameCrc(const _RynPFrame_t &frame);

    // The first payload byte (a reply's result code); 0 when the payload is empty.
    static uint8_t parseRynProtoFrameResult(const _RynPFrame_t &frame);

protected:
    RynProtoHelper() = default;
    ~RynProtoHelper() = default;

private:
    static void crcAccumulate(uint8_t byte, uint16_t *crc);
};
