#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/telemetry/RynTeleBaseDataItem.h"
#include "VelmoraProtocol/messages/RynProtoTeleTypes.h"

// Modes, states, times and the take-off check (0x25), elements 400 to 408 and 411 to 422. Coded
// states show their text as display value (empty for a code without one, so the code shows).
class VELMORACORE_EXPORT RynFlightStatusDataItem : public RynTeleBaseDataItem
{
    Q_OBJECT
public:
    explicit RynFlightStatusDataItem(QObject *parent = nullptr);
    ~RynFlightStatusDataItem() override;

    short dataCommand() const override;
    std::shared_ptr<RynTeleBaseDataItem> selfPointer() override { return shared_from_this(); }

    void updateProtoData(const _RynProtoFlightStatusData_t &data);
    // Takes modes, states and supply voltage; the other fields keep their values, and the item
    // still counts as without flight status frame data.
    void updateFromComprehensiveData(const RynProtoComprehensiveData_t &data);
    // Rewrites every element from the kept record.
    void syncTelemetryElements();

    // True once a flight status frame (not only comprehensive data) has been decoded.
    bool hasFlightStatusFrameData() const { return m_hasFlightStatusFrameData; }

    unsigned char flightMode() const { return m_data.flight_mode; }
    unsigned char flightState() const { return m_data.flight_state; }
    unsigned char rcState() const { return m_data.rc_state; }
    unsigned char positionState() const { return m_data.position_state; }
    unsigned char headingState() const { return m_data.heading_state; }
    unsigned char linkState() const { return m_data.link_state; }
    unsigned char armedState() const { return m_data.armed_state; }
    unsigned char batteryState() const { return m_data.battery_state; }
    float fcuVol() const { return m_data.fc_voltage; }
    unsigned char workState() const { return m_data.work_state; }
    unsigned char imuSensorState() const { return m_data.imu_state; }
    unsigned char headingSensorState() const { return m_data.heading_sensor_state; }
    unsigned char gnssHdop() const { return m_data.gnss_hdop; }
    unsigned char gnssVdop() const { return m_data.gnss_vdop; }
    unsigned short gnssPositionState() const { return m_data.gnss_pos_state; }
    unsigned char integratedNavigationState() const { return m_data.ins_state; }
    unsigned char emergencyProtect() const { return m_data.emergency_protect; }
    unsigned int totalFlightTime() const { return m_data.total_flight_time; }
    unsigned int currentFlightTime() const { return m_data.current_flight_time; }
    unsigned int surplusFlightTime() const { return m_data.surplus_flight_time; }
    unsigned short takeoffCheck() const { return m_data.takeoff_check; }

    std::shared_ptr<RynTeleDataElement> flightModeElement() const { return m_dataElementList.at(0); }
    std::shared_ptr<RynTeleDataElement> flightStateElement() const { return m_dataElementList.at(1); }
    std::shared_ptr<RynTeleDataElement> rcStateElement() const { return m_dataElementList.at(2); }
    std::shared_ptr<RynTeleDataElement> positionStateElement() const { return m_dataElementList.at(3); }
    std::shared_ptr<RynTeleDataElement> headingStateElement() const { return m_dataElementList.at(4); }
    std::shared_ptr<RynTeleDataElement> linkStateElement() const { return m_dataElementList.at(5); }
    std::shared_ptr<RynTeleDataElement> armedStateElement() const { return m_dataElementList.at(6); }
    std::shared_ptr<RynTeleDataElement> batteryStateElement() const { return m_dataElementList.at(7); }
    std::shared_ptr<RynTeleDataElement> fcuVolElement() const { return m_dataElementList.at(8); }
    std::shared_ptr<RynTeleDataElement> workStateElement() const { return m_dataElementList.at(9); }
    std::shared_ptr<RynTeleDataElement> imuSensorStateElement() const { return m_dataElementList.at(10); }
    std::shared_ptr<RynTeleDataElement> headingSensorStateElement() const { return m_dataElementList.at(11); }
    std::shared_ptr<RynTeleDataElement> gnssHdopElement() const { return m_dataElementList.at(12); }
    std::shared_ptr<RynTeleDataElement> gnssVdopElement() const { return m_dataElementList.at(13); }
    std::shared_ptr<RynTeleDataElement> gnssPositionStateElement() const { return m_dataElementList.at(14); }
    std::shared_ptr<RynTeleDataElement> integratedNavigationStateElement() const { return m_dataElementList.at(15); }
    std::shared_ptr<RynTeleDataElement> emergencyProtectElement() const { return m_dataElementList.at(16); }
    std::shared_ptr<RynTeleDataElement> totalFlightTimeElement() const { return m_dataElementList.at(17); }
    std::shared_ptr<RynTeleDataElement> currentFlightTimeElement() const { return m_dataElementList.at(18); }
    std::shared_ptr<RynTeleDataElement> surplusFlightTimeElement() const { return m_dataElementList.at(19); }
    std::shared_ptr<RynTeleDataElement> takeoffCheckElement() const { return m_dataElementList.at(20); }

    // The texts of the coded values; empty for a code without one.
    static QString flightModeText(unsigned char code);
    static QString flightStateText(unsigned char code);
    static QString workStateText(unsigned char code);
    static QString rcStateText(unsigned char code);
    static QString positionStateText(unsigned char code);
    static QString headingStateText(unsigned char code);
    static QString linkStateText(unsigned char code);
    static QString armedStateText(unsigned char code);
    static QString batteryStateText(unsigned char code);
    // Hours (as many digits as needed), minutes and seconds: "1:00:00".
    static QString durationText(unsigned int seconds);
    // The seven check results of bits 0 to 6, joined by the full-width semicolon.
    static QString takeoffCheckText(unsigned short check);

private:
    RynProtoFlightStatusData_t m_data;
    bool m_hasFlightStatusFrameData = false;
};
