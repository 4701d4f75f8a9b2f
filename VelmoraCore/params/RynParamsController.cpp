/*
 * Reads and writes a vehicle's parameter groups, steps it through accelerometer and compass
 * calibration, and keeps its vehicle code. Requests are packed and queued in sendRequest();
 * answers come back through handleRynPFrameReceived(), or through handleRynAckTimeout() when none
 * arrived, and end in a signal. The kGroups table ties a message id to its signals and gain
 * accessors, so reading, writing and answering share one path. Vehicle, console, tool box and
 * login manager are held weakly and must be locked before use. A new vehicle code goes from the
 * backend to the vehicle and is adopted after the vehicle has confirmed it.
 */
#include "VelmoraCore/params/RynParamsController.h"

#include "VelmoraCore/app/OskToolBox.h"
#include "VelmoraCore/console/IOskConsole.h"
#include "VelmoraCore/telemetry/RynCustomNameField.h"
#include "VelmoraCore/params/RynBasicParamsDataItem.h"
#include "VelmoraCore/params/RynFixedPosCtrlParamsDataItem.h"
#include "VelmoraCore/params/RynFixedStabCtrlParamsDataItem.h"
#include "VelmoraCore/params/RynPosCtrlParamsDataItem.h"
#include "VelmoraCore/params/RynResParamsDataItem.h"
#include "VelmoraCore/params/RynStabCtrlParamsDataItem.h"
#include "VelmoraCore/request/RynCmdRequestMessage.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleCmdResult.h"
#include "VelmoraCore/vehicle/VehicleController.h"
#include "VelmoraCore/vehicle/VehicleUtil.h"

#include "VelmoraAccount/OskLoginManager.h"
#include "VelmoraHttp/VelmoraHttp.h"
#include "VelmoraHttp/VelmoraHttpReqs.h"
#include "VelmoraProtocol/frame/RynProtoHelper.h"
#include "VelmoraProtocol/messages/RynProtoParamsProcesser.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"
#include "KovCore/util/KovLogText.h"

#include <QPointer>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace {

// Steps that close a calibration. A result of 0 for one of them puts the matching step counter
// back to 0, and START is accepted again while the counter still stands at this value.
constexpr int kAccMeterLastStep = RYNPROTO_ACC_CALI_STEP_FINISH;
constexpr int kMagComLastStep = RYNPROTO_MAG_CALI_STEP_FINISH;
// Payload length a vehicle code read must have; a reply of another length is answered with
// WrongLength before any parsing.
constexpr int kVehicleCodeLength = 20;

// Payload length the registry expects for a read reply. isReadRequest() takes 0 to mean that the
// message has no read form.
quint16 readLengthOf(quint8 msgId)
{
    return RynProtoRegistry::replyLength(msgId, RynProtoRegistry::RequestForm::Read);
}

// For log lines: what it carries may come from outside.
std::string text(const QString &value)
{
    return KovLogText::escaped(value);
}

} // namespace

// One parameter group: its message id, its response signals and the text of a refused write.
namespace {
using Ctrl = RynParamsController;

// Both macros are applied to a field list and rely on local names at the place of use: GET needs
// item, SET needs item, shown and a running index i. The comma that GET leaves after the last
// field is legal in a braced list.
#define RYN_GAIN_GET(type, name, Name) item->name(),
#define RYN_GAIN_SET(type, name, Name) item->set##Name(shown.at(i++));

// The accessor is a template argument rather than a parameter, so an instantiation is an ordinary
// function whose address fits into kGroups. Gains come out in the order of the field list, the
// same order in which writeAttitudeGains() takes them back. No item gives an empty vector.
template <class Item, std::shared_ptr<Item> (Ctrl::*itemOf)() const>
QVector<float> attitudeGains(const Ctrl &params)
{
    const std::shared_ptr<Item> item = (params.*itemOf)();
    return item ? QVector<float>{RYN_ATTITUDE_GAIN_FIELDS(RYN_GAIN_GET)} : QVector<float>();
}

// Same as attitudeGains(), but over the position field list, so the two results differ in content
// and order and must go back through the write function of the same kind.
template <class Item, std::shared_ptr<Item> (Ctrl::*itemOf)() const>
QVector<float> positionGains(const Ctrl &params)
{
    const std::shared_ptr<Item> item = (params.*itemOf)();
    return item ? QVector<float>{RYN_POSITION_GAIN_FIELDS(RYN_GAIN_GET)} : QVector<float>();
}

// Copies integers into the wire slots by position. Surplus values are dropped: with four slots,
// six values fill slots 0 to 3 and the last two are ignored. With too few values the remaining
// slots keep what the default constructor gave them.
template <class Wire>
Wire wireOf(const QVector<int64_t> &values)
{
    Wire wire;
    // The sign of i is checked against the vector first and then converted, because the slot count
    // is unsigned.
    for (int i = 0; i < values.size() && std::size_t(i) < Wire::kSlotCount; ++i)
        wire.at(std::size_t(i)) = values.at(i);
    return wire;
}

// Takes the same gains twice: shown goes into the data item as floats, wire goes to the vehicle as
// integers. The item therefore holds the new values before the vehicle has acknowledged them, and
// a refused write does not roll them back here.
template <class Item, std::shared_ptr<Item> (Ctrl::*itemOf)() const, class Wire, void (Ctrl::*send)(const Wire &)>
void writeAttitudeGains(Ctrl &params, const QVector<float> &shown, const QVector<int64_t> &wire)
{
    const std::shared_ptr<Item> item = (params.*itemOf)();
    // Checked before the first setter runs, so a short list changes neither the item nor the
    // vehicle. The setters read one value per field, so the field list must not be longer than
    // kSlotCount.
    if (!item || shown.size() < int(Wire::kSlotCount))
        return;
    // Advanced by the setter macro, once per field.
    int i = 0;
    RYN_ATTITUDE_GAIN_FIELDS(RYN_GAIN_SET)
    (params.*send)(wireOf<Wire>(wire));
}

// Counterpart of writeAttitudeGains() for the position field list; the same rules on order and
// length apply.
template <class Item, std::shared_ptr<Item> (Ctrl::*itemOf)() const, class Wire, void (Ctrl::*send)(const Wire &)>
void writePositionGains(Ctrl &params, const QVector<float> &shown, const QVector<int64_t> &wire)
{
    const std::shared_ptr<Item> item = (params.*itemOf)();
    if (!item || shown.size() < int(Wire::kSlotCount))
        return;
    int i = 0;
    RYN_POSITION_GAIN_FIELDS(RYN_GAIN_SET)
    (params.*send)(wireOf<Wire>(wire));
}

#undef RYN_GAIN_GET
#undef RYN_GAIN_SET

using StabItem = RynStabCtrlParamsDataItem;
using PosItem = RynPosCtrlParamsDataItem;
using FixedStabItem = RynFixedStabCtrlParamsDataItem;
using FixedPosItem = RynFixedPosCtrlParamsDataItem;
using AttitudeWire = RynProtoAttitudeGainWire_t;
using PositionWire = RynProtoPositionGainWire_t;

// One row per parameter group, found by message id. The basic and reserved rows stop after the
// abort text and so have no gain functions, which keeps them out of gainGroups(). In a gain row
// the read function, the getter and the writer must name the same item, or a panel would show one
// group and write another. Row order is the order gainGroups() returns.
const RynParamsController::Group kGroups[] = {
    {RynProtoMsgId::BasicParams, &Ctrl::basicParamsReadResp, &Ctrl::basicParamsWriteResp,
     "<Params> abort basic params write because a value exceeds the wire integer type"},
    {RynProtoMsgId::StabilizeCtrlParams, &Ctrl::stabCtrlParamsReadResp, &Ctrl::stabCtrlParamsWriteResp,
     "<Params> abort stabilize params write because a value exceeds the wire integer type", "StabilizeCtrl",
     "<Stabilize>", true, &Ctrl::readStabCtrlParams, &attitudeGains<StabItem, &Ctrl::stabCtrlParamsDataItem>,
     &writeAttitudeGains<StabItem, &Ctrl::stabCtrlParamsDataItem, AttitudeWire, &Ctrl::writeStabCtrlParams>},
    {RynProtoMsgId::PosCtrlParams, &Ctrl::posCtrlParamsReadResp, &Ctrl::posCtrlParamsWriteResp,
     "<Params> abort position params write because a value exceeds the wire integer type", "PosCtrl", "<Position>",
     false, &Ctrl::readPosCtrlParams, &positionGains<PosItem, &Ctrl::posCtrlParamsDataItem>,
     &writePositionGains<PosItem, &Ctrl::posCtrlParamsDataItem, PositionWire, &Ctrl::writePosCtrlParams>},
    {RynProtoMsgId::FixedStabilizeCtrlParams, &Ctrl::fixedStabCtrlParamsReadResp, &Ctrl::fixedStabCtrlParamsWriteResp,
     "<Params> abort fixed stabilize params write because a value exceeds the wire integer type", "FixedStabilizeCtrl",
     "<FixedStabilize>", true, &Ctrl::readFixedStabCtrlParams,
     &attitudeGains<FixedStabItem, &Ctrl::fixedStabCtrlParamsDataItem>,
     &writeAttitudeGains<FixedStabItem, &Ctrl::fixedStabCtrlParamsDataItem, AttitudeWire,
                         &Ctrl::writeFixedStabCtrlParams>},
    {RynProtoMsgId::FixedPosCtrlParams, &Ctrl::fixedPosCtrlParamsReadResp, &Ctrl::fixedPosCtrlParamsWriteResp,
     "<Params> abort fixed position params write because a value exceeds the wire integer type", "FixedPosCtrl",
     "<FixedPosition>", false, &Ctrl::readFixedPosCtrlParams,
     &positionGains<FixedPosItem, &Ctrl::fixedPosCtrlParamsDataItem>,
     &writePositionGains<FixedPosItem, &Ctrl::fixedPosCtrlParamsDataItem, PositionWire,
                         &Ctrl::writeFixedPosCtrlParams>},
    {RynProtoMsgId::ResParams, &Ctrl::resParamsReadResp, &Ctrl::resParamsWriteResp,
     "<Params> abort reserved params write because a value exceeds the wire integer type"},
};
} // namespace

