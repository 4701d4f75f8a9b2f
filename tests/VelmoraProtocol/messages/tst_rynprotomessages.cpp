/*
 * Checks the packers and readers of the protocol's messages byte by byte: commands, telemetry,
 * parameters, missions, no-fly zones, firmware and air power. Packer tables call the packer while
 * the table is built and store its result in the row; checkPackerRow later parses the stored bytes
 * and compares them with the expected payload. Reader tests go the other way: replyFrame wraps a
 * payload, a reader fills a structure, and compareFields compares the fields that a row names.
 * Shared payload constants tie the directions together, so a change of layout has to be made in
 * them as well.
 */
#include "VelmoraProtocol/frame/RynProtoHelper.h"
#include "VelmoraProtocol/messages/RynProtoAirPowerCtrlProcesser.h"
#include "VelmoraProtocol/messages/RynProtoCtrlCmdProcesser.h"
#include "VelmoraProtocol/messages/RynProtoFirmwareUpdateProcesser.h"
#include "VelmoraProtocol/messages/RynProtoMissionProcesser.h"
#include "VelmoraProtocol/messages/RynProtoNfzProcesser.h"
#include "VelmoraProtocol/messages/RynProtoParamsProcesser.h"
#include "VelmoraProtocol/messages/RynProtoTeleProcesser.h"
#include "VelmoraProtocol/messages/RynProtoWireLimit.h"

#include "VelmoraVehicleSim/FramePayload.h"

#include <QByteArray>
#include <QTest>
#include <QVariantMap>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <type_traits>

