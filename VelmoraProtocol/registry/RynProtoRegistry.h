#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

// The protocol's facts, kept once: the message ids, the station's id, which reply acknowledges
// which request and how it is judged, and the names the operator sees. The codec, the request
// queue, the vehicle controller, the texts and the simulated vehicle read them here, so a new
// message is one row below (and a row of replies when something answers it).

// Message ids of the vehicle link protocol.
namespace RynProtoMsgId {
enum : uint8_t {
    Heartbeat = 0x00,
    BasicParams = 0x01,
    StabilizeCtrlParams = 0x02,
    PosCtrlParams = 0x03,
    FixedStabilizeCtrlParams = 0x04,
    FixedPosCtrlParams = 0x05,
    ResetAllParams = 0x09,
    AccMeterCalibrate = 0x0A,
    MagCompassCalibrate = 0x0B,
    VehicleCode = 0x0E,
    ResParams = 0x0F,
    NfzTotalCount = 0x10,
    NfzZoneData = 0x11,
    NfzUpdateTime = 0x12,
    TeleRequest = 0x20,
    TeleAhrs = 0x21,
    TelePos = 0x22,
    TeleTargetStabilize = 0x23,
    TeleRC = 0x24,
    TeleFlightStatus = 0x25,
    TeleComprehensive = 0x26,
    TeleRes = 0x2F,
    DownWayPointBasicParams = 0x40,
    DownWayPointData = 0x41,
    UpWayPointBasicParams = 0x42,
    UpWayPointData = 0x43,
    NfzManualBind = 0x4A,
    TakeOff = 0x81,
    Suspend = 0x82,
    Resume = 0x83,
    Land = 0x84,
    ReturnHome = 0x85,
    StartMission = 0x86,
    Formation = 0x87,
    IdleMotorDetect = 0x89,
    FirmwareReset = 0xA1,
    FirmwareInfo = 0xA2,
    FirmwareData = 0xA3,
    FirmwareFinalAck = 0xA4,
};
} // namespace RynProtoMsgId

