#include "app/params/RynFixedPosCtrlParamsPanel.h"

#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"

RynFixedPosCtrlParamsPanel::RynFixedPosCtrlParamsPanel(QWidget *parent)
    : RynParamsBasePanel(parent),
      m_form(this, QStringLiteral("FixedPosCtrl"),
             {QStringLiteral("<FixedPosition>"), tr("读取固定翼位置控制参数: "), tr("写入固定翼位置控制参数: "), &RynParamsController::readFixedPosCtrlParams,
              &RynParamsController::fixedPosCtrlParamsReadResp, &RynParamsController::fixedPosCtrlParamsWriteResp},
             &RynParamsController::fixedPosCtrlParamsDataItem, &RynParamsController::writeFixedPosCtrlParams,
             rynPositionGainAccess<RynFixedPosCtrlParamsDataItem>(), rynPositionGainFields("RynFixedPosCtrlParamsPanel"))
{
    m_form.build();
    MultiVehicleManager *vehicles = oskApp()->appCtrler()->multiVehicleMgr();
    handleActiveVehicleChanged(vehicles->activeVehicle());
    connect(vehicles, &MultiVehicleManager::activeVehicleChanged, this, &RynFixedPosCtrlParamsPanel::handleActiveVehicleChanged);
}

RynFixedPosCtrlParamsPanel::~RynFixedPosCtrlParamsPanel() = default;

void RynFixedPosCtrlParamsPanel::read()
{
    m_form.read();
}

void RynFixedPosCtrlParamsPanel::write()
{
    m_form.write();
}

nlohmann::json RynFixedPosCtrlParamsPanel::toJson() const
{
    return m_form.toJson();
}

void RynFixedPosCtrlParamsPanel::fromJson(const nlohmann::json &value)
{
    m_form.fromJson(value);
}

void RynFixedPosCtrlParamsPanel::refreshFromDataItem()
{
    m_form.refresh();
}

void RynFixedPosCtrlParamsPanel::handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler)
{
    if (m_form.flow().rebind(vehicleCtrler, &RynFixedPosCtrlParamsPanel::handleFixedPosCtrlParamsReadResp, &RynFixedPosCtrlParamsPanel::handleFixedPosCtrlParamsWriteResp)) {
        refreshFromDataItem();
    }
}

void RynFixedPosCtrlParamsPanel::handleFixedPosCtrlParamsReadResp(int ret)
{
    if (m_form.flow().handleReadResult(ret)) {
        refreshFromDataItem();
    }
}

void RynFixedPosCtrlParamsPanel::handleFixedPosCtrlParamsWriteResp(int ret)
{
    m_form.flow().handleWriteResult(ret);
}