namespace {

// Receiver of the packed commands and sender of the replies. The station's own address, 0x81, is
// written out where it is needed.
constexpr uint8_t kVehicle = 0x01;
// Differs from 0x81, the sender the packers write, so a frame that still carries it was not filled
// in.
constexpr uint8_t kSentinelTx = 0x55;

// Low byte first, cut to 16 bits in two's complement. One helper serves signed and unsigned
// fields: -123 gives 85 ff, and 60000 gives 60 ea.
QByteArray le16(int v)
{
    QByteArray b(2, '\0');
    b[0] = char(v & 0xFF);
    b[1] = char((v >> 8) & 0xFF);
    return b;
}

// Takes 64 bits, so values of a signed or an unsigned 32-bit field both fit the argument. Example:
// -1234 gives 2e fb ff ff.
QByteArray le32(qint64 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

// A frame as the vehicle sends it: parsed from wire bytes, so len and data agree.
_RynPFrame_t replyFrame(uint8_t msgId, const QByteArray &payload)
{
    // The packer sets len and puts the CRC behind the payload in data, so a reader has to go by
    // len to notice a short payload. The sequence 7 is arbitrary, as the reader tests do not look
    // at it.
    _RynPFrame_t frame;
    RynProtoHelper::packRynProtoFrame(frame, kVehicle, 0x81, 7, msgId,
                                      std::vector<uint8_t>(payload.begin(), payload.end()));
    return frame;
}

// Result of one packer call: its return value, the wire bytes, and whether a refused call left
// the frame as it was.
struct Packed
{
    // Size of the packed frame, or 0 for a refusal.
    int ret = 0;
    // Stays empty when the packer refused, so there are no bytes to parse in such a row.
    QByteArray wire;
    // Only meaningful for a refusal, since an accepted call replaces the marked sender.
    bool untouched = false;
};

// The packer is called before this returns, so the lambdas in the tables may capture local
// structures by reference. What goes into the row is the finished result, not the call.
Packed packWith(const std::function<uint16_t(_RynPFrame_t &)> &packer)
{
    _RynPFrame_t frame;
    frame.tx_id = kSentinelTx;
    Packed out;
    out.ret = packer(frame);
    // Three traces are looked at: the marked sender, the empty data and the zero length. A packer
    // that writes the header first and then finds a bad value would fail here, so values have to
    // be checked before the frame is touched.
    out.untouched = frame.tx_id == kSentinelTx && frame.data.empty() && frame.len == 0;
    if (out.ret != 0) {
        std::vector<uint8_t> bytes;
        RynProtoHelper::rynPFrameToSendBytes(bytes, frame);
        out.wire = QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
    }
    return out;
}

// packerRow and refusedRow must stream their values in exactly this order and with these types,
// and checkPackerRow fetches them by these names. A new column has to be added in all four places.
void addPackerColumns()
{
    QTest::addColumn<int>("ret");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<bool>("untouched");
    QTest::addColumn<int>("msgId");
    QTest::addColumn<int>("seq");
    QTest::addColumn<QByteArray>("payload"); // empty with msgId -1: refused
}

// The payload given here is what the layout demands, without header or CRC. checkPackerRow derives
// the expected size from it: three bytes mean a return value of 13.
void packerRow(const char *name, const Packed &p, int msgId, int seq, const QByteArray &payload)
{
    QTest::newRow(name) << p.ret << p.wire << p.untouched << msgId << seq << payload;
}

// The id -1 marks the refusal, since real ids are not negative. An empty payload alone would not
// do, because commands such as land are valid without one.
void refusedRow(const char *name, const Packed &p)
{
    QTest::newRow(name) << p.ret << p.wire << p.untouched << -1 << 0 << QByteArray();
}

// Shared body of the packer tables: a refused row returns 0 and leaves the frame alone; any
// other is a valid frame from the station with the payload of its layout.
void checkPackerRow()
{
    QFETCH(int, ret);
    QFETCH(QByteArray, wire);
    QFETCH(bool, untouched);
    QFETCH(int, msgId);
    QFETCH(int, seq);
    QFETCH(QByteArray, payload);

    // Nothing is parsed for a refused row. Returning 0 is not enough, the frame must be unchanged
    // too, so that a caller who ignores the return value does not hold a half-filled frame.
    if (msgId < 0) {
        QCOMPARE(ret, 0);
        QVERIFY(untouched);
        return;
    }
    QCOMPARE(ret, payload.size() + 10);
    _RynPFrame_t frame;
    // Parsing the stored bytes proves the start bytes, the length and the CRC in one step. The
    // comparison of wire.size() with ret then proves that no byte follows the frame.
    QCOMPARE(RynProtoHelper::parseRynProtoFrame(reinterpret_cast<const uint8_t *>(wire.constData()),
                                                uint32_t(wire.size()), frame),
             RYNPROTO_PARSE_RESULT_OK);
    QCOMPARE(wire.size(), ret);
    QCOMPARE(frame.tx_id, uint8_t(0x81));
    QCOMPARE(frame.rx_id, kVehicle);
    QCOMPARE(int(frame.seq), seq);
    QCOMPARE(int(frame.msg_id), msgId);
    // Compared as hex text, so a failed row prints bytes that can be read.
    QCOMPARE(payloadOf(frame).toHex(), payload.toHex());
}

// Compares the fields named in `expected` (numbers as doubles, texts as strings).
void compareFields(const QVariantMap &actual, const QVariantMap &expected)
{
    // Walks the expected map only. Fields the row leaves out are not checked, and an empty map
    // checks nothing, as in the rows that are about the return value alone.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // Without this a misspelt name would read as an invalid variant, give 0.0 and quietly
        // match an expected zero.
        QVERIFY2(actual.contains(it.key()), qPrintable("no field " + it.key()));
        const QVariant a = actual.value(it.key());
        // A text literal in the table becomes a QString variant. Only such entries, the version
        // and the vehicle code, are compared as text.
        if (it.value().typeId() == QMetaType::QString) {
            QCOMPARE(a.toString(), it.value().toString());
            continue;
        }
        const double got = a.toDouble();
        const double want = it.value().toDouble();
        // The tolerance is 1e-6 up to a magnitude of 1 and relative above it, so single precision
        // fields pass: 30.5 may be off by about 0.00003. One unit of a coordinate, 1e-7, is
        // therefore not resolved here; the packer tables compare exact bytes instead.
        QVERIFY2(std::abs(got - want) <= 1e-6 * std::max(1.0, std::abs(want)),
                 qPrintable(QString("%1: got %2, want %3").arg(it.key()).arg(got, 0, 'g', 12).arg(want, 0, 'g', 12)));
    }
}

// Needs a map called m and a structure called d in the surrounding scope. The member's name
// becomes the key, so the tables must spell fields just as the structures do.
#define FIELD(name) m[#name] = double(d.name)

// Picks the reader by message id and flattens its structure into a map. The map is filled even
// when the reader refuses, so rows with a short payload can check that nothing was taken over.
// Each case has its own d, as FIELD expects that name.
QVariantMap teleFields(int msgId, const _RynPFrame_t &f, bool *ok)
{
    QVariantMap m;
    switch (msgId) {
    case 0x21: {
        RynProtoAhrsData_t d;
        *ok = RynProtoTeleProcesser::parseAhrsData(f, d);
        FIELD(gyro_x);
        FIELD(gyro_y);
        FIELD(gyro_z);
        FIELD(acc_x);
        FIELD(acc_y);
        FIELD(acc_z);
        FIELD(mag_x);
        FIELD(mag_y);
        FIELD(mag_z);
        FIELD(roll);
        FIELD(pitch);
        FIELD(yaw);
        FIELD(mag_yaw);
        FIELD(pres_alt);
        FIELD(res0);
        break;
    }
    case 0x22: {
        RynProtoPosData_t d;
        *ok = RynProtoTeleProcesser::parsePosData(f, d);
        FIELD(home_lat);
        FIELD(home_lon);
        FIELD(lat);
        FIELD(lon);
        FIELD(alt);
        FIELD(rtk_north);
        FIELD(rtk_east);
        FIELD(rtk_up);
        FIELD(north_spd);
        FIELD(east_spd);
        FIELD(up_spd);
        FIELD(ekf_north);
        FIELD(ekf_east);
        FIELD(ekf_up);
        FIELD(ekf_north_spd);
        FIELD(ekf_east_spd);
        FIELD(ekf_up_spd);
        FIELD(rtk_yaw);
        FIELD(pos_sat_num);
        FIELD(rtk_sat_num);
        break;
    }
    case 0x23: {
        RynProtoTargetStabilizeData_t d;
        *ok = RynProtoTeleProcesser::parseTargetStabilizeData(f, d);
        FIELD(target_north_pos);
        FIELD(target_east_pos);
        FIELD(target_alt);
        FIELD(target_north_vel);
        FIELD(target_east_vel);
        FIELD(target_ver_vel);
        FIELD(target_roll);
        FIELD(target_pitch);
        FIELD(target_yaw);
        FIELD(target_roll_rate);
        FIELD(target_pitch_rate);
        FIELD(target_yaw_rate);
        FIELD(roll_out);
        FIELD(pitch_out);
        FIELD(yaw_out);
        FIELD(throttle_out);
        break;
    }
    case 0x24: {
        RynProtoRCData_t d;
        *ok = RynProtoTeleProcesser::parseRCData(f, d);
        FIELD(aileron);
        FIELD(elevator);
        FIELD(throttle);
        FIELD(rudder);
        FIELD(mode);
        FIELD(aux1);
        FIELD(aux2);
        FIELD(aux3);
        // The keys count motors from 1 and the array from 0. First and last are enough to catch a
        // shifted or shortened array.
        m["motor1"] = double(d.motor_out[0]);
        m["motor16"] = double(d.motor_out[15]);
        break;
    }
    case 0x25: {
        _RynProtoFlightStatusData_t d;
        *ok = RynProtoTeleProcesser::parseFlightStatusData(f, d);
        FIELD(flight_mode);
        FIELD(flight_state);
        FIELD(state_byte);
        FIELD(rc_state);
        FIELD(position_state);
        FIELD(heading_state);
        FIELD(link_state);
        FIELD(armed_state);
        FIELD(battery_state);
        FIELD(fc_voltage);
        FIELD(work_state);
        FIELD(imu_state);
        FIELD(heading_sensor_state);
        FIELD(gnss_hdop);
        FIELD(gnss_vdop);
        FIELD(gnss_pos_state);
        FIELD(ins_state);
        FIELD(emergency_protect);
        FIELD(total_flight_time);
        FIELD(current_flight_time);
        FIELD(surplus_flight_time);
        FIELD(takeoff_check);
        break;
    }
    case 0x26: {
        RynProtoComprehensiveData_t d;
        *ok = RynProtoTeleProcesser::parseComprehensiveData(f, d);
        FIELD(roll);
        FIELD(pitch);
        FIELD(yaw);
        FIELD(pres_alt);
        FIELD(lat);
        FIELD(lon);
        FIELD(alt);
        FIELD(rtk_north);
        FIELD(rtk_east);
        FIELD(rtk_up);
        FIELD(north_spd);
        FIELD(east_spd);
        FIELD(up_spd);
        FIELD(pos_sat_num);
        FIELD(target_north_pos);
        FIELD(target_east_pos);
        FIELD(target_alt);
        FIELD(target_north_vel);
        FIELD(target_east_vel);
        FIELD(target_ver_vel);
        FIELD(target_roll);
        FIELD(target_pitch);
        FIELD(target_yaw);
        FIELD(aileron);
        FIELD(elevator);
        FIELD(throttle);
        FIELD(rudder);
        FIELD(mode);
        FIELD(flight_mode);
        FIELD(flight_state);
        FIELD(rc_state);
        FIELD(position_state);
        FIELD(heading_state);
        FIELD(link_state);
        FIELD(armed_state);
        FIELD(battery_state);
        FIELD(fc_voltage);
        // This message carries ten motors, not the sixteen of 0x24, so the last index is 9.
        m["motor1"] = double(d.motor_out[0]);
        m["motor10"] = double(d.motor_out[9]);
        break;
    }
    case 0x2F: {
        RynProtoResData_t d;
        *ok = RynProtoTeleProcesser::parseResData(f, d);
        FIELD(res0);
        FIELD(res1);
        FIELD(res19);
        FIELD(res20);
        FIELD(res29);
        break;
    }
    // An unknown id leaves the map empty, and compareFields then reports the first expected field
    // as missing.
    default: *ok = false;
    }
    return m;
}

// Gains in the order their message carries them; attitude and position sets differ only here.
template <class T>
auto gainFields(T &g) -> std::array<decltype(&g.rollP), 20>
{
    // The array holds pointers into g, so the caller can write through it. Order is what counts:
    // the position here is the place on the wire, for example rpKf tenth and rollRateP twelfth.
    // Naming g.rollP in the return type removes this overload for sets without that member.
    return {&g.rollP,     &g.pitchP,     &g.yawP,     &g.rollI,     &g.pitchI,     &g.yawI,       &g.rollD,
            &g.pitchD,    &g.yawD,       &g.rpKf,     &g.yawKf,     &g.rollRateP,  &g.pitchRateP, &g.yawRateP,
            &g.rollRateI, &g.pitchRateI, &g.yawRateI, &g.rollRateD, &g.pitchRateD, &g.yawRateD};
}

template <class T>
auto gainFields(T &g) -> std::array<decltype(&g.posXP), 20>
{
    // Chosen for sets that have posXP. Both horizontal axes share the filter gain posHKf in tenth
    // place and the vertical one follows in eleventh, just where the attitude sets have rpKf and
    // yawKf.
    return {&g.posXP,  &g.posYP, &g.posZP, &g.posXI, &g.posYI, &g.posZI, &g.posXD, &g.posYD, &g.posZD, &g.posHKf,
            &g.posVKf, &g.velXP, &g.velYP, &g.velZP, &g.velXI, &g.velYI, &g.velZI, &g.velXD, &g.velYD, &g.velZD};
}

template <class T>
auto gainMap(const T &d) -> decltype(d.rollP, QVariantMap())
{
    QVariantMap m;
    FIELD(rollP);
    FIELD(pitchP);
    FIELD(rpKf);
    FIELD(yawKf);
    FIELD(rollRateP);
    FIELD(yawRateD);
    return m;
}

// The counterpart for position sets. FIELD works in both because the parameter is called d and the
// map m.
template <class T>
auto gainMap(const T &d) -> decltype(d.posXP, QVariantMap())
{
    QVariantMap m;
    FIELD(posXP);
    FIELD(posHKf);
    FIELD(posVKf);
    FIELD(velXP);
    FIELD(velYD);
    FIELD(velZD);
    return m;
}

// Gains numbered 1..20 in their set's order: x0.01 for engineering sets, 1..20 for wire sets.
template <class T>
T numberedGains()
{
    T g;
    int k = 1;
    for (auto *f : gainFields(g)) {
        using V = std::remove_pointer_t<decltype(f)>;
        // Both kinds of set must give the same bytes. Gain 12 is 0.12 in a floating set, which the
        // packer multiplies by 100, and 12 in a wire set, which goes out as it is: 0c 00 either
        // way.
        if constexpr (std::is_floating_point_v<V>)
            *f = V(k * 0.01);
        else
            *f = V(k);
        ++k;
    }
    return g;
}

// Runs a gain reader on a set whose gains all read 99, so that a refused reply must reset them.
template <class T>
int readGainSet(const _RynPFrame_t &f, bool (*read)(const _RynPFrame_t &, T &), QVariantMap &m)
{
    T d;
    for (auto *g : gainFields(d))
        *g = 99;
    // The return value is kept and the map is built afterwards regardless, because the rows for
    // refused replies check the values left in the structure.
    const int got = read(f, d);
    m = gainMap(d);
    return got;
}

// Raw message values, where a fractional quantity is already multiplied by its scale. Negative,
// large and distinct numbers are mixed so that a wrong sign, width or order shows in kBasicWrite;
// maxHorDistance = 65000, for example, does not fit a signed 16-bit field.
RynProtoBasicParamsWire_t basicWire()
{
    RynProtoBasicParamsWire_t w;
    w.ahrsX = -1000;
    w.ahrsY = 1000;
    w.ahrsZ = -100;
    w.gpsX = 123;
    w.gpsY = -456;
    w.gpsZ = 100;
    w.vol1 = 50;
    w.vol2 = 45;
    w.rynType = 2;
    w.lowPowerProteStrategy = 1;
    w.maxFlyAlt = 6000;
    w.maxHorDistance = 65000;
    w.maxHorSpeed = 1500;
    w.maxVerSpeed = 500;
    w.workMode = 1;
    w.protocolType = 1;
    w.circleRadius = 3600;
    w.linkProteStrategy = 3;
    w.lowPowerProteStrategy2 = 2;
    w.vehicleId = 7;
    w.accelCutoffFreqHz = 20;
    w.angularRateCutoffFreqHz = 30;
    w.dualAntennaInstallAngleDeg = -900;
    w.lithiumBatteryCellCount = 6;
    w.returnAltitudeM = 305;
    w.rcSignalAbnormalProtect = 1;
    w.yawRateLimitDegS = 30;
    w.pitchRollMaxAngleLimitDeg = 25;
    w.reservedParam3 = -2;
    return w;
}

// The same settings as basicWire in engineering units, and the two must be changed together. The
// scales can be read off by comparison: ahrsX -10.0 is -1000 at 100 per unit, vol1 5.0 is 50 at
// 10, and returnAltitudeM 30.5 is 305 at 10.
RynProtoBasicParams_t basicParams()
{
    RynProtoBasicParams_t p;
    p.ahrsX = -10.0f;
    p.ahrsY = 10.0f;
    p.ahrsZ = -1.0f;
    p.gpsX = 1.23f;
    p.gpsY = -4.56f;
    p.gpsZ = 1.0f;
    p.vol1 = 5.0f;
    p.vol2 = 4.5f;
    p.rynType = 2;
    p.lowPowerProteStrategy = 1;
    p.maxFlyAlt = 6000;
    p.maxHorDistance = 65000;
    p.maxHorSpeed = 15.0f;
    p.maxVerSpeed = 5.0f;
    p.workMode = 1;
    p.protocolType = 1;
    p.circleRadius = 36.0f;
    p.linkProteStrategy = 3;
    p.lowPowerProteStrategy2 = 2;
    p.vehicleId = 7;
    p.accelCutoffFreqHz = 20;
    p.angularRateCutoffFreqHz = 30;
    p.dualAntennaInstallAngleDeg = -90.0f;
    p.lithiumBatteryCellCount = 6;
    p.returnAltitudeM = 30.5f;
    p.rcSignalAbnormalProtect = 1;
    p.yawRateLimitDegS = 30;
    p.pitchRollMaxAngleLimitDeg = 25;
    p.reservedParam3 = -2;
    return p;
}

// 42 bytes, less than the 29 values would suggest at two bytes each, since several fields are one
// byte and workMode and protocolType share one. Traced from the start: 18fc is -1000, e803 is
// 1000, 9c is -100 in a single byte, 7b00 is 123.
const QByteArray kBasicWrite =
    QByteArray::fromHex("18fce8039c7b0038fe64322d02017017e8fddc05f40111100e030207141e7cfc063101011e001900feff");
// The reply is the written payload with six more bytes, 56312e322e33 or "V1.2.3", inserted behind
// rynType. Everything after them therefore lies six bytes later than in kBasicWrite, and the total
// is 48.
const QByteArray kBasicRead = QByteArray::fromHex(
    "18fce8039c7b0038fe64322d0256312e322e33017017e8fddc05f40111100e030207141e7cfc063101011e001900feff");
// Twenty 16-bit values and then ten 32-bit ones, 80 bytes in all. Only the ends of both groups are
// set: ffff is -1, ff7f is 32767, 6079feff is -100000 and 10270000 is 10000, so a wrong border
// between the groups would show.
const QByteArray kResPayload =
    QByteArray::fromHex("ffff000000000000000000000000000000000000000000000000000000000000000000000000ff7f6079feff"
                        "000000000000000000000000000000000000000000000000000000000000000010270000");
// Gains numbered 1..20 in the order of their set, as x0.01 wire values.
const QByteArray kGainSequence =
    QByteArray::fromHex("0100020003000400050006000700080009000a000b000c000d000e000f0010001100120013001400");

// A packer row for a gain set numbered in order (kGainSequence on the wire): catches a swapped field.
template <class T>
void gainSequenceRow(const char *name, uint16_t (*pack)(_RynPFrame_t &, uint8_t, uint8_t, const T &), int msgId,
                     int seq)
{
    // The caller names T because the packers are overloaded for engineering and wire sets; T fixes
    // the type of the function pointer and so selects the overload. Equal gains would hide two
    // swapped fields, which is why they are numbered.
    const T gains = numberedGains<T>();
    packerRow(name, packWith([&](auto &f) { return pack(f, kVehicle, uint8_t(seq), gains); }), msgId, seq,
              kGainSequence);
}

// Shared by the upload rows and, through kWayPointPayload, by the rows for the reply. Rows that
// need something else copy it and change single fields, so a new value here also needs new bytes
// there.
RynProtoWayPointData_t exampleWayPoint()
{
    RynProtoWayPointData_t wp;
    wp.number = 1;
    wp.type = RYNPROTO_WAYPOINT_TYPE_PASS;
    wp.lon = 114.25;
    wp.lat = 30.5;
    wp.height = 120.5;
    wp.speed = 5.0f;
    wp.radius = 2.0f;
    wp.mode = 0;
    wp.hoverTime = 10;
    wp.nextWayPoint = 2;
    wp.heading = 90.0f;
    wp.routeNumber = 3;
    return wp;
}

// 25 bytes: number 01, type 22, longitude a02a1944, latitude 40ee2d12, height 122f0000, speed
// f401, radius c800, mode 00, hover time 0a00, next 02, heading 8403, route 03. Coordinates are
// scaled by 10^7, height, speed and radius by 100 and heading by 10, so 90 degrees is 900 =
// 0x0384.
const QByteArray kWayPointPayload = QByteArray::fromHex("0122a02a194440ee2d12122f0000f401c800000a0002840303");

} // namespace

// The packer slots have the same body and differ in their _data table alone. Qt Test pairs a slot
// with its table by name, so renaming one of them means renaming the other.
class TestRynProtoMessages : public QObject
{
    Q_OBJECT

private slots:
    void ctrlCmdPackers_data();
    void ctrlCmdPackers() { checkPackerRow(); }

    void telemetryParsers_data();
    void telemetryParsers();
    void stateByte_data();
    void stateByte();
    void stateByteSameInBothMessages();

    void wireTypeRange_data();
    void wireTypeRange();
    void scaledValueFits_data();
    void scaledValueFits();
    void paramsPackers_data();
    void paramsPackers() { checkPackerRow(); }
    void paramsReaders_data();
    void paramsReaders();
    void wireSlotsFollowFieldOrder();

    void missionPackers_data();
    void missionPackers() { checkPackerRow(); }
    void missionReaders_data();
    void missionReaders();

    void nfzPackers_data();
    void nfzPackers() { checkPackerRow(); }
    void nfzReaders_data();
    void nfzReaders();

    void firmwarePackers_data();
    void firmwarePackers() { checkPackerRow(); }
    void firmwareExactFrame();
    void firmwareBufferForm();

    void airPowerCtrl();
};

// ---------------------------------------------------------------- control commands

