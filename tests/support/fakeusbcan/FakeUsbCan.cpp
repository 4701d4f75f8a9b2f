/*
 * Imitates a CAN adapter's driver library in memory, with no hardware behind it. The VCI_
 * functions are what the code under test calls: each locks one shared state, records the call,
 * then answers with success, a count or a result forced by the test. The FakeUsbCan_ functions let
 * the test script that state beforehand and inspect it afterwards. Queued frames flow from the
 * test through a waiting queue to VCI_Receive, and transmitted ones are kept for the test to read.
 * The state outlives a single test, so a reset belongs between tests.
 */
#include "FakeUsbCan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// One frame as opaque bytes. Its size is also the stride through callers' buffers, so frame 2
// starts at byte 48; another member here would break that layout.
struct Frame
{
    unsigned char bytes[24];
};

// Everything the fake remembers, guarded by the mutex. Device and channel numbers are logged but
// do not divide it: frames for all channels share one queue.
struct State
{
    std::mutex mutex;
    // Keyed by entry point name; a missing key means the default result.
    std::map<std::string, int> forced;
    std::map<std::string, int> counts;
    std::string log;
    std::deque<Frame> waiting;
    std::vector<Frame> transmitted;
    unsigned char initConfig[16] = {};
};

// Built on first use, which the language makes thread-safe, so it is ready however early a call
// comes.
State &state()
{
    static State s;
    return s;
}

// Records one call; the caller holds the lock.
void record(State &s, const char *name, std::initializer_list<long long> args, bool logged = true)
{
    // Counted before the early return, so calls kept out of the log still show in the call count.
    ++s.counts[name];
    if (!logged)
        return;
    if (!s.log.empty())
        s.log += ',';
    s.log += name;
    s.log += '(';
    bool first = true;
    for (long long arg : args) {
        if (!first)
            s.log += ',';
        s.log += std::to_string(arg);
        first = false;
    }
    s.log += ')';
}

// Presence decides, not the value, so a forced 0 is honoured as a result.
int forcedOr(const State &s, const char *name, int fallback)
{
    const auto it = s.forced.find(name);
    return it == s.forced.end() ? fallback : it->second;
}

} // namespace

// C linkage keeps the names unmangled for lookup by name, and default visibility exports them even
// when the build hides symbols.
#define VCI_EXPORT extern "C" __attribute__((visibility("default")))

VCI_EXPORT int32_t VCI_OpenDevice(uint32_t deviceType, uint32_t deviceIndex, uint32_t reserved)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, "VCI_OpenDevice", {deviceType, deviceIndex, reserved});
    return forcedOr(s, "VCI_OpenDevice", 1);
}

VCI_EXPORT int32_t VCI_CloseDevice(uint32_t deviceType, uint32_t deviceIndex)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, "VCI_CloseDevice", {deviceType, deviceIndex});
    return 1;
}

VCI_EXPORT int32_t VCI_InitCAN(uint32_t deviceType, uint32_t deviceIndex, uint32_t canIndex, void *initConfig)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, "VCI_InitCAN", {deviceType, deviceIndex, canIndex});
    // Copied even when the result is forced to a failure; a null pointer leaves the earlier record
    // in place.
    if (initConfig)
        std::memcpy(s.initConfig, initConfig, sizeof s.initConfig);
    return forcedOr(s, "VCI_InitCAN", 1);
}

VCI_EXPORT int32_t VCI_StartCAN(uint32_t deviceType, uint32_t deviceIndex, uint32_t canIndex)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, "VCI_StartCAN", {deviceType, deviceIndex, canIndex});
    return forcedOr(s, "VCI_StartCAN", 1);
}

VCI_EXPORT int32_t VCI_Transmit(uint32_t deviceType, uint32_t deviceIndex, uint32_t canIndex, void *frames,
                                uint32_t count)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, "VCI_Transmit", {deviceType, deviceIndex, canIndex, count});
    // Only accepted frames are kept. With 3 offered and a forced 2, the first two are stored; with
    // a forced 5, the min stops at the 3 that exist, though 5 is still returned. Zero or a
    // negative result stores none.
    const int result = forcedOr(s, "VCI_Transmit", static_cast<int>(count));
    if (result > 0) {
        const auto *bytes = static_cast<const unsigned char *>(frames);
        for (uint32_t i = 0; i < std::min<uint32_t>(count, static_cast<uint32_t>(result)); ++i) {
            Frame frame;
            std::memcpy(frame.bytes, bytes + i * sizeof(Frame), sizeof(Frame));
            s.transmitted.push_back(frame);
        }
    }
    return result;
}

VCI_EXPORT int32_t VCI_Receive(uint32_t deviceType, uint32_t deviceIndex, uint32_t canIndex, void *frames,
                               uint32_t count, int32_t waitMs)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, "VCI_Receive", {deviceType, deviceIndex, canIndex, count, waitMs});
    // A forced result returns before the queue is touched: nothing is written to the caller's
    // buffer and the frames stay waiting.
    const auto it = s.forced.find("VCI_Receive");
    if (it != s.forced.end())
        return it->second;
    auto *out = static_cast<unsigned char *>(frames);
    uint32_t taken = 0;
    // Oldest first: with 5 waiting and room for 3, three are delivered and two remain. An empty
    // queue gives 0 at once, since waitMs is logged but never waited for.
    for (; taken < count && !s.waiting.empty(); ++taken) {
        std::memcpy(out + taken * sizeof(Frame), s.waiting.front().bytes, sizeof(Frame));
        s.waiting.pop_front();
    }
    return static_cast<int32_t>(taken);
}

