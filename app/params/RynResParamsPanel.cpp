/*
 * Shows and edits the reserved parameters as a grid whose position i stands for element res i in
 * the labels, the values and the wire array alike. A read answer or a change of vehicle fills the
 * grid from the vehicle's data item. A write goes the other way: the texts are checked and
 * converted first, then copied into the item and sent. Custom names touch only the labels and come
 * by their own signal.
 */
#include "app/params/RynResParamsPanel.h"

#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/customname/RynCustomNameFieldsConfigManager.h"
#include "VelmoraCore/params/RynParamsController.h"
#include "VelmoraCore/params/RynParamsDataElement.h"
#include "VelmoraCore/params/RynResParamsDataItem.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"

#include <QLabel>
#include <QLineEdit>

namespace {

constexpr int kFloatCount = 20; // res0-res19 are 16-bit on the wire, res20-res29 32-bit

// Places five parameters to a row, two grid columns apart: res7 gets row 7 / 5 = 1 and column 2 *
// (7 % 5) = 4. The key doubles as the label until custom names are applied.
QVector<RynGridFieldSpec> resFields()
{
    QVector<RynGridFieldSpec> specs;
    for (int i = 0; i < RynResParamsDataItem::kCount; ++i) {
        const QString key = QStringLiteral("res%1").arg(i);
        const RynProtoWireType type = i < kFloatCount ? RYNPROTO_WIRE_TYPE_INT16 : RYNPROTO_WIRE_TYPE_INT32;
        specs.append({key, key, i / 5, 2 * (i % 5), RynProtoScaledLimit(type, 100.0)});
    }
    return specs;
}

// The item's values and setters by element id, floats and doubles alike as doubles.
#define RYN_RES_VALUE(n, type) double(item.res##n()),
// Text is parsed as float for ids below 20 and as double from 20 on, then cast to the setter's own
// type. Qt's conversions give 0 for text that is no number, so check the text beforehand.
#define RYN_RES_SET(n, type)                                                                                           \
    case n: item.setRes##n(n < kFloatCount ? type(text.toFloat()) : type(text.toDouble())); break;

QVector<double> resValues(const RynResParamsDataItem &item)
{
    // The values are positional, so the macro's field order has to match the order of resFields().
    return {RYN_RES_PARAMS_FIELDS(RYN_RES_VALUE)};
}

// An index without a matching element is ignored.
void setResFromText(RynResParamsDataItem &item, int index, const QString &text)
{
    switch (index) {
        RYN_RES_PARAMS_FIELDS(RYN_RES_SET)
    default: break;
    }
}

#undef RYN_RES_VALUE
#undef RYN_RES_SET

} // namespace

// The grid must exist before the vehicle is bound, since binding may show values at once, and the
// label map must be filled before the custom names are applied.
RynResParamsPanel::RynResParamsPanel(QWidget *parent)
    : RynParamsBasePanel(parent)
    , m_flow(this,
             {QStringLiteral("<Res>"), tr("读取预留参数: "), tr("写入预留参数: "), &RynParamsController::readResParams,
              &RynParamsController::resParamsReadResp, &RynParamsController::resParamsWriteResp})
    , m_customNames(oskApp()->appCtrler()->customNameFieldsConfigMgr())
{
    m_rangeFields.setGroup(name());
    m_grid.build(this, m_rangeFields, resFields());
    // Keyed by grid index, which updateCustomNameLabels() looks up by element id.
    for (int i = 0; i < m_grid.count(); ++i) {
        m_labels.insert(i, m_grid.label(i));
    }
    MultiVehicleManager *vehicles = oskApp()->appCtrler()->multiVehicleMgr();
    // The signal reports later changes only, so the vehicle already active is taken over by hand.
    handleActiveVehicleChanged(vehicles->activeVehicle());
    connect(vehicles, &MultiVehicleManager::activeVehicleChanged, this, &RynResParamsPanel::handleActiveVehicleChanged);
    if (m_customNames) {
        connect(m_customNames.get(), &RynCustomNameFieldsConfigManager::resParamsFieldsRefreshed, this,
                &RynResParamsPanel::handleResParamsFieldsRefreshed);
    }
    updateCustomNameLabels();
}

RynResParamsPanel::~RynResParamsPanel() = default;

void RynResParamsPanel::read()
{
    m_flow.read();
}

// Without a controller or a data item the grid keeps what it shows.
void RynResParamsPanel::refreshFromDataItem()
{
    const std::shared_ptr<RynParamsController> params = m_flow.checkedParamsCtrler();
    const std::shared_ptr<RynResParamsDataItem> item = params ? params->resParamsDataItem() : nullptr;
    if (item) {
        m_grid.showValues(resValues(*item));
    }
}

// Stops before anything is stored or sent if the item is missing or the entered texts fail the
// conversion to wire values.
void RynResParamsPanel::write()
{
    const std::shared_ptr<RynParamsController> params = m_flow.checkedParamsCtrler();
    const std::shared_ptr<RynResParamsDataItem> item = params ? params->resParamsDataItem() : nullptr;
    if (!item) {
        return;
    }
    QVector<int64_t> values;
    if (!m_flow.wireValues(this, m_rangeFields, m_grid.keys(), &values)) {
        return;
    }
    RynProtoResParamsWire_t wire;
    for (int i = 0; i < values.size(); ++i) {
        wire.at(size_t(i)) = values.at(i);
        // The item takes the typed values before the vehicle has answered, so a refresh from it
        // shows them too.
        setResFromText(*item, i, m_grid.edit(i)->text());
    }
    params->writeResParams(wire);
}

nlohmann::json RynResParamsPanel::toJson() const
{
    return m_grid.toJson();
}

void RynResParamsPanel::fromJson(const nlohmann::json &value)
{
    m_grid.fromJson(value);
}

void RynResParamsPanel::handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler)
{
    // Refreshes only when the flow reports a new binding, which replaces the previous vehicle's
    // values in the form.
    if (m_flow.rebind(vehicleCtrler, &RynResParamsPanel::handleResParamsReadResp,
                      &RynResParamsPanel::handleResParamsWriteResp)) {
        refreshFromDataItem();
    }
}

void RynResParamsPanel::handleResParamsReadResp(int ret)
{
    if (m_flow.handleReadResult(ret)) {
        refreshFromDataItem();
    }
}

void RynResParamsPanel::handleResParamsWriteResp(int ret)
{
    m_flow.handleWriteResult(ret);
}

void RynResParamsPanel::handleResParamsFieldsRefreshed()
{
    updateCustomNameLabels();
}

void RynResParamsPanel::updateCustomNameLabels()
{
    // A scratch item knows how custom names map onto its elements; the labels follow the names
    // alone, never a vehicle's values.
    const auto names = std::make_shared<RynResParamsDataItem>();
    if (m_customNames) {
        names->setCustomNameFields(m_customNames->resParamsFields());
    }
    // An element whose id has no label is skipped, as the map then returns null.
    for (const std::shared_ptr<RynParamsDataElement> &element : names->dataElementList()) {
        if (QLabel *label = m_labels.value(int(element->id()))) {
            label->setText(element->displayName());
        }
    }
}