void TestRynProtoMessages::ctrlCmdPackers_data()
{
    using P = RynProtoCtrlCmdProcesser;
    addPackerColumns();

    RynProtoTakeOffParams_t takeOff;
    takeOff.height = 50;
    takeOff.speed = 3;
    // Both values go out unscaled: 50 is 0x32 and 3 is 0x03.
    packerRow("take off 50 m 3 m/s", packWith([&](auto &f) { return P::packTakeOffPFrame(f, kVehicle, 1, takeOff); }),
              0x81, 1, QByteArray::fromHex("320003"));
    packerRow("suspend", packWith([](auto &f) { return P::packSuspendPFrame(f, kVehicle, 2); }), 0x82, 2, {});
    packerRow("resume", packWith([](auto &f) { return P::packResumePFrame(f, kVehicle, 3); }), 0x83, 3, {});
    packerRow("land", packWith([](auto &f) { return P::packLandPFrame(f, kVehicle, 5); }), 0x84, 5, {});
    packerRow("start mission", packWith([](auto &f) { return P::packStartMissionPFrame(f, kVehicle, 6); }), 0x86, 6,
              {});
    // Start and cancel share message id 0x87 and are told apart by one payload byte, 01 or 00.
    packerRow("formation start", packWith([](auto &f) { return P::packFormationStartPFrame(f, kVehicle, 7); }), 0x87, 7,
              QByteArray::fromHex("01"));
    packerRow("formation cancel", packWith([](auto &f) { return P::packFormationCancelPFrame(f, kVehicle, 8); }), 0x87,
              8, QByteArray::fromHex("00"));

    RynProtoReturnParams_t ret;
    ret.lat = 30.5;
    ret.lon = 114.25;
    ret.height = 12.3;
    // Latitude comes first here, whereas the waypoint upload puts longitude first. Coordinates are
    // scaled by 10^7 and the height by 10, so 12.3 is 123, and two reserved bytes end the payload.
    packerRow("return home", packWith([&](auto &f) { return P::packReturnPFrame(f, kVehicle, 9, ret); }), 0x85, 9,
              le32(305000000) + le32(1142500000) + le16(123) + QByteArray::fromHex("0000"));
    RynProtoReturnParams_t south = ret;
    // A real half must be cut, not rounded: -305555555.5 becomes -305555555, and the height -1.25
    // becomes -12.5 and then -12. This differs from the zone packer, which rounds halves away from
    // zero.
    south.lat = -30.55555555; // x10^7 = -305555555.5, cut toward zero
    south.height = -1.25;
    south.reserved1 = 0xA5;
    packerRow("return south truncates toward zero",
              packWith([&](auto &f) { return P::packReturnPFrame(f, kVehicle, 9, south); }), 0x85, 9,
              le32(-305555555) + le32(1142500000) + le16(-12) + QByteArray::fromHex("a500"));
    RynProtoReturnParams_t typed = ret;
    // A bare cast would send 262803280 and lose the last digit typed. Together with the row above
    // this fixes the rule: noise of the double product is absorbed, a genuine fraction is dropped.
    typed.lat = 26.2803281; // x10^7 is 262803280.99999997 in double precision
    typed.height = 3276.7;
    packerRow("return home as typed", packWith([&](auto &f) { return P::packReturnPFrame(f, kVehicle, 9, typed); }),
              0x85, 9, le32(262803281) + le32(1142500000) + le16(32767) + QByteArray::fromHex("0000"));
    RynProtoReturnParams_t high = ret;
    // 32768 is one above the largest int16. Cut to 16 bits it would arrive as -32768, a height far
    // below ground, so the whole command is refused.
    high.height = 3276.8; // x10 does not fit int16
    refusedRow("return height beyond int16 refused",
               packWith([&](auto &f) { return P::packReturnPFrame(f, kVehicle, 9, high); }));
    RynProtoReturnParams_t farLon = ret;
    // 215 x 10^7 = 2150000000, just above the int32 limit of 2147483647. The limit comes from the
    // field's width and not from the 180 degrees of a longitude.
    farLon.lon = 215.0;
    refusedRow("return longitude beyond int32 refused",
               packWith([&](auto &f) { return P::packReturnPFrame(f, kVehicle, 9, farLon); }));
    RynProtoReturnParams_t nan = ret;
    nan.lat = std::numeric_limits<double>::quiet_NaN();
    refusedRow("return NaN latitude refused",
               packWith([&](auto &f) { return P::packReturnPFrame(f, kVehicle, 9, nan); }));

    RynProtoIdleMotorDetectParams_t idle;
    // A percentage above the limit is lowered to 20, which is 0x14, and the command still goes
    // out, unlike the return values above, which are refused. The next row sends exactly 20 and
    // must give the same bytes, so the limit itself is allowed.
    idle.percent = 35;
    idle.action = 0x11;
    packerRow("idle detect 35 percent capped",
              packWith([&](auto &f) { return P::packIdleMotorDetectPFrame(f, kVehicle, 4, idle); }), 0x89, 4,
              QByteArray::fromHex("1411"));
    idle.percent = 20;
    packerRow("idle detect 20 percent",
              packWith([&](auto &f) { return P::packIdleMotorDetectPFrame(f, kVehicle, 4, idle); }), 0x89, 4,
              QByteArray::fromHex("1411"));
    // Zero passes the cap unchanged and is sent as it is.
    idle.percent = 0;
    idle.action = 0;
    packerRow("idle detect stop", packWith([&](auto &f) { return P::packIdleMotorDetectPFrame(f, kVehicle, 4, idle); }),
              0x89, 4, QByteArray::fromHex("0000"));
}

// ---------------------------------------------------------------- telemetry

void TestRynProtoMessages::telemetryParsers_data()
{
    QTest::addColumn<int>("msgId");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QVariantMap>("expected");

    QByteArray ahrs;
    // Fifteen 16-bit values, 30 bytes. Neighbouring numbers differ, so a reader that is one field
    // off fails. The divisors vary within the message: gyro and acceleration 100, magnetometer
    // none, roll and pitch 100, yaw and altitude 10, which turns 10 into 0.10 but -123 into -12.3.
    for (int v : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -123, 2789, -456, -321})
        ahrs += le16(v);
    QTest::newRow("attitude") << 0x21 << ahrs << true
                              << QVariantMap{{"gyro_x", 0.01}, {"gyro_z", 0.03},   {"acc_x", 0.04},     {"acc_z", 0.06},
                                             {"mag_x", 7},     {"mag_z", 9},       {"roll", 0.10},      {"pitch", 0.11},
                                             {"yaw", -12.3},   {"mag_yaw", 278.9}, {"pres_alt", -45.6}, {"res0", -321}};

    // 60 bytes with mixed widths, so one misread width moves everything behind it. Home and
    // current position are in different hemispheres to tell them apart. The last two bytes are the
    // satellite counts 12 and 200, and 200 would read as -56 if the byte were taken as signed.
    const QByteArray pos = le32(305000000) + le32(1142500000) + le32(-338688000) + le32(1512093000) + le32(-1234)
                           + le32(100) + le32(-200) + le32(300) + le16(-150) + le16(250) + le16(5) + le32(1000)
                           + le32(2000) + le32(-3000) + le16(1) + le16(2) + le16(3) + le16(3599)
                           + QByteArray::fromHex("0cc8");
    QTest::newRow("position") << 0x22 << pos << true
                              << QVariantMap{{"home_lat", 30.5},   {"home_lon", 114.25}, {"lat", -33.8688},
                                             {"lon", 151.2093},    {"alt", -12.34},      {"rtk_north", 1.0},
                                             {"rtk_east", -2.0},   {"rtk_up", 3.0},      {"north_spd", -1.5},
                                             {"east_spd", 2.5},    {"up_spd", 0.05},     {"ekf_north", 10.0},
                                             {"ekf_east", 20.0},   {"ekf_up", -30.0},    {"ekf_north_spd", 0.01},
                                             {"ekf_up_spd", 0.03}, {"rtk_yaw", 359.9},   {"pos_sat_num", 12},
                                             {"rtk_sat_num", 200}};

    // The last value, 60000, checks that the throttle is unsigned: it reads as 6000.0, where a
    // signed field would give -553.6. Velocities, roll and pitch are divided by 100, yaw, the
    // rates and the outputs by 10.
    const QByteArray target = le32(12345) + le32(-6789) + le32(10000) + le16(-100) + le16(200) + le16(300) + le16(1000)
                              + le16(-1000) + le16(1800) + le16(-50) + le16(60) + le16(70) + le16(10) + le16(-20)
                              + le16(30) + le16(60000);
    QTest::newRow("target attitude") << 0x23 << target << true
                                     << QVariantMap{{"target_north_pos", 123.45},
                                                    {"target_east_pos", -67.89},
                                                    {"target_alt", 100.0},
                                                    {"target_north_vel", -1.0},
                                                    {"target_ver_vel", 3.0},
                                                    {"target_roll", 10.0},
                                                    {"target_pitch", -10.0},
                                                    {"target_yaw", 180.0},
                                                    {"target_roll_rate", -5.0},
                                                    {"target_yaw_rate", 7.0},
                                                    {"roll_out", 1.0},
                                                    {"pitch_out", -2.0},
                                                    {"yaw_out", 3.0},
                                                    {"throttle_out", 6000.0}};

    QByteArray rc;
    // Eight channels and then sixteen motors, so entry 8 is the first motor and entry 23 the last.
    // The throttle, entry 2, is 65535 to show that the values are unsigned.
    for (int i = 0; i < 24; ++i)
        rc += le16(i == 2 ? 65535 : 1000 + i);
    QTest::newRow("remote control") << 0x24 << rc << true
                                    << QVariantMap{{"aileron", 1000}, {"throttle", 65535}, {"mode", 1004},
                                                   {"aux3", 1007},    {"motor1", 1008},    {"motor16", 1023}};

    // The third byte, bf, packs six states and is read both whole, as state_byte, and in parts.
    // 252 is 25.2 V at ten per volt. The bytes 01 02 03 08 09 differ so that the single-byte
    // states cannot change places unnoticed.
    const QByteArray status = QByteArray::fromHex("0303bf") + le16(252) + QByteArray::fromHex("0102030809")
                              + le16(0x0102) + QByteArray::fromHex("0402") + le32(3600) + le32(120) + le32(900)
                              + le16(0x0042);
    QTest::newRow("flight status") << 0x25 << status << true
                                   << QVariantMap{{"flight_mode", RYNPROTO_FLIGHT_MODE_AUTO},
                                                  {"flight_state", RYNPROTO_FLIGHT_STATE_MISSION},
                                                  {"state_byte", 0xBF},
                                                  {"rc_state", 1},
                                                  {"position_state", RYNPROTO_POSITION_STATE_RTK_DIFF},
                                                  {"heading_state", RYNPROTO_HEADING_STATE_ORIENTED},
                                                  {"link_state", 1},
                                                  {"armed_state", 1},
                                                  {"battery_state", RYNPROTO_BATTERY_STATE_CRITICAL_LOW},
                                                  {"fc_voltage", 25.2},
                                                  {"work_state", 1},
                                                  {"imu_state", 2},
                                                  {"heading_sensor_state", 3},
                                                  {"gnss_hdop", 8},
                                                  {"gnss_vdop", 9},
                                                  {"gnss_pos_state", 0x0102},
                                                  {"ins_state", 4},
                                                  {"emergency_protect", RYNPROTO_EMERGENCY_PROTECT_ACTION_LAND},
                                                  {"total_flight_time", 3600},
                                                  {"current_flight_time", 120},
                                                  {"surplus_flight_time", 900},
                                                  {"takeoff_check",
                                                   RYNPROTO_TAKEOFF_CHECK_IMU_OK | RYNPROTO_TAKEOFF_CHECK_BATTERY_OK}};

    // 98 bytes that gather values of the other telemetry messages in the same scales, for example
    // roll 150 as 1.5 and yaw 3000 as 300.0. Much of the input is copied from the rows above, so
    // equal fields must read equal.
    QByteArray comp = le16(150) + le16(-250) + le16(3000) + le16(-55) + le32(305000000) + le32(1142500000) + le32(-1234)
                      + le32(100) + le32(-200) + le32(300) + le16(-150) + le16(250) + le16(5)
                      + QByteArray::fromHex("09") + le32(12345) + le32(-6789) + le32(10000) + le16(-100) + le16(200)
                      + le16(300) + le16(1000) + le16(-1000) + le16(1800);
    // Only five channels are carried here, aileron to mode, before the ten motors.
    for (int i = 0; i < 5; ++i)
        comp += le16(1500 + i);
    for (int i = 0; i < 10; ++i)
        comp += le16(i == 9 ? 2000 : 1100 + i);
    // The state byte is third from the end but two, at offset 95, in front of the 16-bit voltage.
    // 500 reads as 50.0 V.
    comp += QByteArray::fromHex("0303bf") + le16(500);
    QTest::newRow("comprehensive") << 0x26 << comp << true
                                   << QVariantMap{{"roll", 1.5},
                                                  {"pitch", -2.5},
                                                  {"yaw", 300.0},
                                                  {"pres_alt", -5.5},
                                                  {"lat", 30.5},
                                                  {"lon", 114.25},
                                                  {"alt", -12.34},
                                                  {"rtk_up", 3.0},
                                                  {"north_spd", -1.5},
                                                  {"up_spd", 0.05},
                                                  {"pos_sat_num", 9},
                                                  {"target_north_pos", 123.45},
                                                  {"target_east_pos", -67.89},
                                                  {"target_alt", 100.0},
                                                  {"target_north_vel", -1.0},
                                                  {"target_ver_vel", 3.0},
                                                  {"target_roll", 10.0},
                                                  {"target_pitch", -10.0},
                                                  {"target_yaw", 180.0},
                                                  {"aileron", 1500},
                                                  {"mode", 1504},
                                                  {"motor1", 1100},
                                                  {"motor10", 2000},
                                                  {"flight_mode", 3},
                                                  {"flight_state", 3},
                                                  {"rc_state", 1},
                                                  {"position_state", 3},
                                                  {"heading_state", 1},
                                                  {"link_state", 1},
                                                  {"armed_state", 1},
                                                  {"battery_state", 2},
                                                  {"fc_voltage", 50.0}};

    QByteArray res;
    for (int i = 0; i < 20; ++i)
        res += le16(i == 0 ? -1 : i == 19 ? 32767 : 0);
    for (int i = 0; i < 10; ++i)
        res += le32(i == 0 ? -100000 : 0);
    // Replaces the last 32-bit value by 10000, which reads as 100.0. With -100000 in the first
    // place of that group, both of its ends are checked.
    res.chop(4);
    res += QByteArray::fromHex("10270000");
    QTest::newRow("reserved values")
        << 0x2F << res << true
        << QVariantMap{{"res0", -0.01}, {"res1", 0}, {"res19", 327.67}, {"res20", -1000.0}, {"res29", 100.0}};

    // One byte short: refused, nothing of the bytes present is taken over.
    const QVariantMap zeroAhrs{{"gyro_x", 0}, {"yaw", 0}, {"res0", 0}};
    // Thirty bytes less one. Even gyro_x, whose bytes are present, must read zero, so a reader has
    // to check the length before it takes the first field.
    QTest::newRow("attitude one byte short") << 0x21 << ahrs.left(29) << false << zeroAhrs;
    QTest::newRow("position one byte short")
        << 0x22 << pos.left(59) << false << QVariantMap{{"home_lat", 0}, {"lat", 0}};
    QTest::newRow("target one byte short") << 0x23 << target.left(37) << false << QVariantMap{{"target_alt", 0}};
    QTest::newRow("rc one byte short") << 0x24 << rc.left(47) << false << QVariantMap{{"aileron", 0}, {"motor16", 0}};
    QTest::newRow("status one byte short")
        << 0x25 << status.left(27) << false
        << QVariantMap{{"flight_mode", 0}, {"rc_state", 0}, {"total_flight_time", 0}};
    QTest::newRow("comprehensive one byte short")
        << 0x26 << comp.left(97) << false << QVariantMap{{"roll", 0}, {"lat", 0}, {"battery_state", 0}};
    QTest::newRow("reserved one byte short") << 0x2F << res.left(79) << false << QVariantMap{{"res0", 0}, {"res20", 0}};
    QTest::newRow("attitude empty payload") << 0x21 << QByteArray() << false << zeroAhrs;
}

