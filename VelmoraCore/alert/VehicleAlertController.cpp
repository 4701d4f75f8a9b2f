/*
 * Watches flight status telemetry and reports when a vehicle alert is raised, changes its value or
 * clears. handleTeleDataChanged lets only flight status items through; evaluateFlightStatus skips
 * those whose relevant inputs did not move and turns the rest into one condition per alert.
 * evaluateAlert compares each condition with the slot kept for that key, and emits alertChanged
 * only on a difference, after fillAlert has written the record. The slots thus hold the current
 * state that activeAlerts reads, and the alerts of one evaluation share one time and vehicle
 * stamp.
 */
#include "VelmoraCore/alert/VehicleAlertController.h"

#include "VelmoraCore/telemetry/RynFlightStatusDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <QDateTime>
#include <QStringList>

#include <array>
#include <iterator>

namespace {

const QChar kReasonSeparator(0x3001); // "、"

// The position is the bit number, 0 to 4, in the emergency byte. The texts are only marked for
// translation here; tr() looks them up when a message is built.
const char *const kEmergencyReasons[] = {
    QT_TRANSLATE_NOOP("VehicleAlertController", "一级低压"),
    QT_TRANSLATE_NOOP("VehicleAlertController", "二级低压"),
    QT_TRANSLATE_NOOP("VehicleAlertController", "遥控器信号丢失"),
    QT_TRANSLATE_NOOP("VehicleAlertController", "链路信号丢失"),
    QT_TRANSLATE_NOOP("VehicleAlertController", "GNSS信号丢失"),
};

// Index: the action (bits 5 to 7); 0 and 5 to 7 have no name and show their number.
const char *const kEmergencyActions[] = {
    nullptr,
    QT_TRANSLATE_NOOP("VehicleAlertController", "返航"),
    QT_TRANSLATE_NOOP("VehicleAlertController", "降落"),
    QT_TRANSLATE_NOOP("VehicleAlertController", "定点"),
    QT_TRANSLATE_NOOP("VehicleAlertController", "报警无动作"),
};

// Bits 1 to 6 of the take-off check: the reason when the bit is clear.
const char *const kTakeoffReasons[] = {
    QT_TRANSLATE_NOOP("VehicleAlertController", "IMU异常"),
    QT_TRANSLATE_NOOP("VehicleAlertController", "方向角异常"),
    QT_TRANSLATE_NOOP("VehicleAlertController", "遥控器丢失"),
    QT_TRANSLATE_NOOP("VehicleAlertController", "GNSS丢失"),
    QT_TRANSLATE_NOOP("VehicleAlertController", "定向信号丢失"),
    QT_TRANSLATE_NOOP("VehicleAlertController", "电池异常"),
};

// In both sensor words a set bit means healthy, so the fault tests below look for a clear bit.
constexpr quint8 kImuOverallBit = 0x20;
constexpr quint8 kHeadingOverallBit = 0x80;
constexpr quint8 kMagSensorBit = 0x01;
constexpr quint8 kDualAntennaBit = 0x04;
// The top three bits hold the action and the lower five the reasons.
constexpr quint8 kEmergencyActionShift = 5;

QString dopText(double value)
{
    return QString::number(value, 'f', 1);
}

// The value texts of the one-byte fields, made once: with a fleet, alerts come and go many times
// a second, and each would otherwise allocate its texts anew.
struct ByteTexts
{
    QString number[256];
    QString tenths[256]; // dilution of precision, sent in tenths
    QString emergency[256];
    ByteTexts()
    {
        // The counter is wider than a byte because a quint8 could never reach 256 and the loop
        // would not end.
        for (unsigned int value = 0; value < 256; ++value) {
            number[value] = QString::number(value);
            tenths[value] = dopText(value * 0.1);
            // emergencyProtectMessage must not itself use byteTexts() or num(): this constructor
            // runs while the static table is being initialised, and entering that initialisation
            // again is undefined.
            emergency[value] = VehicleAlertController::emergencyProtectMessage(quint8(value));
        }
    }
};

const ByteTexts &byteTexts()
{
    // Built once on first use, with thread-safe initialisation. The emergency texts take the
    // translation in force at that moment.
    static const ByteTexts texts;
    return texts;
}

QString num(unsigned int value)
{
    return value < 256 ? byteTexts().number[value] : QString::number(value);
}

} // namespace