// The pointer leads into a static table and stays valid for the life of the program. Null is a
// normal answer for calibration, reset and vehicle code messages, and the answer handlers branch
// on it. The generated write methods dereference the result unchecked, so a group that can be
// written needs its row.
const RynParamsController::Group *RynParamsController::findGroup(quint8 msgId)
{
    for (const Group &group : kGroups) {
        if (group.msgId == msgId)
            return &group;
    }
    return nullptr;
}

// Built on the first call and shared afterwards; the pointers refer to kGroups rows, so
// findGroup() returns the same addresses.
const QVector<const RynParamsController::Group *> &RynParamsController::gainGroups()
{
    static const QVector<const Group *> groups = [] {
        QVector<const Group *> gains;
        for (const Group &group : kGroups) {
            // A row without a getter has no list of gains to show.
            if (group.gains)
                gains.append(&group);
        }
        return gains;
    }();
    return groups;
}

RynParamsController::RynParamsController(const std::shared_ptr<VehicleController> &vehicle, QObject *parent)
    : QObject(parent)
    , m_vehicleCtrler(vehicle)
    , m_basicParams(std::make_shared<RynBasicParamsDataItem>())
    , m_stabCtrlParams(std::make_shared<RynStabCtrlParamsDataItem>())
    , m_posCtrlParams(std::make_shared<RynPosCtrlParamsDataItem>())
    , m_resParams(std::make_shared<RynResParamsDataItem>())
    , m_fixedStabCtrlParams(std::make_shared<RynFixedStabCtrlParamsDataItem>())
    , m_fixedPosCtrlParams(std::make_shared<RynFixedPosCtrlParamsDataItem>())
{
    // The data items exist by now, so they can be read even without a vehicle. Nothing is
    // connected in that case, and a later request stops at the expired vehicle pointer.
    if (!vehicle)
        return;
    connect(vehicle.get(), &VehicleController::rynPFrameReceived, this, &RynParamsController::handleRynPFrameReceived);
    connect(vehicle.get(), &VehicleController::rynAckTimeout, this, &RynParamsController::handleRynAckTimeout);
}

RynParamsController::~RynParamsController() = default;

// Calibration has a timeout of its own, apart from reads and writes. A change reaches requests
// created afterwards; one already queued keeps the value it was created with.
void RynParamsController::setRequestTimeouts(quint32 ackTimeoutMs, quint32 caliAckTimeoutMs)
{
    m_ackTimeoutMs = ackTimeoutMs;
    m_caliAckTimeoutMs = caliAckTimeoutMs;
}

// Null is ignored, so a console set earlier stays in use.
void RynParamsController::setOskConsole(const std::shared_ptr<IOskConsole> &console)
{
    if (console)
        m_console = console;
}

void RynParamsController::setToolBox(const std::shared_ptr<OskToolBox> &toolBox)
{
    if (toolBox)
        m_toolBox = toolBox;
}

void RynParamsController::setLoginManager(const std::shared_ptr<OskLoginManager> &loginManager)
{
    if (!loginManager)
        return;
    // Drops the old connection first. This also covers setting the same manager twice: without it,
    // one login would run the handler twice.
    if (const auto previous = m_loginMgr.lock())
        disconnect(previous.get(), nullptr, this, nullptr);
    m_loginMgr = loginManager;
    connect(loginManager.get(), &OskLoginManager::loginStateChanged, this,
            &RynParamsController::handleLoginStateChanged);
}

void RynParamsController::setResParamsCustomNameFields(const std::vector<std::shared_ptr<RynCustomNameField>> &fields)
{
    m_resParams->setCustomNameFields(fields);
}

