/*
 * Moves waypoint routes between the active vehicle and the active route, and passes on that
 * route's editing calls and signals. An upload packs the whole route into one parent request with
 * children and waits for a single outcome. A download asks for the basic parameters, then for one
 * waypoint per reply, and gathers them in a separate route that replaces the active route's
 * waypoints only after the last one. Replies and time-outs count only if they carry the stored
 * request of the running transfer. Starting returns a code at once; the outcome follows in the
 * finished signals.
 */
#include "VelmoraCore/mission/RynMissionsController.h"

#include "VelmoraCore/request/RynCmdRequestMessage.h"
#include "VelmoraCore/route/RynAreaRouteConfig.h"
#include "VelmoraCore/route/RynAreaRouteGenerator.h"
#include "VelmoraCore/route/RynFlightRouteDataItem.h"
#include "VelmoraCore/route/RynFlightRouteManager.h"
#include "VelmoraCore/route/RynWayPointDataItem.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleCmdResult.h"
#include "VelmoraCore/vehicle/VehicleController.h"
#include "VelmoraProtocol/frame/RynPFrame.h"
#include "VelmoraProtocol/frame/RynProtoHelper.h"
#include "VelmoraProtocol/messages/RynProtoMissionProcesser.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <spdlog/spdlog.h>

namespace {

// Waypoints generated over an area take these values when the store holds no default waypoint.
constexpr double kAreaAlt = 20.0;
constexpr float kAreaVel = 8.0f;
constexpr float kAreaRadius = 0.5f;

// A refusal is its result byte, whatever follows it; a success too short for the fields it must
// carry is a reply of the wrong length, and one without any byte has no result.
int resultOf(const _RynPFrame_t &frame, uint8_t parsed)
{
    // Both the declared length and the stored bytes are checked, so the index below cannot run
    // past an empty buffer.
    if (frame.len == 0 || frame.data.empty())
        return VehicleCmdResult::NoResult;
    // With a first byte of 5 the result is 5, even if the parser found the payload too short.
    if (frame.data[0] != 0)
        return frame.data[0];
    // Reached only with a first byte of 0: a short payload then becomes WrongLength, anything else
    // is the parser's own result.
    return parsed == RYNPROTO_RESULT_PAYLOAD_TOO_SHORT ? int(VehicleCmdResult::WrongLength) : int(parsed);
}

} // namespace

RynMissionsController::RynMissionsController(MultiVehicleManager *vehicleMgr,
                                             const std::shared_ptr<RynFlightRouteManager> &routeMgr, QObject *parent)
    : QObject(parent)
    , m_vehicleMgr(vehicleMgr)
    , m_routeMgr(routeMgr)
{
    // Needed for the route and waypoint pointers to travel as arguments of queued signals.
    qRegisterMetaType<std::shared_ptr<RynFlightRouteDataItem>>();
    qRegisterMetaType<std::shared_ptr<RynWayPointDataItem>>();
    if (m_vehicleMgr) {
        // A vehicle that is already active sends no change signal any more, so it is taken over
        // here; later changes come through the connection below.
        setActiveVehicleCtrler(m_vehicleMgr->activeVehicle());
        connect(m_vehicleMgr, &MultiVehicleManager::activeVehicleChanged, this,
                &RynMissionsController::handleActiveVehicleChanged);
        connect(m_vehicleMgr, &MultiVehicleManager::vehicleLeft, this, &RynMissionsController::handleVehicleLeft);
    }
    if (m_routeMgr) {
        connect(m_routeMgr.get(), &RynFlightRouteManager::flightRouteAdded, this,
                &RynMissionsController::handleFlightRouteAdded);
        connect(m_routeMgr.get(), &RynFlightRouteManager::flightRouteWillRemoved, this,
                &RynMissionsController::handleFlightRouteWillRemoved);
    }
}

RynMissionsController::~RynMissionsController() = default;

// ---- Active vehicle and route -----------------------------------------------------------------

