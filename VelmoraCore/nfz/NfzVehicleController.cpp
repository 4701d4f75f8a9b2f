/*
 * Turns stored zones or four hand-given vertices into packed protocol requests, hands them to the
 * active vehicle's queue and reports how the transfer ended. A start call checks and packs
 * everything before sendTransfer records the phase, the request and the vehicle that holds it;
 * received frames and time-outs are then matched against that state. One transfer runs at a time,
 * and finishUpload or finishManualBind returns the state to idle before telling listeners. A
 * change of vehicle goes through the same finish methods, after the request has been taken out of
 * the old queue.
 */
#include "VelmoraCore/nfz/NfzVehicleController.h"

#include "VelmoraCore/request/RynCmdRequestMessage.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"
#include "VelmoraMaps/nfz/NfzGeo.h"
#include "VelmoraMaps/nfz/NfzZoneManager.h"
#include "VelmoraProtocol/frame/RynPFrame.h"
#include "VelmoraProtocol/messages/RynProtoNfzProcesser.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include "KovCore/util/KovGeoUtils.h"

#include <QDateTime>

#include <spdlog/spdlog.h>

#include <cmath>

namespace {

// Expects (latitude, longitude); a swapped pair such as (121.5, 31.2) fails because 121.5 is no
// latitude.
bool vertexOnTheGlobe(const std::pair<double, double> &vertex)
{
    return KovGeoUtils::isValidWgs84Deg(vertex.first, vertex.second);
}

// Adds to what the zone already holds, so callers pass a zone without vertices to end up with
// exactly four.
void appendCorners(RynProtoNfzZoneData_t &zone, double minLat, double minLng, double maxLat, double maxLng)
{
    double lat[4];
    double lng[4];
    nfzgeo::bboxToFourVertices(minLat, minLng, maxLat, maxLng, lat, lng);
    for (int i = 0; i < 4; ++i)
        zone.vertices.emplace_back(lat[i], lng[i]);
}

// A command request over a new frame of the vehicle, packed with the vehicle's next sequence number.
template <typename Packer>
std::shared_ptr<RynCmdRequestMessage> makeRequest(VehicleController &vehicle, quint8 expectedAckLength,
                                                  const Packer &pack)
{
    auto frame = std::make_shared<_RynPFrame_t>();
    // A packer returning 0 means the frame could not be built, and the caller gets an empty
    // pointer. The sequence number is drawn before packing, so a failed attempt uses one up too.
    if (pack(*frame, static_cast<uint8_t>(vehicle.vehicleId()), vehicle.genSeqId()) == 0)
        return {};
    return RynCmdRequestMessage::create(frame, RynCmdAckCheckMode::ResultCode, expectedAckLength, 0,
                                        NfzVehicleController::kAckTimeoutMs, NfzVehicleController::kMaxResendCount);
}

} // namespace

bool appendBboxVertices(RynProtoNfzZoneData_t &zone, const NfzRecord &record)
{
    if (!nfzgeo::nfzRecordBboxValid(record))
        return false;
    appendCorners(zone, record.minLat, record.minLng, record.maxLat, record.maxLng);
    return true;
}

// Non-zero shapes are polygons, shape 0 is a circle. Only the vertex count and the box are judged
// here; uploadZonesByIds checks that the vertices lie on the globe.
std::optional<RynProtoNfzZoneData_t> buildNfzZoneData(const NfzRecord &record, uint16_t zoneNumber)
{
    RynProtoNfzZoneData_t zone;
    zone.zoneNumber = zoneNumber;
    if (record.shape != 0) {
        // A circle stored as a many-sided ring is sent as its box, four vertices instead of the
        // whole ring. Without a valid box it is refused, with no fallback to the ring.
        if (nfzgeo::isPolylineCirclePolygon(record)) {
            if (!appendBboxVertices(zone, record))
                return std::nullopt;
            return zone;
        }
        // A longer ring is refused rather than cut: its first 255 points outline another zone.
        if (record.ring.size() < 3 || record.ring.size() > NfzVehicleController::kMaxZoneVertices)
            return std::nullopt;
        zone.vertices.reserve(record.ring.size());
        // Ring points keep latitude in x and longitude in y, the order the zone's vertices use.
        for (const QPointF &point : record.ring)
            zone.vertices.emplace_back(point.x(), point.y());
        return zone;
    }
    // A circle goes up as its bounding square: the vehicle knows no circles.
    if (appendBboxVertices(zone, record))
        return zone;
    // Reached when the stored box is not valid; the failed append added nothing, so the corners
    // computed below are the zone's only ones. Without a positive radius there is nothing to
    // compute them from.
    if (record.radius <= 0.0)
        return std::nullopt;
    double minLat = 0.0;
    double maxLat = 0.0;
    double minLng = 0.0;
    double maxLng = 0.0;
    // The outputs come as both latitudes, then both longitudes, while appendCorners takes the
    // minimum pair, then the maximum pair. All are doubles, so the compiler would not notice a
    // mix-up.
    nfzgeo::bboxFromCircle(record.lat, record.lng, record.radius, minLat, maxLat, minLng, maxLng);
    appendCorners(zone, minLat, minLng, maxLat, maxLng);
    return zone;
}