void TestRynProtoMessages::telemetryParsers()
{
    QFETCH(int, msgId);
    QFETCH(QByteArray, payload);
    QFETCH(bool, ok);
    QFETCH(QVariantMap, expected);

    // Starts as the opposite of what is expected, so the comparison can only pass if teleFields
    // has really set it.
    bool parsed = !ok;
    const QVariantMap actual = teleFields(msgId, replyFrame(uint8_t(msgId), payload), &parsed);
    QCOMPARE(parsed, ok);
    compareFields(actual, expected);
}

void TestRynProtoMessages::stateByte_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<QList<int>>("fields"); // rc, position, heading, link, armed, battery
    // 0xBF is 1011 1111. From bit 0 upward: rc 1, position 11 = 3, heading 1, link 1, armed 1, and
    // battery 10 = 2 in the top two bits.
    QTest::newRow("0xBF") << 0xBF << QList<int>{1, 3, 1, 1, 1, 2};
    QTest::newRow("zero") << 0x00 << QList<int>{0, 0, 0, 0, 0, 0};
    QTest::newRow("all set") << 0xFF << QList<int>{1, 3, 1, 1, 1, 3};
    // Bit 2 alone is the upper bit of the position field, which takes bits 1 and 2, so it reads 2
    // and not 1.
    QTest::newRow("position only") << 0x04 << QList<int>{0, 2, 0, 0, 0, 0};
    QTest::newRow("battery low bit") << 0x40 << QList<int>{0, 0, 0, 0, 0, 1};
}

void TestRynProtoMessages::stateByte()
{
    QFETCH(int, byte);
    QFETCH(QList<int>, fields);
    const RynProtoComprehensiveStateBits_t bits = RynProtoTeleProcesser::decodeComprehensiveStateByte(uint8_t(byte));
    QCOMPARE((QList<int>{bits.rc_state, bits.position_state, bits.heading_state, bits.link_state, bits.armed_state,
                         bits.battery_state}),
             fields);
    // Encoding the decoded parts must give the byte back, so the six fields together use its eight
    // bits without gap or overlap.
    QCOMPARE(int(RynProtoTeleProcesser::encodeComprehensiveStateByte(bits)), byte);

    // Bits beyond a field's width fall off instead of spilling into its neighbour.
    RynProtoComprehensiveStateBits_t wide = bits;
    // The added bits all lie outside the field: rc keeps bit 0 and the two-bit fields keep bits 0
    // and 1. For the zero row rc_state becomes 0xFE and the result must still be 0.
    wide.rc_state |= 0xFE;
    wide.position_state |= 0xFC;
    wide.heading_state |= 0xFE;
    wide.battery_state |= 0xFC;
    QCOMPARE(int(RynProtoTeleProcesser::encodeComprehensiveStateByte(wide)), byte);
}

void TestRynProtoMessages::stateByteSameInBothMessages()
{
    // Runs through all 256 values, so the two messages cannot differ in how they split the byte.
    for (int b = 0; b < 256; ++b) {
        QByteArray status(28, '\0');
        // Offset 2 is where the flight status message has its state byte, behind flight mode and
        // flight state. In the comprehensive message it is at 95. The other bytes are zero and the
        // lengths, 28 and 98, are the least that the readers accept.
        status[2] = char(b);
        QByteArray comp(98, '\0');
        comp[95] = char(b);
        _RynProtoFlightStatusData_t s;
        RynProtoComprehensiveData_t c;
        QVERIFY(RynProtoTeleProcesser::parseFlightStatusData(replyFrame(0x25, status), s));
        QVERIFY(RynProtoTeleProcesser::parseComprehensiveData(replyFrame(0x26, comp), c));
        QCOMPARE(int(s.state_byte), b);
        QCOMPARE(
            (QList<int>{s.rc_state, s.position_state, s.heading_state, s.link_state, s.armed_state, s.battery_state}),
            (QList<int>{c.rc_state, c.position_state, c.heading_state, c.link_state, c.armed_state, c.battery_state}));
    }
}

// ---------------------------------------------------------------- parameters

void TestRynProtoMessages::wireTypeRange_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<qint64>("minimum");
    QTest::addColumn<qint64>("maximum");
    QTest::newRow("int8") << 0 << qint64(-128) << qint64(127);
    QTest::newRow("uint8") << 1 << qint64(0) << qint64(255);
    QTest::newRow("int16") << 2 << qint64(-32768) << qint64(32767);
    QTest::newRow("uint16") << 3 << qint64(0) << qint64(65535);
    QTest::newRow("int32") << 4 << qint64(-2147483648LL) << qint64(2147483647LL);
    // A type outside the known ones gives the range 0 to 0 instead of an error. A caller must not
    // take that for a usable range of its own.
    QTest::newRow("unknown 7") << 7 << qint64(0) << qint64(0);
    QTest::newRow("unknown -1") << -1 << qint64(0) << qint64(0);
}

void TestRynProtoMessages::wireTypeRange()
{
    QFETCH(int, type);
    QFETCH(qint64, minimum);
    QFETCH(qint64, maximum);
    const RynProtoWireRange r = rynProtoWireTypeRange(static_cast<RynProtoWireType>(type));
    QCOMPARE(qint64(r.minimum), minimum);
    QCOMPARE(qint64(r.maximum), maximum);
}

void TestRynProtoMessages::scaledValueFits_data()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Must equal the value that scaledValueFits puts into wireOut before the call, because rows
    // with it expect that the function did not write.
    constexpr qint64 untouched = -999999;
    // The smallest qint64 stands for "no limit given". scaledValueFits compares with the same
    // number, so it cannot be used as a real limit in a row.
    constexpr qint64 none = std::numeric_limits<qint64>::min();

    QTest::addColumn<double>("value");
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("scale");
    QTest::addColumn<qint64>("limitMin"); // `none`: absent
    QTest::addColumn<qint64>("limitMax");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<qint64>("wire"); // `untouched`: the out value is not written
    QTest::addColumn<qint64>("rangeMin");
    QTest::addColumn<qint64>("rangeMax");

    QTest::newRow("1.27 int8 x100 fits") << 1.27 << 0 << 100.0 << none << none << true << qint64(127) << qint64(-128)
                                         << qint64(127);
    // A value that is only too large still reports its wire number, 128, next to the range -128 to
    // 127, so a caller can show both. Rows where no wire number exists leave the out value alone.
    QTest::newRow("1.28 int8 x100 overflows")
        << 1.28 << 0 << 100.0 << none << none << false << qint64(128) << qint64(-128) << qint64(127);
    // The limit narrows the range of the type: 2.5 x 10 = 25 would fit a byte but exceeds 20, and
    // the range reported is 0 to 20.
    QTest::newRow("2.5 uint8 x10 max 20")
        << 2.5 << 1 << 10.0 << none << qint64(20) << false << qint64(25) << qint64(0) << qint64(20);
    QTest::newRow("min above max") << 0.0 << 2 << 1.0 << qint64(10) << qint64(5) << false << untouched << qint64(10)
                                   << qint64(5);
    QTest::newRow("bound wider than type is ignored")
        << 3.0 << 0 << 100.0 << qint64(-1000) << qint64(1000) << false << qint64(300) << qint64(-128) << qint64(127);
    QTest::newRow("scale 0") << 1.0 << 2 << 0.0 << none << none << false << untouched << qint64(-32768)
                             << qint64(32767);
    // Zero, negative, infinite and NaN scales are treated alike: no wire number is formed, but the
    // type's range is still reported.
    QTest::newRow("negative scale") << 1.0 << 2 << -10.0 << none << none << false << untouched << qint64(-32768)
                                    << qint64(32767);
    QTest::newRow("infinite scale") << 1.0 << 2 << inf << none << none << false << untouched << qint64(-32768)
                                    << qint64(32767);
    QTest::newRow("NaN scale") << 1.0 << 2 << nan << none << none << false << untouched << qint64(-32768)
                               << qint64(32767);
    QTest::newRow("NaN value") << nan << 2 << 1.0 << none << none << false << untouched << qint64(-32768)
                               << qint64(32767);
    QTest::newRow("product beyond int64")
        << 1e300 << 4 << 1.0 << none << none << false << untouched << qint64(-2147483648LL) << qint64(2147483647LL);
    QTest::newRow("-0.25 rounds away from zero")
        << -0.25 << 0 << 10.0 << none << none << true << qint64(-3) << qint64(-128) << qint64(127);
    QTest::newRow("0.25 rounds away from zero")
        << 0.25 << 0 << 10.0 << none << none << true << qint64(3) << qint64(-128) << qint64(127);
    // 0.04 x 100 = 4 is under the minimum of 5. Only the lower end moves, the upper one stays at
    // 127.
    QTest::newRow("below a raised minimum")
        << 0.04 << 0 << 100.0 << qint64(5) << none << false << qint64(4) << qint64(5) << qint64(127);
    QTest::newRow("uint16 x100 top") << 655.35 << 3 << 100.0 << none << none << true << qint64(65535) << qint64(0)
                                     << qint64(65535);
}