// Built on the first call, when tr() picks its texts, so a translator has to be installed before
// then to have an effect on these names.
const QMap<int, QString> &RynParamsController::getRynTypeMap()
{
    static const QMap<int, QString> kTypes{
        {1, tr("四旋翼无人机")},      {2, tr("六旋翼无人机")},
        {3, tr("八旋翼无人机")},      {4, tr("共轴四旋翼无人机（上逆下顺）")},
        {5, tr("共轴四旋翼无人机")},  {6, tr("共轴六旋翼无人机（上逆下顺）")},
        {7, tr("共轴六旋翼无人机")},  {8, tr("共轴八旋翼无人机（上逆下顺）")},
        {9, tr("共轴八旋翼无人机")},  {32, tr("单旋翼直升机")},
        {33, tr("共轴直升机")},       {34, tr("纵列式直升机")},
        {48, tr("固定翼无人机")},     {64, tr("四旋翼垂起固定翼")},
        {65, tr("六旋翼垂起固定翼")}, {66, tr("八旋翼垂起固定翼")},
        {80, tr("倾转旋翼")},         {81, tr("尾座式倾转旋翼")},
    };
    return kTypes;
}

// ---- Sending ---------------------------------------------------------------------------------

bool RynParamsController::sendRequest(quint8 msgId, const Packer &packer, bool read, quint32 timeoutMs,
                                      const QString &consoleText)
{
    // True means the request was handed to the vehicle, not that it was accepted there. False has
    // three causes: the vehicle is gone, it is not local, or the packer returned 0. Of these, the
    // second produces an answer signal from here; the other two are left to the caller.
    const auto vehicle = m_vehicleCtrler.lock();
    if (!vehicle) {
        spdlog::warn("vehicleCtrler is null");
        return false;
    }
    if (vehicle->vehicleControllerType() != VehicleController::Local) {
        // Nothing reaches a vehicle watched through the cloud; the caller still gets its answer.
        spdlog::warn("<Params> cmd {} refused, vehicle {} is not a local vehicle", int(msgId),
                     text(vehicle->vehicleCode()));
        // Queued, so the answer comes after the caller has returned, just as a real reply would.
        // Passing this as the context drops the call if the controller is destroyed in between.
        // The step is reported as 0 because the packer has not run.
        QMetaObject::invokeMethod(
            this, [this, msgId, read] { respond(msgId, read, 0, VehicleCmdResult::Refused); }, Qt::QueuedConnection);
        return false;
    }
    auto frame = std::make_shared<_RynPFrame_t>();
    // The packer runs right here, before sendRequest() returns, which is why callers may capture
    // locals by reference. A length of 0 means the values could not be packed, and nothing is
    // queued.
    if (packer(*frame, static_cast<quint8>(vehicle->vehicleId()), vehicle->genSeqId()) == 0)
        return false;

    // A read and a write can share a message id but have different replies, so the rule is looked
    // up with the form of the request.
    const RynProtoRegistry::ReplyRule *rule = RynProtoRegistry::findReplyRule(
        msgId, read ? RynProtoRegistry::RequestForm::Read : RynProtoRegistry::RequestForm::Write);
    std::shared_ptr<RynCmdRequestMessage> request;
    // A data reply is recognised by its length, any other by its result code. This choice is also
    // what isReadRequest() later inspects to tell the two forms apart, so the two places must
    // change together.
    if (rule && rule->check == RynProtoRegistry::AckCheck::PayloadLength) {
        request = RynCmdRequestMessage::create(frame, RynCmdAckCheckMode::PayloadLength,
                                               static_cast<quint8>(rule->replyLength), 0, timeoutMs, kMaxResendCount);
    } else {
        request = RynCmdRequestMessage::create(frame, RynCmdAckCheckMode::ResultCode, 0, 0, timeoutMs, kMaxResendCount);
    }
    // Written before the request is queued, so it precedes the line for the reply. An empty text,
    // as resetAllParams() passes, sends without a console line.
    if (!consoleText.isEmpty()) {
        if (const auto console = m_console.lock())
            console->outputBySender(KovLogInfo, consoleText);
    }
    vehicle->sendRynPFrameReq(request);
    return true;
}

// A read is a frame with an empty payload. The outcome arrives through the read signal of the
// message, so the return value of sendRequest() is dropped on purpose.
void RynParamsController::sendRead(quint8 msgId)
{
    const bool sent = sendRequest(
        msgId,
        [msgId](_RynPFrame_t &frame, quint8 rxId, quint8 seq) {
            return RynProtoHelper::packRynProtoFrame(frame, RynProtoRegistry::kStationId, rxId, seq, msgId, {});
        },
        true, m_ackTimeoutMs, tr("读取") + VehicleUtil::cmdToText(msgId));
    Q_UNUSED(sent)
}

// Wraps the packer to find out why nothing was sent. sendRequest() returns false for a missing
// vehicle as well, and the abort text about an oversized value would be misleading there.
void RynParamsController::sendWrite(const Group &group, const Packer &packer)
{
    bool refused = false;
    // With local captures by reference this works because the packer is called inside this call
    // and is not stored in the request.
    sendRequest(
        group.msgId,
        [&packer, &refused](_RynPFrame_t &frame, quint8 rxId, quint8 seq) {
            const quint16 length = packer(frame, rxId, seq);
            refused = length == 0;
            return length;
        },
        false, m_ackTimeoutMs, tr("写入") + VehicleUtil::cmdToText(group.msgId));
    // Refused before anything left the station: the panels check ranges first, so this is a
    // caller's fault and is only logged.
    if (refused)
        spdlog::warn(group.abortText);
}

void RynParamsController::readBasicParams()
{
    sendRead(RynProtoMsgId::BasicParams);
}

void RynParamsController::readStabCtrlParams()
{
    sendRead(RynProtoMsgId::StabilizeCtrlParams);
}

void RynParamsController::readPosCtrlParams()
{
    sendRead(RynProtoMsgId::PosCtrlParams);
}

void RynParamsController::readFixedStabCtrlParams()
{
    sendRead(RynProtoMsgId::FixedStabilizeCtrlParams);
}

void RynParamsController::readFixedPosCtrlParams()
{
    sendRead(RynProtoMsgId::FixedPosCtrlParams);
}

void RynParamsController::readResParams()
{
    sendRead(RynProtoMsgId::ResParams);
}

// Queues six reads in a row without waiting for replies; their answers are counted down by
// countBatchRead().
void RynParamsController::readAllParams()
{
    if (m_vehicleCtrler.expired()) {
        spdlog::warn("readAllParams failed, vehicleCtrler is null");
        return;
    }
    // Flag and count are set before the first read, so that no answer can find them unset.
    m_batchReadingParams = true;
    // Must equal the number of reads below. A higher number would leave the batch open for good, a
    // lower one would close it while replies are outstanding.
    m_pendingBatchReads = 6;
    spdlog::info("<Params> read all params after vehicle alive");
    readBasicParams();
    readStabCtrlParams();
    readPosCtrlParams();
    readResParams();
    readFixedStabCtrlParams();
    readFixedPosCtrlParams();
}

