/*
 * Holds the latest set points and channel outputs as plain numbers beside the sixteen elements
 * that display them. The figures come in through two update methods, one for this message's own
 * record and one for the comprehensive record. Code that calculates reads the numbers, while views
 * take the elements with their names, units and texts. Both groups of getters follow one order,
 * from north position to throttle output.
 */
#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/telemetry/RynTeleBaseDataItem.h"
#include "VelmoraProtocol/messages/RynProtoTeleTypes.h"

// Set points and channel outputs (0x23), elements 200 to 215.
class VELMORACORE_EXPORT RynTargetStabilizeDataItem : public RynTeleBaseDataItem
{
    Q_OBJECT
public:
    explicit RynTargetStabilizeDataItem(QObject *parent = nullptr);
    ~RynTargetStabilizeDataItem() override;

    short dataCommand() const override;
    // Works only while a shared_ptr owns the item. Called from the constructor, or on an item that
    // no shared_ptr holds, shared_from_this() throws std::bad_weak_ptr.
    std::shared_ptr<RynTeleBaseDataItem> selfPointer() override { return shared_from_this(); }

    void updateProtoData(const RynProtoTargetStabilizeData_t &data);
    void updateFromComprehensiveData(const RynProtoComprehensiveData_t &data);

    // The number getters hand out the stored figures with no range check, whereas an element reads
    // "--" for a figure outside its physical range.
    double targetPosN() const { return m_data.target_north_pos; }
    double targetPosE() const { return m_data.target_east_pos; }
    double targetAlt() const { return m_data.target_alt; }
    double targetVelN() const { return m_data.target_north_vel; }
    double targetVelE() const { return m_data.target_east_vel; }
    double targetVelZ() const { return m_data.target_ver_vel; }
    float targetRoll() const { return m_data.target_roll; }
    float targetPitch() const { return m_data.target_pitch; }
    float targetYaw() const { return m_data.target_yaw; }
    float targetGyrox() const { return m_data.target_roll_rate; }
    float targetGyroy() const { return m_data.target_pitch_rate; }
    float targetGyroz() const { return m_data.target_yaw_rate; }
    float rollServoOut() const { return m_data.roll_out; }
    float pitchServoOut() const { return m_data.pitch_out; }
    float yawServoOut() const { return m_data.yaw_out; }
    float throttleServoOut() const { return m_data.throttle_out; }

    // The fixed position is the element's id less 200: TargetYaw has id 208 and sits at 8. The
    // elements must therefore be appended in id order, and all before the first call, because
    // QList::at() needs a valid index.
    std::shared_ptr<RynTeleDataElement> targetPosNElement() const { return m_dataElementList.at(0); }
    std::shared_ptr<RynTeleDataElement> targetPosEElement() const { return m_dataElementList.at(1); }
    std::shared_ptr<RynTeleDataElement> targetAltElement() const { return m_dataElementList.at(2); }
    std::shared_ptr<RynTeleDataElement> targetVelNElement() const { return m_dataElementList.at(3); }
    std::shared_ptr<RynTeleDataElement> targetVelEElement() const { return m_dataElementList.at(4); }
    std::shared_ptr<RynTeleDataElement> targetVelZElement() const { return m_dataElementList.at(5); }
    std::shared_ptr<RynTeleDataElement> targetRollElement() const { return m_dataElementList.at(6); }
    std::shared_ptr<RynTeleDataElement> targetPitchElement() const { return m_dataElementList.at(7); }
    std::shared_ptr<RynTeleDataElement> targetYawElement() const { return m_dataElementList.at(8); }
    std::shared_ptr<RynTeleDataElement> targetGyroxElement() const { return m_dataElementList.at(9); }
    std::shared_ptr<RynTeleDataElement> targetGyroyElement() const { return m_dataElementList.at(10); }
    std::shared_ptr<RynTeleDataElement> targetGyrozElement() const { return m_dataElementList.at(11); }
    std::shared_ptr<RynTeleDataElement> rollServoOutElement() const { return m_dataElementList.at(12); }
    std::shared_ptr<RynTeleDataElement> pitchServoOutElement() const { return m_dataElementList.at(13); }
    std::shared_ptr<RynTeleDataElement> yawServoOutElement() const { return m_dataElementList.at(14); }
    std::shared_ptr<RynTeleDataElement> throttleServoOutElement() const { return m_dataElementList.at(15); }

private:
    void writeSharedBlock();

    // Read by the number getters. The elements keep their own copies of the figures, so a change
    // here does not show in them until they are written too.
    RynProtoTargetStabilizeData_t m_data;
};
