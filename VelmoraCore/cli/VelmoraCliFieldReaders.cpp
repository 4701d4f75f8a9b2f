/*
 * Reads and checks the fields of a request without touching the station. The typed readers share
 * one lookup, test the JSON type themselves, and on failure leave the result alone and put a text
 * in the error argument. The envelope and vehicle selector checks build on them and turn that text
 * into a finished reply, with an empty optional meaning success. A process-wide request counter is
 * the only thing that moves on between calls.
 */
#include "VelmoraCore/cli/VelmoraCliFieldReaders.h"

#include "VelmoraCore/cli/VelmoraCliProtocol.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace VelmoraCliFields {

// The envelope is filled as the checks proceed, so its method may be set although a later check
// fails. Use it only when the return value is empty.
std::optional<nlohmann::json> checkEnvelope(const nlohmann::json &request, Envelope *envelope)
{
    if (!request.is_object())
        return makeInvalidArgsResponse("JSON root must be an object");
    std::string error;
    if (!readStringField(request, "method", &envelope->method, &error))
        return makeInvalidArgsResponse(error);
    const auto version = request.find("apiVersion");
    // A request without apiVersion is accepted; one that has it must match exactly, and null
    // counts as a wrong type.
    if (version != request.end()) {
        if (!version->is_string())
            return makeInvalidArgsResponse("apiVersion must be a string");
        if (version->get_ref<const std::string &>() != VelmoraCliProtocol::kApiVersion)
            return makeBusinessError(CliErrorKind::VersionMismatch, "API version mismatch");
    }
    envelope->params = nullptr;
    const auto params = request.find("params");
    if (params != request.end()) {
        if (!params->is_object())
            return makeInvalidArgsResponse("params must be a JSON object");
        envelope->params = &*params;
    }
    return std::nullopt;
}

namespace {

// Both the parser and the list of accepted names are driven by this table, so the refusal text
// cannot drift from what is accepted.
const struct
{
    const char *name;
    ParamsGroup group;
} kGroups[] = {
    {"basic", ParamsGroup::Basic}, {"stab", ParamsGroup::Stab},           {"pos", ParamsGroup::Pos},
    {"res", ParamsGroup::Res},     {"fixedStab", ParamsGroup::FixedStab}, {"fixedPos", ParamsGroup::FixedPos},
};

} // namespace

const std::string &paramsGroupNames()
{
    static const std::string names = [] {
        std::string text;
        for (const auto &entry : kGroups)
            text += (text.empty() ? "" : ", ") + std::string(entry.name);
        return text;
    }();
    return names;
}

bool parseParamsGroup(const std::string &text, ParamsGroup *group)
{
    for (const auto &entry : kGroups) {
        if (text == entry.name) {
            *group = entry.group;
            return true;
        }
    }
    return false;
}

// The alt limits are the ends of int16 divided by 10: 3276.7 becomes 32767 and -3276.8 becomes
// -32768. All limits are inclusive.
std::optional<nlohmann::json> validateReturnHomeArgs(double lat, double lon, double alt)
{
    // Must come first: comparisons with NaN are false, so a NaN would slip through the range tests
    // below.
    if (!std::isfinite(lat) || !std::isfinite(lon) || !std::isfinite(alt))
        return makeInvalidArgsResponse("lat, lon, alt must be finite numbers (NaN and Inf are not allowed)");
    if (lat < -90.0 || lat > 90.0)
        return makeInvalidArgsResponse("lat must be in [-90, 90] degrees");
    if (lon < -180.0 || lon > 180.0)
        return makeInvalidArgsResponse("lon must be in [-180, 180] degrees");
    // The return frame carries tenths of a metre in a signed 16-bit field.
    if (alt < -3276.8 || alt > 3276.7)
        return makeInvalidArgsResponse(
            "alt must fit int16 scaled by 10 in RYN return-home payload (approximately -3276.8 to 3276.7 meters)");
    return std::nullopt;
}

quint64 nextRequestId()
{
    static std::atomic<quint64> counter{1};
    // fetch_add returns the value before the addition, so the first caller gets 1, and concurrent
    // callers cannot get the same number.
    return counter.fetch_add(1);
}

} // namespace VelmoraCliFields

namespace {

// The container and presence checks every reader shares; the field when both pass.
const nlohmann::json *findField(const nlohmann::json &object, const std::string &name, std::string *error)
{
    // find on a value that is not an object returns end(), which would be reported as a missing
    // field without this test.
    if (!object.is_object()) {
        *error = "JSON root must be an object";
        return nullptr;
    }
    const auto it = object.find(name);
    if (it == object.end()) {
        *error = "Missing required field: " + name;
        return nullptr;
    }
    return &*it;
}

} // namespace

bool readStringField(const nlohmann::json &object, const std::string &name, std::string *result, std::string *error)
{
    const nlohmann::json *value = findField(object, name, error);
    if (!value)
        return false;
    if (!value->is_string()) {
        *error = "Field must be a string: " + name;
        return false;
    }
    *result = value->get_ref<const std::string &>();
    return true;
}

bool readInt64Field(const nlohmann::json &object, const std::string &name, qint64 *result, std::string *error)
{
    const nlohmann::json *value = findField(object, name, error);
    if (!value)
        return false;
    // Tested before the signed case because is_number_integer is also true for unsigned values.
    // Without the limit check 9223372036854775808 would turn into a negative number.
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<qint64>::max())) {
            *error = "Field " + name + " integer out of int64 range";
            return false;
        }
        *result = qint64(u);
        return true;
    }
    if (value->is_number_integer()) {
        *result = value->get<std::int64_t>();
        return true;
    }
    // Decided by how the number is stored, not by its value, so 3.0 is refused as well.
    if (value->is_number_float()) {
        *error = "Field must be an integer, not a floating-point number: " + name;
        return false;
    }
    *error = "Field must be an integer: " + name;
    return false;
}

// Integers are accepted and converted, so 5 reads as 5.0. Ranges are left to the caller.
bool readNumberField(const nlohmann::json &object, const std::string &name, double *result, std::string *error)
{
    const nlohmann::json *value = findField(object, name, error);
    if (!value)
        return false;
    if (!value->is_number()) {
        *error = "Field must be a number: " + name;
        return false;
    }
    *result = value->get<double>();
    return true;
}

std::optional<nlohmann::json> parseVehicleTarget(const nlohmann::json *params, std::optional<QString> *vehicleCode,
                                                 std::optional<int> *vehicleId)
{
    vehicleCode->reset();
    vehicleId->reset();
    if (!params)
        return std::nullopt;
    if (!params->is_object())
        return makeInvalidArgsResponse("params must be a JSON object");
    const auto code = params->find("vehicleCode");
    if (code != params->end()) {
        // Only an absent key means no selector; a null is an error and does not fall back to the
        // active vehicle.
        if (code->is_null())
            return makeInvalidArgsResponse("vehicleCode cannot be null");
        if (!code->is_string())
            return makeInvalidArgsResponse("vehicleCode must be a string");
        *vehicleCode = QString::fromStdString(code->get_ref<const std::string &>());
    }
    if (params->contains("vehicleId")) {
        qint64 id = 0;
        std::string error;
        if (!readInt64Field(*params, "vehicleId", &id, &error))
            return makeInvalidArgsResponse(error);
        // Checked before narrowing, since with a 32-bit int 4294967297 would become 1 and address
        // a different vehicle.
        if (id < std::numeric_limits<int>::min() || id > std::numeric_limits<int>::max())
            return makeInvalidArgsResponse("vehicleId is out of int range");
        *vehicleId = int(id);
    }
    return std::nullopt;
}
