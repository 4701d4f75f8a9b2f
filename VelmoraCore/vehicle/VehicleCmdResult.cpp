/*
 * Turns a result code into operator text and reads such a code out of an acknowledgement frame.
 * The text comes from a table searched by code, with one general text for codes the table lacks.
 */
#include "VelmoraCore/vehicle/VehicleCmdResult.h"

#include "VelmoraCore/vehicle/VehicleUtil.h"

namespace {

struct ResultText
{
    int code;
    const char *text;
};

// QT_TRANSLATE_NOOP only marks the strings for the translation tools; text() does the translating
// on each call, so a table built at compile time can still follow the language.
constexpr ResultText kTexts[] = {
    {VehicleCmdResult::Ok, QT_TRANSLATE_NOOP("QObject", "指令已执行")},
    {VehicleCmdResult::Suspended, QT_TRANSLATE_NOOP("QObject", "指令暂时挂起")},
    {VehicleCmdResult::PermanentlyRejected, QT_TRANSLATE_NOOP("QObject", "指令永久拒绝")},
    {VehicleCmdResult::Refused, QT_TRANSLATE_NOOP("QObject", "指令不支持")},
    {VehicleCmdResult::Failed, QT_TRANSLATE_NOOP("QObject", "指令执行失败")},
    {VehicleCmdResult::Completed, QT_TRANSLATE_NOOP("QObject", "指令执行完成")},
    {VehicleCmdResult::Rejected, QT_TRANSLATE_NOOP("QObject", "指令拒绝")},
    {VehicleCmdResult::OutOfRange, QT_TRANSLATE_NOOP("QObject", "参数超出范围")},
    {VehicleCmdResult::Timeout, QT_TRANSLATE_NOOP("QObject", "指令执行超时")},
    {VehicleCmdResult::WrongLength, QT_TRANSLATE_NOOP("QObject", "目标长度错误")},
};

const char *const kOtherText = QT_TRANSLATE_NOOP("QObject", "执行出错");

} // namespace

QString VehicleCmdResult::text(int code)
{
    for (const ResultText &entry : kTexts) {
        if (entry.code == code)
            return VehicleUtil::translated(entry.text);
    }
    return VehicleUtil::translated(kOtherText);
}

int VehicleCmdResult::resultOf(const _RynPFrame_t &frame)
{
    // The declared length and the stored bytes are tested separately, because either one can be
    // empty without the other.
    if (frame.len == 0 || frame.data.empty())
        return NoResult;
    return RynProtoHelper::parseRynProtoFrameResult(frame);
}