namespace {
// A packer of one write overload: the codec's packer of the group applied to the given values.
template <typename Values, typename Pack>
auto writePacker(const Values &values, Pack pack)
{
    // Values are copied into the packer, so it does not depend on the lifetime of the caller's
    // object.
    return [values, pack](_RynPFrame_t &frame, quint8 rxId, quint8 seq) { return pack(frame, rxId, seq, values); };
}
} // namespace

// Generates two overloads per group. The one with an argument sends integers the caller has
// prepared and leaves the data item alone; the one without sends what the data item currently
// holds. Both end in the same codec function, and a length of 0 from it cancels the write in
// sendWrite().
#define RYN_PARAMS_WRITE(Name, Id, Wire, Item, Proto, PackFn)                                                          \
    void RynParamsController::write##Name(const Wire &wire)                                                            \
    {                                                                                                                  \
        sendWrite(*findGroup(RynProtoMsgId::Id),                                                                       \
                  writePacker(wire, [](_RynPFrame_t &frame, quint8 rxId, quint8 seq, const Wire &values) {             \
                      return RynProtoParamsProcesser::PackFn(frame, rxId, seq, values);                                \
                  }));                                                                                                 \
    }                                                                                                                  \
    void RynParamsController::write##Name()                                                                            \
    {                                                                                                                  \
        sendWrite(*findGroup(RynProtoMsgId::Id), writePacker(Item->protoData(), [](_RynPFrame_t &frame, quint8 rxId,   \
                                                                                   quint8 seq, const Proto &values) {  \
            return RynProtoParamsProcesser::PackFn(frame, rxId, seq, values);                                          \
        }));                                                                                                           \
    }

// This line, for example, yields writeBasicParams(const RynProtoBasicParamsWire_t &) and
// writeBasicParams(). The first argument forms the method name and the second the message id; they
// differ for the two stabilize groups.
RYN_PARAMS_WRITE(BasicParams, BasicParams, RynProtoBasicParamsWire_t, m_basicParams, RynProtoBasicParams_t,
                 packWriteBasicParamsFrame)
RYN_PARAMS_WRITE(StabCtrlParams, StabilizeCtrlParams, RynProtoAttitudeGainWire_t, m_stabCtrlParams,
                 RynProtoStabilizeCtrlParams_t, packWriteStabilizeCtrlParamsFrame)
RYN_PARAMS_WRITE(PosCtrlParams, PosCtrlParams, RynProtoPositionGainWire_t, m_posCtrlParams, RynProtoPosCtrlParams_t,
                 packWritePosCtrlParamsFrame)
RYN_PARAMS_WRITE(FixedStabCtrlParams, FixedStabilizeCtrlParams, RynProtoAttitudeGainWire_t, m_fixedStabCtrlParams,
                 RynProtoFixedStabilizeCtrlParams_t, packWriteFixedStabilizeCtrlParamsFrame)
RYN_PARAMS_WRITE(FixedPosCtrlParams, FixedPosCtrlParams, RynProtoPositionGainWire_t, m_fixedPosCtrlParams,
                 RynProtoFixedPosCtrlParams_t, packWriteFixedPosCtrlParamsFrame)
RYN_PARAMS_WRITE(ResParams, ResParams, RynProtoResParamsWire_t, m_resParams, RynProtoResParams_t,
                 packWriteResParamsFrame)

#undef RYN_PARAMS_WRITE

void RynParamsController::resetAllParams()
{
    // Sent as a write with an empty payload, so the reply is judged by its result code. The data
    // items keep their old values afterwards; the vehicle's new ones come in with the next read.
    sendRequest(
        RynProtoMsgId::ResetAllParams,
        [](_RynPFrame_t &frame, quint8 rxId, quint8 seq) {
            return RynProtoHelper::packRynProtoFrame(frame, RynProtoRegistry::kStationId, rxId, seq,
                                                     RynProtoMsgId::ResetAllParams, {});
        },
        false, m_ackTimeoutMs, QString());
}

// ---- Answers ----------------------------------------------------------------------------------

bool RynParamsController::isReadRequest(quint8 msgId, const RynCmdRequestMessage &request)
{
    // The reply carries the same message id for both forms, so the form is taken from the request.
    // If the read length were 20, a request checked for a payload of 20 is a read and one checked
    // for a result code is a write. The test for 0 rules out messages that have no read form.
    const quint16 readLength = readLengthOf(msgId);
    return readLength != 0 && request.ackCheckMode() == RynCmdAckCheckMode::PayloadLength
           && request.expectedAckLength() == readLength;
}

// Gives an answer when there is no reply to decode: a refused request, a timeout, or a vehicle
// code write that failed. The step matters for the two calibration messages and is ignored for the
// rest.
void RynParamsController::respond(quint8 msgId, bool read, int step, int result)
{
    if (const Group *group = findGroup(msgId)) {
        emit(this->*(read ? group->readResp : group->writeResp))(result);
        // A failed read counts as well; otherwise one timeout would keep the batch open.
        if (read)
            countBatchRead();
        return;
    }
    switch (msgId) {
    case RynProtoMsgId::ResetAllParams: emit resetAllParamsResp(result); break;
    // A step that went unanswered counts as a failed step, so the wizard repeats it rather than
    // moving on from a stale success.
    case RynProtoMsgId::AccMeterCalibrate:
        // The result is stored, but the step counter stays as it is: an unanswered step does not
        // end the calibration, and the other one remains locked until a reset.
        m_accMeterCaliRet = result;
        emit caliAccMeterResp(step, result);
        break;
    case RynProtoMsgId::MagCompassCalibrate:
        m_magComCaliRet = result;
        emit caliMagCompassResp(step, result);
        break;
    case RynProtoMsgId::VehicleCode:
        if (read) {
            emit vehicleCodeReadResp(result);
        } else {
            // The second argument is the backend's code. It is Success because the backend had
            // done its part; the first argument tells what went wrong at the vehicle.
            emit vehicleCodeWriteResp(result);
            // The write is the last leg of a reset; its caller waits for the reset's answer.
            emit vehicleCodeResetResp(result, VelmoraHttpCode::Success);
        }
        break;
    default: break;
    }
}

// Called once per answered read, whatever its result. Starting from 6, the sixth answer brings the
// count to 0 and ends the batch. Reads outside a batch return at the first test, so the count
// cannot go below zero.
void RynParamsController::countBatchRead()
{
    if (!m_batchReadingParams || m_pendingBatchReads <= 0)
        return;
    if (--m_pendingBatchReads == 0)
        m_batchReadingParams = false;
}

