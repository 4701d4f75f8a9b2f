/*
 * Keeps the latest channel and motor values and gives them out as numbers and as display elements.
 * Channels have one getter each, while motors are reached by a zero-based index that is checked
 * against kMotorCount. A full record replaces everything, and a comprehensive one covers only the
 * first channels and motors.
 */
#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/telemetry/RynTeleBaseDataItem.h"
#include "VelmoraProtocol/messages/RynProtoTeleTypes.h"

// Remote-control channels and 16 motor outputs (0x24), elements 300 to 323.
class VELMORACORE_EXPORT RynRcDataItem : public RynTeleBaseDataItem
{
    Q_OBJECT
public:
    // Bounds the index of motorOutput() and motorOutputElement(), and sets how many motor elements
    // the constructor appends after the channels.
    static constexpr int kMotorCount = 16;

    explicit RynRcDataItem(QObject *parent = nullptr);
    ~RynRcDataItem() override;

    short dataCommand() const override;
    std::shared_ptr<RynTeleBaseDataItem> selfPointer() override { return shared_from_this(); }

    void updateProtoData(const RynProtoRCData_t &data);
    // Updates the channels up to mode and the first ten motors; aux1 to aux3 and motor indexes 10
    // to 15 keep their values.
    void updateFromComprehensiveData(const RynProtoComprehensiveData_t &data);

    unsigned short rcAil() const { return m_data.aileron; }
    unsigned short rcEle() const { return m_data.elevator; }
    unsigned short rcThr() const { return m_data.throttle; }
    unsigned short rcRud() const { return m_data.rudder; }
    unsigned short rcMode() const { return m_data.mode; }
    unsigned short rcAux1() const { return m_data.aux1; }
    unsigned short rcAux2() const { return m_data.aux2; }
    unsigned short rcAux3() const { return m_data.aux3; }
    // 0 for an index outside 0..15.
    unsigned short motorOutput(int i) const;

    // These fixed positions rely on the channels being created before the motors.
    std::shared_ptr<RynTeleDataElement> rcAilElement() const { return m_dataElementList.at(0); }
    std::shared_ptr<RynTeleDataElement> rcEleElement() const { return m_dataElementList.at(1); }
    std::shared_ptr<RynTeleDataElement> rcThrElement() const { return m_dataElementList.at(2); }
    std::shared_ptr<RynTeleDataElement> rcRudElement() const { return m_dataElementList.at(3); }
    std::shared_ptr<RynTeleDataElement> rcModeElement() const { return m_dataElementList.at(4); }
    std::shared_ptr<RynTeleDataElement> rcAux1Element() const { return m_dataElementList.at(5); }
    std::shared_ptr<RynTeleDataElement> rcAux2Element() const { return m_dataElementList.at(6); }
    std::shared_ptr<RynTeleDataElement> rcAux3Element() const { return m_dataElementList.at(7); }
    // Empty for an index outside 0..15.
    std::shared_ptr<RynTeleDataElement> motorOutputElement(int i) const;

private:
    // Writes from m_data, so the record has to be updated before the call; the caller emits the
    // signal.
    void writeChannels(int channelCount, int motorCount);

    RynProtoRCData_t m_data;
    // Indexed from 0, so motor i here is element 8 + i of m_dataElementList.
    QList<std::shared_ptr<RynTeleDataElement>> m_motorOutputElements;
};
