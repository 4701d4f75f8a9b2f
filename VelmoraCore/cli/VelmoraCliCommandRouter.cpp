/*
 * Answers the methods of the command-line protocol by name. A request passes the envelope checks
 * and is matched against a table, and the chosen handler receives the service context and a params
 * pointer that is null when the request carried none. Handlers that act on one vehicle share a
 * single path that reads the selector, resolves it and yields either a vehicle or a ready refusal.
 * The snapshot handlers copy controller state into JSON, while the parameter and control handlers
 * check their arguments and only then start an operation. Nothing is remembered here between
 * requests.
 */
#include "VelmoraCore/cli/VelmoraCliCommandRouter.h"

#include "VelmoraCore/alert/VehicleAlertController.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/cli/VelmoraCliFieldReaders.h"
#include "VelmoraCore/cli/VelmoraCliProtocol.h"
#include "VelmoraCore/cli/VelmoraCliServiceContext.h"
#include "VelmoraCore/params/RynParamsController.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynFlightStatusDataItem.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleAlert.h"
#include "VelmoraCore/vehicle/VehicleController.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include "KovCore/util/KovLogText.h"

#include <spdlog/spdlog.h>

#include <memory>
#include <optional>
#include <string>

using nlohmann::json;
using VelmoraCliFields::ParamsGroup;

