#pragma once

#include <QtGlobal>

// The test process's own memory, from /proc/self. Peaks are what a fault that buffers a flood
// shows: memory that is freed again right after is gone from the resident figure by the time a
// test looks.
#if defined(__SANITIZE_ADDRESS__)
#define PROCESS_MEMORY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PROCESS_MEMORY_ASAN 1
#endif
#endif

namespace ProcessMemory {

// What the address sanitizer's quarantine holds back on top of the live memory: every buffer a
// body passes through (socket, network thread, reply) stays resident for a while after it is freed.
#ifdef PROCESS_MEMORY_ASAN
constexpr qint64 kAllocatorSlackBytes = 96 * 1024 * 1024;
#else
constexpr qint64 kAllocatorSlackBytes = 0;
#endif
// The most freed memory the sanitizer's quarantine holds at once (its default size): what a test
// that frees a great deal while it runs may see resident on top of the live memory.
#ifdef PROCESS_MEMORY_ASAN
constexpr qint64 kAllocatorQuarantineBytes = 256 * 1024 * 1024;
#else
constexpr qint64 kAllocatorQuarantineBytes = 0;
#endif

// What a body read through Qt's network stack keeps resident beside the body itself: the network
// thread's read-ahead, an in-process test server's send queue, and the pieces each thread's
// allocator keeps after they are freed. 10-18 MiB were seen under load, whatever the body's cap.
constexpr qint64 kNetworkTransitBytes = 24 * 1024 * 1024;

qint64 residentBytes();     // VmRSS; -1 when it cannot be read
qint64 peakResidentBytes(); // VmHWM since the start or the last resetPeak; -1 when it cannot be read
// Makes the peak start again from the present resident size; false where the kernel does not allow it.
bool resetPeak();

} // namespace ProcessMemory
