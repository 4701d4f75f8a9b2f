#pragma once

#include "app/params/RynParamRangeFields.h"
#include "app/params/RynParamsBasePanel.h"
#include "app/params/RynParamsFormFlow.h"
#include "app/params/RynParamsGridFields.h"

#include <QMap>

#include <memory>

class QLabel;
class RynCustomNameFieldsConfigManager;
class VehicleController;

// The thirty reserved parameters res0 to res29, which carry no fixed meaning in the station; their
// labels show the operator's custom names and follow every change of them.
class RynResParamsPanel : public RynParamsBasePanel
{
    Q_OBJECT
public:
    explicit RynResParamsPanel(QWidget *parent = nullptr);
    ~RynResParamsPanel() override;

    QString name() const override { return QStringLiteral("Res"); }
    void read() override;
    void write() override;
    nlohmann::json toJson() const override;
    void fromJson(const nlohmann::json &value) override;
    void refreshFromDataItem() override;

    const std::shared_ptr<VehicleController> &vehicle() const { return m_flow.vehicle(); }
    const RynParamsGridFields &fields() const { return m_grid; }

public slots:
    void handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler);
    void handleResParamsReadResp(int ret);
    void handleResParamsWriteResp(int ret);
    void handleResParamsFieldsRefreshed();

private:
    void updateCustomNameLabels();

    RynParamRangeFields m_rangeFields;
    RynParamsFormFlow m_flow;
    RynParamsGridFields m_grid;
    QMap<int, QLabel *> m_labels;
    std::shared_ptr<RynCustomNameFieldsConfigManager> m_customNames;
};
