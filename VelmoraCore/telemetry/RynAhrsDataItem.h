/*
 * Declares the telemetry item that holds attitude and sensor values in two forms: raw in m_data,
 * read by plain getters, and as shared elements for display, read by the accessors ending in
 * Element. Three update methods take values from different messages and keep both forms in step.
 * The accessors find elements by fixed position, which relies on the order in which the
 * constructor creates them.
 */
#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/telemetry/RynTeleBaseDataItem.h"
#include "VelmoraProtocol/messages/RynProtoTeleTypes.h"

// Attitude and inertial sensors (0x21), elements 1 to 15.
class VELMORACORE_EXPORT RynAhrsDataItem : public RynTeleBaseDataItem
{
    Q_OBJECT
public:
    explicit RynAhrsDataItem(QObject *parent = nullptr);
    ~RynAhrsDataItem() override;

    short dataCommand() const override;
    // Works only once a std::shared_ptr owns the item; before that, as in the constructor,
    // shared_from_this() throws std::bad_weak_ptr.
    std::shared_ptr<RynTeleBaseDataItem> selfPointer() override { return shared_from_this(); }

    void updateProtoData(const RynProtoAhrsData_t &data);
    void updateFromComprehensiveData(const RynProtoComprehensiveData_t &data);
    // The attitude of a remote vehicle's status message.
    void updateFromStatus(float roll, float pitch, float yaw);

    // The getters return the stored field unchecked; attitudeKnown() tells whether roll, pitch and
    // yaw can be used.
    float gx() const { return m_data.gyro_x; }
    float gy() const { return m_data.gyro_y; }
    float gz() const { return m_data.gyro_z; }
    float ax() const { return m_data.acc_x; }
    float ay() const { return m_data.acc_y; }
    float az() const { return m_data.acc_z; }
    short mx() const { return m_data.mag_x; }
    short my() const { return m_data.mag_y; }
    short mz() const { return m_data.mag_z; }
    float roll() const { return m_data.roll; }
    float pitch() const { return m_data.pitch; }
    float yaw() const { return m_data.yaw; }
    float magYaw() const { return m_data.mag_yaw; }
    float presAlt() const { return m_data.pres_alt; }
    short res0() const { return m_data.res0; }

    // The positions are those of the Index enum in the .cpp, where Roll is 9 and PresAlt 13;
    // change both together.
    std::shared_ptr<RynTeleDataElement> gxElement() const { return m_dataElementList.at(0); }
    std::shared_ptr<RynTeleDataElement> gyElement() const { return m_dataElementList.at(1); }
    std::shared_ptr<RynTeleDataElement> gzElement() const { return m_dataElementList.at(2); }
    std::shared_ptr<RynTeleDataElement> axElement() const { return m_dataElementList.at(3); }
    std::shared_ptr<RynTeleDataElement> ayElement() const { return m_dataElementList.at(4); }
    std::shared_ptr<RynTeleDataElement> azElement() const { return m_dataElementList.at(5); }
    std::shared_ptr<RynTeleDataElement> mxElement() const { return m_dataElementList.at(6); }
    std::shared_ptr<RynTeleDataElement> myElement() const { return m_dataElementList.at(7); }
    std::shared_ptr<RynTeleDataElement> mzElement() const { return m_dataElementList.at(8); }
    std::shared_ptr<RynTeleDataElement> rollElement() const { return m_dataElementList.at(9); }
    std::shared_ptr<RynTeleDataElement> pitchElement() const { return m_dataElementList.at(10); }
    std::shared_ptr<RynTeleDataElement> yawElement() const { return m_dataElementList.at(11); }
    std::shared_ptr<RynTeleDataElement> magYawElement() const { return m_dataElementList.at(12); }
    std::shared_ptr<RynTeleDataElement> presAltElement() const { return m_dataElementList.at(13); }
    std::shared_ptr<RynTeleDataElement> res0Element() const { return m_dataElementList.at(14); }

    // Roll, pitch and yaw are all figures a vehicle can have, as an attitude dial needs them.
    bool attitudeKnown() const { return rollElement()->known() && pitchElement()->known() && yawElement()->known(); }

private:
    // Copies the angles from m_data into their elements; the caller emits dataChanged.
    void writeAttitude();

    // Partly overwritten by the shorter messages, so its fields can stem from different messages.
    RynProtoAhrsData_t m_data;
};