VehicleAlertController::VehicleAlertController(const std::shared_ptr<VehicleController> &vehicle, QObject *parent)
    : QObject(parent)
    , m_vehicle(vehicle)
{
    // Needed so that alertChanged can carry a VehicleAlert across a queued connection.
    qRegisterMetaType<VehicleAlert>("VehicleAlert");
}

VehicleAlertController::~VehicleAlertController() = default;

// Replaces the former source, so frames from only one controller are judged; a null controller
// just unbinds. Slots and last inputs are left as they are, so raised alerts stay raised until a
// later frame changes them.
void VehicleAlertController::bindTelemetryController(const std::shared_ptr<RynTelemetryController> &controller)
{
    if (m_teleConnection)
        disconnect(m_teleConnection);
    m_teleConnection = {};
    m_teleCtrler = controller;
    if (controller)
        // Every frame is judged: a condition that comes and goes within one turn of a backlog is
        // still raised and cleared.
        m_teleConnection = connect(controller.get(), &RynTelemetryController::teleDataUpdated, this,
                                   &VehicleAlertController::handleTeleDataChanged);
}

void VehicleAlertController::handleTeleDataChanged(std::shared_ptr<RynTeleBaseDataItem> item, int dataRole)
{
    if (dataRole != RynTeleBaseDataItem::ProtoDataRole || !item)
        return;
    if (item->dataCommand() != RynProtoMsgId::TeleFlightStatus)
        return;
    // The cast is unchecked and relies on the command test above: an item with that command must
    // be a RynFlightStatusDataItem.
    evaluateFlightStatus(std::static_pointer_cast<RynFlightStatusDataItem>(item));
}

// Every input that can change an alert has to be compared here. One left out would let
// evaluateFlightStatus skip a frame in which only that input moved, leaving its alert stale. The
// thresholds take part so that a new limit is applied at the next frame, even if the telemetry
// stays the same.
bool VehicleAlertController::Inputs::operator==(const Inputs &o) const
{
    return rc == o.rc && position == o.position && heading == o.heading && link == o.link && battery == o.battery
           && work == o.work && imu == o.imu && headingSensor == o.headingSensor && hdop == o.hdop && vdop == o.vdop
           && emergency == o.emergency && takeoffCheck == o.takeoffCheck && hasFrameData == o.hasFrameData
           && hdopThreshold == o.hdopThreshold && vdopThreshold == o.vdopThreshold;
}

// Returns copies in AlertKey order, since the key is the slot's index.
QList<VehicleAlert> VehicleAlertController::activeAlerts() const
{
    QList<VehicleAlert> alerts;
    for (const Slot &slot : m_slots) {
        if (slot.active)
            alerts.append(slot.alert);
    }
    return alerts;
}

