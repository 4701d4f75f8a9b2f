#include "VelmoraCore/alert/VehicleAlertController.h"

#include "VelmoraCore/telemetry/RynFlightStatusDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <QDateTime>
#include <QStringList>

#include <iterator>

namespace {

const QChar kReasonSeparator(0x3001); // "、"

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

constexpr quint8 kImuOverallBit = 0x20;
constexpr quint8 kHeadingOverallBit = 0x80;
constexpr quint8 kMagSensorBit = 0x01;
constexpr quint8 kDualAntennaBit = 0x04;
constexpr quint8 kEmergencyActionShift = 5;

QString num(unsigned int value)
{
    return QString::number(value);
}

QString dopText(double value)
{
    return QString::number(value, 'f', 1);
}

} // namespace

VehicleAlertController::VehicleAlertController(const std::shared_ptr<VehicleController> &vehicle, QObject *parent)
    : QObject(parent), m_vehicle(vehicle)
{
    qRegisterMetaType<VehicleAlert>("VehicleAlert");
}

VehicleAlertController::~VehicleAlertController() = default;

void VehicleAlertController::bindTelemetryController(const std::shared_ptr<RynTelemetryController> &controller)
{
    if (m_teleConnection)
        disconnect(m_teleConnection);
    m_teleConnection = {};
    m_teleCtrler = controller;
    if (controller)
        m_teleConnection = connect(controller.get(), &RynTelemetryController::teleDataChanged, this,
                                   &VehicleAlertController::handleTeleDataChanged);
}

void VehicleAlertController::handleTeleDataChanged(std::shared_ptr<RynTeleBaseDataItem> item, int dataRole)
{
    if (dataRole != RynTeleBaseDataItem::ProtoDataRole || !item)
        return;
    if (item->dataCommand() != RynProtoMsgId::TeleFlightStatus)
        return;
    evaluateFlightStatus(std::static_pointer_cast<RynFlightStatusDataItem>(item));
}

bool VehicleAlertController::Inputs::operator==(const Inputs &o) const
{
    return rc == o.rc && position == o.position && heading == o.heading && link == o.link && battery == o.battery
        && work == o.work && imu == o.imu && headingSensor == o.headingSensor && hdop == o.hdop && vdop == o.vdop
        && emergency == o.emergency && takeoffCheck == o.takeoffCheck && hasFrameData == o.hasFrameData
        && hdopThreshold == o.hdopThreshold && vdopThreshold == o.vdopThreshold;
}