void RynMissionsController::setActiveVehicleCtrler(const std::shared_ptr<VehicleController> &vehicle)
{
    // The vehicle is held weakly: this controller does not keep it alive, and lock() gives null
    // once it is gone.
    const auto current = m_activeVehicle.lock();
    if (vehicle == current)
        return;
    // Its answers will no longer reach this controller; the transfer ends here, while the vehicle
    // it paused still gets its telemetry requests back.
    abandonTransfers("active vehicle changed");
    // Cuts every connection from the old vehicle to this controller, so its late frames and
    // time-outs do not reach the handlers.
    if (current)
        disconnect(current.get(), nullptr, this, nullptr);
    // Replaced only after the transfers were abandoned, because that step reaches the old vehicle
    // through this pointer.
    m_activeVehicle = vehicle;
    if (!vehicle)
        return;
    connect(vehicle.get(), &VehicleController::rynPFrameReceived, this,
            &RynMissionsController::handleRynPFrameReceived);
    connect(vehicle.get(), &VehicleController::rynAckTimeout, this, &RynMissionsController::handleRynAckTimeout);
}

void RynMissionsController::handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicle)
{
    setActiveVehicleCtrler(vehicle);
}

void RynMissionsController::handleVehicleLeft(std::shared_ptr<VehicleController> vehicle)
{
    // Only the transfers end here; the vehicle itself is exchanged when the manager reports a new
    // active one.
    if (vehicle && vehicle == m_activeVehicle.lock())
        abandonTransfers("vehicle left");
}

void RynMissionsController::abandonTransfers(const char *reason)
{
    // Left in the vehicle's queue, an abandoned transfer would go on resending and could still
    // finish on the vehicle behind the operator's back.
    if (const std::shared_ptr<VehicleController> vehicle = m_activeVehicle.lock()) {
        // The request has to be taken from the vehicle before finishUpload(), which drops the
        // pointer to it.
        if (m_uploading && m_uploadRequest)
            vehicle->removeRynPFrameReq(m_uploadRequest);
        if (m_downloading && m_downloadRequest)
            vehicle->removeRynPFrameReq(m_downloadRequest);
    }
    if (m_uploading) {
        spdlog::warn("upload flight route failed, because {}", reason);
        // Listeners receive Timeout whatever the cause; the actual reason appears only in the log.
        finishUpload(VehicleCmdResult::Timeout);
    }
    if (m_downloading) {
        spdlog::warn("download flight route failed, because {}", reason);
        markDownloadFlightRouteFailed(VehicleCmdResult::Timeout);
    }
}

// Refuses to change the route while it is being edited or transferred, so the reply handlers can
// rely on m_activeRoute being the route the transfer began with. The state checks come before the
// comparison: passing the current route during editing gives Editing, not Success. A null route
// clears the selection.
RynMissionsController::SetMissionsActRouteResult
RynMissionsController::setActiveFlightRoute(const std::shared_ptr<RynFlightRouteDataItem> &route)
{
    if (m_activeRoute && m_activeRoute->isEditing())
        return Editing;
    if (m_uploading)
        return Uploading;
    if (m_downloading)
        return Downloading;
    if (route == m_activeRoute)
        return Success;

    // Without this the former route would go on sending its waypoint signals through the
    // controller.
    if (m_activeRoute)
        disconnect(m_activeRoute.get(), nullptr, this, nullptr);
    m_activeRoute = route;
    emit activeFlightRouteChanged();
    if (!route)
        return Success;
    RynFlightRouteDataItem *r = route.get();
    // Signals are chained to signals of the same name here, so listeners connect once to the
    // controller and follow whichever route is active.
    connect(r, &RynFlightRouteDataItem::wayPointAdded, this, &RynMissionsController::wayPointAdded);
    connect(r, &RynFlightRouteDataItem::wayPointWillRemoved, this, &RynMissionsController::wayPointWillRemoved);
    connect(r, &RynFlightRouteDataItem::wayPointRemoved, this, &RynMissionsController::wayPointRemoved);
    connect(r, &RynFlightRouteDataItem::isEditingChanged, this, &RynMissionsController::isEditingChanged);
    connect(r, &RynFlightRouteDataItem::wayPointPosChanged, this, &RynMissionsController::wayPointPosChanged);
    connect(r, &RynFlightRouteDataItem::wayPointsWillBeReset, this, &RynMissionsController::wayPointsWillBeReset);
    connect(r, &RynFlightRouteDataItem::wayPointsReset, this, &RynMissionsController::wayPointsReset);
    return Success;
}