// Expects a frame whose length has been checked by the caller. The payload is parsed into a local
// struct and then handed to the item in one update, so the item is not touched field by field
// while parsing.
void RynParamsController::decodeGroup(quint8 msgId, const _RynPFrame_t &frame)
{
    // Marks the group as received from the vehicle at least once. A reply of the wrong length does
    // not get this far and leaves no mark.
    m_groupsReadFromVehicle.insert(msgId);
    switch (msgId) {
    case RynProtoMsgId::BasicParams: {
        RynProtoBasicParams_t params;
        RynProtoParamsProcesser::parseReadBasicParamsAck(frame, params);
        m_basicParams->updateProtoData(params);
        break;
    }
    case RynProtoMsgId::StabilizeCtrlParams: {
        RynProtoStabilizeCtrlParams_t params;
        RynProtoParamsProcesser::parseReadStabilizeCtrlParamsAck(frame, params);
        m_stabCtrlParams->updateProtoData(params);
        break;
    }
    case RynProtoMsgId::PosCtrlParams: {
        RynProtoPosCtrlParams_t params;
        RynProtoParamsProcesser::parseReadPosCtrlParamsAck(frame, params);
        m_posCtrlParams->updateProtoData(params);
        break;
    }
    case RynProtoMsgId::FixedStabilizeCtrlParams: {
        RynProtoFixedStabilizeCtrlParams_t params;
        RynProtoParamsProcesser::parseReadFixedStabilizeCtrlParamsAck(frame, params);
        m_fixedStabCtrlParams->updateProtoData(params);
        break;
    }
    case RynProtoMsgId::FixedPosCtrlParams: {
        RynProtoFixedPosCtrlParams_t params;
        RynProtoParamsProcesser::parseReadFixedPosCtrlParamsAck(frame, params);
        m_fixedPosCtrlParams->updateProtoData(params);
        break;
    }
    case RynProtoMsgId::ResParams: {
        RynProtoResParams_t params;
        RynProtoParamsProcesser::parseReadResParamsAck(frame, params);
        m_resParams->updateProtoData(params);
        break;
    }
    default: break;
    }
}

void RynParamsController::handleRynPFrameReceived(std::shared_ptr<_RynPFrame_t> frame, KovAbstractLink *link,
                                                  std::shared_ptr<RynCmdRequestMessage> request)
{
    // The request is as necessary as the frame: it tells a read reply from a write reply and
    // supplies the calibration step that was sent.
    Q_UNUSED(link)
    if (!frame || !request)
        return;
    const quint8 msgId = frame->msg_id;
    const bool read = isReadRequest(msgId, *request);
    QString prefix;
    bool failed = false;

    if (const Group *group = findGroup(msgId)) {
        prefix = read ? tr("读取") : tr("写入");
        if (read) {
            // Checked before decoding, so a short or long payload leaves the item with its
            // previous values.
            if (frame->len != readLengthOf(msgId)) {
                emit(this->*group->readResp)(VehicleCmdResult::WrongLength);
            } else {
                decodeGroup(msgId, *frame);
                // Sent after decoding, so a listener that reads the data item finds the new
                // values.
                emit(this->*group->readResp)(VehicleCmdResult::Ok);
            }
            // Counted after the signal: during the last read of a batch, directly connected slots
            // still see the batch as running.
            countBatchRead();
        } else {
            // A write reply is a single result byte. Any other length becomes WrongLength without
            // looking at the payload.
            const int result =
                frame->len == 1 ? VehicleCmdResult::resultOf(*frame) : int(VehicleCmdResult::WrongLength);
            failed = result != VehicleCmdResult::Ok;
            emit(this->*group->writeResp)(result);
            // Comes after the write signal because it may take the vehicle out of the manager. The
            // basic group holds the vehicle id, so a write to it can change the id the vehicle
            // reports under.
            if (msgId == RynProtoMsgId::BasicParams)
                migrateVehicleIdAfterBasicWrite(*frame);
        }
    } else {
        switch (msgId) {
        case RynProtoMsgId::ResetAllParams: {
            const int result = VehicleCmdResult::resultOf(*frame);
            failed = result != VehicleCmdResult::Ok;
            emit resetAllParamsResp(result);
            break;
        }
        case RynProtoMsgId::AccMeterCalibrate:
        // No prefix is set for calibration, so its console line is the command name alone.
        case RynProtoMsgId::MagCompassCalibrate: handleCaliAck(msgId, *frame, *request); break;
        case RynProtoMsgId::VehicleCode:
            prefix = read ? tr("读取") : tr("写入");
            if (read) {
                handleVehicleCodeRead(*frame);
            } else {
                // Worked out here for the colour of the console line; the signals themselves come
                // from the handler in the next call.
                failed = frame->len != 1 || VehicleCmdResult::resultOf(*frame) != VehicleCmdResult::Ok;
                handleVehicleCodeWriteAck(*frame);
            }
            break;
        default:
            // Commands, routes, zones and firmware have controllers and console lines of their own.
            return;
        }
    }

    // An empty prefix marks a message without a read and a write form. With one, the line is the
    // prefix, four spaces and the command name.
    if (const auto console = m_console.lock()) {
        const QString line = prefix.isEmpty() ? VehicleUtil::cmdToText(msgId)
                                              : prefix + QStringLiteral("    ") + VehicleUtil::cmdToText(msgId);
        console->outputByReceiver(failed ? KovLogError : KovLogInfo, line);
    }
}

void RynParamsController::handleRynAckTimeout(const std::shared_ptr<RynCmdRequestMessage> &request)
{
    if (!request || !request->frame())
        return;
    const _RynPFrame_t &frame = *request->frame();
    // Calibration requests carry their step in the first payload byte. For a group write the same
    // byte is part of a parameter, which does not matter because respond() ignores the step there.
    // An empty payload gives 0.
    const int step = frame.len > 0 && !frame.data.empty() ? frame.data[0] : 0;
    respond(request->msgId(), isReadRequest(request->msgId(), *request), step, VehicleCmdResult::Timeout);
}

