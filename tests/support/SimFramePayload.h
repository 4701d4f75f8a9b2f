#pragma once

#include "VelmoraProtocol/frame/RynPFrame.h"

#include <QByteArray>

// The payload bytes a frame carries, as the simulated vehicle's handlers read them.
inline QByteArray payloadOf(const _RynPFrame_t &frame)
{
    return QByteArray(reinterpret_cast<const char *>(frame.data.data()), frame.len);
}