void RynMissionsController::handleFlightRouteAdded(std::shared_ptr<RynFlightRouteDataItem> route)
{
    // Routes that arrive while the manager refreshes neither become active nor enter editing.
    if (!m_routeMgr || m_routeMgr->isRefreshing() || !route)
        return;
    const SetMissionsActRouteResult ret = setActiveFlightRoute(route);
    if (ret != Success)
        spdlog::warn("set active flight route failed when routeMgr add route, ret = {}", int(ret));
    route->setIsEditing(true);
}

void RynMissionsController::handleFlightRouteWillRemoved(std::shared_ptr<RynFlightRouteDataItem> route)
{
    // Removing a route other than the active one does not concern this controller.
    if (!route || route != m_activeRoute)
        return;
    if (route->isEditing()) {
        spdlog::warn("flight route will removed when editing, this may cause unknow error");
        return;
    }
    if (m_uploading) {
        spdlog::warn("flight route will removed when uploading, this may cause unkonw error");
        return;
    }
    // A finished download would store the route again and bring a deleted route back.
    if (m_downloading) {
        spdlog::warn("<DownloadFlightRoute> download flight route failed, because the route is removed");
        markDownloadFlightRouteFailed(VehicleCmdResult::Timeout);
    }
    // Editing and uploading were ruled out above and a download has been ended, the three states
    // in which the call would be refused.
    setActiveFlightRoute(nullptr);
}

// ---- Editing and waypoints --------------------------------------------------------------------

bool RynMissionsController::isEditing() const
{
    return m_activeRoute && m_activeRoute->isEditing();
}

void RynMissionsController::setIsEditing(bool editing)
{
    if (m_activeRoute)
        m_activeRoute->setIsEditing(editing);
}

// Unlike setIsEditing(false), this also hands the route to the route manager as updated.
void RynMissionsController::stopEditing()
{
    if (!m_activeRoute)
        return;
    m_activeRoute->setIsEditing(false);
    if (m_routeMgr)
        m_routeMgr->updateFlightRoute(m_activeRoute);
}

std::shared_ptr<RynWayPointDataItem>
RynMissionsController::addWayPoint(RynProtoWayPointType type, double lon, double lat, double alt, float vel,
                                   float radius, RynProtoHeadingDirection headingDirection, RynProtoTraceMode traceMode,
                                   RynProtoWayPointHeightType heightType, unsigned short hoverTime, short nextWp,
                                   float heading)
{
    // Without an active route there is nothing to add to, and the caller gets a null waypoint.
    // Longitude comes before latitude in the arguments.
    if (!m_activeRoute)
        return {};
    return m_activeRoute->addWayPoint(type, lon, lat, alt, vel, radius, headingDirection, traceMode, heightType,
                                      hoverTime, nextWp, heading);
}

void RynMissionsController::removeWayPoint(const std::shared_ptr<RynWayPointDataItem> &wp)
{
    if (m_activeRoute)
        m_activeRoute->removeWayPoint(wp);
}

std::shared_ptr<RynWayPointDataItem> RynMissionsController::getWayPointByIndex(int index) const
{
    return m_activeRoute ? m_activeRoute->getWayPointByIndex(index) : nullptr;
}

std::shared_ptr<RynWayPointDataItem> RynMissionsController::getWayPointByNum(int number) const
{
    return m_activeRoute ? m_activeRoute->getWayPointByNum(number) : nullptr;
}

std::list<std::shared_ptr<RynWayPointDataItem>> RynMissionsController::wayPointList() const
{
    if (!m_activeRoute)
        return {};
    // The cast makes the call on a const route. The list is returned by value: changing it leaves
    // the route's own list alone, but the waypoints in it are shared with the route.
    return static_cast<const RynFlightRouteDataItem &>(*m_activeRoute).wayPointList();
}

// ---- Transfer flags ---------------------------------------------------------------------------

void RynMissionsController::setIsUploading(bool uploading)
{
    // Keeps the telemetry switch and the signal to real changes of the flag.
    if (m_uploading == uploading)
        return;
    m_uploading = uploading;
    // Comes after the flag is stored, since isTransferring() decides whether telemetry requests
    // are paused or resumed.
    if (const auto vehicle = m_activeVehicle.lock())
        vehicle->setTeleReqEnable(!isTransferring());
    // Sent last, so a listener finds both the flag and the telemetry switch already updated.
    emit isUploadingChanged();
}

