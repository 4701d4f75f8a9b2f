/*
 * Keeps one position record and offers it in two forms: plain numbers through the value getters,
 * and shared display elements through the getters ending in Element. Data enters through the two
 * update methods, which change the record, then write the elements and emit dataChanged. The value
 * getters read the record directly, without going through the elements or their text.
 */
#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/telemetry/RynTeleBaseDataItem.h"
#include "VelmoraProtocol/messages/RynProtoTeleTypes.h"

// Position and speeds (0x22), elements 100 to 119.
class VELMORACORE_EXPORT RynPosDataItem : public RynTeleBaseDataItem
{
    Q_OBJECT
public:
    // The elements are created here, so the element getters have something to return before the
    // first record arrives.
    explicit RynPosDataItem(QObject *parent = nullptr);
    ~RynPosDataItem() override;

    short dataCommand() const override;
    // shared_from_this() needs a std::shared_ptr that already owns the item, so this can't be
    // called from the constructor or on an item created on the stack.
    std::shared_ptr<RynTeleBaseDataItem> selfPointer() override { return shared_from_this(); }

    // Replaces the whole record, including values that an earlier comprehensive record had put
    // there.
    void updateProtoData(const RynProtoPosData_t &data);
    // Merges instead of replacing: lat to up_spd and pos_sat_num are taken over, and the rest of
    // the record stays.
    void updateFromComprehensiveData(const RynProtoComprehensiveData_t &data);

    double homeLat() const { return m_data.home_lat; }
    double homeLon() const { return m_data.home_lon; }
    double lat() const { return m_data.lat; }
    double lon() const { return m_data.lon; }
    double alt() const { return m_data.alt; }
    double rtkNorthLine() const { return m_data.rtk_north; }
    double rtkEastLine() const { return m_data.rtk_east; }
    double rtkUpLine() const { return m_data.rtk_up; }
    float northSpd() const { return m_data.north_spd; }
    float eastSpd() const { return m_data.east_spd; }
    float upSpd() const { return m_data.up_spd; }
    double ekfNorthLine() const { return m_data.ekf_north; }
    double ekfEastLine() const { return m_data.ekf_east; }
    double ekfUpLine() const { return m_data.ekf_up; }
    float ekfNorthSpd() const { return m_data.ekf_north_spd; }
    float ekfEastSpd() const { return m_data.ekf_east_spd; }
    float ekfUpSpd() const { return m_data.ekf_up_spd; }
    float rtkYaw() const { return m_data.rtk_yaw; }
    unsigned char posSatNum() const { return m_data.pos_sat_num; }
    unsigned char rtkSatNum() const { return m_data.rtk_sat_num; }

    // The numbers in this group are positions in the element table of the source file, where an
    // enum names them. A row inserted in the middle shifts all later ones: a new row before lat
    // would make at(2) return the new element.
    std::shared_ptr<RynTeleDataElement> homeLatElement() const { return m_dataElementList.at(0); }
    std::shared_ptr<RynTeleDataElement> homeLonElement() const { return m_dataElementList.at(1); }
    std::shared_ptr<RynTeleDataElement> latElement() const { return m_dataElementList.at(2); }
    std::shared_ptr<RynTeleDataElement> lonElement() const { return m_dataElementList.at(3); }
    std::shared_ptr<RynTeleDataElement> altElement() const { return m_dataElementList.at(4); }
    std::shared_ptr<RynTeleDataElement> rtkNorthLineElement() const { return m_dataElementList.at(5); }
    std::shared_ptr<RynTeleDataElement> rtkEastLineElement() const { return m_dataElementList.at(6); }
    std::shared_ptr<RynTeleDataElement> rtkUpLineElement() const { return m_dataElementList.at(7); }
    std::shared_ptr<RynTeleDataElement> northSpdElement() const { return m_dataElementList.at(8); }
    std::shared_ptr<RynTeleDataElement> eastSpdElement() const { return m_dataElementList.at(9); }
    std::shared_ptr<RynTeleDataElement> upSpdElement() const { return m_dataElementList.at(10); }
    std::shared_ptr<RynTeleDataElement> ekfNorthLineElement() const { return m_dataElementList.at(11); }
    std::shared_ptr<RynTeleDataElement> ekfEastLineElement() const { return m_dataElementList.at(12); }
    std::shared_ptr<RynTeleDataElement> ekfUpLineElement() const { return m_dataElementList.at(13); }
    std::shared_ptr<RynTeleDataElement> ekfNorthSpdElement() const { return m_dataElementList.at(14); }
    std::shared_ptr<RynTeleDataElement> ekfEastSpdElement() const { return m_dataElementList.at(15); }
    std::shared_ptr<RynTeleDataElement> ekfUpSpdElement() const { return m_dataElementList.at(16); }
    std::shared_ptr<RynTeleDataElement> rtkYawElement() const { return m_dataElementList.at(17); }
    std::shared_ptr<RynTeleDataElement> posSatNumElement() const { return m_dataElementList.at(18); }
    std::shared_ptr<RynTeleDataElement> rtkSatNumElement() const { return m_dataElementList.at(19); }

private:
    // Writes the ten elements that both update methods have in common, 2 to 10 and 18. It reads
    // m_data, so the caller has to fill that first, and it emits nothing, which leaves the signal
    // to the caller.
    void writeSharedBlock();

    // Outlives each update, which is what lets a comprehensive record change some fields and keep
    // the others.
    RynProtoPosData_t m_data;
};