void VehicleAlertController::evaluateFlightStatus(const std::shared_ptr<RynFlightStatusDataItem> &item)
{
    // Flight status comes several times a second and mostly unchanged; nothing below runs unless
    // something an alert depends on moved, and texts are only made for an alert that changes.
    const Inputs inputs{item->rcState(),
                        item->positionState(),
                        item->headingState(),
                        item->linkState(),
                        item->batteryState(),
                        item->workState(),
                        item->imuSensorState(),
                        item->headingSensorState(),
                        item->gnssHdop(),
                        item->gnssVdop(),
                        item->emergencyProtect(),
                        item->takeoffCheck(),
                        item->hasFlightStatusFrameData(),
                        m_gnssHdopThreshold,
                        m_gnssVdopThreshold};
    // m_evaluated lets the first frame through even if its values happen to equal those
    // m_lastInputs starts with.
    if (m_evaluated && inputs == m_lastInputs)
        return;
    m_evaluated = true;
    m_lastInputs = inputs;
    // Makes the first alert that changes in this pass take a fresh time and vehicle stamp.
    m_stamp.taken = false;

    const quint8 rc = item->rcState();
    const quint8 position = item->positionState();
    const quint8 heading = item->headingState();
    const quint8 link = item->linkState();
    const quint8 battery = item->batteryState();
    evaluateAlert(RcStateLost, rc == 0, rc);
    evaluateAlert(PositionStateLost, position == 0, position);
    evaluateAlert(HeadingStateLost, heading == 0, heading);
    evaluateAlert(LinkStateLost, link == 0, link);
    // The two battery alerts exclude each other. When the state goes from 1 to 2, the low alert is
    // cleared first and the critical one is raised after it.
    evaluateAlert(BatteryLow, battery == 1, battery);
    evaluateAlert(BatteryCriticalLow, battery == 2, battery);

    // The sensor words, times and checks come with flight status frames only.
    if (!item->hasFlightStatusFrameData())
        return;

    // Items without frame data have already returned, so the alerts from here on keep their last
    // state instead of being judged on values that did not come.
    const quint8 work = item->workState();
    const quint8 imu = item->imuSensorState();
    const quint8 headingSensor = item->headingSensorState();
    evaluateAlert(WorkStateInitFailed, work == 1, work);
    // With 0x25 (bits 5, 2 and 0 set) only IMU 2 is at fault, as 0x25 & 0x02 is 0. With 0 all four
    // IMU alerts are raised.
    evaluateAlert(ImuSensorOverallFault, isImuOverallFault(imu), imu);
    evaluateAlert(ImuSensorImu1Fault, isImuUnitFault(imu, 0x01), imu);
    evaluateAlert(ImuSensorImu2Fault, isImuUnitFault(imu, 0x02), imu);
    evaluateAlert(ImuSensorImu3Fault, isImuUnitFault(imu, 0x04), imu);
    evaluateAlert(HeadingSensorOverallFault, isHeadingOverallFault(headingSensor), headingSensor);
    evaluateAlert(HeadingSensorMagFault, isMagSensorFault(headingSensor), headingSensor);
    evaluateAlert(HeadingSensorDualAntennaFault, isDualAntennaFault(headingSensor), headingSensor);

    // Tenths in double, rounded to float, strictly above the float threshold.
    const float hdop = static_cast<float>(item->gnssHdop() * 0.1);
    const float vdop = static_cast<float>(item->gnssVdop() * 0.1);
    // With a threshold of 2.5, a raw value of 25 gives 2.5 and raises nothing, while 26 gives 2.6
    // and does. The raw tenths are passed on, so evaluateAlert compares whole numbers.
    evaluateAlert(GnssHdopHigh, hdop > m_gnssHdopThreshold, item->gnssHdop());
    evaluateAlert(GnssVdopHigh, vdop > m_gnssVdopThreshold, item->gnssVdop());

    evaluateAlert(EmergencyProtectActive, hasEmergencyProtectAction(item->emergencyProtect()),
                  item->emergencyProtect());
    // The forbidden text shows bits 0 to 6 only.
    const quint16 check = item->takeoffCheck();
    // Bits above 6 are masked off so that a change in them alone does not signal the alert again.
    evaluateAlert(TakeoffCheckForbidden, (check & 0x01) != 0, check & 0x7F);
}

// Signals when an alert is raised, when its value or limit text changes while it is active, and
// once when it clears. An alert that stays inactive costs nothing more than the test.
void VehicleAlertController::evaluateAlert(AlertKey key, bool active, quint32 current)
{
    Slot &slot = m_slots[key];
    if (active) {
        // Every value text is a one-to-one function of its number; only the limit is a text of
        // a setting, compared as such.
        if (slot.active && slot.current == current
            && (slot.alert.thresholdValue.isEmpty() || slot.alert.thresholdValue == thresholdText(key)))
            return;
        // The slot is complete before the signal goes out, so a directly connected receiver that
        // calls activeAlerts() already sees the new state.
        slot.active = true;
        slot.current = current;
        fillAlert(slot.alert, key, VehicleAlertState::Active, current);
        emit alertChanged(slot.alert);
        return;
    }
    if (!slot.active)
        return;
    // The cleared record carries the value that ended the alert. slot.current may stay old,
    // because it is compared only while the slot is active.
    slot.active = false;
    fillAlert(slot.alert, key, VehicleAlertState::Cleared, current);
    emit alertChanged(slot.alert);
}