void RynMissionsController::setIsDownloading(bool downloading)
{
    if (m_downloading == downloading)
        return;
    m_downloading = downloading;
    if (const auto vehicle = m_activeVehicle.lock())
        vehicle->setTeleReqEnable(!isTransferring());
    emit isDownloadingChanged();
}

std::shared_ptr<RynCmdRequestMessage> RynMissionsController::makeRequest(const std::shared_ptr<_RynPFrame_t> &frame,
                                                                         const VehicleController &vehicle) const
{
    // The requests of both directions are built here, so they share the result-code check and take
    // their time-out and resend count from the vehicle they go to.
    const RynRequestTimings timings = vehicle.requestTimings();
    return RynCmdRequestMessage::create(frame, RynCmdAckCheckMode::ResultCode, 0, 0, timings.cmdAckTimeoutMs,
                                        timings.cmdMaxResendCount);
}

// ---- Upload -----------------------------------------------------------------------------------

int RynMissionsController::checkTransferStart(const char *verb, std::shared_ptr<VehicleController> &vehicle) const
{
    // Handed back to the caller as a strong pointer, which keeps the vehicle alive while the
    // transfer is being set up.
    vehicle = m_activeVehicle.lock();
    if (!vehicle) {
        spdlog::warn("vehicle is null");
        return NoActiveVehicle;
    }
    if (!m_activeRoute) {
        spdlog::warn("active flight route is nullptr when {}", verb);
        return NoActiveRoute;
    }
    if (m_activeRoute->isEditing()) {
        spdlog::info("can not {}, because flight route is Editing", verb);
        return RouteEditing;
    }
    // Both transfers give the same line for a running upload.
    if (m_uploading) {
        // The verb is used twice: "upload" gives "can not upload, because one uploading now".
        spdlog::info("can not {0}, because one {0}ing now", verb);
        return UploadRunning;
    }
    // This value must stay zero, because the callers treat a non-zero return as a refusal.
    return TransferStarted;
}

// A refusal code means that nothing was started. From TransferStarted on, the outcome comes
// through flightRouteUploadingFinished, even when the vehicle turns the request down immediately;
// that signal may then arrive before this call returns.
int RynMissionsController::upload()
{
    std::shared_ptr<VehicleController> vehicle;
    if (const int refused = checkTransferStart("upload", vehicle))
        return refused;
    const auto &wayPoints = static_cast<const RynFlightRouteDataItem &>(*m_activeRoute).wayPointList();
    // The count is narrowed to one byte further down, so the limit must not exceed 255: 300
    // waypoints would be announced as 44.
    if (wayPoints.size() > static_cast<size_t>(kMaxWayPointCount)) {
        spdlog::warn("<RynMissionsController> can not upload, route has {} waypoints, at most {} fit", wayPoints.size(),
                     kMaxWayPointCount);
        return RouteDoesNotFit;
    }
    // A position off the globe would fit the frame and reach the vehicle as it stands.
    for (const auto &wp : wayPoints) {
        // An empty text means that the values are acceptable. The first waypoint with a problem
        // ends the upload before a frame is built.
        if (const QString problem = wp->valueProblem(); !problem.isEmpty()) {
            // Keeps a text for the user that names the waypoint, since the return code alone does
            // not tell which one was refused.
            m_valueRefusal = tr("第%1个航点的%2").arg(wp->number()).arg(problem);
            spdlog::warn("<RynMissionsController> can not upload, waypoint {}: {}", wp->number(),
                         problem.toStdString());
            return WayPointDoesNotFit;
        }
    }

    const auto rxId = static_cast<uint8_t>(vehicle->vehicleId());
    RynProtoUpWayPointBasicParam_t basic;
    basic.repeatTimes = m_activeRoute->repeatTimes();
    basic.wayPointCount = static_cast<uint8_t>(wayPoints.size());
    basic.flag = 0x0F;
    basic.routeNumber = m_activeRoute->number();

    // Every frame is packed before anything is sent: a waypoint value that does not fit its wire
    // field stops the upload here instead of half-way.
    auto basicFrame = [&] {
        // Each call builds a new frame with a sequence id of its own, so the two requests made
        // from it do not share a frame.
        auto frame = std::make_shared<_RynPFrame_t>();
        RynProtoMissionProcesser::packWayPointBasicParamsFrame(*frame, rxId, vehicle->genSeqId(), basic);
        return frame;
    };
    // The basic parameters go out as the parent and once more as its first child, followed by one
    // child per waypoint. A route of three waypoints gives a parent with four children, an empty
    // route a parent with one.
    const auto parent = makeRequest(basicFrame(), *vehicle);
    parent->addChildRequest(makeRequest(basicFrame(), *vehicle));
    for (const auto &wp : wayPoints) {
        auto frame = std::make_shared<_RynPFrame_t>();
        // Packing returns 0 for a value outside its wire field. Leaving here needs no clean-up:
        // the flag is not set, the vehicle holds no request, and only some sequence ids are used
        // up.
        if (RynProtoMissionProcesser::packWayPointDataFrame(*frame, rxId, vehicle->genSeqId(), wp->protoData()) == 0) {
            m_valueRefusal = tr("第%1个航点的数值超出飞控可接收的范围").arg(wp->number());
            spdlog::warn("<RynMissionsController> can not upload, waypoint {} has a value that does not fit the frame",
                         wp->number());
            return WayPointDoesNotFit;
        }
        // Children are added in the order of the route's waypoint list.
        parent->addChildRequest(makeRequest(frame, *vehicle));
    }

    // The flag and m_uploadRequest are both set before sending, because the handlers ignore an
    // answer or time-out that finds either of them unset.
    setIsUploading(true);
    emit flightRouteUploadingStarted(m_activeRoute);
    m_uploadRequest = parent;
    // A request that was not taken is finished here; otherwise the uploading flag would stay set,
    // block further transfers and keep telemetry paused.
    if (!vehicle->sendRynPFrameReq(parent)) {
        spdlog::warn("<RynMissionsController> upload flight route failed, the vehicle did not take the request");
        finishUpload(VehicleCmdResult::Refused);
    }
    return TransferStarted;
}

