#pragma once

#include "app/params/RynParamRangeFields.h"
#include "app/params/RynParamsBasePanel.h"
#include "app/params/RynParamsFormFlow.h"
#include "app/params/RynParamsGridFields.h"

#include "VelmoraCore/params/RynParamsController.h"

#include <QVector>

#include <memory>

class VehicleController;

// A form of one group of twenty gains (attitude or position, multirotor or fixed wing): one grid
// of gains, the binding to the active vehicle and the group's read and write flow, all taken from
// the group's row of the parameter controller's table. A gain panel is this form with its own
// texts (RynStabilizeCtrlParamsPanel and its three siblings).
//
// GUI thread only.
class RynGainParamsPanel : public RynParamsBasePanel
{
    Q_OBJECT
public:
    ~RynGainParamsPanel() override;

    QString name() const override;
    void read() override;
    void write() override;
    nlohmann::json toJson() const override;
    void fromJson(const nlohmann::json &value) override;
    void refreshFromDataItem() override;

    const RynParamsController::Group &group() const { return m_group; }
    const std::shared_ptr<VehicleController> &vehicle() const { return m_flow.vehicle(); }
    const RynParamsGridFields &fields() const { return m_grid; }

public slots:
    void handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler);
    void handleReadResp(int ret);
    void handleWriteResp(int ret);

protected:
    // The group of msgId must be one of RynParamsController::gainGroups(). The prefixes and the
    // field labels are translated in the named panel's own context.
    RynGainParamsPanel(quint8 msgId, const QString &readPrefix, const QString &writePrefix,
                       QVector<RynGridFieldSpec> fields, QWidget *parent);

private:
    const RynParamsController::Group &m_group;
    RynParamRangeFields m_rangeFields;
    RynParamsFormFlow m_flow;
    RynParamsGridFields m_grid;
};

// The gain fields of the attitude and position forms, in gain order, with their labels translated
// in the form's own context. Every gain is 0.00 to 10.00 (uint16 at scale 100).
QVector<RynGridFieldSpec> rynAttitudeGainFields(const char *context);
QVector<RynGridFieldSpec> rynPositionGainFields(const char *context);