namespace {

// Rows are found by AlertKey as index, so their order must follow that enumeration. The
// static_assert in fillAlert checks the number of rows, not their order.
struct AlertDefinition
{
    const char *id;
    const char *sourceField;
    VehicleAlertLevel level;
    // Empty for the two GNSS alerts, which are judged against a configurable limit and carry it in
    // thresholdValue.
    const char *expectedValue;
};

// By AlertKey.
const AlertDefinition kAlerts[] = {
    {"vehicle.telemetry.battery_state.critical_low", "battery_state", VehicleAlertLevel::Critical, "0"},
    {"vehicle.telemetry.battery_state.low", "battery_state", VehicleAlertLevel::Warning, "0"},
    {"vehicle.telemetry.emergency_protect.active", "emergency_protect", VehicleAlertLevel::Critical, "0"},
    {"vehicle.telemetry.gnss_hdop.high", "gnss_hdop", VehicleAlertLevel::Warning, ""},
    {"vehicle.telemetry.gnss_vdop.high", "gnss_vdop", VehicleAlertLevel::Warning, ""},
    {"vehicle.telemetry.heading_sensor_state.dual_antenna_fault", "heading_sensor_state", VehicleAlertLevel::Warning,
     "4"},
    {"vehicle.telemetry.heading_sensor_state.mag_fault", "heading_sensor_state", VehicleAlertLevel::Warning, "1"},
    {"vehicle.telemetry.heading_sensor_state.overall_fault", "heading_sensor_state", VehicleAlertLevel::Critical,
     "128"},
    {"vehicle.telemetry.heading_state.lost", "heading_state", VehicleAlertLevel::Critical, "1"},
    {"vehicle.telemetry.imu_sensor_state.imu1_fault", "imu_sensor_state", VehicleAlertLevel::Warning, "1"},
    {"vehicle.telemetry.imu_sensor_state.imu2_fault", "imu_sensor_state", VehicleAlertLevel::Warning, "2"},
    {"vehicle.telemetry.imu_sensor_state.imu3_fault", "imu_sensor_state", VehicleAlertLevel::Warning, "4"},
    {"vehicle.telemetry.imu_sensor_state.overall_fault", "imu_sensor_state", VehicleAlertLevel::Critical, "32"},
    {"vehicle.telemetry.link_state.lost", "link_state", VehicleAlertLevel::Critical, "1"},
    {"vehicle.telemetry.position_state.lost", "position_state", VehicleAlertLevel::Critical, "3"},
    {"vehicle.telemetry.rc_state.lost", "rc_state", VehicleAlertLevel::Critical, "1"},
    {"vehicle.telemetry.takeoff_check.forbidden", "takeoff_check", VehicleAlertLevel::Critical, "0"},
    {"vehicle.telemetry.work_state.init_failed", "work_state", VehicleAlertLevel::Critical, "2"},
};

} // namespace

QString VehicleAlertController::currentValueText(AlertKey key, quint32 current) const
{
    switch (key) {
    case GnssHdopHigh:
    // The raw value is in tenths: 25 becomes "2.5".
    case GnssVdopHigh: return current < 256 ? byteTexts().tenths[current] : dopText(current * 0.1);
    case EmergencyProtectActive: return byteTexts().emergency[quint8(current)];
    case TakeoffCheckForbidden: {
        // Bits 0 to 6 only, so one text per combination, made when first needed.
        thread_local QString forbidden[128];
        // One cache per thread, so no lock is needed. When the alert clears, bit 0 is 0 and the
        // text is empty.
        QString &text = forbidden[current & 0x7F];
        if (text.isNull())
            text = takeoffCheckForbiddenMessage(quint16(current & 0x7F));
        return text;
    }
    default: return num(current);
    }
}

QString VehicleAlertController::thresholdText(AlertKey key) const
{
    const auto cached = [](float threshold, ThresholdText &text) {
        // The text is remade only when the setting differs from the one it was made for; a null
        // text means it was never made.
        if (text.text.isNull() || text.threshold != threshold) {
            text.threshold = threshold;
            // The text has one decimal, so moving the limit from 2.5 to 2.54 leaves it at "2.5",
            // and evaluateAlert sends no new signal for an alert that stays active with the same
            // value.
            text.text = dopText(threshold);
        }
        return text.text;
    };
    if (key == GnssHdopHigh)
        return cached(m_gnssHdopThreshold, m_hdopThresholdText);
    if (key == GnssVdopHigh)
        return cached(m_gnssVdopThreshold, m_vdopThresholdText);
    // The empty text tells evaluateAlert that this alert has no limit to compare.
    return QString();
}