NfzVehicleController::NfzVehicleController(MultiVehicleManager *vehicleManager,
                                           const std::shared_ptr<NfzZoneManager> &zoneManager, QObject *parent)
    : QObject(parent)
    , m_vehicleManager(vehicleManager)
    , m_zoneManager(zoneManager)
{
    // Lets the id lists of uploadStarted and uploadFinished travel through queued connections.
    qRegisterMetaType<std::vector<qint64>>();
    // Without a manager no vehicle is ever set, and both start calls answer NoVehicle.
    if (!vehicleManager)
        return;
    connect(vehicleManager, &MultiVehicleManager::activeVehicleChanged, this,
            &NfzVehicleController::handleActiveVehicleChanged);
    // The signal tells of later changes only, so the vehicle already active is taken over here.
    setActiveVehicle(vehicleManager->activeVehicle());
}

NfzVehicleController::~NfzVehicleController()
{
    // Takes a pending request out of the vehicle's queue, which may outlive this object. No
    // finished signal is emitted.
    abandonRequest();
}

// All or nothing: one missing id, one bad zone or one frame that does not pack ends the call
// before anything is sent. The checks run in a fixed order, so an empty list during a running
// transfer gives Busy, not EmptyIds.
int NfzVehicleController::uploadZonesByIds(const std::vector<qint64> &ids)
{
    const std::shared_ptr<VehicleController> vehicle = activeVehicle();
    if (!vehicle) {
        spdlog::warn("NfzVehicleController: upload failed, no active vehicle");
        return NfzUploadResult::NoVehicle;
    }
    if (m_transferring) {
        spdlog::info("NfzVehicleController: upload ignored, transfer in progress");
        return NfzUploadResult::Busy;
    }
    if (ids.empty())
        return NfzUploadResult::EmptyIds;
    // The store is held weakly; this lock keeps it alive for the whole loop.
    const std::shared_ptr<NfzZoneManager> store = m_zoneManager.lock();
    if (!store) {
        spdlog::warn("NfzVehicleController: zone manager unavailable");
        return NfzUploadResult::ZoneNotFound;
    }

    std::vector<RynProtoNfzZoneData_t> zones;
    zones.reserve(ids.size());
    size_t total = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        // Ids are not made unique: {7, 7} sends the same zone twice, as numbers 0 and 1.
        const std::optional<NfzRecord> record = store->findById(ids[i]);
        if (!record) {
            spdlog::warn("NfzVehicleController: zone id {} not found in cache", ids[i]);
            return NfzUploadResult::ZoneNotFound;
        }
        // buildNfzZoneData refuses such a ring as well; testing it first lets the log name the
        // vertex count. The conditions must stay in step with that function.
        if (record->shape != 0 && !nfzgeo::isPolylineCirclePolygon(*record) && record->ring.size() > kMaxZoneVertices) {
            spdlog::warn("NfzVehicleController: zone id {} has {} vertices, more than a zone frame carries ({})",
                         ids[i], record->ring.size(), kMaxZoneVertices);
            return NfzUploadResult::InvalidGeometry;
        }
        // The zone number is the position in ids, not the id: {40, 12} gives 0 and 1. A list long
        // enough to wrap 16 bits has at least three vertices per zone and so fails the total check
        // below.
        std::optional<RynProtoNfzZoneData_t> zone = buildNfzZoneData(*record, static_cast<uint16_t>(i));
        if (!zone) {
            spdlog::warn("NfzVehicleController: invalid geometry for zone id {}", ids[i]);
            return NfzUploadResult::InvalidGeometry;
        }
        // Checked on the built vertices, so corners computed from a circle are tested as well as
        // ring points.
        for (const auto &vertex : zone->vertices) {
            if (!vertexOnTheGlobe(vertex)) {
                spdlog::warn("NfzVehicleController: zone id {} has a vertex outside latitude +-90 or longitude "
                             "+-180: {}, {}",
                             ids[i], vertex.first, vertex.second);
                return NfzUploadResult::InvalidGeometry;
            }
        }
        total += zone->vertices.size();
        zones.push_back(std::move(*zone));
    }
    // 257 zones of 255 vertices make exactly 65535 and pass; one more triangle makes 65538 and is
    // refused.
    if (total > kMaxTotalVertices) {
        spdlog::warn("NfzVehicleController: total vertex count {} exceeds U16 max", total);
        return NfzUploadResult::InvalidGeometry;
    }

    RynProtoNfzTotalCount_t count;
    // Fits 16 bits: with at least three vertices per zone, no more than 21845 zones get past the
    // total check.
    count.zoneCount = static_cast<uint16_t>(zones.size());
    count.vertexCount = static_cast<uint16_t>(total);
    // Capturing by reference is enough, since makeRequest runs the packer before it returns. The
    // same holds for the other packers.
    const auto packCount = [&count](_RynPFrame_t &frame, uint8_t rx, uint8_t seq) {
        return RynProtoNfzProcesser::packNfzTotalCountFrame(frame, rx, seq, count);
    };
    // The queue sends the children one by one as each is acknowledged; the parent stands for the
    // whole sequence and is never sent itself.
    const std::shared_ptr<RynCmdRequestMessage> request = makeRequest(*vehicle, 0, packCount);
    const std::shared_ptr<RynCmdRequestMessage> countChild = makeRequest(*vehicle, 0, packCount);
    if (!request || !countChild)
        return NfzUploadResult::InvalidGeometry;
    // The order of the children matters: totals first, then the zones, the update time last,
    // because its acknowledgement is what completes the upload.
    request->addChildRequest(countChild);
    for (const RynProtoNfzZoneData_t &zone : zones) {
        // Zone data is the one request here with an expected acknowledgement length of 3; the
        // others pass 0.
        const auto child = makeRequest(*vehicle, 3, [&zone](_RynPFrame_t &frame, uint8_t rx, uint8_t seq) {
            return RynProtoNfzProcesser::packNfzZoneDataFrame(frame, rx, seq, zone);
        });
        if (!child) {
            spdlog::warn("NfzVehicleController: zone number {} does not fit a zone frame", zone.zoneNumber);
            return NfzUploadResult::InvalidGeometry;
        }
        request->addChildRequest(child);
    }
    // Read while the frames are packed, so the vehicle receives the time the upload was prepared,
    // not the time it ended.
    const RynProtoNfzUpdateTime_t time = currentLocalUpdateTime();
    request->addChildRequest(makeRequest(*vehicle, 0, [&time](_RynPFrame_t &frame, uint8_t rx, uint8_t seq) {
        return RynProtoNfzProcesser::packNfzUpdateTimeFrame(frame, rx, seq, time);
    }));

    // Must be set before sendTransfer, which emits uploadStarted with this list.
    m_uploadIds = ids;
    if (!sendTransfer(*vehicle, request, 1)) {
        m_uploadIds.clear();
        spdlog::warn("NfzVehicleController: sendRynPFrameReq failed for NFZ upload");
        return NfzUploadResult::NoVehicle;
    }
    spdlog::info("NfzVehicleController: started upload of {} NFZ zones, {} total vertices", zones.size(), total);
    return NfzUploadResult::Started;
}

