#pragma once

#include <QString>

// One slot of the video wall as it moves between the settings store, the wall and its dialog.
struct VideoSlotConfig
{
    QString vehicleId;
    QString url;
};

constexpr int kVideoSlotCount = 8;
