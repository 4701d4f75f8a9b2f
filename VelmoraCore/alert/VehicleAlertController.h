#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/vehicle/VehicleAlert.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <memory>

class RynFlightStatusDataItem;
class RynTeleBaseDataItem;
class RynTelemetryController;
class VehicleController;

// Turns one vehicle's flight status into alerts: each condition has a fixed text id, a level and
// the field it watches; while it holds there is exactly one active alert for that id. Every alert
// raised, changed or cleared is announced with its record, the active set already updated.
//
// GUI thread only. Alerts stay as they are when telemetry stops or the binding changes.
class VELMORACORE_EXPORT VehicleAlertController : public QObject
{
    Q_OBJECT
public:
    static constexpr float kDefaultDopThreshold = 3.0f;

    explicit VehicleAlertController(const std::shared_ptr<VehicleController> &vehicle, QObject *parent = nullptr);
    ~VehicleAlertController() override;

    void bindTelemetryController(const std::shared_ptr<RynTelemetryController> &controller);

    // In ascending id order.
    QList<VehicleAlert> activeAlerts() const;

    float gnssHdopThreshold() const { return m_gnssHdopThreshold; }
    void setGnssHdopThreshold(float threshold) { m_gnssHdopThreshold = threshold; }
    float gnssVdopThreshold() const { return m_gnssVdopThreshold; }
    void setGnssVdopThreshold(float threshold) { m_gnssVdopThreshold = threshold; }

    static QString emergencyProtectMessage(quint8 value);
    static QString takeoffCheckForbiddenMessage(quint16 check);
    static bool hasEmergencyProtectAction(quint8 value);
    static bool isImuOverallFault(quint8 state);
    static bool isImuUnitFault(quint8 state, quint8 mask);
    static bool isHeadingOverallFault(quint8 state);
    static bool isMagSensorFault(quint8 state);
    static bool isDualAntennaFault(quint8 state);

signals:
    void alertChanged(const VehicleAlert &alert);

public slots:
    void handleTeleDataChanged(std::shared_ptr<RynTeleBaseDataItem> item, int dataRole);

private:
    // The alerts by number, in the order of their text ids, so the active ones are listed in id
    // order without a map of texts.
    enum AlertKey {
        BatteryCriticalLow,
        BatteryLow,
        EmergencyProtectActive,
        GnssHdopHigh,
        GnssVdopHigh,
        HeadingSensorDualAntennaFault,
        HeadingSensorMagFault,
        HeadingSensorOverallFault,
        HeadingStateLost,
        ImuSensorImu1Fault,
        ImuSensorImu2Fault,
        ImuSensorImu3Fault,
        ImuSensorOverallFault,
        LinkStateLost,
        PositionStateLost,
        RcStateLost,
        TakeoffCheckForbidden,
        WorkStateInitFailed,
        AlertKeyCount
    };

    // One alert's state: the record last announced (while it is active, the alert as it stands),
    // and the number its current value text was made from, so an unchanged condition costs no
    // text at all.
    struct Slot
    {
        bool active = false;
        quint32 current = 0;
        VehicleAlert alert;
    };

    void evaluateFlightStatus(const std::shared_ptr<RynFlightStatusDataItem> &item);
    void evaluateAlert(AlertKey key, bool active, quint32 current);
    // Rewrites every field of the record, in place: its texts are mostly the ones it holds.
    void fillAlert(VehicleAlert &alert, AlertKey key, VehicleAlertState state, quint32 current);
    QString currentValueText(AlertKey key, quint32 current) const;
    QString thresholdText(AlertKey key) const;

    // What the alerts depend on; an evaluation with the same inputs as the last one changes nothing.
    struct Inputs
    {
        quint8 rc, position, heading, link, battery, work, imu, headingSensor, hdop, vdop, emergency;
        quint16 takeoffCheck;
        bool hasFrameData;
        float hdopThreshold, vdopThreshold;
        bool operator==(const Inputs &other) const;
    };

    std::weak_ptr<VehicleController> m_vehicle;
    Inputs m_lastInputs{};
    bool m_evaluated = false;
    std::weak_ptr<RynTelemetryController> m_teleCtrler;
    QMetaObject::Connection m_teleConnection;
    Slot m_slots[AlertKeyCount];
    // Time and vehicle of the records of one evaluation, taken once for all the alerts it changes.
    struct Stamp
    {
        bool taken = false;
        qint64 timestampMs = 0;
        int vehicleId = 0;
        QString vehicleCode;
    };
    Stamp m_stamp;
    float m_gnssHdopThreshold = kDefaultDopThreshold;
    float m_gnssVdopThreshold = kDefaultDopThreshold;
    // The limit texts, remade only when a limit changes.
    struct ThresholdText
    {
        float threshold = 0;
        QString text;
    };
    mutable ThresholdText m_hdopThresholdText;
    mutable ThresholdText m_vdopThresholdText;
};