VCI_EXPORT int32_t VCI_GetReceiveNum(uint32_t deviceType, uint32_t deviceIndex, uint32_t canIndex)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, "VCI_GetReceiveNum", {deviceType, deviceIndex, canIndex}, false);
    return forcedOr(s, "VCI_GetReceiveNum", static_cast<int>(s.waiting.size()));
}

VCI_EXPORT int32_t VCI_ClearBuffer(uint32_t deviceType, uint32_t deviceIndex, uint32_t canIndex)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, "VCI_ClearBuffer", {deviceType, deviceIndex, canIndex});
    // Drops only frames not yet received; the transmitted ones stay readable.
    s.waiting.clear();
    return 1;
}

VCI_EXPORT int32_t VCI_ReadErrInfo(uint32_t deviceType, uint32_t deviceIndex, uint32_t canIndex, void *errInfo)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, "VCI_ReadErrInfo", {deviceType, deviceIndex, canIndex});
    if (errInfo)
        std::memset(errInfo, 0, 12); // an error code and two small detail fields
    return 1;
}

VCI_EXPORT int32_t VCI_ResetCAN(uint32_t deviceType, uint32_t deviceIndex, uint32_t canIndex)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, "VCI_ResetCAN", {deviceType, deviceIndex, canIndex});
    return 1;
}

VCI_EXPORT int32_t VCI_SetReference(uint32_t deviceType, uint32_t deviceIndex, uint32_t canIndex, uint32_t refType,
                                    void *data)
{
    (void)data;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, "VCI_SetReference", {deviceType, deviceIndex, canIndex, refType});
    return 1;
}

VCI_EXPORT int32_t VCI_ReadBoardInfo(uint32_t deviceType, uint32_t deviceIndex, void *info)
{
    (void)info;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, "VCI_ReadBoardInfo", {deviceType, deviceIndex});
    return 1;
}

// Reports success but leaves the caller's status buffer as it was.
VCI_EXPORT int32_t VCI_ReadCANStatus(uint32_t deviceType, uint32_t deviceIndex, uint32_t canIndex, void *status)
{
    (void)status;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, "VCI_ReadCANStatus", {deviceType, deviceIndex, canIndex});
    return 1;
}

FAKEUSBCAN_EXPORT void FakeUsbCan_reset()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.forced.clear();
    s.counts.clear();
    s.log.clear();
    s.waiting.clear();
    s.transmitted.clear();
    std::memset(s.initConfig, 0, sizeof s.initConfig);
}

FAKEUSBCAN_EXPORT void FakeUsbCan_setResult(const char *entryPoint, int result)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A later call for the same name replaces the value. The name is not checked, and one that no
    // function looks up, such as VCI_CloseDevice, has no effect.
    s.forced[entryPoint] = result;
}

FAKEUSBCAN_EXPORT void FakeUsbCan_queueFrames(const void *frames, int count)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto *bytes = static_cast<const unsigned char *>(frames);
    for (int i = 0; i < count; ++i) {
        Frame frame;
        std::memcpy(frame.bytes, bytes + i * sizeof(Frame), sizeof(Frame));
        // Appended behind frames already waiting, so several calls keep arrival order.
        s.waiting.push_back(frame);
    }
}

FAKEUSBCAN_EXPORT int FakeUsbCan_framesWaiting()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.waiting.size());
}

FAKEUSBCAN_EXPORT int FakeUsbCan_callCount(const char *entryPoint)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Uses find rather than the index operator so that asking about a call never made adds no
    // entry.
    const auto it = s.counts.find(entryPoint);
    return it == s.counts.end() ? 0 : it->second;
}

FAKEUSBCAN_EXPORT int FakeUsbCan_callLog(char *buffer, int size)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // For the 20-character log "VCI_CloseDevice(4,0)" and size 8, seven characters and the zero
    // are written and 20 is returned. A null buffer just yields the length, from which a caller
    // can size a second call.
    if (buffer && size > 0) {
        const size_t copied = std::min(s.log.size(), static_cast<size_t>(size - 1));
        std::memcpy(buffer, s.log.data(), copied);
        buffer[copied] = '\0';
    }
    return static_cast<int>(s.log.size());
}

FAKEUSBCAN_EXPORT int FakeUsbCan_transmitted(void *frames, int maxCount)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto *out = static_cast<unsigned char *>(frames);
    // Copies from the oldest frame on and removes none, so repeated reads start at the same frame.
    const int copied = std::min(maxCount, static_cast<int>(s.transmitted.size()));
    for (int i = 0; i < copied; ++i)
        std::memcpy(out + i * sizeof(Frame), s.transmitted[static_cast<size_t>(i)].bytes, sizeof(Frame));
    return static_cast<int>(s.transmitted.size());
}

FAKEUSBCAN_EXPORT void FakeUsbCan_lastInitConfig(unsigned char *record)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // All zeros until VCI_InitCAN has been given a record since the last reset.
    std::memcpy(record, s.initConfig, sizeof s.initConfig);
}
