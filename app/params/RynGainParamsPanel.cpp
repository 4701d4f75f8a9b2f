/*
 * Shows, edits and transfers one group of gains, with the group's table row supplying the
 * accessors and the read and write operations. The constructor lays the field specs out in the
 * grid and binds the active vehicle. A write takes the edits through the flow's conversion to the
 * group's write function, while a read answer or a new vehicle refills them from the data item.
 * Cells, labels, shown floats and wire integers are matched by index alone, so their order must
 * change together.
 */
#include "app/params/RynGainParamsPanel.h"

#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"

#include <QCoreApplication>
#include <QLineEdit>

namespace {

// Raw values run from 0 to 1000 at scale 100, so a gain of 2.50 travels as 250.
const RynProtoScaledLimit kGainLimit(RYNPROTO_WIRE_TYPE_UINT16, 100.0, 0, 1000);

struct GainCell
{
    const char *key;
    int row;
    int column;
};

// The grid places of the gains, in gain order: P, I and D of the three outer channels and their
// feed-forwards on the left, P, I and D of the three inner channels on the right.
QVector<RynGridFieldSpec> gainFields(const QVector<GainCell> &cells, const QStringList &labels)
{
    QVector<RynGridFieldSpec> specs;
    // Each cell needs a label at the same index: in the attitude form, entry 9 pairs rpKf at row
    // 3, column 0 with the tenth label.
    for (int i = 0; i < cells.size(); ++i) {
        specs.append(
            {QString::fromLatin1(cells.at(i).key), labels.at(i), cells.at(i).row, cells.at(i).column, kGainLimit});
    }
    return specs;
}

} // namespace

QVector<RynGridFieldSpec> rynAttitudeGainFields(const char *context)
{
    // The context arrives at run time, so panels sharing this list can each have their own
    // translation of a label.
    const auto tr = [context](const char *text) { return QCoreApplication::translate(context, text); };
    return gainFields(
        {{"rollP", 0, 0},      {"pitchP", 1, 0},    {"yawP", 2, 0},       {"rollI", 0, 2},       {"pitchI", 1, 2},
         {"yawI", 2, 2},       {"rollD", 0, 4},     {"pitchD", 1, 4},     {"yawD", 2, 4},        {"rpKf", 3, 0},
         {"yawKf", 3, 2},      {"rollRateP", 0, 6}, {"pitchRateP", 1, 6}, {"yawRateP", 2, 6},    {"rollRateI", 0, 8},
         {"pitchRateI", 1, 8}, {"yawRateI", 2, 8},  {"rollRateD", 0, 10}, {"pitchRateD", 1, 10}, {"yawRateD", 2, 10}},
        {tr("滚转通道增益"),       tr("俯仰通道增益"),       tr("航向通道增益"),       tr("滚转通道积分"),
         tr("俯仰通道积分"),       tr("航向通道积分"),       tr("滚转通道微分"),       tr("俯仰通道微分"),
         tr("航向通道微分"),       tr("滚转俯仰通道前馈"),   tr("航向通道通道前馈"),   tr("滚转角速率通道增益"),
         tr("俯仰角速率通道增益"), tr("航向角速率通道增益"), tr("滚转角速率通道积分"), tr("俯仰角速率通道积分"),
         tr("航向角速率通道积分"), tr("滚转角速率通道微分"), tr("俯仰角速率通道微分"), tr("航向角速率通道微分")});
}

QVector<RynGridFieldSpec> rynPositionGainFields(const char *context)
{
    const auto tr = [context](const char *text) { return QCoreApplication::translate(context, text); };
    // Both vertical channels fill the same %1 templates; untranslated, "%1增益" with altitude gives
    // "高度通道增益".
    const QString altitude = tr("高度通道");
    const QString vertical = tr("垂向速度通道");
    return gainFields({{"posXP", 0, 0},  {"posYP", 1, 0}, {"posZP", 2, 0},  {"posXI", 0, 2},  {"posYI", 1, 2},
                       {"posZI", 2, 2},  {"posXD", 0, 4}, {"posYD", 1, 4},  {"posZD", 2, 4},  {"posHKf", 3, 0},
                       {"posVKf", 3, 2}, {"velXP", 0, 6}, {"velYP", 1, 6},  {"velZP", 2, 6},  {"velXI", 0, 8},
                       {"velYI", 1, 8},  {"velZI", 2, 8}, {"velXD", 0, 10}, {"velYD", 1, 10}, {"velZD", 2, 10}},
                      {tr("水平位置X通道增益"), tr("水平位置Y通道增益"),    tr("%1增益").arg(altitude),
                       tr("水平位置X通道积分"), tr("水平位置Y通道积分"),    tr("%1积分").arg(altitude),
                       tr("水平位置X通道微分"), tr("水平位置Y通道微分"),    tr("%1微分").arg(altitude),
                       tr("水平通道前馈"),      tr("高度通道前馈"),         tr("水平速度X通道增益"),
                       tr("水平速度Y通道增益"), tr("%1增益").arg(vertical), tr("水平速度X通道积分"),
                       tr("水平速度Y通道积分"), tr("%1积分").arg(vertical), tr("水平速度X通道微分"),
                       tr("水平速度Y通道微分"), tr("%1微分").arg(vertical)});
}