namespace RynProtoRegistry {

// The station's own id: the sender of every frame it builds and the receiver of what vehicles send.
inline constexpr uint8_t kStationId = 0x81;

enum class MsgKind : uint8_t {
    Heartbeat,     // vehicle to station; its sender id is the vehicle's id
    Telemetry,     // vehicle to station, unasked state reports
    TeleRequest,   // station to vehicle, asks for telemetry and is never acknowledged
    Request,       // station to vehicle, acknowledged by a reply of the same sequence number
    VehicleReport, // vehicle to station, answers no request
};

struct MsgInfo
{
    uint8_t id;
    MsgKind kind;
    // Operator-facing name, UTF-8; the station translates it. nullptr: shown as its number.
    const char *name;
    // A frame with this id from a vehicle is looked up among the requests awaiting a reply. The
    // comprehensive status is, unlike the other telemetry: vehicles in the field have always been
    // answered that way, and nothing asks with its id.
    bool matchedAsReply;
};

// Rows in id order.
inline constexpr MsgInfo kMessages[] = {
    {RynProtoMsgId::Heartbeat, MsgKind::Heartbeat, "心跳包", false},
    {RynProtoMsgId::BasicParams, MsgKind::Request, "基本参数", true},
    {RynProtoMsgId::StabilizeCtrlParams, MsgKind::Request, "M姿态参数", true},
    {RynProtoMsgId::PosCtrlParams, MsgKind::Request, "M位置参数", true},
    {RynProtoMsgId::FixedStabilizeCtrlParams, MsgKind::Request, "F姿态参数", true},
    {RynProtoMsgId::FixedPosCtrlParams, MsgKind::Request, "F位置参数", true},
    {RynProtoMsgId::ResetAllParams, MsgKind::Request, "重置所有参数", true},
    {RynProtoMsgId::AccMeterCalibrate, MsgKind::Request, "加速度计校准", true},
    {RynProtoMsgId::MagCompassCalibrate, MsgKind::Request, "磁罗盘校准", true},
    {RynProtoMsgId::VehicleCode, MsgKind::Request, "无人机序列号", true},
    {RynProtoMsgId::ResParams, MsgKind::Request, "预留参数", true},
    {RynProtoMsgId::NfzTotalCount, MsgKind::Request, nullptr, true},
    {RynProtoMsgId::NfzZoneData, MsgKind::Request, nullptr, true},
    {RynProtoMsgId::NfzUpdateTime, MsgKind::Request, nullptr, true},
    {RynProtoMsgId::TeleRequest, MsgKind::TeleRequest, "请求所有数据", true},
    {RynProtoMsgId::TeleAhrs, MsgKind::Telemetry, "AHRS数据", false},
    {RynProtoMsgId::TelePos, MsgKind::Telemetry, "位置数据", false},
    {RynProtoMsgId::TeleTargetStabilize, MsgKind::Telemetry, "期望位姿数据", false},
    {RynProtoMsgId::TeleRC, MsgKind::Telemetry, "遥控器数据", false},
    {RynProtoMsgId::TeleFlightStatus, MsgKind::Telemetry, "飞行状态数据", false},
    {RynProtoMsgId::TeleComprehensive, MsgKind::Telemetry, nullptr, true},
    {RynProtoMsgId::TeleRes, MsgKind::Telemetry, "预留数据", false},
    {RynProtoMsgId::DownWayPointBasicParams, MsgKind::Request, "下载航点基本数据", true},
    {RynProtoMsgId::DownWayPointData, MsgKind::Request, "下载航点详细数据", true},
    {RynProtoMsgId::UpWayPointBasicParams, MsgKind::Request, "上传航点基本数据", true},
    {RynProtoMsgId::UpWayPointData, MsgKind::Request, "上传航点详细数据", true},
    {RynProtoMsgId::NfzManualBind, MsgKind::Request, nullptr, true},
    {RynProtoMsgId::TakeOff, MsgKind::Request, "起飞", true},
    {RynProtoMsgId::Suspend, MsgKind::Request, "暂停", true},
    {RynProtoMsgId::Resume, MsgKind::Request, "继续", true},
    {RynProtoMsgId::Land, MsgKind::Request, "降落", true},
    {RynProtoMsgId::ReturnHome, MsgKind::Request, "返航", true},
    {RynProtoMsgId::StartMission, MsgKind::Request, "执行航线", true},
    {RynProtoMsgId::Formation, MsgKind::Request, "编队控制", true},
    {RynProtoMsgId::IdleMotorDetect, MsgKind::Request, "怠速电机检测", true},
    {RynProtoMsgId::FirmwareReset, MsgKind::Request, "更新", true},
    {RynProtoMsgId::FirmwareInfo, MsgKind::Request, "更新固件信息", true},
    {RynProtoMsgId::FirmwareData, MsgKind::Request, "更新固件数据", true},
    // Ends a firmware update; looked up like a reply, and passed on when nothing waits for it.
    {RynProtoMsgId::FirmwareFinalAck, MsgKind::VehicleReport, nullptr, true},
};

// A request with data (a write, a command, a step) or an empty one (a read of the vehicle's data).
enum class RequestForm : uint8_t {
    Write,
    Read,
};

// How the reply to a request tells success.
enum class AckCheck : uint8_t {
    ResultCode,    // its first payload byte is the result, 0 meaning success
    PayloadLength, // it carries exactly replyLength payload bytes; read replies hold the data alone
};

struct ReplyRule
{
    uint8_t requestId;
    RequestForm form;
    uint8_t replyId; // the reply also carries the request's sequence number
    AckCheck check;
    uint16_t replyLength; // payload bytes of a good reply
};

inline constexpr ReplyRule kReplyRules[] = {
    // Parameter sets: a read answers with the set, a write with its result byte alone.
    {RynProtoMsgId::BasicParams, RequestForm::Read, RynProtoMsgId::BasicParams, AckCheck::PayloadLength, 48},
    {RynProtoMsgId::BasicParams, RequestForm::Write, RynProtoMsgId::BasicParams, AckCheck::PayloadLength, 1},
    {RynProtoMsgId::StabilizeCtrlParams, RequestForm::Read, RynProtoMsgId::StabilizeCtrlParams, AckCheck::PayloadLength,
     40},
    {RynProtoMsgId::StabilizeCtrlParams, RequestForm::Write, RynProtoMsgId::StabilizeCtrlParams,
     AckCheck::PayloadLength, 1},
    {RynProtoMsgId::PosCtrlParams, RequestForm::Read, RynProtoMsgId::PosCtrlParams, AckCheck::PayloadLength, 40},
    {RynProtoMsgId::PosCtrlParams, RequestForm::Write, RynProtoMsgId::PosCtrlParams, AckCheck::PayloadLength, 1},
    {RynProtoMsgId::FixedStabilizeCtrlParams, RequestForm::Read, RynProtoMsgId::FixedStabilizeCtrlParams,
     AckCheck::PayloadLength, 40},
    {RynProtoMsgId::FixedStabilizeCtrlParams, RequestForm::Write, RynProtoMsgId::FixedStabilizeCtrlParams,
     AckCheck::PayloadLength, 1},
    {RynProtoMsgId::FixedPosCtrlParams, RequestForm::Read, RynProtoMsgId::FixedPosCtrlParams, AckCheck::PayloadLength,
     40},
    {RynProtoMsgId::FixedPosCtrlParams, RequestForm::Write, RynProtoMsgId::FixedPosCtrlParams, AckCheck::PayloadLength,
     1},
    {RynProtoMsgId::ResetAllParams, RequestForm::Write, RynProtoMsgId::ResetAllParams, AckCheck::ResultCode, 1},
    // Calibration steps: the result, then the step echoed.
    {RynProtoMsgId::AccMeterCalibrate, RequestForm::Write, RynProtoMsgId::AccMeterCalibrate, AckCheck::ResultCode, 2},
    {RynProtoMsgId::MagCompassCalibrate, RequestForm::Write, RynProtoMsgId::MagCompassCalibrate, AckCheck::ResultCode,
     2},
    {RynProtoMsgId::VehicleCode, RequestForm::Read, RynProtoMsgId::VehicleCode, AckCheck::PayloadLength, 20},
    {RynProtoMsgId::VehicleCode, RequestForm::Write, RynProtoMsgId::VehicleCode, AckCheck::PayloadLength, 1},
    {RynProtoMsgId::ResParams, RequestForm::Read, RynProtoMsgId::ResParams, AckCheck::PayloadLength, 80},
    {RynProtoMsgId::ResParams, RequestForm::Write, RynProtoMsgId::ResParams, AckCheck::PayloadLength, 1},
    {RynProtoMsgId::NfzTotalCount, RequestForm::Write, RynProtoMsgId::NfzTotalCount, AckCheck::ResultCode, 1},
    // The result, then the zone number it answers.
    {RynProtoMsgId::NfzZoneData, RequestForm::Write, RynProtoMsgId::NfzZoneData, AckCheck::ResultCode, 3},
    {RynProtoMsgId::NfzUpdateTime, RequestForm::Write, RynProtoMsgId::NfzUpdateTime, AckCheck::ResultCode, 1},
    // The vehicle's update time, without a result byte.
    {RynProtoMsgId::NfzUpdateTime, RequestForm::Read, RynProtoMsgId::NfzUpdateTime, AckCheck::PayloadLength, 7},
    // Route downloads: the result, then the route's basic parameters or one waypoint.
    {RynProtoMsgId::DownWayPointBasicParams, RequestForm::Write, RynProtoMsgId::DownWayPointBasicParams,
     AckCheck::ResultCode, 5},
    {RynProtoMsgId::DownWayPointData, RequestForm::Write, RynProtoMsgId::DownWayPointData, AckCheck::ResultCode, 26},
    {RynProtoMsgId::UpWayPointBasicParams, RequestForm::Write, RynProtoMsgId::UpWayPointBasicParams,
     AckCheck::ResultCode, 1},
    {RynProtoMsgId::UpWayPointData, RequestForm::Write, RynProtoMsgId::UpWayPointData, AckCheck::ResultCode, 1},
    {RynProtoMsgId::NfzManualBind, RequestForm::Write, RynProtoMsgId::NfzManualBind, AckCheck::ResultCode, 1},
    {RynProtoMsgId::TakeOff, RequestForm::Write, RynProtoMsgId::TakeOff, AckCheck::ResultCode, 1},
    {RynProtoMsgId::Suspend, RequestForm::Write, RynProtoMsgId::Suspend, AckCheck::ResultCode, 1},
    {RynProtoMsgId::Resume, RequestForm::Write, RynProtoMsgId::Resume, AckCheck::ResultCode, 1},
    {RynProtoMsgId::Land, RequestForm::Write, RynProtoMsgId::Land, AckCheck::ResultCode, 1},
    {RynProtoMsgId::ReturnHome, RequestForm::Write, RynProtoMsgId::ReturnHome, AckCheck::ResultCode, 1},
    {RynProtoMsgId::StartMission, RequestForm::Write, RynProtoMsgId::StartMission, AckCheck::ResultCode, 1},
    {RynProtoMsgId::Formation, RequestForm::Write, RynProtoMsgId::Formation, AckCheck::ResultCode, 1},
    {RynProtoMsgId::IdleMotorDetect, RequestForm::Write, RynProtoMsgId::IdleMotorDetect, AckCheck::ResultCode, 1},
    {RynProtoMsgId::FirmwareReset, RequestForm::Write, RynProtoMsgId::FirmwareReset, AckCheck::ResultCode, 1},
    {RynProtoMsgId::FirmwareInfo, RequestForm::Write, RynProtoMsgId::FirmwareInfo, AckCheck::ResultCode, 1},
    {RynProtoMsgId::FirmwareData, RequestForm::Write, RynProtoMsgId::FirmwareData, AckCheck::ResultCode, 1},
};

// Row indexes, -1 when there is none. Compile-time checks work on indexes: a sanitizer build does
// not take pointer comparisons as constant.
namespace detail {
// Row index by message id: the link threads look a message up for every frame they cut.
constexpr std::array<int16_t, 256> buildMsgIndexById()
{
    std::array<int16_t, 256> index{};
    for (auto &row : index)
        row = -1;
    for (size_t i = 0; i < std::size(kMessages); ++i)
        index[kMessages[i].id] = static_cast<int16_t>(i);
    return index;
}
inline constexpr std::array<int16_t, 256> kMsgIndexById = buildMsgIndexById();
} // namespace detail

constexpr int msgIndex(uint8_t id)
{
    return detail::kMsgIndexById[id];
}

constexpr int replyRuleIndex(uint8_t requestId, RequestForm form)
{
    for (size_t i = 0; i < std::size(kReplyRules); ++i) {
        if (kReplyRules[i].requestId == requestId && kReplyRules[i].form == form)
            return static_cast<int>(i);
    }
    return -1;
}

// nullptr for an id the protocol does not know.
inline const MsgInfo *findMsg(uint8_t id)
{
    const int i = msgIndex(id);
    return i < 0 ? nullptr : &kMessages[i];
}

// nullptr when nothing answers such a request.
inline const ReplyRule *findReplyRule(uint8_t requestId, RequestForm form)
{
    const int i = replyRuleIndex(requestId, form);
    return i < 0 ? nullptr : &kReplyRules[i];
}

// The rule a request frame is answered by: an empty request of a set that can be read is a read;
// everything else, empty commands included, a write. nullptr when nothing answers it.
inline const ReplyRule *replyRuleFor(uint8_t requestId, bool emptyPayload)
{
    if (emptyPayload) {
        if (const ReplyRule *read = findReplyRule(requestId, RequestForm::Read))
            return read;
    }
    return findReplyRule(requestId, RequestForm::Write);
}

// 0 when nothing answers such a request.
constexpr uint16_t replyLength(uint8_t requestId, RequestForm form)
{
    const int i = replyRuleIndex(requestId, form);
    return i < 0 ? 0 : kReplyRules[i].replyLength;
}

// Frames passed on to the station's controllers even when no request waits for them.
constexpr bool passedOnUnasked(uint8_t id)
{
    const int i = msgIndex(id);
    return i >= 0 && kMessages[i].kind == MsgKind::VehicleReport;
}

// The block of message ids that vehicles report telemetry in, the request for it included; what
// the station forwards to telemetry clients is cut along it, known ids or not.
inline constexpr uint8_t kTelemetryBlockFirstId = 0x20;
inline constexpr uint8_t kTelemetryBlockLastId = 0x2F;

constexpr bool inTelemetryBlock(uint8_t id)
{
    return id >= kTelemetryBlockFirstId && id <= kTelemetryBlockLastId;
}

namespace detail {
constexpr bool telemetryInItsBlock()
{
    for (const MsgInfo &msg : kMessages) {
        if ((msg.kind == MsgKind::Telemetry || msg.kind == MsgKind::TeleRequest) && !inTelemetryBlock(msg.id))
            return false;
    }
    return true;
}

constexpr bool messagesInIdOrder()
{
    for (size_t i = 1; i < std::size(kMessages); ++i) {
        if (kMessages[i - 1].id >= kMessages[i].id)
            return false;
    }
    return true;
}

constexpr bool rulesAnswerRequests()
{
    for (size_t i = 0; i < std::size(kReplyRules); ++i) {
        const ReplyRule &rule = kReplyRules[i];
        const int msg = msgIndex(rule.requestId);
        if (msg < 0 || kMessages[msg].kind != MsgKind::Request || msgIndex(rule.replyId) < 0)
            return false;
        // Lookups find the first; a second row for the same request would never be read.
        if (replyRuleIndex(rule.requestId, rule.form) != static_cast<int>(i))
            return false;
    }
    for (const MsgInfo &msg : kMessages) {
        if (msg.kind == MsgKind::Request && replyRuleIndex(msg.id, RequestForm::Write) < 0
            && replyRuleIndex(msg.id, RequestForm::Read) < 0)
            return false;
    }
    return true;
}
} // namespace detail

static_assert(detail::messagesInIdOrder(), "one row per message id, in id order");
static_assert(detail::telemetryInItsBlock(), "every telemetry id lies in the telemetry block");
static_assert(detail::rulesAnswerRequests(), "every request has one reply rule per form, and only requests do");

} // namespace RynProtoRegistry
