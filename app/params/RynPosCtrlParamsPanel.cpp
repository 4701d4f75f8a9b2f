#include "app/params/RynPosCtrlParamsPanel.h"

#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"

RynPosCtrlParamsPanel::RynPosCtrlParamsPanel(QWidget *parent)
    : RynParamsBasePanel(parent),
      m_form(this, QStringLiteral("PosCtrl"),
             {QStringLiteral("<Position>"), tr("读取位置控制参数: "), tr("写入位置控制参数: "), &RynParamsController::readPosCtrlParams,
              &RynParamsController::posCtrlParamsReadResp, &RynParamsController::posCtrlParamsWriteResp},
             &RynParamsController::posCtrlParamsDataItem, &RynParamsController::writePosCtrlParams,
             rynPositionGainAccess<RynPosCtrlParamsDataItem>(), rynPositionGainFields("RynPosCtrlParamsPanel"))
{
    m_form.build();
    MultiVehicleManager *vehicles = oskApp()->appCtrler()->multiVehicleMgr();
    handleActiveVehicleChanged(vehicles->activeVehicle());
    connect(vehicles, &MultiVehicleManager::activeVehicleChanged, this, &RynPosCtrlParamsPanel::handleActiveVehicleChanged);
}

RynPosCtrlParamsPanel::~RynPosCtrlParamsPanel() = default;

void RynPosCtrlParamsPanel::read()
{
    m_form.read();
}

void RynPosCtrlParamsPanel::write()
{
    m_form.write();
}

nlohmann::json RynPosCtrlParamsPanel::toJson() const
{
    return m_form.toJson();
}

void RynPosCtrlParamsPanel::fromJson(const nlohmann::json &value)
{
    m_form.fromJson(value);
}

void RynPosCtrlParamsPanel::refreshFromDataItem()
{
    m_form.refresh();
}

void RynPosCtrlParamsPanel::handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler)
{
    if (m_form.flow().rebind(vehicleCtrler, &RynPosCtrlParamsPanel::handlePosCtrlParamsReadResp, &RynPosCtrlParamsPanel::handlePosCtrlParamsWriteResp)) {
        refreshFromDataItem();
    }
}

void RynPosCtrlParamsPanel::handlePosCtrlParamsReadResp(int ret)
{
    if (m_form.flow().handleReadResult(ret)) {
        refreshFromDataItem();
    }
}

void RynPosCtrlParamsPanel::handlePosCtrlParamsWriteResp(int ret)
{
    m_form.flow().handleWriteResult(ret);
}