int NfzVehicleController::bindManualZone(const std::array<RynProtoNfzVertex_t, 4> &vertices)
{
    const std::shared_ptr<VehicleController> vehicle = activeVehicle();
    if (!vehicle) {
        spdlog::warn("NfzVehicleController: manual bind failed, no active vehicle");
        return NfzUploadResult::NoVehicle;
    }
    if (m_transferring) {
        spdlog::info("NfzVehicleController: manual bind ignored, transfer in progress");
        return NfzUploadResult::Busy;
    }
    // The vertices come as (latitude, longitude); the binding carries longitude first.
    RynProtoManualNfzBind_t bind;
    bind.leadByte = 1;
    for (size_t k = 0; k < vertices.size(); ++k) {
        // Checked in the caller's order, before the swap. A refusal halfway drops the local
        // binding, and nothing has been sent.
        if (!vertexOnTheGlobe({vertices[k].coord1, vertices[k].coord2})) {
            spdlog::warn("NfzVehicleController: manual bind refused, vertex {} outside latitude +-90 or longitude "
                         "+-180",
                         k + 1);
            return NfzUploadResult::InvalidGeometry;
        }
        // Vertex numbers run from 1 to 4, unlike zone numbers, which start at 0.
        bind.vertices[k].number = static_cast<uint8_t>(k + 1);
        // For example (31.2, 121.5) is stored as coord1 = 121.5 and coord2 = 31.2.
        bind.vertices[k].coord1 = vertices[k].coord2;
        bind.vertices[k].coord2 = vertices[k].coord1;
    }
    const auto request = makeRequest(*vehicle, 0, [&bind](_RynPFrame_t &frame, uint8_t rx, uint8_t seq) {
        return RynProtoNfzProcesser::packManualNfzBindFrame(frame, rx, seq, bind);
    });
    if (!request)
        return NfzUploadResult::InvalidGeometry;
    if (!sendTransfer(*vehicle, request, 2)) {
        spdlog::warn("NfzVehicleController: sendRynPFrameReq failed for manual NFZ bind");
        return NfzUploadResult::NoVehicle;
    }
    spdlog::info("NfzVehicleController: started manual NFZ bind");
    return NfzUploadResult::Started;
}