void TestRynProtoMessages::scaledValueFits()
{
    QFETCH(double, value);
    QFETCH(int, type);
    QFETCH(double, scale);
    QFETCH(qint64, limitMin);
    QFETCH(qint64, limitMax);
    QFETCH(bool, fits);
    QFETCH(qint64, wire);
    QFETCH(qint64, rangeMin);
    QFETCH(qint64, rangeMax);

    // Without further settings the limit is that of the type. The two assignments below are made
    // only where the row gives a bound, so the absent case is tested as well.
    RynProtoScaledLimit limit(static_cast<RynProtoWireType>(type), scale);
    if (limitMin != std::numeric_limits<qint64>::min())
        limit.minimum = limitMin;
    if (limitMax != std::numeric_limits<qint64>::min())
        limit.maximum = limitMax;

    int64_t wireOut = -999999;
    // No row expects -1, so the comparison proves that the range is written in each case, also
    // when the value does not fit.
    RynProtoWireRange range{-1, -1};
    QCOMPARE(rynProtoScaledValueFits(value, limit, &wireOut, &range), fits);
    QCOMPARE(qint64(wireOut), wire);
    QCOMPARE(qint64(range.minimum), rangeMin);
    QCOMPARE(qint64(range.maximum), rangeMax);
    // Both out pointers are optional.
    QCOMPARE(rynProtoScaledValueFits(value, limit), fits);
}

void TestRynProtoMessages::paramsPackers_data()
{
    using P = RynProtoParamsProcesser;
    addPackerColumns();

    const RynProtoBasicParamsWire_t wire = basicWire();
    packerRow("basic from wire values",
              packWith([&](auto &f) { return P::packWriteBasicParamsFrame(f, kVehicle, 1, wire); }), 0x01, 1,
              kBasicWrite);
    // Must give the very bytes of the row above. Some inputs are not exact in single precision,
    // 1.23f for instance, so the scaled product has to be rounded to 123 and not cut.
    const RynProtoBasicParams_t eng = basicParams();
    packerRow("basic from engineering values",
              packWith([&](auto &f) { return P::packWriteBasicParamsFrame(f, kVehicle, 1, eng); }), 0x01, 1,
              kBasicWrite);

    RynProtoBasicParamsWire_t nibbles = wire;
    // Work mode and protocol type share byte 22, work mode in the low half. 0x1F keeps F and 0x2E
    // keeps E, which makes 0xEF. Without the mask the 1 of 0x1F would run into the other half.
    nibbles.workMode = 0x1F;
    nibbles.protocolType = 0x2E;
    QByteArray nibblePayload = kBasicWrite;
    nibblePayload[22] = char(0xEF);
    packerRow("basic nibbles cut to 4 bits",
              packWith([&](auto &f) { return P::packWriteBasicParamsFrame(f, kVehicle, 1, nibbles); }), 0x01, 1,
              nibblePayload);

    RynProtoBasicParamsWire_t badAhrsZ = wire;
    // One above the int8 maximum. This slot is a single byte, although ahrsX and ahrsY next to it
    // are two bytes wide.
    badAhrsZ.ahrsZ = 128;
    refusedRow("basic wire int8 overflow refused",
               packWith([&](auto &f) { return P::packWriteBasicParamsFrame(f, kVehicle, 1, badAhrsZ); }));
    RynProtoBasicParamsWire_t negAlt = wire;
    negAlt.maxFlyAlt = -1;
    refusedRow("basic wire negative uint16 refused",
               packWith([&](auto &f) { return P::packWriteBasicParamsFrame(f, kVehicle, 1, negAlt); }));
    RynProtoBasicParamsWire_t lastBad = wire;
    // The bad value is in the last slot, so 28 good ones come before it. The frame must still be
    // untouched, which means the values are checked before the frame is filled.
    lastBad.reservedParam3 = 40000;
    refusedRow("basic wire last slot overflow refused",
               packWith([&](auto &f) { return P::packWriteBasicParamsFrame(f, kVehicle, 1, lastBad); }));
    RynProtoBasicParams_t engZ = eng;
    // 1.5 x 100 = 150 does not fit the one signed byte, so this angle offset cannot go beyond
    // 1.27.
    engZ.ahrsZ = 1.5f;
    refusedRow("basic ahrsZ 1.5 refused",
               packWith([&](auto &f) { return P::packWriteBasicParamsFrame(f, kVehicle, 1, engZ); }));
    RynProtoBasicParams_t engVol = eng;
    engVol.vol1 = std::numeric_limits<float>::quiet_NaN();
    refusedRow("basic NaN voltage refused",
               packWith([&](auto &f) { return P::packWriteBasicParamsFrame(f, kVehicle, 1, engVol); }));
    RynProtoBasicParams_t engAlt = eng;
    // 3276.8 x 10 = 32768, one more than an int16 holds.
    engAlt.returnAltitudeM = 3276.8f;
    refusedRow("basic return altitude beyond int16 refused",
               packWith([&](auto &f) { return P::packWriteBasicParamsFrame(f, kVehicle, 1, engAlt); }));

    // Each of the four messages is packed from a floating and from a wire set, with ids 0x02 and
    // 0x04 for attitude and 0x03 and 0x05 for position. The expected bytes are the same in all
    // eight rows.
    gainSequenceRow<RynProtoStabilizeCtrlParams_t>("stabilize gains in order", P::packWriteStabilizeCtrlParamsFrame,
                                                   0x02, 2);
    gainSequenceRow<RynProtoFixedStabilizeCtrlParams_t>("fixed stabilize gains in order",
                                                        P::packWriteFixedStabilizeCtrlParamsFrame, 0x04, 2);
    gainSequenceRow<RynProtoPosCtrlParams_t>("position gains in order", P::packWritePosCtrlParamsFrame, 0x03, 2);
    gainSequenceRow<RynProtoFixedPosCtrlParams_t>("fixed position gains in order", P::packWriteFixedPosCtrlParamsFrame,
                                                  0x05, 2);
    gainSequenceRow<RynProtoAttitudeGainWire_t>("stabilize wire gains", P::packWriteStabilizeCtrlParamsFrame, 0x02, 3);
    gainSequenceRow<RynProtoAttitudeGainWire_t>("fixed stabilize wire gains", P::packWriteFixedStabilizeCtrlParamsFrame,
                                                0x04, 3);
    gainSequenceRow<RynProtoPositionGainWire_t>("position wire gains", P::packWritePosCtrlParamsFrame, 0x03, 3);
    gainSequenceRow<RynProtoPositionGainWire_t>("fixed position wire gains", P::packWriteFixedPosCtrlParamsFrame, 0x05,
                                                3);

    RynProtoStabilizeCtrlParams_t top;
    // 655.35 x 100 = 65535 is the top of the unsigned field. The other 19 gains keep their default
    // of zero, hence the 38 zero bytes behind it.
    top.rollP = 655.35f;
    packerRow("gain 655.35 packs to ffff",
              packWith([&](auto &f) { return P::packWriteStabilizeCtrlParamsFrame(f, kVehicle, 4, top); }), 0x02, 4,
              QByteArray::fromHex("ffff") + QByteArray(38, '\0'));
    RynProtoStabilizeCtrlParams_t over = top;
    // Set on top of a rollP that is still at its maximum, in the last gain of the set. 65536 is
    // one too many, so an allowed first value does not save the frame.
    over.yawRateD = 655.36f;
    refusedRow("gain 655.36 refused",
               packWith([&](auto &f) { return P::packWriteStabilizeCtrlParamsFrame(f, kVehicle, 4, over); }));
    RynProtoPosCtrlParams_t negative;
    // Gains are unsigned on the wire. -0.01 would be -1 and read back as 655.35, the largest gain
    // there is.
    negative.velXP = -0.01f;
    refusedRow("negative gain refused",
               packWith([&](auto &f) { return P::packWritePosCtrlParamsFrame(f, kVehicle, 4, negative); }));
    RynProtoPositionGainWire_t wireOver;
    wireOver.velZD = 65536;
    refusedRow("wire gain 65536 refused",
               packWith([&](auto &f) { return P::packWriteFixedPosCtrlParamsFrame(f, kVehicle, 4, wireOver); }));
    RynProtoAttitudeGainWire_t wireNeg;
    wireNeg.rollP = -1;
    refusedRow("wire gain -1 refused",
               packWith([&](auto &f) { return P::packWriteFixedStabilizeCtrlParamsFrame(f, kVehicle, 4, wireNeg); }));

    RynProtoResParamsWire_t resWire;
    // The four ends of the two groups, as in kResPayload. The slots between them stay at zero.
    resWire.res0 = -1;
    resWire.res19 = 32767;
    resWire.res20 = -100000;
    resWire.res29 = 10000;
    packerRow("reserved from wire values",
              packWith([&](auto &f) { return P::packWriteResParamsFrame(f, kVehicle, 5, resWire); }), 0x0F, 5,
              kResPayload);
    RynProtoResParams_t resEng;
    resEng.res0 = -0.01f;
    resEng.res19 = 327.67f;
    resEng.res20 = -1000.0;
    resEng.res29 = 100.0;
    packerRow("reserved from engineering values",
              packWith([&](auto &f) { return P::packWriteResParamsFrame(f, kVehicle, 5, resEng); }), 0x0F, 5,
              kResPayload);
    RynProtoResParamsWire_t resShortOver = resWire;
    // Slots 0 to 19 are 16 bits wide, so 32768 is refused here although the wire structure can
    // hold it and slot 20 could send it.
    resShortOver.res0 = 32768;
    refusedRow("reserved int16 slot overflow refused",
               packWith([&](auto &f) { return P::packWriteResParamsFrame(f, kVehicle, 5, resShortOver); }));
    RynProtoResParamsWire_t resLongOver = resWire;
    // One above the int32 maximum. It can be written down at all because the wire structure stores
    // 64-bit values.
    resLongOver.res20 = 2147483648LL;
    refusedRow("reserved int32 slot overflow refused",
               packWith([&](auto &f) { return P::packWriteResParamsFrame(f, kVehicle, 5, resLongOver); }));
    RynProtoResParams_t resEngOver = resEng;
    // 3e7 looks harmless but is scaled by 100 to 3e9, which is beyond int32. The check has to be
    // made on the scaled value.
    resEngOver.res29 = 3e7;
    refusedRow("reserved engineering int32 overflow refused",
               packWith([&](auto &f) { return P::packWriteResParamsFrame(f, kVehicle, 5, resEngOver); }));
    RynProtoResParams_t resEngShort = resEng;
    resEngShort.res3 = 327.68f;
    refusedRow("reserved engineering int16 overflow refused",
               packWith([&](auto &f) { return P::packWriteResParamsFrame(f, kVehicle, 5, resEngShort); }));

    // Exactly twenty characters, sent without terminator or length byte. Since the payload has no
    // room to state another length, 19 and 21 are refused instead of being padded or cut.
    const std::string code = "VM0123456789ABCDEFGH";
    packerRow("vehicle code of 20",
              packWith([&](auto &f) { return P::packWriteVehicleCodeFrame(f, kVehicle, 6, code); }), 0x0E, 6,
              QByteArray::fromStdString(code));
    refusedRow("vehicle code of 19 refused",
               packWith([&](auto &f) { return P::packWriteVehicleCodeFrame(f, kVehicle, 6, code.substr(0, 19)); }));
    refusedRow("vehicle code of 21 refused",
               packWith([&](auto &f) { return P::packWriteVehicleCodeFrame(f, kVehicle, 6, code + "X"); }));

    packerRow("accelerometer step 3", packWith([](auto &f) {
                  return P::packAccMeterCaliActionFrame(f, kVehicle, 7, RYNPROTO_ACC_CALI_STEP_LEVEL_DOWN);
              }),
              0x0A, 7, QByteArray::fromHex("03"));
    packerRow("compass last step", packWith([](auto &f) {
                  return P::packMagCompassCaliActionFrame(f, kVehicle, 8, RYNPROTO_MAG_CALI_STEP_FINISH);
              }),
              0x0B, 8, QByteArray::fromHex("04"));
}

