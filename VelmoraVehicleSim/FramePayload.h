#pragma once

#include "VelmoraProtocol/frame/RynPFrame.h"

#include <QByteArray>

// The payload bytes a frame carries: what the simulated vehicle's handlers read, and what a test
// compares with what it sent or expected.
inline QByteArray payloadOf(const _RynPFrame_t &frame)
{
    return QByteArray(reinterpret_cast<const char *>(frame.data.data()), frame.len);
}
