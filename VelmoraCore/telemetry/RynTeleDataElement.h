#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/vehicle/VehicleFigureLimits.h"

#include <QHashFunctions>
#include <QMetaType>
#include <QString>

#include <memory>

class RynTeleBaseDataItem;

// One telemetry value of one vehicle as the station shows it: name, unit and the value as
// ready-made text. Its id is the same for every vehicle and every run and is stored in files
// (custom telemetry list, custom names, plots), so the numbers below never change.
//
// The items hand over numbers, and the texts are written from them when first read: every frame
// updates every element of its item, while views read only the few they show and the recorder
// writes the numbers straight into its rows.
//
// An element may have a physical range (VehicleFigureLimits). A figure outside it is no measurement:
// value() and displayValue() read "--" for it, while the flight record keeps what the vehicle sent.
//
// A plain value, copied member by member. Read and written in the GUI thread only.
class VELMORACORE_EXPORT RynTeleDataElement
{
public:
    enum TeleElementId : qint32 {
        TeleElementIdNone = 0,

        // 0x21, attitude and inertial sensors
        AhrsGx = 1,
        AhrsGy = 2,
        AhrsGz = 3,
        AhrsAx = 4,
        AhrsAy = 5,
        AhrsAz = 6,
        AhrsMx = 7,
        AhrsMy = 8,
        AhrsMz = 9,
        AhrsRoll = 10,
        AhrsPitch = 11,
        AhrsYaw = 12,
        AhrsMagYaw = 13,
        AhrsPresAlt = 14,
        AhrsRes0 = 15,

        // 0x22, position and speeds
        PosHomeLat = 100,
        PosHomeLon = 101,
        PosLat = 102,
        PosLon = 103,
        PosAlt = 104,
        PosRtkNorthLine = 105,
        PosRtkEastLine = 106,
        PosRtkUpLine = 107,
        PosNorthSpd = 108,
        PosEastSpd = 109,
        PosUpSpd = 110,
        PosEkfNorthLine = 111,
        PosEkfEastLine = 112,
        PosEkfUpLine = 113,
        PosEkfNorthSpd = 114,
        PosEkfEastSpd = 115,
        PosEkfUpSpd = 116,
        PosRtkYaw = 117,
        PosPosSatNum = 118,
        PosRtkSatNum = 119,

        // 0x23, set points and channel outputs
        TargetPosN = 200,
        TargetPosE = 201,
        TargetAlt = 202,
        TargetVelN = 203,
        TargetVelE = 204,
        TargetVelZ = 205,
        TargetRoll = 206,
        TargetPitch = 207,
        TargetYaw = 208,
        TargetGyrox = 209,
        TargetGyroy = 210,
        TargetGyroz = 211,
        TargetRollServoOut = 212,
        TargetPitchServoOut = 213,
        TargetYawServoOut = 214,
        TargetThrottleServoOut = 215,

        // 0x24, remote-control channels, then motors 1 to 16 (RcMotorOutput1 + i)
        RcAil = 300,
        RcEle = 301,
        RcThr = 302,
        RcRud = 303,
        RcMode = 304,
        RcAux1 = 305,
        RcAux2 = 306,
        RcAux3 = 307,
        RcMotorOutput1 = 308,
        RcMotorOutput16 = 323,

        // 0x25, flight status (409 and 410 are not assigned)
        FlightMode = 400,
        FlightState = 401,
        FlightRcState = 402,
        FlightPositionState = 403,
        FlightHeadingState = 404,
        FlightLinkState = 405,
        FlightArmedState = 406,
        FlightBatteryState = 407,
        FlightFcuVol = 408,
        FlightWorkState = 411,
        FlightImuSensorState = 412,
        FlightHeadingSensorState = 413,
        FlightGnssHdop = 414,
        FlightGnssVdop = 415,
        FlightGnssPositionState = 416,
        FlightIntegratedNavigationState = 417,
        FlightEmergencyProtect = 418,
        FlightTotalFlightTime = 419,
        FlightCurrentFlightTime = 420,
        FlightSurplusFlightTime = 421,
        FlightTakeoffCheck = 422,

        // 0x2F, reserved values res0 to res29 (Res0 + i)
        Res0 = 500,
        Res29 = 529,
    };

    RynTeleDataElement();
    RynTeleDataElement(TeleElementId id, const QString &name, const QString &value, const QString &unit,
                       short dataCommand);
    RynTeleDataElement(const RynTeleDataElement &other);
    RynTeleDataElement &operator=(const RynTeleDataElement &other);
    ~RynTeleDataElement();