void RynMissionsController::finishUpload(int result)
{
    // Dropped first, so a second answer or a late time-out of the same request no longer matches.
    // The flag is cleared before the finished signal, so a slot of that signal may start the next
    // transfer.
    m_uploadRequest.reset();
    setIsUploading(false);
    emit flightRouteUploadingFinished(m_activeRoute, result);
}

// ---- Replies and time-outs --------------------------------------------------------------------

void RynMissionsController::handleRynPFrameReceived(std::shared_ptr<_RynPFrame_t> frame, KovAbstractLink *link,
                                                    std::shared_ptr<RynCmdRequestMessage> request)
{
    if (!frame)
        return;
    switch (frame->msg_id) {
    case RynProtoMsgId::UpWayPointBasicParams:
    case RynProtoMsgId::UpWayPointData:
        // One matching answer ends the whole upload, so the request must be the stored parent
        // itself. An answer without a request, or with one of the children, is ignored.
        if (!m_uploading || !request || request != m_uploadRequest)
            return;
        // An acknowledgement without its result byte is no success.
        finishUpload(frame->len == 0 || frame->data.empty() ? int(VehicleCmdResult::NoResult)
                                                            : int(RynProtoHelper::parseRynProtoFrameResult(*frame)));
        return;
    case RynProtoMsgId::DownWayPointBasicParams: handleDownloadFlightRouteBasicParamsAck(frame, link, request); return;
    case RynProtoMsgId::DownWayPointData: handleDownloadFlightRouteWayPointsDataAck(frame, link, request); return;
    default: return;
    }
}

void RynMissionsController::handleRynAckTimeout(std::shared_ptr<RynCmdRequestMessage> request)
{
    if (!request)
        return;
    // The message id of the request tells the direction, as no frame is at hand on a time-out.
    switch (request->msgId()) {
    case RynProtoMsgId::UpWayPointBasicParams:
    case RynProtoMsgId::UpWayPointData:
        // A time-out of a request that has been finished or replaced no longer equals the stored
        // one and must not end a newer upload.
        if (!m_uploading || request != m_uploadRequest)
            return;
        spdlog::warn("upload flight route failed, because timeout");
        finishUpload(VehicleCmdResult::Timeout);
        return;
    case RynProtoMsgId::DownWayPointBasicParams:
    case RynProtoMsgId::DownWayPointData:
        // The stored request is exchanged at each step of a download, so this covers the basic
        // parameters as well as the waypoint just asked for. One missing answer ends the whole
        // download.
        if (!m_downloading || request != m_downloadRequest)
            return;
        spdlog::warn("download flight route failed, because timeout");
        markDownloadFlightRouteFailed(VehicleCmdResult::Timeout);
        return;
    default: return;
    }
}