void TestRynProtoMessages::paramsReaders_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("ret"); // bool readers: 1 ok, 0 refused; result readers: the result
    QTest::addColumn<QVariantMap>("expected");

    // The reply to a read has no result byte in front; its first two bytes are already ahrsX. The
    // expected values are those of basicParams plus the version, so a write followed by a read
    // gives the same settings.
    QTest::newRow("basic read reply") << "basic" << kBasicRead << 1
                                      << QVariantMap{{"ahrsX", -10.0},
                                                     {"ahrsY", 10.0},
                                                     {"ahrsZ", -1.0},
                                                     {"gpsX", 1.23},
                                                     {"gpsY", -4.56},
                                                     {"gpsZ", 1.0},
                                                     {"vol1", 5.0},
                                                     {"vol2", 4.5},
                                                     {"rynType", 2},
                                                     {"version", "V1.2.3"},
                                                     {"lowPowerProteStrategy", 1},
                                                     {"maxFlyAlt", 6000},
                                                     {"maxHorDistance", 65000},
                                                     {"maxHorSpeed", 15.0},
                                                     {"maxVerSpeed", 5.0},
                                                     {"workMode", 1},
                                                     {"protocolType", 1},
                                                     {"circleRadius", 36.0},
                                                     {"linkProteStrategy", 3},
                                                     {"lowPowerProteStrategy2", 2},
                                                     {"vehicleId", 7},
                                                     {"accelCutoffFreqHz", 20},
                                                     {"angularRateCutoffFreqHz", 30},
                                                     {"dualAntennaInstallAngleDeg", -90.0},
                                                     {"lithiumBatteryCellCount", 6},
                                                     {"returnAltitudeM", 30.5},
                                                     {"rcSignalAbnormalProtect", 1},
                                                     {"yawRateLimitDegS", 30},
                                                     {"pitchRollMaxAngleLimitDeg", 25},
                                                     {"reservedParam3", -2}};
    // A refused reply leaves the structure at its defaults (link strategy 3, limits 30 and 25).
    QTest::newRow("basic 47 bytes refused")
        << "basic" << kBasicRead.left(47) << 0
        << QVariantMap{{"ahrsX", 0}, {"linkProteStrategy", 3}, {"yawRateLimitDegS", 30}};
    QTest::newRow("stabilize read") << "stabilize" << kGainSequence << 1
                                    << QVariantMap{{"rollP", 0.01}, {"rpKf", 0.10}, {"yawRateD", 0.20}};
    QTest::newRow("fixed stabilize read") << "fixedStabilize" << kGainSequence << 1
                                          << QVariantMap{{"pitchP", 0.02}, {"yawKf", 0.11}, {"rollRateP", 0.12}};
    QTest::newRow("position read") << "pos" << kGainSequence << 1
                                   << QVariantMap{{"posXP", 0.01}, {"posVKf", 0.11}, {"velZD", 0.20}};
    QTest::newRow("fixed position read") << "fixedPos" << kGainSequence << 1
                                         << QVariantMap{{"posHKf", 0.10}, {"velXP", 0.12}, {"velYD", 0.19}};
    // ffff must read as 655.35. Taken as signed it would be -0.01.
    QTest::newRow("gain read unsigned") << "stabilize" << QByteArray::fromHex("ffff") + QByteArray(38, '\0') << 1
                                        << QVariantMap{{"rollP", 655.35}};
    QTest::newRow("gain read 39 bytes refused")
        << "pos" << kGainSequence.left(39) << 0 << QVariantMap{{"posXP", 0}, {"velYD", 0}};
    QTest::newRow("reserved read") << "res" << kResPayload << 1
                                   << QVariantMap{
                                          {"res0", -0.01}, {"res19", 327.67}, {"res20", -1000.0}, {"res29", 100.0}};
    QTest::newRow("reserved 79 bytes refused") << "res" << kResPayload.left(79) << 0 << QVariantMap{{"res0", 0}};
    QTest::newRow("vehicle code 20") << "code" << QByteArray("VM0123456789ABCDEFGH") << 1
                                     << QVariantMap{{"code", "VM0123456789ABCDEFGH"}};
    QTest::newRow("vehicle code unset") << "code" << QByteArray("00000000000000000000") << 1
                                        << QVariantMap{{"code", "00000000000000000000"}};
    // The reader of the code returns nothing, so the test puts 1 into ret for these rows. What
    // tells a wrong length apart is the empty text.
    QTest::newRow("vehicle code 19 gives empty")
        << "code" << QByteArray("VM0123456789ABCDEFG") << 1 << QVariantMap{{"code", ""}};
    QTest::newRow("vehicle code 21 gives empty")
        << "code" << QByteArray("VM0123456789ABCDEFGHI") << 1 << QVariantMap{{"code", ""}};
    QTest::newRow("accelerometer ack") << "acc" << QByteArray::fromHex("0003") << 0 << QVariantMap{{"step", 3}};
    // These replies start with the result and then name the step. The step is filled in although
    // the result is 2, so a caller learns which step failed.
    QTest::newRow("accelerometer failure") << "acc" << QByteArray::fromHex("0208") << 2 << QVariantMap{{"step", 8}};
    // With one byte the result 0 is there but the step is not. It must not pass for success, so
    // the separate too-short value is returned.
    QTest::newRow("accelerometer ack truncated")
        << "acc" << QByteArray::fromHex("00") << int(RYNPROTO_RESULT_PAYLOAD_TOO_SHORT) << QVariantMap{{"step", 0}};
    QTest::newRow("compass ack") << "mag" << QByteArray::fromHex("0004") << 0 << QVariantMap{{"step", 4}};
    QTest::newRow("compass ack empty") << "mag" << QByteArray() << int(RYNPROTO_RESULT_PAYLOAD_TOO_SHORT)
                                       << QVariantMap{{"step", 0}};
}

void TestRynProtoMessages::paramsReaders()
{
    using P = RynProtoParamsProcesser;
    QFETCH(QString, kind);
    QFETCH(QByteArray, payload);
    QFETCH(int, ret);
    QFETCH(QVariantMap, expected);

    // The same id is used for all kinds, though a real reply would carry its own. The reader that
    // is called decides the layout here, not the id in the frame.
    const _RynPFrame_t f = replyFrame(0x01, payload);
    QVariantMap m;
    int got = -1;
    if (kind == "basic") {
        RynProtoBasicParams_t d;
        // A value that no row expects. The refused row wants 0, so the reader has to reset the
        // structure and not just leave it.
        d.ahrsX = 99;
        got = P::parseReadBasicParamsAck(f, d);
        FIELD(ahrsX);
        FIELD(ahrsY);
        FIELD(ahrsZ);
        FIELD(gpsX);
        FIELD(gpsY);
        FIELD(gpsZ);
        FIELD(vol1);
        FIELD(vol2);
        FIELD(rynType);
        FIELD(lowPowerProteStrategy);
        FIELD(maxFlyAlt);
        FIELD(maxHorDistance);
        FIELD(maxHorSpeed);
        FIELD(maxVerSpeed);
        FIELD(workMode);
        FIELD(protocolType);
        FIELD(circleRadius);
        FIELD(linkProteStrategy);
        FIELD(lowPowerProteStrategy2);
        FIELD(vehicleId);
        FIELD(accelCutoffFreqHz);
        FIELD(angularRateCutoffFreqHz);
        FIELD(dualAntennaInstallAngleDeg);
        FIELD(lithiumBatteryCellCount);
        FIELD(returnAltitudeM);
        FIELD(rcSignalAbnormalProtect);
        FIELD(yawRateLimitDegS);
        FIELD(pitchRollMaxAngleLimitDeg);
        FIELD(reservedParam3);
        // Takes six bytes by count, so the text does not depend on a terminator.
        m["version"] = QString::fromLatin1(d.version, 6);
    } else if (kind == "stabilize") {
        got = readGainSet(f, P::parseReadStabilizeCtrlParamsAck, m);
    } else if (kind == "fixedStabilize") {
        got = readGainSet(f, P::parseReadFixedStabilizeCtrlParamsAck, m);
    } else if (kind == "pos") {
        got = readGainSet(f, P::parseReadPosCtrlParamsAck, m);
    } else if (kind == "fixedPos") {
        got = readGainSet(f, P::parseReadFixedPosCtrlParamsAck, m);
    } else if (kind == "res") {
        RynProtoResParams_t d;
        d.res0 = 99;
        got = P::parseReadResParamsAck(f, d);
        FIELD(res0);
        FIELD(res19);
        FIELD(res20);
        FIELD(res29);
    } else if (kind == "code") {
        // Starts with old text so that the rows for 19 and 21 characters prove it is cleared.
        std::string code = "stale";
        P::parseReadVehicleCodeParamsAck(f, code);
        got = 1;
        m["code"] = QString::fromStdString(code);
    } else if (kind == "acc") {
        RynProtoAccMeterCalibrateStep step = static_cast<RynProtoAccMeterCalibrateStep>(0);
        got = P::parseAccMeterCaliAck(f, step);
        m["step"] = double(step);
    } else if (kind == "mag") {
        RynProtoMagCompassCalibrateStep step = static_cast<RynProtoMagCompassCalibrateStep>(0);
        got = P::parseMagCompassCaliAck(f, step);
        m["step"] = double(step);
    }
    QCOMPARE(got, ret);
    compareFields(m, expected);
}

void TestRynProtoMessages::wireSlotsFollowFieldOrder()
{
    // The panels address wire values by slot; slot i must be the i-th value of the message.
    RynProtoBasicParamsWire_t basic = basicWire();
    // The 29 values in message order. Work mode and protocol type are two slots, 14 and 15, though
    // they share a byte on the wire, and the version has no slot because it is not written.
    const QList<qint64> expectedBasic{-1000, 1000, -100, 123, -456, 100, 50, 45,   2, 1,   6000, 65000, 1500, 500, 1,
                                      1,     3600, 3,    2,   7,    20,  30, -900, 6, 305, 1,    30,    25,   -2};
    QCOMPARE(int(RynProtoBasicParamsWire_t::kSlotCount), expectedBasic.size());
    for (int i = 0; i < expectedBasic.size(); ++i)
        QCOMPARE(qint64(basic.at(size_t(i))), expectedBasic[i]);
    // at gives access to the member itself: writing slot 28 must change reservedParam3.
    basic.at(28) = 7;
    QCOMPARE(basic.reservedParam3, int64_t(7));

    RynProtoAttitudeGainWire_t att;
    RynProtoPositionGainWire_t pos;
    for (size_t i = 0; i < 20; ++i) {
        // Both wire sets are filled by slot alone and must then pack to the numbered sequence.
        // This ties the slot order to the packing order without naming a field.
        att.at(i) = int64_t(i + 1);
        pos.at(i) = int64_t(i + 1);
    }
    _RynPFrame_t f;
    RynProtoParamsProcesser::packWriteStabilizeCtrlParamsFrame(f, kVehicle, 0, att);
    QCOMPARE(payloadOf(f), kGainSequence);
    RynProtoParamsProcesser::packWritePosCtrlParamsFrame(f, kVehicle, 0, pos);
    QCOMPARE(payloadOf(f), kGainSequence);

    RynProtoResParamsWire_t res;
    // Slots 19 and 20 are the last 16-bit and the first 32-bit value, so a slot that is off by one
    // would be refused or land at the wrong width.
    res.at(0) = -1;
    res.at(19) = 32767;
    res.at(20) = -100000;
    res.at(29) = 10000;
    RynProtoParamsProcesser::packWriteResParamsFrame(f, kVehicle, 0, res);
    QCOMPARE(payloadOf(f).toHex(), kResPayload.toHex());
}

// ---------------------------------------------------------------- missions