    TeleElementId id() const { return m_id; }
    QString name() const { return m_name; }
    // The custom name when one is set, else the built-in name.
    QString displayName() const { return m_displayName.isEmpty() ? m_name : m_displayName; }
    // The text views show for a figure that no vehicle can have.
    static QString unknownText() { return QStringLiteral("--"); }

    QString value() const;
    // The state, duration or check text when the element has one, else the value text.
    QString displayValue() const;
    // Appends the display text in UTF-8 to bytes as the vehicle sent it, within range or not: what
    // the flight record keeps. A number is written without an intermediate text.
    void appendRecordedValueUtf8(QByteArray &bytes) const;
    // The figure is outside the element's physical range; never so for an element without one.
    bool outOfRange() const { return m_outOfRange; }
    // A figure a view may show as a measurement: written by a frame and within its range.
    bool known() const { return !m_outOfRange && (m_form != NumberForm::None || !m_value.isEmpty()); }
    VehicleFigureLimits::Kind rangeKind() const { return m_rangeKind; }
    void setRangeKind(VehicleFigureLimits::Kind kind);
    QString unit() const { return m_unit; }
    short dataCommand() const { return m_dataCommand; }
    // Empty unless a back reference was set and the item still exists; the items never set it.
    std::shared_ptr<RynTeleBaseDataItem> dataItem() const { return m_dataItem.lock(); }

    void setId(TeleElementId id) { m_id = id; }
    void setName(const QString &name) { m_name = name; }
    void setDisplayName(const QString &displayName) { m_displayName = displayName; }
    void setValue(const QString &value);
    void setDisplayValue(const QString &displayValue);
    // The value text is the number in fixed notation with the given decimals, as
    // QString::number(value, 'f', decimals) writes it.
    void setFixedNumber(double value, int decimals);
    // The value text is the integer in decimal.
    void setIntegerNumber(qlonglong value);
    // A coded value: the code in decimal as the value text, codeText(code) as the display text.
    using CodeTextFunction = QString (*)(qlonglong code);
    void setCodeNumber(qlonglong code, CodeTextFunction codeText);
    void setUnit(const QString &unit) { m_unit = unit; }
    void setDataCommand(short dataCommand) { m_dataCommand = dataCommand; }
    void setDataItem(const std::shared_ptr<RynTeleBaseDataItem> &item) { m_dataItem = item; }

    // Writes value in fixed notation with decimals exactly as QString::number(value, 'f',
    // decimals) does (ties away from zero, no sign on zero, "nan" and "inf"), into buffer, which
    // holds kFixedTextCapacity characters. Returns the length, or -1 when the value is too large
    // for the buffer.
    static constexpr int kFixedTextCapacity = 64;
    static int writeFixed(double value, int decimals, char *buffer);

private:
    enum class NumberForm : quint8 { None, Fixed, Integer };

    void appendNumberUtf8(QByteArray &bytes) const;
    QString numberText() const;
    void refreshDisplayText() const;

    // What every frame writes and every recorded row reads comes first, in as few cache lines as
    // possible: a fleet's elements do not stay in the cache between two frames of one vehicle.
    double m_number = 0;                   // NumberForm::Fixed
    qlonglong m_integer = 0;               // NumberForm::Integer
    CodeTextFunction m_codeText = nullptr; // writes the display text of a coded value
    qint8 m_decimals = 0;
    NumberForm m_form = NumberForm::None;
    VehicleFigureLimits::Kind m_rangeKind = VehicleFigureLimits::Kind::None;
    bool m_outOfRange = false;
    mutable bool m_valueStale = false;
    mutable bool m_displayStale = false;
    // Whether m_displayValue holds a text, so a plain number is written without reading the
    // texts' cache line.
    mutable bool m_hasDisplayText = false;
    TeleElementId m_id = TeleElementIdNone;
    mutable QString m_value;        // current unless m_valueStale
    mutable QString m_displayValue; // current unless m_displayStale
    QString m_name;
    QString m_displayName;
    QString m_unit;
    std::weak_ptr<RynTeleBaseDataItem> m_dataItem;
    short m_dataCommand = -1;
};

// Element ids key hashes of plot series and lists.
inline size_t qHash(RynTeleDataElement::TeleElementId id, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<qint32>(id), seed);
}

Q_DECLARE_METATYPE(RynTeleDataElement::TeleElementId)