// Once the vehicle has accepted a new id, its controller is still registered under the old one.
// Removing it lets the vehicle come back under the new id. Any doubt on the way, such as a bad
// ack, a missing manager or a taken id, ends in a return that leaves the registration unchanged.
void RynParamsController::migrateVehicleIdAfterBasicWrite(const _RynPFrame_t &frame)
{
    if (frame.len != 1) {
        spdlog::warn("<Params> basic write ack: bad length, expected={}, got={}, tx_id={} seq={}", 1, frame.len,
                     frame.tx_id, frame.seq);
        return;
    }
    const int result = VehicleCmdResult::resultOf(frame);
    if (result != VehicleCmdResult::Ok) {
        spdlog::warn("<Params> basic write ack: result not accepted, ret={}, pframe tx_id={} rx_id={} seq={} "
                     "(vehicle_id migration skipped)",
                     result, frame.tx_id, frame.rx_id, frame.seq);
        return;
    }
    const auto vehicle = m_vehicleCtrler.lock();
    // The ack holds a result byte and no id, so the new id is taken from the data item. The item
    // must therefore already contain the values that were written.
    const int newId = m_basicParams->vehicleId();
    const bool isLocal = vehicle && vehicle->vehicleControllerType() == VehicleController::Local;
    spdlog::info("<Params> basic write ack: ret=accepted, pframe tx_id={} rx_id={} seq={}, ctrl_vehicle_id={}, "
                 "basic_data_vehicle_id={}, is_local={}",
                 frame.tx_id, frame.rx_id, frame.seq, vehicle ? vehicle->vehicleId() : -1, newId, isLocal);
    if (!vehicle) {
        spdlog::warn("<Params> basic write ack ok but m_vehicleCtrler lock failed");
        return;
    }
    if (!isLocal) {
        spdlog::debug("<Params> basic write ack: not Local controller, skip vehicle_id migration");
        return;
    }
    const int oldId = vehicle->vehicleId();
    // The usual case: other basic parameters were changed and the id was not, so the vehicle keeps
    // its registration.
    if (newId == oldId) {
        spdlog::debug("<Params> basic_data vehicle_id unchanged ({}), skip removeLocalVehicle", newId);
        return;
    }
    spdlog::info("<Params> vehicle_id migration: old_id={}, new_id={}, checking MultiVehicleManager", oldId, newId);
    MultiVehicleManager *vehicles = vehicle->multiVehicleMgr();
    if (!vehicles) {
        spdlog::warn("<Params> multiVehicleMgr is null, cannot removeLocalVehicle for vehicle_id migration "
                     "(old_id={}, new_id={})",
                     oldId, newId);
        return;
    }
    // Three outcomes. Going from id 1 to a free id 5, the controller for 1 is removed. If another
    // controller holds 5, nothing is removed, since two vehicles would then claim one id. If the
    // holder is this very vehicle, the move has already happened.
    const auto holder = vehicles->findVehicleControllerById(newId);
    if (!holder) {
        spdlog::info("<Params> calling removeLocalVehicle: old_id={}, next heartbeat should rejoin as new_id={}", oldId,
                     newId);
        // The vehicle stays alive to the end of this frame's handling: the request queue holds it.
        vehicles->removeLocalVehicle(vehicle);
    } else if (holder != vehicle) {
        spdlog::warn("<Params> skip removeLocalVehicle: new_id={} already used by another VehicleController (ptr "
                     "conflict)",
                     newId);
    }
}

// ---- Calibration ------------------------------------------------------------------------------

void RynParamsController::setTeleReqEnable(bool enable)
{
    if (const auto vehicle = m_vehicleCtrler.lock())
        vehicle->setTeleReqEnable(enable);
}

// Ok means the step was admitted here; what the vehicle made of it comes later through
// caliAccMeterResp. A non-zero step counter means a calibration is running, and the two kinds
// exclude each other through these counters.
RynParamsEnums::CaliAccMeterOpRet RynParamsController::calibrateAccMeter(RynProtoAccMeterCalibrateStep step)
{
    if (m_vehicleCtrler.expired()) {
        spdlog::warn("vehicleCtrler is null");
        return RynParamsEnums::FailedNoVehicle;
    }
    if (m_magComCaliStep != 0) {
        spdlog::warn("<Params> calibrate MagCompass is running, can not calibrate AccMeter now");
        return RynParamsEnums::FailedOtherCaliRunning;
    }
    if (step == RYNPROTO_ACC_CALI_STEP_START) {
        // START is accepted when idle, or when the counter stands at the last step, as it does
        // after a finish that was not confirmed. In between it is refused, so a second click
        // cannot restart a running calibration. Later steps are not compared with the current one,
        // which allows a failed step to be repeated.
        if (m_accMeterCaliStep != 0 && m_accMeterCaliStep != kAccMeterLastStep) {
            spdlog::info("<Params> <AccMeterCali> can not start repeat, current step = {}", m_accMeterCaliStep);
            return RynParamsEnums::FailedCannotRepeat;
        }
        // Telemetry requests pause from START until the last step succeeds or resetCaliAccMeter()
        // is called. A path that gives up a calibration has to go through one of these.
        setTeleReqEnable(false);
    }
    // Records the step that was requested, not one that was confirmed.
    m_accMeterCaliStep = step;
    spdlog::info("<Params> <AccMeterCali> cali accMeter, step = {}", int(step));
    sendRequest(
        RynProtoMsgId::AccMeterCalibrate,
        [step](_RynPFrame_t &frame, quint8 rxId, quint8 seq) {
            return RynProtoParamsProcesser::packAccMeterCaliActionFrame(frame, rxId, seq, step);
        },
        false, m_caliAckTimeoutMs, VehicleUtil::cmdToText(RynProtoMsgId::AccMeterCalibrate));
    return RynParamsEnums::Ok;
}

// Mirrors calibrateAccMeter() with the counters exchanged; a change to the rules of one belongs in
// the other too.
RynParamsEnums::CaliMagComOpRet RynParamsController::calibrateMagCompass(RynProtoMagCompassCalibrateStep step)
{
    if (m_vehicleCtrler.expired()) {
        spdlog::warn("vehicleCtrler is null");
        return RynParamsEnums::CaliMagComOpRet::FailedNoVehicle;
    }
    // Any non-zero accelerometer step blocks, including an unconfirmed last one, so that
    // calibration must finish or be reset first.
    if (m_accMeterCaliStep != 0) {
        spdlog::warn("<Params> calibrate AccMeter is running, can not calibrate MagCompass now");
        return RynParamsEnums::CaliMagComOpRet::FailedOtherCaliRunning;
    }
    if (step == RYNPROTO_MAG_CALI_STEP_START) {
        if (m_magComCaliStep != 0 && m_magComCaliStep != kMagComLastStep) {
            spdlog::info("<Params> <MagComCali> can not start repeat, current step = {}", m_magComCaliStep);
            return RynParamsEnums::CaliMagComOpRet::FailedCannotRepeat;
        }
        setTeleReqEnable(false);
    }
    m_magComCaliStep = step;
    spdlog::info("<Params> <MagComCali> cali magCom, step = {}", int(step));
    sendRequest(
        RynProtoMsgId::MagCompassCalibrate,
        [step](_RynPFrame_t &frame, quint8 rxId, quint8 seq) {
            return RynProtoParamsProcesser::packMagCompassCaliActionFrame(frame, rxId, seq, step);
        },
        false, m_caliAckTimeoutMs, VehicleUtil::cmdToText(RynProtoMsgId::MagCompassCalibrate));
    return RynParamsEnums::CaliMagComOpRet::Ok;
}

// Gives up the calibration on this side: it resumes telemetry requests and unlocks the compass,
// but sends nothing to the vehicle. The last stored result is kept.
void RynParamsController::resetCaliAccMeter()
{
    m_accMeterCaliStep = 0;
    setTeleReqEnable(true);
}

