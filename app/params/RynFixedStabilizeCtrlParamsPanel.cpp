#include "app/params/RynFixedStabilizeCtrlParamsPanel.h"

#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"

RynFixedStabilizeCtrlParamsPanel::RynFixedStabilizeCtrlParamsPanel(QWidget *parent)
    : RynParamsBasePanel(parent),
      m_form(this, QStringLiteral("FixedStabilizeCtrl"),
             {QStringLiteral("<FixedStabilize>"), tr("读取固定翼姿态控制参数: "), tr("写入固定翼姿态控制参数: "), &RynParamsController::readFixedStabCtrlParams,
              &RynParamsController::fixedStabCtrlParamsReadResp, &RynParamsController::fixedStabCtrlParamsWriteResp},
             &RynParamsController::fixedStabCtrlParamsDataItem, &RynParamsController::writeFixedStabCtrlParams,
             rynAttitudeGainAccess<RynFixedStabCtrlParamsDataItem>(), rynAttitudeGainFields("RynFixedStabilizeCtrlParamsPanel"))
{
    m_form.build();
    MultiVehicleManager *vehicles = oskApp()->appCtrler()->multiVehicleMgr();
    handleActiveVehicleChanged(vehicles->activeVehicle());
    connect(vehicles, &MultiVehicleManager::activeVehicleChanged, this, &RynFixedStabilizeCtrlParamsPanel::handleActiveVehicleChanged);
}

RynFixedStabilizeCtrlParamsPanel::~RynFixedStabilizeCtrlParamsPanel() = default;

void RynFixedStabilizeCtrlParamsPanel::read()
{
    m_form.read();
}

void RynFixedStabilizeCtrlParamsPanel::write()
{
    m_form.write();
}

nlohmann::json RynFixedStabilizeCtrlParamsPanel::toJson() const
{
    return m_form.toJson();
}

void RynFixedStabilizeCtrlParamsPanel::fromJson(const nlohmann::json &value)
{
    m_form.fromJson(value);
}

void RynFixedStabilizeCtrlParamsPanel::refreshFromDataItem()
{
    m_form.refresh();
}

void RynFixedStabilizeCtrlParamsPanel::handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler)
{
    if (m_form.flow().rebind(vehicleCtrler, &RynFixedStabilizeCtrlParamsPanel::handleFixedStabCtrlParamsReadResp, &RynFixedStabilizeCtrlParamsPanel::handleFixedStabCtrlParamsWriteResp)) {
        refreshFromDataItem();
    }
}

void RynFixedStabilizeCtrlParamsPanel::handleFixedStabCtrlParamsReadResp(int ret)
{
    if (m_form.flow().handleReadResult(ret)) {
        refreshFromDataItem();
    }
}

void RynFixedStabilizeCtrlParamsPanel::handleFixedStabCtrlParamsWriteResp(int ret)
{
    m_form.flow().handleWriteResult(ret);
}