void VehicleAlertController::evaluateFlightStatus(const std::shared_ptr<RynFlightStatusDataItem> &item)
{
    using L = VehicleAlertLevel;
    const QString none;

    // Flight status comes several times a second and mostly unchanged; the texts below are only
    // built when something an alert depends on moved.
    const Inputs inputs{item->rcState(),      item->positionState(),     item->headingState(),
                        item->linkState(),    item->batteryState(),      item->workState(),
                        item->imuSensorState(), item->headingSensorState(), item->gnssHdop(),
                        item->gnssVdop(),     item->emergencyProtect(),  item->takeoffCheck(),
                        item->hasFlightStatusFrameData(), m_gnssHdopThreshold, m_gnssVdopThreshold};
    if (m_evaluated && inputs == m_lastInputs)
        return;
    m_evaluated = true;
    m_lastInputs = inputs;

    const quint8 rc = item->rcState();
    const quint8 position = item->positionState();
    const quint8 heading = item->headingState();
    const quint8 link = item->linkState();
    const quint8 battery = item->batteryState();
    evaluateAlert(QStringLiteral("vehicle.telemetry.rc_state.lost"), QStringLiteral("rc_state"), L::Critical, rc == 0,
                  num(rc), QStringLiteral("1"), none);
    evaluateAlert(QStringLiteral("vehicle.telemetry.position_state.lost"), QStringLiteral("position_state"),
                  L::Critical, position == 0, num(position), QStringLiteral("3"), none);
    evaluateAlert(QStringLiteral("vehicle.telemetry.heading_state.lost"), QStringLiteral("heading_state"), L::Critical,
                  heading == 0, num(heading), QStringLiteral("1"), none);
    evaluateAlert(QStringLiteral("vehicle.telemetry.link_state.lost"), QStringLiteral("link_state"), L::Critical,
                  link == 0, num(link), QStringLiteral("1"), none);
    evaluateAlert(QStringLiteral("vehicle.telemetry.battery_state.low"), QStringLiteral("battery_state"), L::Warning,
                  battery == 1, num(battery), QStringLiteral("0"), none);
    evaluateAlert(QStringLiteral("vehicle.telemetry.battery_state.critical_low"), QStringLiteral("battery_state"),
                  L::Critical, battery == 2, num(battery), QStringLiteral("0"), none);

    // The sensor words, times and checks come with flight status frames only.
    if (!item->hasFlightStatusFrameData())
        return;

    const quint8 work = item->workState();
    const quint8 imu = item->imuSensorState();
    const quint8 headingSensor = item->headingSensorState();
    evaluateAlert(QStringLiteral("vehicle.telemetry.work_state.init_failed"), QStringLiteral("work_state"),
                  L::Critical, work == 1, num(work), QStringLiteral("2"), none);
    evaluateAlert(QStringLiteral("vehicle.telemetry.imu_sensor_state.overall_fault"),
                  QStringLiteral("imu_sensor_state"), L::Critical, isImuOverallFault(imu), num(imu),
                  QStringLiteral("32"), none);
    evaluateAlert(QStringLiteral("vehicle.telemetry.imu_sensor_state.imu1_fault"), QStringLiteral("imu_sensor_state"),
                  L::Warning, isImuUnitFault(imu, 0x01), num(imu), QStringLiteral("1"), none);
    evaluateAlert(QStringLiteral("vehicle.telemetry.imu_sensor_state.imu2_fault"), QStringLiteral("imu_sensor_state"),
                  L::Warning, isImuUnitFault(imu, 0x02), num(imu), QStringLiteral("2"), none);
    evaluateAlert(QStringLiteral("vehicle.telemetry.imu_sensor_state.imu3_fault"), QStringLiteral("imu_sensor_state"),
                  L::Warning, isImuUnitFault(imu, 0x04), num(imu), QStringLiteral("4"), none);
    evaluateAlert(QStringLiteral("vehicle.telemetry.heading_sensor_state.overall_fault"),
                  QStringLiteral("heading_sensor_state"), L::Critical, isHeadingOverallFault(headingSensor),
                  num(headingSensor), QStringLiteral("128"), none);
    evaluateAlert(QStringLiteral("vehicle.telemetry.heading_sensor_state.mag_fault"),
                  QStringLiteral("heading_sensor_state"), L::Warning, isMagSensorFault(headingSensor),
                  num(headingSensor), QStringLiteral("1"), none);
    evaluateAlert(QStringLiteral("vehicle.telemetry.heading_sensor_state.dual_antenna_fault"),
                  QStringLiteral("heading_sensor_state"), L::Warning, isDualAntennaFault(headingSensor),
                  num(headingSensor), QStringLiteral("4"), none);

    // Tenths in double, rounded to float, strictly above the float threshold.
    const float hdop = static_cast<float>(item->gnssHdop() * 0.1);
    const float vdop = static_cast<float>(item->gnssVdop() * 0.1);
    evaluateAlert(QStringLiteral("vehicle.telemetry.gnss_hdop.high"), QStringLiteral("gnss_hdop"), L::Warning,
                  hdop > m_gnssHdopThreshold, dopText(item->gnssHdop() * 0.1), none, dopText(m_gnssHdopThreshold));
    evaluateAlert(QStringLiteral("vehicle.telemetry.gnss_vdop.high"), QStringLiteral("gnss_vdop"), L::Warning,
                  vdop > m_gnssVdopThreshold, dopText(item->gnssVdop() * 0.1), none, dopText(m_gnssVdopThreshold));

    const quint8 emergency = item->emergencyProtect();
    evaluateAlert(QStringLiteral("vehicle.telemetry.emergency_protect.active"), QStringLiteral("emergency_protect"),
                  L::Critical, hasEmergencyProtectAction(emergency), emergencyProtectMessage(emergency),
                  QStringLiteral("0"), none);
    const quint16 check = item->takeoffCheck();
    evaluateAlert(QStringLiteral("vehicle.telemetry.takeoff_check.forbidden"), QStringLiteral("takeoff_check"),
                  L::Critical, (check & 0x01) != 0, takeoffCheckForbiddenMessage(check), QStringLiteral("0"), none);
}