void TestRynProtoMessages::missionPackers_data()
{
    using P = RynProtoMissionProcesser;
    addPackerColumns();

    packerRow("download basic of route 3",
              packWith([](auto &f) { return P::packDownWayPointBasicParamsFrame(f, kVehicle, 1, 3); }), 0x40, 1,
              QByteArray::fromHex("03"));
    RynProtoDownWayPointDataReq_t req;
    // The waypoint number goes first and the route second, so the payload is 02 03.
    req.wayPointNumber = 2;
    req.routeNumber = 3;
    packerRow("download waypoint 2 of route 3",
              packWith([&](auto &f) { return P::packDownWayPointDataReqFrame(f, kVehicle, 2, req); }), 0x41, 2,
              QByteArray::fromHex("0203"));
    RynProtoUpWayPointBasicParam_t up;
    // Three values are set, but the payload has four bytes. The 0f before the route number is the
    // flag, which this test leaves at its default.
    up.repeatTimes = 1;
    up.wayPointCount = 5;
    up.routeNumber = 3;
    packerRow("upload basic", packWith([&](auto &f) { return P::packWayPointBasicParamsFrame(f, kVehicle, 3, up); }),
              0x42, 3, QByteArray::fromHex("01050f03"));

    const RynProtoWayPointData_t wp = exampleWayPoint();
    packerRow("upload waypoint", packWith([&](auto &f) { return P::packWayPointDataFrame(f, kVehicle, 4, wp); }), 0x43,
              4, kWayPointPayload);
    RynProtoWayPointData_t south = wp;
    // With both signs turned, -1142500000 gives 60d5e6bb and -305000000 gives c011d2ed. The height
    // -5 is -500 hundredths, 0cfeffff in 32 bits, and the heading -90 is -900 tenths, 7cfc.
    south.lon = -114.25;
    south.lat = -30.5;
    south.height = -5.0;
    south.speed = 0;
    south.radius = 0;
    // Three settings share the mode byte: heading direction from bit 0, trace mode from bit 2 and
    // height kind in bit 3. Here they add up to 0x0d, that is 1 + 4 + 8.
    south.mode = RYNPROTO_HEADING_DIRECTION_NEXT_WAYPOINT | (RYNPROTO_TRACE_MODE_COORDINATED_TURN << 2)
                 | (RYNPROTO_WAYPOINT_HEIGHT_ALTITUDE << 3);
    south.hoverTime = 0;
    south.nextWayPoint = 0;
    south.heading = -90.0f;
    south.routeNumber = 1;
    packerRow("upload waypoint negatives",
              packWith([&](auto &f) { return P::packWayPointDataFrame(f, kVehicle, 4, south); }), 0x43, 4,
              QByteArray::fromHex("012260d5e6bbc011d2ed0cfeffff000000000d0000007cfc01"));

    // What was typed goes out as typed: in single precision each of these lies just below itself
    // and lost its last digit; 0.29 times 100 does so even in double precision.
    RynProtoWayPointData_t typed = wp;
    typed.lat = 26.2803281; // x10^7 is 262803280.99999997 in double precision
    typed.lon = 73.4688346;
    typed.height = 0.29;
    typed.speed = 0.29f;
    typed.radius = 655.35f;
    typed.heading = 3276.7f;
    QByteArray typedPayload = kWayPointPayload;
    // Sixteen bytes from offset 2 hold longitude, latitude, height, speed and radius in this
    // order; the heading is at 22. Radius and heading are at the top of their fields, 65535 and
    // 32767, and must still go out.
    typedPayload.replace(2, 16, le32(734688346) + le32(262803281) + le32(29) + le16(29) + le16(65535));
    typedPayload.replace(22, 2, le16(32767));
    packerRow("upload waypoint as typed",
              packWith([&](auto &f) { return P::packWayPointDataFrame(f, kVehicle, 4, typed); }), 0x43, 4,
              typedPayload);

    RynProtoWayPointData_t fast = wp;
    fast.speed = 655.36f; // 65536 hundredths
    refusedRow("speed beyond uint16 refused",
               packWith([&](auto &f) { return P::packWayPointDataFrame(f, kVehicle, 4, fast); }));
    RynProtoWayPointData_t backwards = wp;
    // The speed field is unsigned, so -100 would arrive as 65436, or 654.36.
    backwards.speed = -1.0f;
    refusedRow("negative speed refused",
               packWith([&](auto &f) { return P::packWayPointDataFrame(f, kVehicle, 4, backwards); }));
    RynProtoWayPointData_t wide = wp;
    // 700 x 100 = 70000 is more than 65535.
    wide.radius = 700.0f;
    refusedRow("radius beyond uint16 refused",
               packWith([&](auto &f) { return P::packWayPointDataFrame(f, kVehicle, 4, wide); }));
    RynProtoWayPointData_t turn = wp;
    // 3276.8 x 10 = 32768. The heading is signed, which halves its range compared with speed and
    // radius.
    turn.heading = 3276.8f;
    refusedRow("heading beyond int16 refused",
               packWith([&](auto &f) { return P::packWayPointDataFrame(f, kVehicle, 4, turn); }));
    RynProtoWayPointData_t high = wp;
    // 3e7 x 100 = 3e9 exceeds int32, as the height is sent in hundredths.
    high.height = 3e7;
    refusedRow("height beyond int32 refused",
               packWith([&](auto &f) { return P::packWayPointDataFrame(f, kVehicle, 4, high); }));
    RynProtoWayPointData_t nan = wp;
    nan.lat = std::numeric_limits<double>::quiet_NaN();
    refusedRow("NaN latitude refused",
               packWith([&](auto &f) { return P::packWayPointDataFrame(f, kVehicle, 4, nan); }));
}

void TestRynProtoMessages::missionReaders_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("ret");
    QTest::addColumn<QVariantMap>("expected");

    // lat is 114.25 and lon 30.5, the reverse of exampleWayPoint. The same bytes are used for both
    // directions, but the upload puts longitude first and the reply latitude, so the reader must
    // not copy the order of the packer.
    const QVariantMap example{{"number", 1},     {"type", RYNPROTO_WAYPOINT_TYPE_PASS},
                              {"lat", 114.25},   {"lon", 30.5},
                              {"height", 120.5}, {"speed", 5.0},
                              {"radius", 2.0},   {"mode", 0},
                              {"hoverTime", 10}, {"nextWayPoint", 2},
                              {"heading", 90.0}, {"routeNumber", 3}};
    QTest::newRow("waypoint reply carries latitude first")
        << "wp" << QByteArray(1, '\0') + kWayPointPayload << 0 << example;
    // The result 7 is returned and the fields are filled all the same, so a caller has to look at
    // the result before it uses them.
    QTest::newRow("failed waypoint reply still fills")
        << "wp" << QByteArray(1, '\x07') + kWayPointPayload << 7 << example;
    // The result byte moves all offsets up by one against kWayPointPayload: type at 2, speed at
    // 15, heading at 23. Type 0x88 would become negative if it were widened as a signed byte, and
    // speed ffff must read 655.35, while 7cfc is -90.0.
    QByteArray signs = QByteArray(1, '\0') + kWayPointPayload;
    signs.replace(15, 2, QByteArray::fromHex("ffff")); // speed, unsigned
    signs.replace(23, 2, QByteArray::fromHex("7cfc")); // heading, signed
    signs[2] = char(0x88);                             // type widened unsigned
    QTest::newRow("waypoint reply signedness")
        << "wp" << signs << 0
        << QVariantMap{{"speed", 655.35}, {"heading", -90.0}, {"type", RYNPROTO_WAYPOINT_TYPE_LAND}};
    // 25 bytes where 26 are needed. number must keep the 99 set by the test, so this reader leaves
    // the structure alone on a short reply, whereas the basic parameter reader resets it.
    QTest::newRow("waypoint reply one byte short")
        << "wp" << QByteArray(1, '\0') + kWayPointPayload.left(24) << int(RYNPROTO_RESULT_PAYLOAD_TOO_SHORT)
        << QVariantMap{{"number", 99}, {"lat", 0}};
    QTest::newRow("route basic reply") << "basic" << QByteArray::fromHex("0002090f03") << 0
                                       << QVariantMap{{"repeatTimes", 2},
                                                      {"wayPointCount", 9},
                                                      {"flag", 15},
                                                      {"routeNumber", 3}};
    // A count of zero is a valid answer, not an error, so the result stays 0.
    QTest::newRow("route without waypoints")
        << "basic" << QByteArray::fromHex("0001000f03") << 0 << QVariantMap{{"wayPointCount", 0}};
    // Four bytes instead of five. Read without a length check the 0f would be taken for the
    // waypoint count.
    QTest::newRow("route basic reply short")
        << "basic" << QByteArray::fromHex("00010f03") << int(RYNPROTO_RESULT_PAYLOAD_TOO_SHORT)
        << QVariantMap{{"repeatTimes", 99}};
}

void TestRynProtoMessages::missionReaders()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, payload);
    QFETCH(int, ret);
    QFETCH(QVariantMap, expected);

    QVariantMap m;
    int got = -1;
    if (kind == "wp") {
        RynProtoWayPointData_t d;
        // Differs from the 1 in the example, so both outcomes can be seen: filled, or left as it
        // was.
        d.number = 99;
        got = RynProtoMissionProcesser::parseDownWayPointDataAck(replyFrame(0x41, payload), d);
        FIELD(number);
        FIELD(type);
        FIELD(lat);
        FIELD(lon);
        FIELD(height);
        FIELD(speed);
        FIELD(radius);
        FIELD(mode);
        FIELD(hoverTime);
        FIELD(nextWayPoint);
        FIELD(heading);
        FIELD(routeNumber);
    } else {
        RynProtoDownWayPointBasicParam_t d;
        d.repeatTimes = 99;
        got = RynProtoMissionProcesser::parseDownWayPointBasicParamsAck(replyFrame(0x40, payload), d);
        FIELD(repeatTimes);
        FIELD(wayPointCount);
        FIELD(flag);
        FIELD(routeNumber);
    }
    QCOMPARE(got, ret);
    compareFields(m, expected);
}

// ---------------------------------------------------------------- no-fly zones

void TestRynProtoMessages::nfzPackers_data()
{
    using P = RynProtoNfzProcesser;
    addPackerColumns();

    // Both counts are two bytes, low byte first: 3 is 0300 and 12 is 0c00.
    RynProtoNfzTotalCount_t total;
    total.zoneCount = 3;
    total.vertexCount = 12;
    packerRow("total count", packWith([&](auto &f) { return P::packNfzTotalCountFrame(f, kVehicle, 1, total); }), 0x10,
              1, QByteArray::fromHex("03000c00"));

    // The zone number takes two bytes and the vertex count one. Each vertex adds eight bytes, its
    // first value before its second, as 32-bit numbers scaled by 10^7: 30.5 is 40ee2d12 and -30.5
    // is c011d2ed.
    RynProtoNfzZoneData_t three;
    three.zoneNumber = 2;
    three.vertices = {{30.5, 114.25}, {30.6, 114.3}, {-30.5, -114.25}};
    packerRow("zone of 3 vertices", packWith([&](auto &f) { return P::packNfzZoneDataFrame(f, kVehicle, 2, three); }),
              0x11, 2, QByteArray::fromHex("02000340ee2d12a02a194480303d12c0cb2044c011d2ed60d5e6bb"));
    // A zone may have no vertices. It then consists of its number and a count of zero.
    RynProtoNfzZoneData_t empty;
    empty.zoneNumber = 5;
    packerRow("zone without vertices",
              packWith([&](auto &f) { return P::packNfzZoneDataFrame(f, kVehicle, 2, empty); }), 0x11, 2,
              QByteArray::fromHex("050000"));

    RynProtoNfzZoneData_t many;
    many.zoneNumber = 0x0102;
    QByteArray manyPayload = QByteArray::fromHex("0201ff");
    // The count is a single byte, so at most 255 vertices can be sent. The other 45 of the 300 are
    // left out without a refusal, and the size is 3 + 255 x 8 = 2043. A caller that must not lose
    // vertices has to check the count beforehand.
    for (int i = 0; i < 300; ++i) {
        many.vertices.push_back({i * 0.001, -i * 0.001});
        if (i < 255)
            manyPayload += le32(i * 10000) + le32(-i * 10000);
    }
    QCOMPARE(manyPayload.size(), 2043);
    packerRow("zone of 300 vertices sends 255",
              packWith([&](auto &f) { return P::packNfzZoneDataFrame(f, kVehicle, 2, many); }), 0x11, 2, manyPayload);

    RynProtoNfzZoneData_t rounding;
    // 1141234567.8 goes up to 1141234568, or 88db0544, and -0.5 goes to -1, which is ffffffff.
    // Cutting toward zero, as the return command does, would give different bytes for both.
    rounding.vertices = {{114.12345678, -0.00000005}};
    packerRow("coordinates round half away from zero",
              packWith([&](auto &f) { return P::packNfzZoneDataFrame(f, kVehicle, 2, rounding); }), 0x11, 2,
              QByteArray::fromHex("00000188db0544ffffffff"));
    RynProtoNfzZoneData_t beyond = three;
    // The bad value is the last number of the last vertex, behind five good ones, so the check has
    // to cover the whole list before the frame is filled.
    beyond.vertices[2].second = 300.0;
    refusedRow("coordinate beyond int32 refused",
               packWith([&](auto &f) { return P::packNfzZoneDataFrame(f, kVehicle, 2, beyond); }));
    RynProtoNfzZoneData_t nan = three;
    nan.vertices[0].first = std::numeric_limits<double>::quiet_NaN();
    refusedRow("NaN coordinate refused",
               packWith([&](auto &f) { return P::packNfzZoneDataFrame(f, kVehicle, 2, nan); }));

    RynProtoNfzUpdateTime_t time;
    // Only the year takes two bytes: 2025 is 0x07E9, sent as e907. The other five values follow
    // with one byte each.
    time.year = 2025;
    time.month = 3;
    time.day = 9;
    time.hour = 14;
    time.minute = 5;
    time.second = 59;
    packerRow("update time", packWith([&](auto &f) { return P::packNfzUpdateTimeFrame(f, kVehicle, 3, time); }), 0x12,
              3, QByteArray::fromHex("e90703090e053b"));
    // Writing and reading the time share id 0x12. The empty payload is what makes it a read.
    packerRow("update time read", packWith([](auto &f) { return P::packNfzUpdateTimeReadFrame(f, kVehicle, 4); }), 0x12,
              4, {});

    RynProtoManualNfzBind_t bind;
    bind.leadByte = 1;
    // A vertex numbered 0 gets its position, counted from 1, while any other number is kept. 0 0 7
    // 0 therefore goes out as 1 2 7 4. With the lead byte and nine bytes for each of the four
    // vertices the payload is 37 bytes.
    bind.vertices = {{{0, 114.25, 30.5}, {0, 114.3, 30.6}, {7, 114.35, 30.55}, {0, 114.2, 30.45}}};
    packerRow("manual bind numbers 0 0 7 0",
              packWith([&](auto &f) { return P::packManualNfzBindFrame(f, kVehicle, 5, bind); }), 0x4A, 5,
              QByteArray::fromHex("0101a02a194440ee2d1202c0cb204480303d1207e06c2844608f35120480891144204d2612"));
    RynProtoManualNfzBind_t badBind = bind;
    badBind.vertices[3].coord2 = std::numeric_limits<double>::infinity();
    refusedRow("manual bind infinite coordinate refused",
               packWith([&](auto &f) { return P::packManualNfzBindFrame(f, kVehicle, 5, badBind); }));
}

