// Arbitrary bytes as what the broker delivers on a remote vehicle's topic: the payload parser must
// never crash or recurse without bound, and whatever it accepts is a whole message on the globe
// with finite figures. The first byte picks the topic; the rest is the payload.

#include "VelmoraCore/cloud/RemoteVehicleMessage.h"

#include "KovCore/util/KovInputLimits.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool condition)
{
    if (!condition)
        abort();
}

const char *const kTopics[] = {
    "osk/notify/vehicle/V1/position", "osk/notify/vehicle/V1/status",   "osk/notify/vehicle/a/b/position",
    "osk/notify/vehicle//status",     "/osk/monitor/vehicle/report/c1",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string topic = kTopics[data[0] % (sizeof(kTopics) / sizeof(kTopics[0]))];
    const std::string payload(reinterpret_cast<const char *>(data + 1), size - 1);

    using Result = RemoteVehicleParse::Result;
    const RemoteVehicleParse parsed = RemoteVehicleParse::parse(topic, payload);
    check((parsed.result == Result::Ok) == (parsed.message != nullptr));
    if (parsed.result == Result::NotVehicleTopic) {
        check(parsed.vehicleCode.empty() && parsed.kind.empty());
        return 0;
    }
    check(!parsed.vehicleCode.empty());
    check(parsed.kind == "position" || parsed.kind == "status");
    if (payload.size() > size_t(KovInputLimits::kMaxMqttPayloadBytes))
        check(parsed.result == Result::TooLarge);
    if (parsed.result != Result::Ok) {
        check(!parsed.error.empty());
        return 0;
    }
    check(parsed.message->vehicleCode == parsed.vehicleCode);
    if (parsed.message->type() == RemoteVehicleMessageType::Position) {
        check(parsed.kind == "position");
        const auto &m = static_cast<const RemoteVehiclePositionMessage &>(*parsed.message);
        check(std::isfinite(m.latitude) && std::isfinite(m.longitude) && std::isfinite(m.altitude));
        check(m.latitude >= -90 && m.latitude <= 90 && m.longitude >= -180 && m.longitude <= 180);
        check(m.altitude >= VehicleFigureLimits::kMinAltitudeM && m.altitude <= VehicleFigureLimits::kMaxAltitudeM);
    } else {
        check(parsed.kind == "status");
        const auto &m = static_cast<const RemoteVehicleStatusMessage &>(*parsed.message);
        check(std::isfinite(m.roll) && std::isfinite(m.pitch) && std::isfinite(m.yaw) && std::isfinite(m.speed));
        // The attitude is kept as float: it must stay finite there too.
        for (double tilt : {m.roll, m.pitch})
            check(std::fabs(tilt) <= VehicleFigureLimits::kMaxTiltDeg && std::isfinite(static_cast<float>(tilt)));
        check(std::fabs(m.yaw) <= VehicleFigureLimits::kMaxHeadingDeg && std::isfinite(static_cast<float>(m.yaw)));
        check(std::fabs(m.speed) <= VehicleFigureLimits::kMaxSpeedMps);
    }
    return 0;
}
