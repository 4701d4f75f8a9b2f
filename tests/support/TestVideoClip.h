#pragma once

// Video test peers: clips made with ffmpeg at test time, and the GL driver kept loaded for the
// leak check.

#include <QString>

// A clip of the given length: 320 × 240, red on top and blue below, libx264 in yuv420p. False
// (with ffmpeg's output as a warning) when ffmpeg fails.
bool makeTestVideoClip(const QString &path, double seconds);

// Mesa's driver keeps allocations in its globals and is unloaded when Qt closes the display, just
// before the leak check, which then reports them from an unknown module where no suppression can
// name it. One more reference keeps the driver loaded to the end, so its globals still hold them.
void pinGlDrivers();