void TestRynProtoMessages::nfzReaders_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("ret");
    QTest::addColumn<QVariantMap>("expected");

    // One result byte and then the zone number, low byte first. In the next row 07 01 is 0x0107,
    // and the number is filled in even though the result is 3.
    QTest::newRow("zone ack") << "zone" << QByteArray::fromHex("000500") << 0
                              << QVariantMap{{"result", 0}, {"zoneNumber", 5}};
    QTest::newRow("zone ack failure") << "zone" << QByteArray::fromHex("030701") << 3
                                      << QVariantMap{{"result", 3}, {"zoneNumber", 0x0107}};
    // The result byte 0 is present, yet result must stay 99: a reply that is too short is not
    // taken over even in part.
    QTest::newRow("zone ack short") << "zone" << QByteArray::fromHex("0005") << int(RYNPROTO_RESULT_PAYLOAD_TOO_SHORT)
                                    << QVariantMap{{"result", 99}, {"zoneNumber", 99}};
    QTest::newRow("zone ack empty") << "zone" << QByteArray() << int(RYNPROTO_RESULT_PAYLOAD_TOO_SHORT)
                                    << QVariantMap{{"result", 99}};
    // The time reply has no result byte; it starts with the year. The returned 0 is the reader's
    // own.
    QTest::newRow("update time read") << "time" << QByteArray::fromHex("e90703090e053b") << 0
                                      << QVariantMap{{"year", 2025}, {"month", 3},  {"day", 9},
                                                     {"hour", 14},   {"minute", 5}, {"second", 59}};
    QTest::newRow("update time read short") << "time" << QByteArray::fromHex("e90703090e05")
                                            << int(RYNPROTO_RESULT_PAYLOAD_TOO_SHORT) << QVariantMap{{"year", 99}};
    QTest::newRow("total count ack") << "total" << QByteArray::fromHex("00") << 0 << QVariantMap();
    QTest::newRow("total count refused") << "total" << QByteArray::fromHex("02") << 2 << QVariantMap();
    // The first byte, 4, is the result, and the byte after it is ignored.
    QTest::newRow("update time write ack") << "timeWrite" << QByteArray::fromHex("0400") << 4 << QVariantMap();
    QTest::newRow("manual bind ack") << "bind" << QByteArray::fromHex("01") << 1 << QVariantMap();
    // For this message an empty reply counts as success, unlike the zone reply, where it is too
    // short.
    QTest::newRow("manual bind empty ack") << "bind" << QByteArray() << 0 << QVariantMap();
}

void TestRynProtoMessages::nfzReaders()
{
    using P = RynProtoNfzProcesser;
    QFETCH(QString, kind);
    QFETCH(QByteArray, payload);
    QFETCH(int, ret);
    QFETCH(QVariantMap, expected);

    QVariantMap m;
    int got = -1;
    if (kind == "zone") {
        RynProtoNfzZoneDataAck_t d;
        // 99 appears in no reply, so a row can tell a filled field from one that was left alone.
        d.result = 99;
        d.zoneNumber = 99;
        got = P::parseNfzZoneDataAck(replyFrame(0x11, payload), d);
        FIELD(result);
        FIELD(zoneNumber);
    } else if (kind == "time") {
        RynProtoNfzUpdateTime_t d;
        d.year = 99;
        got = P::parseNfzUpdateTimeReadAck(replyFrame(0x12, payload), d);
        FIELD(year);
        FIELD(month);
        FIELD(day);
        FIELD(hour);
        FIELD(minute);
        FIELD(second);
    } else if (kind == "total") {
        got = P::parseNfzTotalCountAck(replyFrame(0x10, payload));
    } else if (kind == "timeWrite") {
        got = P::parseNfzUpdateTimeWriteAck(replyFrame(0x12, payload));
    } else {
        got = P::parseManualNfzBindAck(replyFrame(0x4A, payload));
    }
    QCOMPARE(got, ret);
    compareFields(m, expected);
}

// ---------------------------------------------------------------- firmware

void TestRynProtoMessages::firmwarePackers_data()
{
    using P = RynProtoFirmwareUpdateProcesser;
    addPackerColumns();

    // The command is a single fixed byte, aa.
    packerRow("reset", packWith([](auto &f) { return P::packResetCommandPFrame(f, kVehicle, 7); }), 0xA1, 7,
              QByteArray::fromHex("aa"));
    // The packet count takes two bytes and the size four: 300 is 2c01, and 153600 is 0x00025800,
    // sent as 00580200.
    packerRow("information 300 packets 153600 bytes",
              packWith([](auto &f) { return P::packFirmInfoPFrame(f, kVehicle, 8, 300, 153600); }), 0xA2, 8,
              QByteArray::fromHex("2c0100580200"));
    const uint8_t data[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    packerRow("data packet 0", packWith([&](auto &f) { return P::packFirmDataPFrame(f, kVehicle, 9, 0, data, 4); }),
              0xA3, 9, QByteArray::fromHex("0000deadbeef"));
    // Packet 258 is 0x0102, sent as 02 01. Packet 0 above would look the same in either byte
    // order, so this row is the one that checks it.
    packerRow("data packet 258", packWith([&](auto &f) { return P::packFirmDataPFrame(f, kVehicle, 9, 258, data, 4); }),
              0xA3, 9, QByteArray::fromHex("0201deadbeef"));
    // Null is accepted as long as the length is 0, and only the packet number is sent. The last
    // row shows that null with a length of 4 is refused.
    packerRow("empty data packet",
              packWith([&](auto &f) { return P::packFirmDataPFrame(f, kVehicle, 9, 1, nullptr, 0); }), 0xA3, 9,
              QByteArray::fromHex("0100"));
    // 65534 data bytes, two for the packet number and ten of overhead are 65546, more than the
    // 65535 that a frame size can state.
    const std::vector<uint8_t> huge(65534, 0x11);
    refusedRow("data packet beyond the frame limit refused",
               packWith([&](auto &f) { return P::packFirmDataPFrame(f, kVehicle, 9, 1, huge.data(), 65534); }));
    refusedRow("null data with a length refused",
               packWith([&](auto &f) { return P::packFirmDataPFrame(f, kVehicle, 9, 1, nullptr, 4); }));
}

void TestRynProtoMessages::firmwareExactFrame()
{
    _RynPFrame_t f;
    // One payload byte plus ten. This test compares the complete frame including header and CRC,
    // where the table compares the payload alone.
    QCOMPARE(RynProtoFirmwareUpdateProcesser::packResetCommandPFrame(f, 1, 7), uint16_t(11));
    std::vector<uint8_t> bytes;
    RynProtoHelper::rynPFrameToSendBytes(bytes, f);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size())).toHex(),
             QByteArray("eb908101 07a10100aa6e32").replace(' ', ""));
}

void TestRynProtoMessages::firmwareBufferForm()
{
    const uint8_t data[4] = {1, 2, 3, 4};
    uint8_t buf[32];
    // A fill that shows any write, both before a refusal and behind the finished frame.
    std::memset(buf, 0xCC, sizeof(buf));

    // The frame needs 12 bytes around the data: ten of overhead and two for the packet number.
    // With 15 bytes of room for 16 the call must refuse and leave the buffer as it was.
    QCOMPARE(RynProtoFirmwareUpdateProcesser::packFirmDataPFrame(buf, 12 + 4 - 1, kVehicle, 3, data, 4), uint16_t(0));
    QCOMPARE(buf[0], uint8_t(0xCC)); // nothing written

    // An exact fit is enough. buf[16] is the first byte after the frame and has to keep its fill.
    QCOMPARE(RynProtoFirmwareUpdateProcesser::packFirmDataPFrame(buf, 12 + 4, kVehicle, 3, data, 4), uint16_t(16));
    QCOMPARE(buf[16], uint8_t(0xCC)); // not a byte beyond the frame

    // The same frame as the frame form with sequence 0.
    _RynPFrame_t f;
    RynProtoFirmwareUpdateProcesser::packFirmDataPFrame(f, kVehicle, 0, 3, data, 4);
    std::vector<uint8_t> bytes;
    RynProtoHelper::rynPFrameToSendBytes(bytes, f);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(buf), 16),
             QByteArray(reinterpret_cast<const char *>(bytes.data()), 16));

    // Its 8-bit size caps the frame at 255 bytes.
    const std::vector<uint8_t> big(244, 0x5A);
    std::vector<uint8_t> out(300, 0);
    // 243 + 12 = 255 just fits. One byte more needs 256, which the size argument cannot express,
    // so the call must refuse although the vector has 300 bytes.
    QCOMPARE(RynProtoFirmwareUpdateProcesser::packFirmDataPFrame(out.data(), 255, kVehicle, 0, big.data(), 243),
             uint16_t(255));
    QCOMPARE(RynProtoFirmwareUpdateProcesser::packFirmDataPFrame(out.data(), 255, kVehicle, 0, big.data(), 244),
             uint16_t(0));
}

void TestRynProtoMessages::airPowerCtrl()
{
    RynProtoAirPowerCtrlProcesser processer;
    _RynPFrame_t f;
    // Marked as in packWith, so the comparison after the call shows whether the sender was
    // written.
    f.tx_id = kSentinelTx;
    QCOMPARE(processer.packCtrlCmdFrame(f, _RynProtoAirPowerCtrlCmd_t()), uint16_t(0));
    QCOMPARE(f.tx_id, kSentinelTx);

    _RynProtoAirPowerCtrlCmdAck_t ack;
    // Result, command and value are the first three bytes in this order. The fourth, ff, is extra
    // and does not disturb the reader.
    QVERIFY(processer.parseCtrlCmdAck(replyFrame(0x90, QByteArray::fromHex("000102ff")), ack));
    QCOMPARE(ack.result, uint8_t(0));
    QCOMPARE(ack.cmd, uint8_t(1));
    QCOMPARE(ack.value, uint8_t(2));

    _RynProtoAirPowerCtrlCmdAck_t untouched;
    untouched.cmd = 9;
    // Two bytes are one too few. cmd keeps its 9 although the byte for it, 01, is present.
    QVERIFY(!processer.parseCtrlCmdAck(replyFrame(0x90, QByteArray::fromHex("0001")), untouched));
    QCOMPARE(untouched.cmd, uint8_t(9));
}

// No application object is created. The moc file below belongs to the Q_OBJECT class of this
// source file.
QTEST_APPLESS_MAIN(TestRynProtoMessages)
#include "tst_rynprotomessages.moc"