// ---- Download ---------------------------------------------------------------------------------

int RynMissionsController::download()
{
    std::shared_ptr<VehicleController> vehicle;
    if (const int refused = checkTransferStart("download", vehicle))
        return refused;
    if (m_downloading) {
        spdlog::info("can not download, because one downloading now");
        return DownloadRunning;
    }

    setIsDownloading(true);
    // Incoming waypoints are collected here, so a download that fails half-way leaves the
    // waypoints of the active route as they were.
    m_downloadRoute = std::make_shared<RynFlightRouteDataItem>(m_activeRoute->config());
    // This number goes into each waypoint request and is compared with the route number in each
    // waypoint reply.
    m_downloadRoute->setNumber(m_activeRoute->number());
    // Clears the waypoint count and repeat times left by an earlier download.
    m_downloadBasicParams = {};

    auto frame = std::make_shared<_RynPFrame_t>();
    RynProtoMissionProcesser::packDownWayPointBasicParamsFrame(*frame, static_cast<uint8_t>(vehicle->vehicleId()),
                                                               vehicle->genSeqId(), m_activeRoute->number());
    // Stored before sending, because a reply is accepted only if it carries exactly this request.
    m_downloadRequest = makeRequest(frame, *vehicle);
    if (!vehicle->sendRynPFrameReq(m_downloadRequest)) {
        spdlog::warn("<DownloadFlightRoute> download flight route failed, the vehicle did not take the request");
        markDownloadFlightRouteFailed(VehicleCmdResult::Refused);
    }
    return TransferStarted;
}

// Guard shared by both download reply handlers; the name serves only the log. On success the
// strong pointer keeps the vehicle alive while the next request is built, and both the active and
// the collecting route are known to exist.
std::pair<bool, std::shared_ptr<VehicleController>>
RynMissionsController::checkDownloadFlightRoutePrepareCondition(const std::string &name)
{
    const auto vehicle = m_activeVehicle.lock();
    if (!vehicle) {
        spdlog::warn("{} failed, vehicle is null", name);
        return {false, nullptr};
    }
    if (!m_downloading) {
        spdlog::warn("{} failed, because not downloading", name);
        return {false, nullptr};
    }
    if (!m_activeRoute || !m_downloadRoute) {
        spdlog::warn("{} failed, because flight route item data is null", name);
        return {false, nullptr};
    }
    return {true, vehicle};
}

void RynMissionsController::handleDownloadFlightRouteBasicParamsAck(std::shared_ptr<_RynPFrame_t> frame,
                                                                    KovAbstractLink *,
                                                                    std::shared_ptr<RynCmdRequestMessage> request)
{
    const auto [ready, vehicle] = checkDownloadFlightRoutePrepareCondition("handleDownloadMissionBasicParamsAck");
    // Comparing with the stored request also drops a repeated answer to an earlier step.
    if (!ready || !frame || !request || request != m_downloadRequest)
        return;

    RynProtoDownWayPointBasicParam_t params;
    // The parser fills params in the same call; they are used only when the result is 0.
    const int result = resultOf(*frame, RynProtoMissionProcesser::parseDownWayPointBasicParamsAck(*frame, params));
    if (result != 0) {
        spdlog::warn("download flight route basic params failed: {}", result);
        markDownloadFlightRouteFailed(result);
        return;
    }
    m_downloadBasicParams = params;
    // An empty route on the vehicle ends the download with code 0, the same as a success. The
    // active route keeps its waypoints and repeat times, and the route manager is not called.
    if (params.wayPointCount == 0) {
        spdlog::warn("<DownloadFlightRoute> no waypoint data, stop download");
        m_downloadRequest.reset();
        m_downloadRoute.reset();
        setIsDownloading(false);
        emit flightRouteDownloadingFinished(m_activeRoute, 0);
        return;
    }
    // Waypoints are counted from 1: a count of 3 leads to requests for 1, 2 and 3.
    m_nextWayPointNo = 1;
    sendDownloadWayPointRequestMessage(m_nextWayPointNo, vehicle);
}