bool NfzVehicleController::sendTransfer(VehicleController &vehicle,
                                        const std::shared_ptr<RynCmdRequestMessage> &request, int phase)
{
    // The state is complete before any signal or write, so a listener sees isTransferring() as
    // true and an answer arriving during the send already matches m_request.
    m_phase = phase;
    m_transferring = true;
    m_request = request;
    // Remembers whose queue gets the request, so that abandonRequest does not depend on m_vehicle.
    m_requestVehicle = vehicle.weak_from_this();
    if (phase == 1) {
        emit uploadStarted(m_uploadIds);
        emit transferProgress(0);
    } else {
        emit manualBindStarted();
    }
    if (vehicle.sendRynPFrameReq(request))
        return true;
    // A request whose first write failed would stay queued and keep resending while the station
    // reports idle; a refused transfer leaves nothing behind.
    abandonRequest();
    m_transferring = false;
    m_phase = 0;
    return false;
}

void NfzVehicleController::abandonRequest()
{
    // The member is emptied before the queue is touched, so a time-out raised from within the
    // removal no longer matches. With no request, or with the vehicle gone, the call just clears
    // the members.
    const std::shared_ptr<RynCmdRequestMessage> request = std::move(m_request);
    m_request.reset();
    if (const std::shared_ptr<VehicleController> vehicle = m_requestVehicle.lock(); vehicle && request)
        vehicle->removeRynPFrameReq(request);
    m_requestVehicle.reset();
}

void NfzVehicleController::handleActiveVehicleChanged(const std::shared_ptr<VehicleController> &vehicle)
{
    setActiveVehicle(vehicle);
}

void NfzVehicleController::setActiveVehicle(const std::shared_ptr<VehicleController> &vehicle)
{
    // Ends the transfer while its phase is still set, since the finish methods do nothing in
    // another phase. The request leaves the queue first because they drop the pointer needed to
    // remove it.
    if (m_transferring) {
        spdlog::warn("NfzVehicleController: active vehicle changed during transfer, aborting session");
        abandonRequest();
        if (m_phase == 1)
            finishUpload(false, NfzUploadResult::VehicleChanged);
        else if (m_phase == 2)
            finishManualBind(false, NfzUploadResult::VehicleChanged);
    }
    // Without this the former vehicle's frames would still arrive, and choosing the same vehicle
    // again would deliver each frame twice.
    for (const QMetaObject::Connection &connection : std::as_const(m_vehicleConnections))
        disconnect(connection);
    m_vehicleConnections.clear();
    m_vehicle = vehicle;
    if (!vehicle)
        return;
    m_vehicleConnections.append(connect(vehicle.get(), &VehicleController::rynPFrameReceived, this,
                                        &NfzVehicleController::handleRynPFrameReceived));
    m_vehicleConnections.append(
        connect(vehicle.get(), &VehicleController::rynAckTimeout, this, &NfzVehicleController::handleRynAckTimeout));
}