// msgId must name an existing group, because the result of findGroup is dereferenced right away.
// m_group is declared ahead of m_flow, so it is already bound when the flow takes its operations
// from it.
RynGainParamsPanel::RynGainParamsPanel(quint8 msgId, const QString &readPrefix, const QString &writePrefix,
                                       QVector<RynGridFieldSpec> fields, QWidget *parent)
    : RynParamsBasePanel(parent)
    , m_group(*RynParamsController::findGroup(msgId))
    , m_flow(this, {QString::fromLatin1(m_group.logTag), readPrefix, writePrefix, m_group.read, m_group.readResp,
                    m_group.writeResp})
{
    m_rangeFields.setGroup(QString::fromLatin1(m_group.name));
    m_grid.build(this, m_rangeFields, fields);
    MultiVehicleManager *vehicles = oskApp()->appCtrler()->multiVehicleMgr();
    // The signal reports later changes only, so the vehicle already active is bound by hand, once
    // the grid that a refresh fills exists.
    handleActiveVehicleChanged(vehicles->activeVehicle());
    connect(vehicles, &MultiVehicleManager::activeVehicleChanged, this,
            &RynGainParamsPanel::handleActiveVehicleChanged);
}

RynGainParamsPanel::~RynGainParamsPanel() = default;

QString RynGainParamsPanel::name() const
{
    return QString::fromLatin1(m_group.name);
}

void RynGainParamsPanel::read()
{
    m_flow.read();
}

void RynGainParamsPanel::write()
{
    const std::shared_ptr<RynParamsController> params = m_flow.checkedParamsCtrler();
    // An empty gain list means there is nothing to write to, and the edits are not even read.
    if (!params || m_group.gains(*params).isEmpty())
        return;
    QVector<int64_t> wire;
    // This check comes before toFloat, which would turn unparsable text into 0.
    if (!m_flow.wireValues(this, m_rangeFields, m_grid.keys(), &wire))
        return;
    QVector<float> shown;
    for (int i = 0; i < m_grid.keys().size(); ++i)
        shown.append(m_grid.edit(i)->text().toFloat());
    // Both lists follow gain order: 1.25 in an edit is 1.25 in shown and 125 in wire.
    m_group.write(*params, shown, wire);
}

nlohmann::json RynGainParamsPanel::toJson() const
{
    return m_grid.toJson();
}

void RynGainParamsPanel::fromJson(const nlohmann::json &value)
{
    m_grid.fromJson(value);
}

void RynGainParamsPanel::refreshFromDataItem()
{
    const std::shared_ptr<RynParamsController> params = m_flow.checkedParamsCtrler();
    if (!params)
        return;
    const QVector<float> gains = m_group.gains(*params);
    // Without gains to show, the edits keep their current text.
    if (gains.isEmpty())
        return;
    QVector<double> values;
    for (float gain : gains)
        values << double(gain);
    m_grid.showValues(values);
}

void RynGainParamsPanel::handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler)
{
    if (m_flow.rebind(vehicleCtrler, &RynGainParamsPanel::handleReadResp, &RynGainParamsPanel::handleWriteResp))
        refreshFromDataItem();
}

void RynGainParamsPanel::handleReadResp(int ret)
{
    // The edits are refilled only when the flow returns true, so otherwise the typed values stay.
    if (m_flow.handleReadResult(ret))
        refreshFromDataItem();
}

void RynGainParamsPanel::handleWriteResp(int ret)
{
    m_flow.handleWriteResult(ret);
}
