/*
 * Turns flight status data into twenty-one display elements, with many codes shown as translated
 * text. Both update methods change m_data first, then call syncTelemetryElements(), which hands
 * each element its number and, where needed, a text function, and then emit dataChanged. The text
 * functions look a code up in a table through codeText(), or build a duration or a take-off check
 * list. Translated and joined texts are kept per thread, so they need no lock, and a text once
 * made stays in the language it was made in.
 */
#include "VelmoraCore/telemetry/RynFlightStatusDataItem.h"

#include "VelmoraProtocol/messages/RynProtoTeleProcesser.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <QCoreApplication>
#include <QHash>
#include <QStringList>

#include <charconv>
#include <iterator>

namespace {

// Must match the context spelled out in each QT_TRANSLATE_NOOP below. The macro only marks the
// literal for lupdate; the lookup happens later with this context, and under another name
// QCoreApplication::translate() would return the Chinese source text.
constexpr const char *kContext = "RynFlightStatusDataItem";

// Positions in kFlightStatusElements, from Mode at 0 to TakeoffCheck at 20, so both lists must
// keep the same order. An entry added ahead of FcuVol in the enum alone would move it from 8 to 9
// and show the voltage under the work state's name.
enum FlightStatusIndex {
    Mode,
    State,
    RcState,
    PositionState,
    HeadingState,
    LinkState,
    ArmedState,
    BatteryState,
    FcuVol,
    WorkState,
    ImuSensorState,
    HeadingSensorState,
    GnssHdop,
    GnssVdop,
    GnssPositionState,
    IntegratedNavigationState,
    EmergencyProtect,
    TotalFlightTime,
    CurrentFlightTime,
    SurplusFlightTime,
    TakeoffCheck
};

using FlightStatusKind = VehicleFigureLimits::Kind;

// Durations have no unit because their text, such as 1:02:05, already shows hours, minutes and
// seconds. Only the supply voltage names a Kind; the other rows take ElementDesc's default.
const RynTeleBaseDataItem::ElementDesc kFlightStatusElements[] = {
    {RynTeleDataElement::FlightMode, QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "飞行模式"), nullptr},
    {RynTeleDataElement::FlightState, QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "飞行状态"), nullptr},
    {RynTeleDataElement::FlightRcState, QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "遥控器状态"), nullptr},
    {RynTeleDataElement::FlightPositionState, QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "定位状态"), nullptr},
    {RynTeleDataElement::FlightHeadingState, QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "定向状态"), nullptr},
    {RynTeleDataElement::FlightLinkState, QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "链路状态"), nullptr},
    {RynTeleDataElement::FlightArmedState, QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "解锁状态"), nullptr},
    {RynTeleDataElement::FlightBatteryState, QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "电池状态"), nullptr},
    {RynTeleDataElement::FlightFcuVol, QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "飞控供电电压"), "V",
     FlightStatusKind::SupplyVoltage},
    {RynTeleDataElement::FlightWorkState, QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "工作状态"), nullptr},
    {RynTeleDataElement::FlightImuSensorState, QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "IMU传感器状态"), nullptr},
    {RynTeleDataElement::FlightHeadingSensorState, QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "方向角传感器状态"),
     nullptr},
    {RynTeleDataElement::FlightGnssHdop, QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "GNSS HDOP"), nullptr},
    {RynTeleDataElement::FlightGnssVdop, QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "GNSS VDOP"), nullptr},
    {RynTeleDataElement::FlightGnssPositionState, QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "GNSS定位状态"),
     nullptr},
    {RynTeleDataElement::FlightIntegratedNavigationState, QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "组合导航状态"),
     nullptr},
    {RynTeleDataElement::FlightEmergencyProtect, QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "应急保护"), nullptr},
    {RynTeleDataElement::FlightTotalFlightTime, QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "累计飞行时间"), nullptr},
    {RynTeleDataElement::FlightCurrentFlightTime, QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "本次飞行时间"),
     nullptr},
    {RynTeleDataElement::FlightSurplusFlightTime, QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "预计剩余飞行时间"),
     nullptr},
    {RynTeleDataElement::FlightTakeoffCheck, QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "起飞项检查"), nullptr},
};

