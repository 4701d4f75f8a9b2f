#pragma once

#include "app/params/RynGainParamsForm.h"
#include "app/params/RynParamsBasePanel.h"

#include "VelmoraCore/params/RynFixedStabCtrlParamsDataItem.h"

#include <memory>

class VehicleController;

// The attitude control gains of a fixed-wing aircraft, laid out as the multirotor's.
class RynFixedStabilizeCtrlParamsPanel : public RynParamsBasePanel
{
    Q_OBJECT
public:
    explicit RynFixedStabilizeCtrlParamsPanel(QWidget *parent = nullptr);
    ~RynFixedStabilizeCtrlParamsPanel() override;

    QString name() const override { return QStringLiteral("FixedStabilizeCtrl"); }
    void read() override;
    void write() override;
    nlohmann::json toJson() const override;
    void fromJson(const nlohmann::json &value) override;
    void refreshFromDataItem() override;

    const std::shared_ptr<VehicleController> &vehicle() const { return m_form.flow().vehicle(); }
    const RynParamsGridFields &fields() const { return m_form.grid(); }

public slots:
    void handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler);
    void handleFixedStabCtrlParamsReadResp(int ret);
    void handleFixedStabCtrlParamsWriteResp(int ret);

private:
    RynGainParamsForm<RynFixedStabCtrlParamsDataItem, RynProtoAttitudeGainWire_t> m_form;
};