void VehicleAlertController::fillAlert(VehicleAlert &alert, AlertKey key, VehicleAlertState state, quint32 current)
{
    static_assert(std::size(kAlerts) == AlertKeyCount, "one definition per alert");
    // The fixed texts once, shared by every record.
    struct DefinitionTexts
    {
        QString id, sourceField, expectedValue;
    };
    // Later assignments from this table only share the string data, so filling a record does not
    // copy the fixed texts.
    static const auto texts = [] {
        std::array<DefinitionTexts, AlertKeyCount> made;
        for (std::size_t i = 0; i < made.size(); ++i) {
            made[i].id = QLatin1String(kAlerts[i].id);
            made[i].sourceField = QLatin1String(kAlerts[i].sourceField);
            if (*kAlerts[i].expectedValue)
                made[i].expectedValue = QLatin1String(kAlerts[i].expectedValue);
        }
        return made;
    }();
    // Taken only once an alert really changes, then reused for the rest of the pass, so alerts
    // that change together carry the same time.
    if (!m_stamp.taken) {
        m_stamp.taken = true;
        m_stamp.timestampMs = QDateTime::currentMSecsSinceEpoch();
        const auto vehicle = m_vehicle.lock();
        // If the vehicle no longer exists, the alert still goes out, with id 0 and an empty code.
        m_stamp.vehicleId = vehicle ? vehicle->vehicleId() : 0;
        m_stamp.vehicleCode = vehicle ? vehicle->vehicleCode() : QString();
    }
    alert.id = texts[std::size_t(key)].id;
    alert.sourceField = texts[std::size_t(key)].sourceField;
    alert.level = kAlerts[key].level;
    alert.state = state;
    alert.currentValue = currentValueText(key, current);
    alert.expectedValue = texts[std::size_t(key)].expectedValue;
    // This stored text is what evaluateAlert compares at the next evaluation to notice a changed
    // limit.
    alert.thresholdValue = thresholdText(key);
    alert.timestampMs = m_stamp.timestampMs;
    alert.vehicleId = m_stamp.vehicleId;
    alert.vehicleCode = m_stamp.vehicleCode;
}

// Lists the reasons in bit order, then the action. 0x43 has bits 0 and 1 set and 0x43 >> 5 is 2,
// which gives "触发应急保护-一级低压、二级低压-降落".
QString VehicleAlertController::emergencyProtectMessage(quint8 value)
{
    QStringList reasons;
    for (int bit = 0; bit < int(std::size(kEmergencyReasons)); ++bit) {
        if (value & (1 << bit))
            reasons.append(tr(kEmergencyReasons[bit]));
    }
    // Actions without a name appear as their number: 0xC0 >> 5 is 6, shown as "6".
    const int action = value >> kEmergencyActionShift;
    const QString actionText = action > 0 && action < int(std::size(kEmergencyActions)) ? tr(kEmergencyActions[action])
                                                                                        : QString::number(action);
    if (reasons.isEmpty())
        return tr("触发应急保护-%1").arg(actionText);
    // Both texts go in with one arg() call, so a percent mark inside the reasons would not be
    // taken for a placeholder.
    return tr("触发应急保护-%1-%2").arg(reasons.join(kReasonSeparator), actionText);
}

QString VehicleAlertController::takeoffCheckForbiddenMessage(quint16 check)
{
    // Bit 0 set means take-off is forbidden; without it there is nothing to explain.
    if ((check & 0x01) == 0)
        return QString();
    QStringList reasons;
    for (int i = 0; i < int(std::size(kTakeoffReasons)); ++i) {
        // Entry i belongs to bit i + 1, and a clear bit is the reason. 0x7D lacks only bit 1 and
        // gives "禁止起飞，IMU异常"; 0x7F lacks none and gives the bare "禁止起飞".
        if ((check & (1 << (i + 1))) == 0)
            reasons.append(tr(kTakeoffReasons[i]));
    }
    if (reasons.isEmpty())
        return tr("禁止起飞");
    return tr("禁止起飞，%1").arg(reasons.join(kReasonSeparator));
}

bool VehicleAlertController::hasEmergencyProtectAction(quint8 value)
{
    // Reason bits alone do not count: 0x01 has action 0 and raises nothing, while 0x21 has action
    // 1 and does.
    return (value >> kEmergencyActionShift) != 0;
}

bool VehicleAlertController::isImuOverallFault(quint8 state)
{
    return (state & kImuOverallBit) == 0;
}

bool VehicleAlertController::isImuUnitFault(quint8 state, quint8 mask)
{
    // The mask should name a single unit; with several bits it would report a fault only when all
    // of them are clear.
    return (state & mask) == 0;
}

bool VehicleAlertController::isHeadingOverallFault(quint8 state)
{
    return (state & kHeadingOverallBit) == 0;
}

bool VehicleAlertController::isMagSensorFault(quint8 state)
{
    return (state & kMagSensorBit) == 0;
}

// Independent of the overall bit: 0x81 has the overall and magnetometer bits set, yet still
// reports this fault because bit 2 is clear.
bool VehicleAlertController::isDualAntennaFault(quint8 state)
{
    return (state & kDualAntennaBit) == 0;
}
