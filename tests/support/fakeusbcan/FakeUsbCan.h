#pragma once

// Scripting and inspection entry points of the fake adapter library. Tests resolve them at run
// time from the same file the link loads (kerneldlls/libusbcan.so), so both see one state.
// Frames cross as 24-byte records in the adapter's layout.

#define FAKEUSBCAN_EXPORT extern "C" __attribute__((visibility("default")))

// Back to the defaults: every call succeeds, no frame waits, nothing recorded.
FAKEUSBCAN_EXPORT void FakeUsbCan_reset();
// Forces the result of one entry point ("VCI_OpenDevice", "VCI_InitCAN", "VCI_StartCAN",
// "VCI_Transmit", "VCI_Receive", "VCI_GetReceiveNum") until the next reset.
FAKEUSBCAN_EXPORT void FakeUsbCan_setResult(const char *entryPoint, int result);
// Frames that arrive on the bus and wait in the adapter until received or cleared.
FAKEUSBCAN_EXPORT void FakeUsbCan_queueFrames(const void *frames, int count);
FAKEUSBCAN_EXPORT int FakeUsbCan_framesWaiting();
FAKEUSBCAN_EXPORT int FakeUsbCan_callCount(const char *entryPoint);
// Every call but VCI_GetReceiveNum (which polling repeats endlessly) in order, with its arguments,
// comma separated, for example "VCI_OpenDevice(4,0,0),VCI_InitCAN(4,0,1)". Copies at most
// size - 1 characters and a terminating zero; returns the full length.
FAKEUSBCAN_EXPORT int FakeUsbCan_callLog(char *buffer, int size);
// Copies up to maxCount of the frames transmitted so far; returns how many were transmitted.
FAKEUSBCAN_EXPORT int FakeUsbCan_transmitted(void *frames, int maxCount);
// The initialisation record of the last VCI_InitCAN (16 bytes).
FAKEUSBCAN_EXPORT void FakeUsbCan_lastInitConfig(unsigned char *record);
