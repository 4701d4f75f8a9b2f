#pragma once

#include "app/params/RynGainParamsForm.h"
#include "app/params/RynParamsBasePanel.h"

#include "VelmoraCore/params/RynStabCtrlParamsDataItem.h"

#include <memory>

class VehicleController;

// The attitude control gains of a multirotor: P, I and D of roll, pitch and heading and of their
// angular rates, and two feed-forwards.
class RynStabilizeCtrlParamsPanel : public RynParamsBasePanel
{
    Q_OBJECT
public:
    explicit RynStabilizeCtrlParamsPanel(QWidget *parent = nullptr);
    ~RynStabilizeCtrlParamsPanel() override;

    QString name() const override { return QStringLiteral("StabilizeCtrl"); }
    void read() override;
    void write() override;
    nlohmann::json toJson() const override;
    void fromJson(const nlohmann::json &value) override;
    void refreshFromDataItem() override;

    const std::shared_ptr<VehicleController> &vehicle() const { return m_form.flow().vehicle(); }
    const RynParamsGridFields &fields() const { return m_form.grid(); }

public slots:
    void handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler);
    void handleStabCtrlParamsReadResp(int ret);
    void handleStabCtrlParamsWriteResp(int ret);

private:
    RynGainParamsForm<RynStabCtrlParamsDataItem, RynProtoAttitudeGainWire_t> m_form;
};