// The code from the vehicle is the index, here 0 to 11, so entries must not be moved or left out;
// a code without a text needs a nullptr, as in kWorkStateTexts. Rewording an entry also changes
// the key its translation is found by.
const char *const kFlightModeTexts[] = {
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "姿态模式"),
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "手动模式"),
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "定高模式"),
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "自动模式"),
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "引导模式"),
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "定点模式"),
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "返航模式"),
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "环绕模式"),
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "起飞模式"),
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "降落模式"),
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "光流定点模式"),
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "跟随模式"),
};
// Codes 0 to 6; from 7 on the text is empty. Idling is 5 here but 4 in kWorkStateTexts, so the two
// can't share a table.
const char *const kFlightStateTexts[] = {
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "未飞行"),     QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "爬升中"),
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "悬停中"),     QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "航行中"),
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "下降中"),     QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "怠速中"),
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "手动飞行中"),
};
// Work state 0 has no text.
const char *const kWorkStateTexts[] = {
    nullptr,
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "初始化失败"),
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "初始化成功"),
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "在地面"),
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "怠速中"),
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "飞行中"),
};
const char *const kRcStateTexts[] = {
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "丢失"),
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "正常"),
};
const char *const kPositionStateTexts[] = {
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "未定位"),
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "单点"),
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "伪距差分"),
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "RTK差分"),
};
const char *const kHeadingStateTexts[] = {
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "未定向"),
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "已定向"),
};
const char *const kLinkStateTexts[] = {
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "链路丢失"),
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "链路正常"),
};
const char *const kArmedStateTexts[] = {
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "未解锁"),
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "已解锁"),
};
// 0 is the normal state here, while in the remote control and link tables 0 means lost.
const char *const kBatteryStateTexts[] = {
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "正常"),
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "电池低电压"),
    QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "电池严重低电压"),
};

// Bit i of the check: {text when set, text when clear}.
const char *const kTakeoffCheckTexts[][2] = {
    {QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "禁止起飞"),
     QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "允许起飞")},
    {QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "IMU正常"), QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "IMU异常")},
    {QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "方向角正常"),
     QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "方向角异常")},
    {QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "遥控器正常"),
     QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "遥控器丢失")},
    {QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "GNSS正常"),
     QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "GNSS丢失")},
    {QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "定向信号正常"),
     QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "定向信号丢失")},
    {QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "电池正常"),
     QT_TRANSLATE_NOOP("RynFlightStatusDataItem", "电池异常")},
};

// The translation of one of the texts above, made once per thread: a state that changes with
// every frame would otherwise be translated anew each time. The translators are installed at
// start-up, before any telemetry.
QString translated(const char *source)
{
    // The key is the pointer, not the characters, so source must be a literal that lives as long
    // as the program; a buffer reused at the same address would get the earlier text.
    thread_local QHash<const char *, QString> texts;
    auto known = texts.constFind(source);
    if (known == texts.constEnd())
        known = texts.insert(source, QCoreApplication::translate(kContext, source));
    return known.value();
}

// The table's length comes from its type, so a table can grow without a second number to keep up.
// For the twelve flight modes code 11 gives the last text and 12 an empty string.
template <std::size_t N>
QString codeText(const char *const (&texts)[N], unsigned char code)
{
    if (code >= N || !texts[code])
        return QString();
    return translated(texts[code]);
}

// A text function of the item in the form the elements keep.
template <class Code, QString (*text)(Code)>
QString codeTextOf(qlonglong code)
{
    // The number arrives as qlonglong, which holds every unsigned char, unsigned short and
    // unsigned int, so casting back to Code restores the value exactly.
    return text(static_cast<Code>(code));
}

} // namespace

RynFlightStatusDataItem::RynFlightStatusDataItem(QObject *parent) : RynTeleBaseDataItem(parent)
{
    createElements(kContext, kFlightStatusElements, int(std::size(kFlightStatusElements)));
}

RynFlightStatusDataItem::~RynFlightStatusDataItem() = default;

