#include "app/params/RynStabilizeCtrlParamsPanel.h"

#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"

RynStabilizeCtrlParamsPanel::RynStabilizeCtrlParamsPanel(QWidget *parent)
    : RynParamsBasePanel(parent),
      m_form(this, QStringLiteral("StabilizeCtrl"),
             {QStringLiteral("<Stabilize>"), tr("读取姿态控制参数: "), tr("写入姿态控制参数: "), &RynParamsController::readStabCtrlParams,
              &RynParamsController::stabCtrlParamsReadResp, &RynParamsController::stabCtrlParamsWriteResp},
             &RynParamsController::stabCtrlParamsDataItem, &RynParamsController::writeStabCtrlParams,
             rynAttitudeGainAccess<RynStabCtrlParamsDataItem>(), rynAttitudeGainFields("RynStabilizeCtrlParamsPanel"))
{
    m_form.build();
    MultiVehicleManager *vehicles = oskApp()->appCtrler()->multiVehicleMgr();
    handleActiveVehicleChanged(vehicles->activeVehicle());
    connect(vehicles, &MultiVehicleManager::activeVehicleChanged, this, &RynStabilizeCtrlParamsPanel::handleActiveVehicleChanged);
}

RynStabilizeCtrlParamsPanel::~RynStabilizeCtrlParamsPanel() = default;

void RynStabilizeCtrlParamsPanel::read()
{
    m_form.read();
}

void RynStabilizeCtrlParamsPanel::write()
{
    m_form.write();
}

nlohmann::json RynStabilizeCtrlParamsPanel::toJson() const
{
    return m_form.toJson();
}

void RynStabilizeCtrlParamsPanel::fromJson(const nlohmann::json &value)
{
    m_form.fromJson(value);
}

void RynStabilizeCtrlParamsPanel::refreshFromDataItem()
{
    m_form.refresh();
}

void RynStabilizeCtrlParamsPanel::handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler)
{
    if (m_form.flow().rebind(vehicleCtrler, &RynStabilizeCtrlParamsPanel::handleStabCtrlParamsReadResp, &RynStabilizeCtrlParamsPanel::handleStabCtrlParamsWriteResp)) {
        refreshFromDataItem();
    }
}

void RynStabilizeCtrlParamsPanel::handleStabCtrlParamsReadResp(int ret)
{
    if (m_form.flow().handleReadResult(ret)) {
        refreshFromDataItem();
    }
}

void RynStabilizeCtrlParamsPanel::handleStabCtrlParamsWriteResp(int ret)
{
    m_form.flow().handleWriteResult(ret);
}