namespace {

using Handler = json (*)(const VelmoraCliServiceContext &context, const json *params);

json success(json data)
{
    return makeSuccessResponse(std::move(data), CliErrorDomain::Business);
}

// For a request that is well formed but cannot be carried out as things stand, or that names an
// unsupported choice. Malformed fields go through makeInvalidArgsResponse instead, so a client can
// tell the two apart by error kind.
json rejected(const std::string &message)
{
    return makeBusinessError(CliErrorKind::CommandRejected, message);
}

const char kNoAppCtrler[] = "Application controller is not available";

// The vehicle manager the request acts on, or the refusal when the station has none.
MultiVehicleManager *vehicleManager(const VelmoraCliServiceContext &context, json *error)
{
    MultiVehicleManager *mgr = context.multiVehicleMgr();
    // With no application controller that deeper cause is named, since a message about the manager
    // alone would mislead.
    if (!mgr)
        *error = rejected(context.appCtrler() ? "Multi-vehicle manager is not available" : kNoAppCtrler);
    return mgr;
}

// Returns true only with *vehicle set; on false *error holds a complete reply. Both selectors may
// be empty or both filled, and the choice between them is left to the manager.
bool resolveTargetVehicle(const VelmoraCliServiceContext &context, const std::optional<QString> &vehicleCode,
                          const std::optional<int> &vehicleId, std::shared_ptr<VehicleController> *vehicle, json *error)
{
    // Cleared first, so that a failure before the lookup cannot leave the caller with a vehicle
    // from earlier.
    vehicle->reset();
    MultiVehicleManager *mgr = vehicleManager(context, error);
    if (!mgr)
        return false;
    *vehicle = mgr->resolveVehicleTargetForCli(vehicleCode, vehicleId);
    if (!*vehicle) {
        *error = makeBusinessError(CliErrorKind::NoActiveVehicle, "No matching vehicle or no active vehicle");
        return false;
    }
    return true;
}

// Target selection, then resolution; the reply of the first failure.
std::optional<json> targetVehicle(const VelmoraCliServiceContext &context, const json *params,
                                  std::shared_ptr<VehicleController> *vehicle)
{
    std::optional<QString> code;
    std::optional<int> id;
    // A null params pointer is accepted here and leaves both selectors empty, so a request without
    // params still reaches the resolver instead of being refused as malformed.
    if (auto error = parseVehicleTarget(params, &code, &id))
        return error;
    json error;
    if (!resolveTargetVehicle(context, code, id, vehicle, &error))
        return error;
    return std::nullopt;
}

// The snapshot handlers begin their result with these keys, so a client that sent no selector
// still learns which vehicle the figures belong to.
json identity(const VehicleController &vehicle)
{
    json result = json::object();
    result["vehicleId"] = vehicle.vehicleId();
    result["vehicleCode"] = vehicle.vehicleCode().toStdString();
    return result;
}

// Uses neither the context nor the params, so it answers even when the station has no application
// controller.
json handleSystemPing(const VelmoraCliServiceContext &, const json *)
{
    return success({{"pong", true}});
}

json handleConnectionStatus(const VelmoraCliServiceContext &context, const json *)
{
    OskAppController *ctrl = context.appCtrler();
    if (!ctrl)
        return rejected(kNoAppCtrler);
    return success(ctrl->oskCliConnectionStatusData());
}

json handleConnectionConnect(const VelmoraCliServiceContext &context, const json *params)
{
    OskAppController *ctrl = context.appCtrler();
    // Tested before params, so without a controller the reply is a rejection even when params are
    // missing too.
    if (!ctrl)
        return rejected(kNoAppCtrler);
    if (!params)
        return makeInvalidArgsResponse("Missing params object for connection.connect");
    // Two refusals are asked for in turn, and for both an empty text means go on. The first is a
    // static check that needs only the params; the second comes from the connect call itself.
    QString refusal = OskAppController::cliLinkParamsRefusal(*params);
    if (!refusal.isEmpty())
        return makeInvalidArgsResponse(refusal.toStdString());
    refusal = ctrl->connectToLinkFromCliParams(*params);
    if (!refusal.isEmpty())
        return makeInvalidArgsResponse(refusal.toStdString());
    json result = json::object();
    result["accepted"] = true;
    // The end test must come before the type test, because the end iterator may not be
    // dereferenced, and get<std::string> throws on a value that is not a string. In either case
    // the reply carries an empty type.
    const auto type = params->find("type");
    result["type"] = type != params->end() && type->is_string() ? type->get<std::string>() : std::string();
    json reply = success(std::move(result));
    // A link that opens is kept as the one to offer next time, once it is open. A store that
    // cannot be written (a full disk, say) must not keep a script from its vehicle: the link is
    // opened all the same, its settings stay in use for this run, and the reply says they will not
    // be there at the next start. A run told at start that it saves nothing has said so already.
    OskSettings *settings = OskSettings::getInstance();
    // The scratch test comes first, so sync is not called from here on a scratch store and no
    // warning follows.
    if (!settings->isScratchStore() && !settings->sync()) {
        const std::string why = "the link settings were not saved to " + settings->storeFilePath().toStdString() + ": "
                                + settings->lastSaveError().toStdString() + "; they are kept for this run only";
        // Escaped for the log because the text holds a path and a system error message. The reply
        // takes it as it is, since serialising JSON does its own quoting.
        spdlog::warn("<cli> connection.connect: {}", KovLogText::escaped(why));
        // Set on the envelope and not inside the result, so the reply stays a success with
        // accepted still true.
        reply["message"] = "OK; " + why;
    }
    return reply;
}

json handleConnectionDisconnect(const VelmoraCliServiceContext &context, const json *)
{
    OskAppController *ctrl = context.appCtrler();
    if (!ctrl)
        return rejected(kNoAppCtrler);
    ctrl->disconnectFromActiveLinkMgr();
    return success({{"accepted", true}});
}

// Lets a client see which vehicle a selector picks without starting anything on it.
json handleVehicleResolveTarget(const VelmoraCliServiceContext &context, const json *params)
{
    std::shared_ptr<VehicleController> vehicle;
    // The optional is true when it holds a refusal, so this branch is the failure path; past it
    // the vehicle pointer is set.
    if (auto error = targetVehicle(context, params, &vehicle))
        return *error;
    return success(identity(*vehicle));
}

json handleVehicleList(const VelmoraCliServiceContext &context, const json *)
{
    json error;
    MultiVehicleManager *mgr = vehicleManager(context, &error);
    if (!mgr)
        return error;
    json vehicles = json::array();
    for (const auto &vehicle : mgr->vehicleList()) {
        // Empty entries are left out, which is why the count below is taken from the array built
        // here. A list of three with one empty entry gives a count of 2.
        if (!vehicle)
            continue;
        json entry = identity(*vehicle);
        entry["controllerType"] = vehicle->vehicleControllerType() == VehicleController::Local ? "Local" : "Remote";
        entry["alive"] = vehicle->alive();
        entry["address"] = vehicle->address().toStdString();
        vehicles.push_back(std::move(entry));
    }
    json result = json::object();
    // Has to stay ahead of the move: a moved-from json value is null and its size is 0.
    result["count"] = vehicles.size();
    result["vehicles"] = std::move(vehicles);
    return success(std::move(result));
}

// A figure no vehicle can have is unknown, as the views show it: null, never the number sent.
json figure(const RynTeleDataElement &element, double value)
{
    // The key is written either way, so null marks one unknown figure, whereas a missing key means
    // the whole data item was absent.
    return element.outOfRange() ? json(nullptr) : json(value);
}

// A missing controller or data item gives an empty object, not an error, so the snapshot still has
// its key and the other groups are still reported. The position and flight status groups follow
// the same rule.
json ahrsGroup(const RynTelemetryController *tele)
{
    json group = json::object();
    const auto item = tele ? tele->ahrsDataItem() : nullptr;
    if (!item)
        return group;
    group["roll"] = figure(*item->rollElement(), item->roll());
    group["pitch"] = figure(*item->pitchElement(), item->pitch());
    group["yaw"] = figure(*item->yawElement(), item->yaw());
    // These three are passed on without the range test that the angles above go through.
    group["gx"] = double(item->gx());
    group["gy"] = double(item->gy());
    group["gz"] = double(item->gz());
    return group;
}

json positionGroup(const RynTelemetryController *tele)
{
    json group = json::object();
    const auto item = tele ? tele->posDataItem() : nullptr;
    if (!item)
        return group;
    group["lat"] = figure(*item->latElement(), item->lat());
    group["lon"] = figure(*item->lonElement(), item->lon());
    group["alt"] = figure(*item->altElement(), item->alt());
    group["northSpd"] = figure(*item->northSpdElement(), item->northSpd());
    group["eastSpd"] = figure(*item->eastSpdElement(), item->eastSpd());
    group["upSpd"] = figure(*item->upSpdElement(), item->upSpd());
    group["homeLat"] = figure(*item->homeLatElement(), item->homeLat());
    group["homeLon"] = figure(*item->homeLonElement(), item->homeLon());
    group["posSatNum"] = unsigned(item->posSatNum());
    return group;
}

json flightStatusGroup(const RynTelemetryController *tele)
{
    json group = json::object();
    const auto item = tele ? tele->flightStatusDataItem() : nullptr;
    if (!item)
        return group;
    // The casts make each of these a plain unsigned number in JSON, whatever integer or enum type
    // the getter has. Clients receive the raw codes, not names.
    group["flightMode"] = unsigned(item->flightMode());
    group["flightState"] = unsigned(item->flightState());
    group["armedState"] = unsigned(item->armedState());
    group["positionState"] = unsigned(item->positionState());
    // The one value of this group that can come back as null.
    group["fcuVol"] = figure(*item->fcuVolElement(), item->fcuVol());
    group["rcState"] = unsigned(item->rcState());
    group["gnssHdop"] = unsigned(item->gnssHdop());
    group["gnssVdop"] = unsigned(item->gnssVdop());
    group["workState"] = unsigned(item->workState());
    group["emergencyProtect"] = unsigned(item->emergencyProtect());
    group["headingState"] = unsigned(item->headingState());
    group["batteryState"] = unsigned(item->batteryState());
    group["linkState"] = unsigned(item->linkState());
    group["imuSensorState"] = unsigned(item->imuSensorState());
    group["headingSensorState"] = unsigned(item->headingSensorState());
    group["gnssPositionState"] = unsigned(item->gnssPositionState());
    group["integratedNavigationState"] = unsigned(item->integratedNavigationState());
    group["totalFlightTime"] = item->totalFlightTime();
    group["currentFlightTime"] = item->currentFlightTime();
    group["surplusFlightTime"] = item->surplusFlightTime();
    group["takeoffCheck"] = unsigned(item->takeoffCheck());
    return group;
}

json handleTelemetrySnapshot(const VelmoraCliServiceContext &context, const json *params)
{
    std::shared_ptr<VehicleController> vehicle;
    if (auto error = targetVehicle(context, params, &vehicle))
        return *error;
    json result = identity(*vehicle);
    // Kept in a local so that the raw pointer handed to the three group functions has an owner
    // until they are done. When it is empty, get() gives null and all three groups come back as
    // empty objects.
    const auto tele = vehicle->teleCtrler();
    result["ahrs"] = ahrsGroup(tele.get());
    result["position"] = positionGroup(tele.get());
    result["flightStatus"] = flightStatusGroup(tele.get());
    return success(std::move(result));
}

const char *alertLevelName(VehicleAlertLevel level)
{
    switch (level) {
    case VehicleAlertLevel::Info: return "Info";
    case VehicleAlertLevel::Warning: return "Warning";
    case VehicleAlertLevel::Critical: return "Critical";
    }
    // Reached by a value that has no case above, which is then reported as Info. Leaving out a
    // default label lets the compiler warn when an enumerator is added without a name.
    return "Info";
}

json handleAlertsActive(const VelmoraCliServiceContext &context, const json *params)
{
    std::shared_ptr<VehicleController> vehicle;
    if (auto error = targetVehicle(context, params, &vehicle))
        return *error;
    json alerts = json::array();
    // A vehicle without an alert controller is answered with a count of 0 and an empty array, not
    // with a refusal.
    if (const auto alertCtrler = vehicle->alertCtrler()) {
        for (const VehicleAlert &alert : alertCtrler->activeAlerts()) {
            json entry = json::object();
            entry["id"] = alert.id.toStdString();
            entry["sourceField"] = alert.sourceField.toStdString();
            entry["level"] = alertLevelName(alert.level);
            entry["currentValue"] = alert.currentValue.toStdString();
            entry["expectedValue"] = alert.expectedValue.toStdString();
            entry["thresholdValue"] = alert.thresholdValue.toStdString();
            entry["timestampMs"] = alert.timestampMs;
            alerts.push_back(std::move(entry));
        }
    }
    json result = identity(*vehicle);
    // Read before the array is moved from, as in the vehicle list.
    result["count"] = alerts.size();
    result["alerts"] = std::move(alerts);
    return success(std::move(result));
}

json handleVehicleLinkStats(const VelmoraCliServiceContext &context, const json *params)
{
    std::shared_ptr<VehicleController> vehicle;
    if (auto error = targetVehicle(context, params, &vehicle))
        return *error;
    // Copied once, so all the figures below come from the same snapshot. The rates are passed on
    // as the vehicle supplies them; nothing is calculated here.
    const RynLinkLossStatsSnapshot stats = vehicle->linkLossStats();
    json linkStats = json::object();
    linkStats["telemetryWindowCount"] = stats.downTelemetryWindowCount;
    linkStats["telemetryActiveWindowCount"] = stats.downTelemetryActiveWindowCount;
    linkStats["telemetrySilentWindowCount"] = stats.downTelemetrySilentWindowCount;
    linkStats["telemetrySilentRate"] = stats.downTelemetrySilentRate;
    linkStats["ackExpectedCount"] = stats.downAckExpectedCount;
    linkStats["ackRecvCount"] = stats.downAckRecvCount;
    linkStats["ackLostCount"] = stats.downAckLostCount;
    linkStats["ackLossRate"] = stats.downAckLossRate;
    json result = identity(*vehicle);
    result["linkStats"] = std::move(linkStats);
    return success(std::move(result));
}

// Ties a parameter group to its message id and to the two controller members that read and write
// it, so handleParams serves the groups without a branch for each one.
struct ParamsGroupOps
{
    // Used to ask whether the group has already been read from the vehicle before a write is let
    // through.
    quint8 msgId;
    void (RynParamsController::*read)();
    void (RynParamsController::*write)();
};

const ParamsGroupOps &opsOf(ParamsGroup group)
{
    // In the order of ParamsGroup's values.
    static const ParamsGroupOps kOps[] = {
        {RynProtoMsgId::BasicParams, &RynParamsController::readBasicParams, &RynParamsController::writeBasicParams},
        {RynProtoMsgId::StabilizeCtrlParams, &RynParamsController::readStabCtrlParams,
         &RynParamsController::writeStabCtrlParams},
        {RynProtoMsgId::PosCtrlParams, &RynParamsController::readPosCtrlParams,
         &RynParamsController::writePosCtrlParams},
        {RynProtoMsgId::ResParams, &RynParamsController::readResParams, &RynParamsController::writeResParams},
        {RynProtoMsgId::FixedStabilizeCtrlParams, &RynParamsController::readFixedStabCtrlParams,
         &RynParamsController::writeFixedStabCtrlParams},
        {RynProtoMsgId::FixedPosCtrlParams, &RynParamsController::readFixedPosCtrlParams,
         &RynParamsController::writeFixedPosCtrlParams},
    };
    // The enum value is the index: FixedStab is 4 and picks the fifth entry. A new group therefore
    // needs its entry at the matching position, and the argument must be a named enumerator, which
    // is all that parseParamsGroup stores.
    return kOps[int(group)];
}

// Shared by read and write. Neither takes parameter values from the request: the request picks a
// group and a vehicle, and the controller's own data is what gets sent. The group is checked
// before the vehicle, so a wrong group name is reported even when no vehicle is present.
json handleParams(const VelmoraCliServiceContext &context, const json *params, bool write)
{
    if (!params)
        return makeInvalidArgsResponse("Missing params object");
    std::string groupText;
    std::string error;
    if (!readStringField(*params, "group", &groupText, &error))
        return makeInvalidArgsResponse(error);
    ParamsGroup group;
    // A group that is missing or not a string is an argument error above; a string that names no
    // group is a rejection that lists the accepted names.
    if (!VelmoraCliFields::parseParamsGroup(groupText, &group))
        return rejected("Unsupported params.group (accepted: " + VelmoraCliFields::paramsGroupNames() + ")");
    std::shared_ptr<VehicleController> vehicle;
    if (auto targetError = targetVehicle(context, params, &vehicle))
        return *targetError;
    const auto paramsCtrler = vehicle->paramsCtrler();
    if (!paramsCtrler)
        return rejected("Params controller is not available");
    const ParamsGroupOps &ops = opsOf(group);
    if (write) {
        // Until the group has come from this vehicle the item holds defaults; writing them would
        // zero the vehicle's tuning.
        if (!paramsCtrler->groupReadFromVehicle(ops.msgId))
            return rejected("Parameter group has not been read from this vehicle");
        (paramsCtrler.get()->*ops.write)();
    } else {
        (paramsCtrler.get()->*ops.read)();
    }
    json result = json::object();
    result["accepted"] = true;
    result["operation"] = write ? "write" : "read";
    result["group"] = groupText;
    return success(std::move(result));
}

json handleParamsRead(const VelmoraCliServiceContext &context, const json *params)
{
    return handleParams(context, params, false);
}

json handleParamsWrite(const VelmoraCliServiceContext &context, const json *params)
{
    return handleParams(context, params, true);
}

// The request id goes into the reply only. It is not handed to the vehicle call, so it numbers
// accepted commands and not the frames sent.
json commandAccepted(quint64 requestId, const std::string &action)
{
    json result = json::object();
    result["accepted"] = true;
    result["requestId"] = requestId;
    result["action"] = action;
    return success(std::move(result));
}

// The checks run from the general to the particular: the shape of the request, the target, whether
// that target can be controlled now, then the arguments of the action. An unknown action sent to a
// vehicle that is not alive is thus answered with the alive refusal. The request id is drawn after
// the last check, so a refused command uses up no number.
json handleControlCommand(const VelmoraCliServiceContext &context, const json *params)
{
    if (!params)
        return makeInvalidArgsResponse("Missing params object");
    std::string action;
    std::string error;
    if (!readStringField(*params, "action", &action, &error))
        return makeInvalidArgsResponse(error);
    std::shared_ptr<VehicleController> vehicle;
    if (auto targetError = targetVehicle(context, params, &vehicle))
        return *targetError;
    if (vehicle->vehicleControllerType() != VehicleController::Local)
        return rejected("control.command requires a locally controllable vehicle; Remote monitoring targets are not "
                        "supported");
    // The link belongs to the station and the alive state to the vehicle, so both are tested; an
    // open link alone does not let a command through.
    if (!context.isLinkConnected())
        return rejected("OSK link is not connected; control commands are blocked");
    if (!vehicle->alive())
        return rejected("Target vehicle is not alive; control commands are blocked");

    if (action == "takeoff") {
        qint64 alt = 0;
        if (!readInt64Field(*params, "alt", &alt, &error))
            return makeInvalidArgsResponse(error);
        // Tested on the wide value, before the cast below. An alt of 70000 cast straight to
        // unsigned short would become 4464 and be sent as a valid height.
        if (alt < 0 || alt > 65535)
            return makeInvalidArgsResponse("alt must be a uint16 range integer");
        // Stands when vel is left out. A vel that is present but null does not fall back to it:
        // the reader refuses it as not being an integer.
        qint64 vel = 3;
        if (params->contains("vel")) {
            if (!readInt64Field(*params, "vel", &vel, &error))
                return makeInvalidArgsResponse(error);
            // Same reason as for alt: 300 would narrow to 44.
            if (vel < 0 || vel > 255)
                return makeInvalidArgsResponse("vel must be in 0..255");
        }
        const quint64 requestId = VelmoraCliFields::nextRequestId();
        vehicle->takeoff(static_cast<unsigned short>(alt), static_cast<unsigned char>(vel));
        return commandAccepted(requestId, action);
    }
    if (action == "returnHome") {
        double lat = 0;
        double lon = 0;
        double alt = 0;
        // Evaluation stops at the first reader that fails, so error names that field. With a bad
        // lat and a bad alt, the reply speaks of lat.
        if (!readNumberField(*params, "lat", &lat, &error) || !readNumberField(*params, "lon", &lon, &error)
            || !readNumberField(*params, "alt", &alt, &error))
            return makeInvalidArgsResponse(error);
        if (auto rangeError = VelmoraCliFields::validateReturnHomeArgs(lat, lon, alt))
            return *rangeError;
        const quint64 requestId = VelmoraCliFields::nextRequestId();
        vehicle->returnHome(lat, lon, alt);
        return commandAccepted(requestId, action);
    }
    // The remaining actions take no arguments, so the name only selects a member function. A
    // pointer that is still null after the comparisons marks an unknown action.
    void (VehicleController::*simple)() = nullptr;
    if (action == "suspend")
        simple = &VehicleController::suspend;
    else if (action == "resume")
        simple = &VehicleController::resume;
    else if (action == "land")
        simple = &VehicleController::land;
    if (!simple)
        return rejected("Unsupported params.action (accepted: takeoff, returnHome, suspend, resume, land)");
    const quint64 requestId = VelmoraCliFields::nextRequestId();
    (vehicle.get()->*simple)();
    return commandAccepted(requestId, action);
}

struct Method
{
    const char *name;
    // The signature is the same for all entries and says nothing about which methods need params,
    // so a handler must test the pointer itself before using it.
    Handler handler;
};

// Compared in this order, exactly.
const Method kMethods[] = {
    {"system.ping", handleSystemPing},
    {"connection.status", handleConnectionStatus},
    {"connection.connect", handleConnectionConnect},
    {"connection.disconnect", handleConnectionDisconnect},
    {"vehicle.resolveTarget", handleVehicleResolveTarget},
    {"vehicle.list", handleVehicleList},
    {"telemetry.snapshot", handleTelemetrySnapshot},
    {"alerts.active", handleAlertsActive},
    {"vehicle.linkStats", handleVehicleLinkStats},
    {"params.read", handleParamsRead},
    {"params.write", handleParamsWrite},
    {"control.command", handleControlCommand},
};

} // namespace

json VelmoraCliCommandRouter::dispatch(const VelmoraCliServiceContext &context, const json &request)
{
    // Its params pointer leads into request and is not a copy, so request has to stay unchanged
    // until the handler returns.
    VelmoraCliFields::Envelope envelope;
    if (auto error = VelmoraCliFields::checkEnvelope(request, &envelope))
        return *error;
    for (const Method &method : kMethods) {
        // Compares the text, including case, so "System.Ping" matches nothing and ends as an
        // unknown method.
        if (envelope.method == method.name)
            return method.handler(context, envelope.params);
    }
    return rejected("Unknown method");
}