void RynMissionsController::sendDownloadWayPointRequestMessage(uint8_t wayPointNo,
                                                               const std::shared_ptr<VehicleController> &vehicle)
{
    RynProtoDownWayPointDataReq_t req;
    req.wayPointNumber = wayPointNo;
    req.routeNumber = m_downloadRoute->number();
    auto frame = std::make_shared<_RynPFrame_t>();
    RynProtoMissionProcesser::packDownWayPointDataReqFrame(*frame, static_cast<uint8_t>(vehicle->vehicleId()),
                                                           vehicle->genSeqId(), req);
    // Replaces the request of the previous step before sending, so only the answer to this one can
    // carry the download on.
    m_downloadRequest = makeRequest(frame, *vehicle);
    if (!vehicle->sendRynPFrameReq(m_downloadRequest)) {
        spdlog::warn("<DownloadFlightRoute> download flight route failed, the vehicle did not take the request");
        // This drops m_downloadRoute and ends the download, so a caller must not use the
        // collecting route after this method returns.
        markDownloadFlightRouteFailed(VehicleCmdResult::Refused);
    }
}

void RynMissionsController::handleDownloadFlightRouteWayPointsDataAck(std::shared_ptr<_RynPFrame_t> frame,
                                                                      KovAbstractLink *,
                                                                      std::shared_ptr<RynCmdRequestMessage> request)
{
    const auto [ready, vehicle] = checkDownloadFlightRoutePrepareCondition("handleDownloadFlightRouteWayPointsDataAck");
    if (!ready || !frame || !request || request != m_downloadRequest)
        return;

    RynProtoWayPointData_t data;
    const int result = resultOf(*frame, RynProtoMissionProcesser::parseDownWayPointDataAck(*frame, data));
    if (result != 0) {
        spdlog::warn("<DownloadFlightRoute> download flight route waypoint failed, ret:{}, wpNo:{}", result,
                     int(data.number));
        markDownloadFlightRouteFailed(result);
        return;
    }
    // A reply for another route is an error and is not skipped: the download ends with a code of
    // its own.
    if (data.routeNumber != m_downloadRoute->number()) {
        spdlog::warn("<DownloadFlightRoute> downloading routeid not equal ack routeid, stop download, downloading "
                     "routeid:{}, ack routeid:{}",
                     int(m_downloadRoute->number()), int(data.routeNumber));
        markDownloadFlightRouteFailed(kOtherRouteNumber);
        return;
    }
    // Waypoints are accepted strictly in turn. If 2 was asked for and 3 arrives, the download ends
    // instead of leaving a gap in the route.
    if (data.number != m_nextWayPointNo) {
        spdlog::warn("<DownloadFlightRoute> downloading wp no not equal ack no, stop download, downloading wp no:{}, "
                     "ack wp no:{}",
                     int(m_nextWayPointNo), int(data.number));
        markDownloadFlightRouteFailed(kOtherWayPointNumber);
        return;
    }

    // What a vehicle reports is outside input like a file: a position off the globe, a value
    // without a meaning or a next waypoint the route does not have never replaces the route.
    QString problem = RynWayPointDataItem::valueProblem(data);
    // Checked only if the values themselves are fine, so the first problem found is the one
    // reported. The limit is the announced count, not the number received so far, because a
    // waypoint may point to one that is still to come.
    if (problem.isEmpty())
        problem = RynWayPointDataItem::nextWayPointProblem(data.nextWayPoint, m_downloadBasicParams.wayPointCount);
    if (!problem.isEmpty()) {
        // The finished signal carries only a code, so the waypoint and its problem are kept here
        // as text.
        m_valueRefusal = tr("第%1个航点的%2").arg(int(data.number)).arg(problem);
        spdlog::warn("<DownloadFlightRoute> waypoint {} refused, stop download: {}", int(data.number),
                     problem.toStdString());
        markDownloadFlightRouteFailed(kWayPointOutOfRange);
        return;
    }

    // Bound to the route they end up in, so they follow its number and know their route.
    m_downloadRoute->addWayPoint(RynWayPointDataItem::fromProtoData(m_activeRoute, data));

    // With a count of 3, replies 1 and 2 ask for the next waypoint and reply 3 falls through to
    // the completion below. As the number is below the count here, adding one cannot go past the
    // count.
    if (data.number < m_downloadBasicParams.wayPointCount) {
        m_nextWayPointNo = static_cast<uint8_t>(data.number + 1);
        sendDownloadWayPointRequestMessage(m_nextWayPointNo, vehicle);
        return;
    }

    spdlog::info("<DownloadFlightRoute> download complete, stop download, routeId:{}", int(m_downloadRoute->number()));
    m_downloadRequest.reset();
    // The transfer is over before the active route is changed, so slots reacting to the waypoint
    // reset find no download running.
    setIsDownloading(false);
    m_activeRoute->setRepeatTimes(m_downloadBasicParams.repeatTimes);
    // Replaces the old waypoints in one step. The lists hold shared pointers, so releasing the
    // collecting route afterwards does not destroy waypoints that the active route now holds.
    m_activeRoute->resetWayPoints(static_cast<const RynFlightRouteDataItem &>(*m_downloadRoute).wayPointList());
    m_downloadRoute.reset();
    m_nextWayPointNo = 0;
    // The manager receives the changed route before listeners are told that the download has
    // finished.
    if (m_routeMgr)
        m_routeMgr->updateFlightRoute(m_activeRoute);
    emit flightRouteDownloadingFinished(m_activeRoute, 0);
}