short RynFlightStatusDataItem::dataCommand() const
{
    return RynProtoMsgId::TeleFlightStatus;
}

// This and the other text functions must stay static, as syncTelemetryElements() passes their
// addresses as template arguments. Unknown codes give an empty string.
QString RynFlightStatusDataItem::flightModeText(unsigned char code)
{
    return codeText(kFlightModeTexts, code);
}
QString RynFlightStatusDataItem::flightStateText(unsigned char code)
{
    return codeText(kFlightStateTexts, code);
}
QString RynFlightStatusDataItem::workStateText(unsigned char code)
{
    return codeText(kWorkStateTexts, code);
}
QString RynFlightStatusDataItem::rcStateText(unsigned char code)
{
    return codeText(kRcStateTexts, code);
}
QString RynFlightStatusDataItem::positionStateText(unsigned char code)
{
    return codeText(kPositionStateTexts, code);
}
QString RynFlightStatusDataItem::headingStateText(unsigned char code)
{
    return codeText(kHeadingStateTexts, code);
}
QString RynFlightStatusDataItem::linkStateText(unsigned char code)
{
    return codeText(kLinkStateTexts, code);
}
QString RynFlightStatusDataItem::armedStateText(unsigned char code)
{
    return codeText(kArmedStateTexts, code);
}
QString RynFlightStatusDataItem::batteryStateText(unsigned char code)
{
    return codeText(kBatteryStateTexts, code);
}

QString RynFlightStatusDataItem::durationText(unsigned int seconds)
{
    // "h:mm:ss", hours unpadded; written by hand as it is remade for every new second.
    char text[16];
    // The largest input, 4294967295 s, has 1193046 hours: 7 digits, within the 10 allowed, and
    // with the 6 characters that follow 13 of the 16 in text. So to_chars() cannot fail and its
    // error code is left unread.
    const auto hoursEnd = std::to_chars(text, text + 10, seconds / 3600).ptr;
    char *at = hoursEnd;
    // For 3725 s there is 1 hour and 125 s remain, which make 2 minutes and 5 seconds, shown as
    // 1:02:05.
    const unsigned int minutes = (seconds % 3600) / 60;
    const unsigned int rest = seconds % 60;
    *at++ = ':';
    *at++ = char('0' + minutes / 10);
    *at++ = char('0' + minutes % 10);
    *at++ = ':';
    *at++ = char('0' + rest / 10);
    *at++ = char('0' + rest % 10);
    // text has no closing zero, so the length is passed along.
    return QString::fromLatin1(text, at - text);
}

QString RynFlightStatusDataItem::takeoffCheckText(unsigned short check)
{
    // Only the bits with a text make a difference, so the texts are joined once per combination.
    constexpr int kBits = int(std::size(kTakeoffCheckTexts));
    thread_local QString joined[1 << kBits];
    // Seven texts give 1 << 7 = 128 strings. The mask drops bits 7 and above, which have no text:
    // 0x80 shares the entry of 0, and the index stays below 128.
    QString &text = joined[check & ((1 << kBits) - 1)];
    // Empty means not made yet: a joined text holds six separators, so it can't be empty itself.
    if (text.isEmpty()) {
        QStringList parts;
        // For 0x7E bit 0 is clear and picks the text that allows take-off, while bits 1 to 6 are
        // set and pick their normal texts. Bit 0 runs the other way round from the rest: set is
        // its bad state.
        for (int bit = 0; bit < kBits; ++bit)
            parts.append(translated(kTakeoffCheckTexts[bit][(check >> bit) & 1 ? 0 : 1]));
        text = parts.join(QChar(0xFF1B));
    }
    return text;
}

