#pragma once

#include "app/params/RynParamRangeFields.h"
#include "app/params/RynParamsBasePanel.h"
#include "app/params/RynParamsFormFlow.h"

#include <QHash>
#include <QVector>

#include <memory>

class KovComboBox;
class KovImage;
class QBoxLayout;
class QGridLayout;
class QLabel;
class QLineEdit;
class VehicleController;

// The basic parameter group of the active vehicle: installation offsets, vehicle id, geofence,
// filters, limits, vehicle type and modes, protection settings and three reserved values.
class RynBasicParamsPanel : public RynParamsBasePanel
{
    Q_OBJECT
public:
    explicit RynBasicParamsPanel(QWidget *parent = nullptr);
    ~RynBasicParamsPanel() override;

    QString name() const override { return QStringLiteral("Basic"); }
    void read() override;
    void write() override;
    nlohmann::json toJson() const override;
    void fromJson(const nlohmann::json &value) override;
    void refreshFromDataItem() override;

    const std::shared_ptr<VehicleController> &vehicle() const { return m_flow.vehicle(); }
    QLineEdit *edit(const QString &key) const { return m_edits.value(key); }
    KovComboBox *comboBox(const QString &key) const { return m_combos.value(key); }
    QLabel *typePreviewTitle() const { return m_typeTitle; }
    KovImage *typePreviewImage() const { return m_typeImage; }

public slots:
    void handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler);
    void handleBasicParamsReadResp(int ret);
    void handleBasicParamsWriteResp(int ret);

private:
    void buildForm();
    QWidget *buildRightColumn(QWidget *page);
    void initData();
    void initConnections();
    void updateTypePreview();
    // Asks before a write gives the vehicle another id; true when the write may go on.
    bool confirmVehicleIdChange(int64_t newId);

    RynParamRangeFields m_rangeFields;
    RynParamsFormFlow m_flow;
    QHash<QString, QLineEdit *> m_edits;
    QHash<QString, KovComboBox *> m_combos;
    QLabel *m_typeTitle = nullptr;
    KovImage *m_typeImage = nullptr;
};