void RynMissionsController::markDownloadFlightRouteFailed(int code)
{
    // The whole download state is cleared before the signals go out, so a slot may start a new
    // download. The active route is not modified; the code is the vehicle's result, a
    // VehicleCmdResult or one of this controller's own codes.
    m_downloadRequest.reset();
    m_downloadRoute.reset();
    m_nextWayPointNo = 0;
    setIsDownloading(false);
    emit flightRouteDownloadingFinished(m_activeRoute, code);
}

// ---- Area routes ------------------------------------------------------------------------------

bool RynMissionsController::generateAreaRouteWayPoints(const RynAreaRouteConfig *config, bool *tooManyWayPoints)
{
    // Set first, so the caller reads a defined value after an early return too. The pointer may be
    // null.
    if (tooManyWayPoints)
        *tooManyWayPoints = false;
    if (!m_activeRoute) {
        spdlog::warn("<RynMissionsController> generateAreaRouteWayPoints: no active flight route");
        return false;
    }
    if (!config) {
        spdlog::warn("<RynMissionsController> generateAreaRouteWayPoints: config is null");
        return false;
    }
    const QList<std::pair<double, double>> points = RynAreaRouteGenerator::generate(config, tooManyWayPoints);
    // Returns while the route still has its old waypoints; they are discarded only once there are
    // new ones to put in their place.
    if (points.isEmpty()) {
        spdlog::warn("<RynMissionsController> generateAreaRouteWayPoints: generator returned empty list");
        return false;
    }
    m_activeRoute->resetWayPoints(RynFlightRouteDataItem::WayPointList());

    double alt = kAreaAlt;
    float vel = kAreaVel;
    float radius = kAreaRadius;
    auto headingDirection = RYNPROTO_HEADING_DIRECTION_NEXT_WAYPOINT;
    auto traceMode = RYNPROTO_TRACE_MODE_STOP_AND_TURN;
    auto heightType = RYNPROTO_WAYPOINT_HEIGHT_RELATIVE;
    ushort hoverTime = 0;
    float heading = 0.0f;
    // A stored default waypoint replaces all eight values together; they are not mixed with the
    // constants.
    if (const auto defaults = m_routeMgr ? m_routeMgr->defaultWayPointData() : nullptr) {
        alt = defaults->alt();
        vel = defaults->vel();
        radius = defaults->radius();
        headingDirection = defaults->headingDirection();
        traceMode = defaults->traceMode();
        heightType = defaults->heightType();
        hoverTime = defaults->hoverTime();
        heading = defaults->heading();
    }
    // The generator's pairs hold latitude first, while addWayPoint() takes longitude first, hence
    // second before first.
    for (const auto &point : points)
        m_activeRoute->addWayPoint(RYNPROTO_WAYPOINT_TYPE_PASS, point.second, point.first, alt, vel, radius,
                                   headingDirection, traceMode, heightType, hoverTime, -1, heading);
    spdlog::info("<RynMissionsController> area route waypoints generated: {} points", points.size());
    return true;
}
