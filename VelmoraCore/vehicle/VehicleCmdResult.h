#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraProtocol/frame/RynProtoHelper.h"

#include <QString>

// Result codes of vehicle requests: the vehicle's own result byte (0 to 8) and the codes the
// station adds when the vehicle's answer is missing, empty or of the wrong size. Response signals
// and the parameter, calibration and route controllers carry them as int.
namespace VehicleCmdResult {
enum : int {
    Ok = 0,
    Suspended = 1,
    PermanentlyRejected = 2,
    Refused = 3, // the vehicle does not support it; also the station's own refusal at once
    Failed = 4,
    Completed = 5,
    Rejected = 6,
    OutOfRange = 8,
    // An acknowledgement without its result byte; the codec would read it as 0.
    NoResult = RYNPROTO_RESULT_PAYLOAD_TOO_SHORT,
    WrongLength = -2001, // a reply of unexpected length
    Timeout = 5000,      // no acceptable acknowledgement before the last time-out
};

// The operator-facing text (translated; Chinese without a translation). Codes without a text of
// their own, 7 among them, read "执行出错".
VELMORACORE_EXPORT QString text(int code);

// The result byte an acknowledgement carries first; NoResult when it carries none.
VELMORACORE_EXPORT int resultOf(const _RynPFrame_t &frame);
} // namespace VehicleCmdResult
