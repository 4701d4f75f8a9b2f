#pragma once

#include "app/params/RynGainParamsForm.h"
#include "app/params/RynParamsBasePanel.h"

#include "VelmoraCore/params/RynFixedPosCtrlParamsDataItem.h"

#include <memory>

class VehicleController;

// The position control gains of a fixed-wing aircraft, laid out as the multirotor's.
class RynFixedPosCtrlParamsPanel : public RynParamsBasePanel
{
    Q_OBJECT
public:
    explicit RynFixedPosCtrlParamsPanel(QWidget *parent = nullptr);
    ~RynFixedPosCtrlParamsPanel() override;

    QString name() const override { return QStringLiteral("FixedPosCtrl"); }
    void read() override;
    void write() override;
    nlohmann::json toJson() const override;
    void fromJson(const nlohmann::json &value) override;
    void refreshFromDataItem() override;

    const std::shared_ptr<VehicleController> &vehicle() const { return m_form.flow().vehicle(); }
    const RynParamsGridFields &fields() const { return m_form.grid(); }

public slots:
    void handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler);
    void handleFixedPosCtrlParamsReadResp(int ret);
    void handleFixedPosCtrlParamsWriteResp(int ret);

private:
    RynGainParamsForm<RynFixedPosCtrlParamsDataItem, RynProtoPositionGainWire_t> m_form;
};