void NfzVehicleController::handleRynPFrameReceived(std::shared_ptr<_RynPFrame_t> frame, KovAbstractLink *link,
                                                   std::shared_ptr<RynCmdRequestMessage> request)
{
    Q_UNUSED(link)
    // Answers to a request given up earlier (or to someone else's) are not this transfer's.
    if (!m_transferring || !frame || (request && request != m_request))
        return;
    // A frame that comes without a request passes the test above and is judged by phase and
    // message id alone.
    const uint8_t msgId = frame->msg_id;
    if (m_phase == 1 && isNfzUploadCmd(msgId)) {
        uint8_t ret = 0;
        if (msgId == RynProtoMsgId::NfzTotalCount) {
            ret = RynProtoNfzProcesser::parseNfzTotalCountAck(*frame);
        } else if (msgId == RynProtoMsgId::NfzZoneData) {
            RynProtoNfzZoneDataAck_t ack;
            ret = RynProtoNfzProcesser::parseNfzZoneDataAck(*frame, ack);
        } else {
            ret = RynProtoNfzProcesser::parseNfzUpdateTimeWriteAck(*frame);
        }
        // A non-zero result at any step ends the upload with the vehicle's own code. A zero for
        // the totals or a zone changes nothing here; the queue moves on to the next child.
        if (ret != 0) {
            spdlog::warn("NfzVehicleController: NFZ upload failed at cmd 0x{:02X}, ret={}", msgId, ret);
            finishUpload(false, ret);
        } else if (msgId == RynProtoMsgId::NfzUpdateTime) {
            spdlog::info("NfzVehicleController: NFZ upload completed");
            finishUpload(true, 0);
        }
        return;
    }
    if (m_phase == 2 && isManualBindCmd(msgId)) {
        const uint8_t ret = RynProtoNfzProcesser::parseManualNfzBindAck(*frame);
        if (ret != 0) {
            spdlog::warn("NfzVehicleController: manual NFZ bind rejected, ret={}", ret);
            finishManualBind(false, ret);
        } else {
            spdlog::info("NfzVehicleController: manual NFZ bind completed");
            finishManualBind(true, 0);
        }
    }
}

void NfzVehicleController::handleRynAckTimeout(std::shared_ptr<RynCmdRequestMessage> request)
{
    // A time-out posted for a request given up earlier must not end the transfer running now.
    if (!m_transferring || !request || request != m_request)
        return;
    // An upload's parent is never sent, so the command is taken from its first child; a manual
    // bind has no children and gives its own id.
    const uint8_t cmd = request->hasChildRequests() ? request->childRequests().first()->msgId() : request->msgId();
    if (m_phase == 1 && isNfzUploadCmd(cmd)) {
        spdlog::warn("NfzVehicleController: NFZ upload timeout at cmd 0x{:02X}", cmd);
        finishUpload(false, NfzUploadResult::Timeout);
    } else if (m_phase == 2 && isManualBindCmd(cmd)) {
        spdlog::warn("NfzVehicleController: manual NFZ bind timeout");
        finishManualBind(false, NfzUploadResult::Timeout);
    }
}

// Does nothing outside an upload, so a second call for the same transfer emits no second result.
void NfzVehicleController::finishUpload(bool ok, int code)
{
    if (m_phase != 1)
        return;
    // Kept locally because the state is idle before the signals go out: a listener may start a new
    // upload, which overwrites m_uploadIds.
    const std::vector<qint64> ids = std::move(m_uploadIds);
    m_uploadIds.clear();
    m_transferring = false;
    m_phase = 0;
    m_request.reset();
    m_requestVehicle.reset();
    emit transferProgress(ok ? 100 : 0);
    emit uploadFinished(ok, code, ids);
}

void NfzVehicleController::finishManualBind(bool ok, int code)
{
    if (m_phase != 2)
        return;
    // Idle before the signal, so a listener can start the next transfer at once.
    m_transferring = false;
    m_phase = 0;
    m_request.reset();
    m_requestVehicle.reset();
    emit manualBindFinished(ok, code);
}

bool NfzVehicleController::isNfzUploadCmd(uint8_t id)
{
    return id == RynProtoMsgId::NfzTotalCount || id == RynProtoMsgId::NfzZoneData || id == RynProtoMsgId::NfzUpdateTime;
}

bool NfzVehicleController::isManualBindCmd(uint8_t id)
{
    return id == RynProtoMsgId::NfzManualBind;
}

RynProtoNfzUpdateTime_t NfzVehicleController::currentLocalUpdateTime()
{
    // One reading serves both date and time; two readings around midnight could pair the old date
    // with the new time.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    RynProtoNfzUpdateTime_t t;
    t.year = static_cast<uint16_t>(date.year());
    t.month = static_cast<uint8_t>(date.month());
    t.day = static_cast<uint8_t>(date.day());
    t.hour = static_cast<uint8_t>(time.hour());
    t.minute = static_cast<uint8_t>(time.minute());
    t.second = static_cast<uint8_t>(time.second());
    return t;
}
