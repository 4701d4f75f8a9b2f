#pragma once

#include "app/params/RynGainParamsForm.h"
#include "app/params/RynParamsBasePanel.h"

#include "VelmoraCore/params/RynPosCtrlParamsDataItem.h"

#include <memory>

class VehicleController;

// The position control gains of a multirotor: P, I and D of the horizontal and altitude position
// channels and of the speed channels, and two feed-forwards.
class RynPosCtrlParamsPanel : public RynParamsBasePanel
{
    Q_OBJECT
public:
    explicit RynPosCtrlParamsPanel(QWidget *parent = nullptr);
    ~RynPosCtrlParamsPanel() override;

    QString name() const override { return QStringLiteral("PosCtrl"); }
    void read() override;
    void write() override;
    nlohmann::json toJson() const override;
    void fromJson(const nlohmann::json &value) override;
    void refreshFromDataItem() override;

    const std::shared_ptr<VehicleController> &vehicle() const { return m_form.flow().vehicle(); }
    const RynParamsGridFields &fields() const { return m_form.grid(); }

public:
    // Plain handlers, connected by member-function pointer like the slots of the other forms.
    void handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler);
    void handlePosCtrlParamsReadResp(int ret);
    void handlePosCtrlParamsWriteResp(int ret);

private:
    RynGainParamsForm<RynPosCtrlParamsDataItem, RynProtoPositionGainWire_t> m_form;
};