// The same for the compass, which unlocks the accelerometer.
void RynParamsController::resetCaliMagCom()
{
    m_magComCaliStep = 0;
    setTeleReqEnable(true);
}

// Stores the result, reports it, and closes the calibration when the last step came back with 0.
// Any other result leaves the counter standing, so the step can be sent again.
void RynParamsController::handleCaliAck(quint8 msgId, const _RynPFrame_t &frame, const RynCmdRequestMessage &request)
{
    // A reply too short to echo its step answers the step that was sent.
    const _RynPFrame_t *sent = request.frame().get();
    const quint8 sentStep = sent && sent->len > 0 && !sent->data.empty() ? sent->data[0] : 0;
    if (msgId == RynProtoMsgId::AccMeterCalibrate) {
        // Starts as the step that was sent and is passed to the parser by reference, so a step
        // echoed in the reply can replace it.
        auto step = static_cast<RynProtoAccMeterCalibrateStep>(sentStep);
        m_accMeterCaliRet = RynProtoParamsProcesser::parseAccMeterCaliAck(frame, step);
        spdlog::info("<Params> handle AccMeter calibrate ack, ret = {}, step = {}", m_accMeterCaliRet, int(step));
        emit caliAccMeterResp(step, m_accMeterCaliRet);
        // The counter is cleared after the signal, so a directly connected slot still finds this
        // calibration running and cannot start the other one from inside the slot.
        if (m_accMeterCaliRet == 0 && step == kAccMeterLastStep) {
            setTeleReqEnable(true);
            m_accMeterCaliStep = 0;
        }
        return;
    }
    auto step = static_cast<RynProtoMagCompassCalibrateStep>(sentStep);
    m_magComCaliRet = RynProtoParamsProcesser::parseMagCompassCaliAck(frame, step);
    spdlog::info("<Params> handle MagCompass calibrate ack, ret = {}, step = {}", m_magComCaliRet, int(step));
    emit caliMagCompassResp(step, m_magComCaliRet);
    // Both conditions are needed: a 0 for an earlier step means go on, and a last step with
    // another result is not finished.
    if (m_magComCaliRet == 0 && step == kMagComLastStep) {
        setTeleReqEnable(true);
        m_magComCaliStep = 0;
    }
}

// Plays an ack without a vehicle. It reports whatever result was stored last, and takes the step
// from its argument as if that step had been sent. Telemetry requests are left as they are, unlike
// in handleCaliAck().
void RynParamsController::mockCaliAccMeterResult(int step, int unused)
{
    Q_UNUSED(unused)
    spdlog::info("<Params> <Mock> handle AccMeter calibrate ack, ret = {}, step = {}", m_accMeterCaliRet, step);
    m_accMeterCaliStep = step;
    emit caliAccMeterResp(step, m_accMeterCaliRet);
    if (m_accMeterCaliRet == 0 && step == kAccMeterLastStep)
        m_accMeterCaliStep = 0;
}

// Compass version of the above, with its own stored result and counter.
void RynParamsController::mockCaliMagComResult(int step, int unused)
{
    Q_UNUSED(unused)
    spdlog::info("<Params> <MagCom> handle MagCompass calibrate ack, ret = {}, step = {}", m_magComCaliRet, step);
    m_magComCaliStep = step;
    emit caliMagCompassResp(step, m_magComCaliRet);
    if (m_magComCaliRet == 0 && step == kMagComLastStep)
        m_magComCaliStep = 0;
}

// ---- Vehicle code -----------------------------------------------------------------------------

void RynParamsController::readVehicleCode()
{
    if (m_vehicleCtrler.expired()) {
        spdlog::warn("readVehicleCode failed, vehicleCtrler is null");
        return;
    }
    // The reply goes to handleVehicleCodeRead(), which may go on to activate the code.
    sendRead(RynProtoMsgId::VehicleCode);
}

void RynParamsController::handleVehicleCodeRead(const _RynPFrame_t &frame)
{
    // Checked first, so a reply of 19 or 21 bytes is reported as WrongLength and the code known so
    // far is kept.
    if (frame.len != kVehicleCodeLength) {
        emit vehicleCodeReadResp(VehicleCmdResult::WrongLength);
        return;
    }
    std::string code;
    RynProtoParamsProcesser::parseReadVehicleCodeParamsAck(frame, code);
    // An empty code is not stored, so m_vehicleCode keeps its earlier value.
    if (code.empty()) {
        spdlog::warn("<Params> handle read vehicleCode, vehicleCode is empty");
        return;
    }
    // Invalid UTF-8 from a vehicle is replaced, never trusted.
    m_vehicleCode = QString::fromUtf8(code.data(), static_cast<qsizetype>(code.size()));
    spdlog::info("<Params> handle read vehicleCode, vehicleCode={}", text(m_vehicleCode));
    emit vehicleCodeReadResp(VehicleCmdResult::Ok);

    // The code is stored by now even if activation cannot follow. When the user logs in later,
    // handleLoginStateChanged() finds it and activates it without another read.
    const auto loginMgr = m_loginMgr.lock();
    if (!loginMgr) {
        spdlog::warn("<Params> loginMgr is null, will not activate vehicle code");
        return;
    }
    if (loginMgr->loginState() != VelmoraAccountEnums::Logined) {
        spdlog::info("<Params> loginState is not Logined, will not activate vehicle code");
        return;
    }
    requestActivateVehicleCode();
}

// Asks the backend to activate the stored code. Without a tool box or HTTP client it returns
// quietly, and the code stays marked as before.
void RynParamsController::requestActivateVehicleCode()
{
    const auto toolBox = m_toolBox.lock();
    const auto http = toolBox ? toolBox->http() : nullptr;
    if (!http)
        return;
    // The reply may come after this controller is gone. The guard turns null then, where a
    // captured this would dangle. The test holds as long as the callback runs on the thread this
    // object lives in.
    const QPointer<RynParamsController> guard(this);
    http->activateVehicleMqtt(
        m_vehicleCode.toUtf8().toStdString(),
        [guard](int code, const std::shared_ptr<nlohmann::json> &, int httpStatus, int libCode) {
            if (!guard)
                return;
            const bool activated = code == VelmoraHttpCode::Success;
            // A failure resets the mark to false, so the next login tries again. The signal below
            // is sent in both cases.
            guard->m_vehicleCodeIsActive = activated;
            if (!activated) {
                spdlog::warn("<Params> <VehicleCode> activate vehicle mqtt failed, code = {}, statusCode = {}, "
                             "libCode = {}",
                             code, httpStatus, libCode);
            }
            emit guard->vehicleMqttActivated(activated);
        });
}

