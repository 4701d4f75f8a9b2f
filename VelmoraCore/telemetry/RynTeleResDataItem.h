#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/telemetry/RynTeleBaseDataItem.h"
#include "VelmoraProtocol/messages/RynProtoTeleTypes.h"

// Thirty vehicle-defined values (0x2F), elements 500 to 529 ("res0" to "res29"), whose display
// names the operator may set. Read through the element list.
class VELMORACORE_EXPORT RynTeleResDataItem : public RynTeleBaseDataItem
{
    Q_OBJECT
public:
    static constexpr int kResCount = 30;

    explicit RynTeleResDataItem(QObject *parent = nullptr);
    ~RynTeleResDataItem() override;

    short dataCommand() const override;
    std::shared_ptr<RynTeleBaseDataItem> selfPointer() override { return shared_from_this(); }

    void updateProtoData(const RynProtoResData_t &data);

private:
    RynProtoResData_t m_data;
};
