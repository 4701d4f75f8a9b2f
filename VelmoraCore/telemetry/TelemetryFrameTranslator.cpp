#include "VelmoraCore/telemetry/TelemetryFrameTranslator.h"

// Out of line, so the class has one home for its type information across the libraries.
TelemetryFrameTranslator::~TelemetryFrameTranslator() = default;