// Acts on a completed login. With no code known it reads one, and that read leads to activation;
// with a code not yet active it activates directly; with an active code nothing is left to do.
void RynParamsController::handleLoginStateChanged(VelmoraAccountEnums::LoginState state)
{
    if (state != VelmoraAccountEnums::Logined) {
        spdlog::info("<Params> handle login state changed, maybe do something, loginState:{}", int(state));
        return;
    }
    const auto vehicle = m_vehicleCtrler.lock();
    if (!vehicle)
        return;
    // A vehicle that is not alive could not answer a read, so nothing is started for it.
    if (!vehicle->alive()) {
        spdlog::info("<Params> do nothing, account logined but vehicle is not alive");
        return;
    }
    if (m_vehicleCode.isEmpty()) {
        spdlog::info("<Params> account logined, will read vehicleCode from vehicle");
        readVehicleCode();
        return;
    }
    if (!m_vehicleCodeIsActive) {
        spdlog::info("<Params> vehicleCode is not activated, will request to activate vehicleCode:{}",
                     text(m_vehicleCode));
        requestActivateVehicleCode();
    }
}

// First leg of a reset: the backend issues a code, writeVehicleCode() sends it, and
// handleVehicleCodeWriteAck() adopts it. The vehicle is checked before the backend is asked, so no
// code is issued for one that could not take it. The result arrives through vehicleCodeResetResp.
void RynParamsController::resetVehicleCode(const GenerateVehicleCodeReq &request)
{
    const auto vehicle = m_vehicleCtrler.lock();
    if (!vehicle) {
        spdlog::warn("resetVehicleCode failed, vehicleCtrler is null");
        return;
    }
    if (vehicle->vehicleControllerType() != VehicleController::Local) {
        spdlog::warn("resetVehicleCode failed, vehicle {} is not a local vehicle", text(vehicle->vehicleCode()));
        // A second argument of 0 says that the backend was not asked; later failures carry the
        // code it returned.
        emit vehicleCodeResetResp(VehicleCmdResult::Refused, 0);
        return;
    }
    if (!vehicle->alive()) {
        spdlog::warn("resetVehicleCode failed, vehicle is not alive");
        emit vehicleCodeResetResp(kVehicleNotAlive, 0);
        return;
    }
    const auto toolBox = m_toolBox.lock();
    const auto http = toolBox ? toolBox->http() : nullptr;
    if (!http) {
        spdlog::warn("<Params> resetVehicleCode failed, no backend client");
        emit vehicleCodeResetResp(kVehicleCodeBackendFailed, 0);
        return;
    }
    // Same reason as in requestActivateVehicleCode(): the controller may be destroyed while the
    // request is under way.
    const QPointer<RynParamsController> guard(this);
    http->generateVehicleCode(request, [guard](int code, const std::shared_ptr<nlohmann::json> &data, int httpStatus,
                                               int libCode) {
        if (!guard)
            return;
        // Here the backend's own code is passed on, so a listener can tell its refusal from a
        // failure on this side.
        if (code != VelmoraHttpCode::Success) {
            spdlog::warn("<Params> resetVehicleCode failed, generate vehicleCode failed, code = {}, statusCode = "
                         "{}, libCode = {}",
                         code, httpStatus, libCode);
            emit guard->vehicleCodeResetResp(kVehicleCodeBackendFailed, code);
            return;
        }
        // An answer without a code is no code: writing a placeholder would wipe the vehicle's.
        const nlohmann::json *value = data && data->is_object() && data->contains("code") ? &data->at("code") : nullptr;
        // A number or null under the key is refused as well; get<std::string>() would throw on
        // either.
        if (!value || !value->is_string()) {
            spdlog::warn("<Params> resetVehicleCode failed, the backend answered without a code");
            emit guard->vehicleCodeResetResp(kVehicleCodeBackendFailed, code);
            return;
        }
        // The length is not checked here but when the frame is packed.
        guard->writeVehicleCode(QString::fromStdString(value->get<std::string>()));
    });
}

// Second leg of a reset. The vehicle may have gone while the backend was working, so it is checked
// again.
void RynParamsController::writeVehicleCode(const QString &code)
{
    if (m_vehicleCtrler.expired()) {
        spdlog::warn("<Params> reset vehicleCode, vehicle is gone, code not written");
        return;
    }
    spdlog::info("<Params> reset vehicleCode, code = {}", text(code));
    // Length counts in UTF-8 bytes, not characters: 20 ASCII letters make 20 bytes, while seven
    // common Chinese characters already make 21.
    const std::string bytes = code.toUtf8().toStdString();
    bool refused = false;
    const bool sent = sendRequest(
        RynProtoMsgId::VehicleCode,
        [&bytes, &refused](_RynPFrame_t &frame, quint8 rxId, quint8 seq) {
            const quint16 length = RynProtoParamsProcesser::packWriteVehicleCodeFrame(frame, rxId, seq, bytes);
            refused = length == 0;
            return length;
        },
        false, m_ackTimeoutMs, tr("写入") + VehicleUtil::cmdToText(RynProtoMsgId::VehicleCode));
    // Tells an unusable code from the other reasons for a failed send. No request went out, so no
    // ack or timeout will come, and the reset has to be answered here.
    if (refused) {
        spdlog::warn("<Params> reset vehicleCode failed, the code is not {} bytes long: {}", kVehicleCodeLength,
                     text(code));
        emit vehicleCodeResetResp(kVehicleCodeBackendFailed, VelmoraHttpCode::Success);
        return;
    }
    // Held apart until the vehicle confirms it. m_vehicleCode keeps the old code meanwhile, so a
    // refused or lost write does not leave a code here that the vehicle lacks.
    if (sent)
        m_pendingVehicleCode = code;
}

// Last leg of a reset. Both failure paths go through respond(), which sends the write signal and
// the reset signal, so whoever waits for the reset gets an answer.
void RynParamsController::handleVehicleCodeWriteAck(const _RynPFrame_t &frame)
{
    if (frame.len != 1) {
        spdlog::info("<Params> reset vehicleCode, ack of {} bytes, vehicleCode:{}", frame.len,
                     text(m_pendingVehicleCode));
        respond(RynProtoMsgId::VehicleCode, false, 0, VehicleCmdResult::WrongLength);
        return;
    }
    const int result = VehicleCmdResult::resultOf(frame);
    if (result != VehicleCmdResult::Ok) {
        spdlog::warn("<Params> reset vehicleCode failed, vehicleCode:{}, ret:{}", text(m_pendingVehicleCode), result);
        respond(RynProtoMsgId::VehicleCode, false, 0, result);
        return;
    }
    // From here on the new code is the known one; after a failure the old one is still in place.
    m_vehicleCode = m_pendingVehicleCode;
    spdlog::info("<Params> reset vehicleCode success, vehicleCode:{}", text(m_vehicleCode));
    emit vehicleCodeWriteResp(result);
    // The new code counts as active without an activation request, so a later login does not send
    // one. It is set before the last two signals, so their listeners already find it true.
    m_vehicleCodeIsActive = true;
    emit vehicleCodeResetResp(VehicleCmdResult::Ok, VelmoraHttpCode::Success);
    emit vehicleMqttActivated(true);
}