void VehicleAlertController::evaluateAlert(const QString &id, const QString &sourceField, VehicleAlertLevel level,
                                           bool active, const QString &currentValue, const QString &expectedValue,
                                           const QString &thresholdValue)
{
    const auto existing = m_activeAlerts.constFind(id);
    if (active) {
        if (existing != m_activeAlerts.constEnd() && existing->sourceField == sourceField && existing->level == level
            && existing->currentValue == currentValue && existing->expectedValue == expectedValue
            && existing->thresholdValue == thresholdValue)
            return;
        const VehicleAlert alert =
            makeAlert(id, sourceField, level, VehicleAlertState::Active, currentValue, expectedValue, thresholdValue);
        m_activeAlerts.insert(id, alert);
        emit alertChanged(alert);
        return;
    }
    if (existing == m_activeAlerts.constEnd())
        return;
    const VehicleAlert alert =
        makeAlert(id, sourceField, level, VehicleAlertState::Cleared, currentValue, expectedValue, thresholdValue);
    m_activeAlerts.remove(id);
    emit alertChanged(alert);
}

VehicleAlert VehicleAlertController::makeAlert(const QString &id, const QString &sourceField, VehicleAlertLevel level,
                                               VehicleAlertState state, const QString &currentValue,
                                               const QString &expectedValue, const QString &thresholdValue) const
{
    VehicleAlert alert;
    alert.id = id;
    alert.sourceField = sourceField;
    alert.level = level;
    alert.state = state;
    alert.currentValue = currentValue;
    alert.expectedValue = expectedValue;
    alert.thresholdValue = thresholdValue;
    alert.timestampMs = QDateTime::currentMSecsSinceEpoch();
    if (const auto vehicle = m_vehicle.lock()) {
        alert.vehicleId = vehicle->vehicleId();
        alert.vehicleCode = vehicle->vehicleCode();
    }
    return alert;
}

QString VehicleAlertController::emergencyProtectMessage(quint8 value)
{
    QStringList reasons;
    for (int bit = 0; bit < int(std::size(kEmergencyReasons)); ++bit) {
        if (value & (1 << bit))
            reasons.append(tr(kEmergencyReasons[bit]));
    }
    const int action = value >> kEmergencyActionShift;
    const QString actionText = action > 0 && action < int(std::size(kEmergencyActions))
        ? tr(kEmergencyActions[action])
        : QString::number(action);
    if (reasons.isEmpty())
        return tr("触发应急保护-%1").arg(actionText);
    return tr("触发应急保护-%1-%2").arg(reasons.join(kReasonSeparator), actionText);
}

QString VehicleAlertController::takeoffCheckForbiddenMessage(quint16 check)
{
    if ((check & 0x01) == 0)
        return QString();
    QStringList reasons;
    for (int i = 0; i < int(std::size(kTakeoffReasons)); ++i) {
        if ((check & (1 << (i + 1))) == 0)
            reasons.append(tr(kTakeoffReasons[i]));
    }
    if (reasons.isEmpty())
        return tr("禁止起飞");
    return tr("禁止起飞，%1").arg(reasons.join(kReasonSeparator));
}

bool VehicleAlertController::hasEmergencyProtectAction(quint8 value)
{
    return (value >> kEmergencyActionShift) != 0;
}

bool VehicleAlertController::isImuOverallFault(quint8 state)
{
    return (state & kImuOverallBit) == 0;
}

bool VehicleAlertController::isImuUnitFault(quint8 state, quint8 mask)
{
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

bool VehicleAlertController::isDualAntennaFault(quint8 state)
{
    return (state & kDualAntennaBit) == 0;
}
