#pragma once

#include "app/params/RynParamRangeFields.h"
#include "app/params/RynParamsFormFlow.h"
#include "app/params/RynParamsGridFields.h"

#include "VelmoraCore/params/RynParamsController.h"
#include "VelmoraCore/params/RynParamsFields.h"

#include <QLineEdit>
#include <QScrollArea>

#include <memory>

// Getter and setter of one gain of a data item.
template <class Item>
struct RynGainAccess
{
    float (Item::*get)() const;
    void (Item::*set)(float);
};

#define RYN_GAIN_ACCESS(type, name, Name) {&Item::name, &Item::set##Name},

// The twenty gains in gain order: that of the data item, the wire struct and the file member.
template <class Item>
QVector<RynGainAccess<Item>> rynAttitudeGainAccess()
{
    return {RYN_ATTITUDE_GAIN_FIELDS(RYN_GAIN_ACCESS)};
}

template <class Item>
QVector<RynGainAccess<Item>> rynPositionGainAccess()
{
    return {RYN_POSITION_GAIN_FIELDS(RYN_GAIN_ACCESS)};
}

#undef RYN_GAIN_ACCESS

// The gain fields of the attitude and position forms, in gain order, with their labels translated
// in the form's own context. Every gain is 0.00 to 10.00 (uint16 at scale 100).
QVector<RynGridFieldSpec> rynAttitudeGainFields(const char *context);
QVector<RynGridFieldSpec> rynPositionGainFields(const char *context);

// What the four gain forms share: one grid of twenty gains, the vehicle binding and the read and
// write flow of their group. The form keeps its own name, handlers and texts.
//
// A plain member of its form; GUI thread only.
template <class Item, class Wire>
class RynGainParamsForm
{
public:
    using ItemGetter = std::shared_ptr<Item> (RynParamsController::*)() const;
    using WriteOp = void (RynParamsController::*)(const Wire &);

    RynGainParamsForm(QScrollArea *form, const QString &name, RynParamsGroupOps ops, ItemGetter item, WriteOp writeOp,
                      QVector<RynGainAccess<Item>> access, QVector<RynGridFieldSpec> specs)
        : m_form(form), m_flow(form, std::move(ops)), m_item(item), m_write(writeOp), m_access(std::move(access)),
          m_specs(std::move(specs))
    {
        m_rangeFields.setGroup(name);
    }

    void build() { m_grid.build(m_form, m_rangeFields, m_specs); }

    RynParamsFormFlow &flow() { return m_flow; }
    const RynParamsFormFlow &flow() const { return m_flow; }
    const RynParamsGridFields &grid() const { return m_grid; }

    void read() { m_flow.read(); }

    void write()
    {
        const std::shared_ptr<RynParamsController> params = m_flow.checkedParamsCtrler();
        const std::shared_ptr<Item> item = params ? (params.get()->*m_item)() : nullptr;
        if (!item) {
            return;
        }
        QVector<int64_t> values;
        if (!m_flow.wireValues(m_form, m_rangeFields, m_grid.keys(), &values)) {
            return;
        }
        Wire wire;
        for (int i = 0; i < values.size(); ++i) {
            wire.at(size_t(i)) = values.at(i);
        }
        for (int i = 0; i < m_access.size(); ++i) {
            ((*item).*m_access.at(i).set)(m_grid.edit(i)->text().toFloat());
        }
        (params.get()->*m_write)(wire);
    }

    void refresh()
    {
        const std::shared_ptr<RynParamsController> params = m_flow.checkedParamsCtrler();
        const std::shared_ptr<Item> item = params ? (params.get()->*m_item)() : nullptr;
        if (!item) {
            return;
        }
        QVector<double> values;
        for (const RynGainAccess<Item> &gain : m_access) {
            values << double(((*item).*gain.get)());
        }
        m_grid.showValues(values);
    }

    nlohmann::json toJson() const { return m_grid.toJson(); }
    void fromJson(const nlohmann::json &value) { m_grid.fromJson(value); }

private:
    QScrollArea *m_form;
    RynParamRangeFields m_rangeFields;
    RynParamsFormFlow m_flow;
    RynParamsGridFields m_grid;
    ItemGetter m_item;
    WriteOp m_write;
    QVector<RynGainAccess<Item>> m_access;
    QVector<RynGridFieldSpec> m_specs;
};