// Writes all elements from m_data, whichever message changed it, so m_data must be up to date
// before the call. The caller emits dataChanged.
void RynFlightStatusDataItem::syncTelemetryElements()
{
    // A value with a display text: both are written when the element is read.
    const auto withText = [this](int index, auto value, RynTeleDataElement::CodeTextFunction text) {
        element(index).setCodeNumber(qlonglong(value), text);
    };

    withText(Mode, m_data.flight_mode, &codeTextOf<unsigned char, &RynFlightStatusDataItem::flightModeText>);
    withText(State, m_data.flight_state, &codeTextOf<unsigned char, &RynFlightStatusDataItem::flightStateText>);
    withText(RcState, m_data.rc_state, &codeTextOf<unsigned char, &RynFlightStatusDataItem::rcStateText>);
    withText(PositionState, m_data.position_state,
             &codeTextOf<unsigned char, &RynFlightStatusDataItem::positionStateText>);
    withText(HeadingState, m_data.heading_state,
             &codeTextOf<unsigned char, &RynFlightStatusDataItem::headingStateText>);
    withText(LinkState, m_data.link_state, &codeTextOf<unsigned char, &RynFlightStatusDataItem::linkStateText>);
    withText(ArmedState, m_data.armed_state, &codeTextOf<unsigned char, &RynFlightStatusDataItem::armedStateText>);
    withText(BatteryState, m_data.battery_state,
             &codeTextOf<unsigned char, &RynFlightStatusDataItem::batteryStateText>);
    setFixed(FcuVol, m_data.fc_voltage, 1);
    withText(WorkState, m_data.work_state, &codeTextOf<unsigned char, &RynFlightStatusDataItem::workStateText>);
    setUnsigned(ImuSensorState, m_data.imu_state);
    setUnsigned(HeadingSensorState, m_data.heading_sensor_state);
    // The message has tenths: 12 becomes 1.2.
    setFixed(GnssHdop, m_data.gnss_hdop * 0.1, 1);
    setFixed(GnssVdop, m_data.gnss_vdop * 0.1, 1);
    setUnsigned(GnssPositionState, m_data.gnss_pos_state);
    setUnsigned(IntegratedNavigationState, m_data.ins_state);
    setUnsigned(EmergencyProtect, m_data.emergency_protect);
    withText(TotalFlightTime, static_cast<unsigned int>(m_data.total_flight_time),
             &codeTextOf<unsigned int, &RynFlightStatusDataItem::durationText>);
    withText(CurrentFlightTime, static_cast<unsigned int>(m_data.current_flight_time),
             &codeTextOf<unsigned int, &RynFlightStatusDataItem::durationText>);
    withText(SurplusFlightTime, static_cast<unsigned int>(m_data.surplus_flight_time),
             &codeTextOf<unsigned int, &RynFlightStatusDataItem::durationText>);
    withText(TakeoffCheck, static_cast<unsigned short>(m_data.takeoff_check),
             &codeTextOf<unsigned short, &RynFlightStatusDataItem::takeoffCheckText>);
}

void RynFlightStatusDataItem::updateProtoData(const _RynProtoFlightStatusData_t &data)
{
    prefetchElements();
    m_data = data;
    // Set here and not in the comprehensive update: it marks that a full frame has come, with
    // fields such as the GNSS HDOP that the other message does not supply.
    m_hasFlightStatusFrameData = true;
    syncTelemetryElements();
    emit dataChanged(ProtoDataRole);
}

// Takes over nine fields of the comprehensive message. The rest of m_data, such as the flight
// times and the take-off check, keeps its former values, and these are written to the elements
// again.
void RynFlightStatusDataItem::updateFromComprehensiveData(const RynProtoComprehensiveData_t &data)
{
    m_data.flight_mode = data.flight_mode;
    m_data.flight_state = data.flight_state;
    m_data.rc_state = data.rc_state;
    m_data.position_state = data.position_state;
    m_data.heading_state = data.heading_state;
    m_data.link_state = data.link_state;
    m_data.armed_state = data.armed_state;
    m_data.battery_state = data.battery_state;
    m_data.fc_voltage = data.fc_voltage;
    RynProtoComprehensiveStateBits_t bits;
    bits.rc_state = data.rc_state;
    bits.position_state = data.position_state;
    bits.heading_state = data.heading_state;
    bits.link_state = data.link_state;
    bits.armed_state = data.armed_state;
    bits.battery_state = data.battery_state;
    // Encoded anew from the six states just copied, so the packed byte does not contradict the
    // single fields.
    m_data.state_byte = RynProtoTeleProcesser::encodeComprehensiveStateByte(bits);
    syncTelemetryElements();
    emit dataChanged(ProtoDataRole);
}
