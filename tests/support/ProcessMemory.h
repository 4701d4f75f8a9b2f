#pragma once

#include <QtGlobal>

// The test process's own memory, from /proc/self. Peaks are what a fault that buffers a flood
// shows: memory that is freed again right after is gone from the resident figure by the time a
// test looks.
namespace ProcessMemory {

qint64 residentBytes();      // VmRSS; -1 when it cannot be read
qint64 peakResidentBytes();  // VmHWM since the start or the last resetPeak; -1 when it cannot be read
// Makes the peak start again from the present resident size; false where the kernel does not allow it.
bool resetPeak();

} // namespace ProcessMemory
