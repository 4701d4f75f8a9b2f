#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// One EB 90 frame as it travels on the link. A parsed frame and a packed frame have the same
// shape: `data` holds the `len` payload bytes followed by the two CRC bytes (low, high).
// Frames are filled once (by a packer or the parser) and then shared read-only between threads.
struct _RynPFrame_t
{
    uint8_t magic1 = 0xEB;
    uint8_t magic2 = 0x90;
    uint8_t tx_id = 0;
    uint8_t rx_id = 0;
    uint8_t seq = 0;
    uint8_t msg_id = 0;
    uint16_t len = 0;
    std::vector<uint8_t> data;
};

using RynPFrame_t = _RynPFrame_t;
using RynPFramePtr = std::shared_ptr<_RynPFrame_t>;
