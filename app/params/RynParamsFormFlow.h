#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <memory>

class QWidget;
class RynParamRangeFields;
class RynParamsController;
class VehicleController;

// What differs between the parameter groups in the flow every parameter form shares.
struct RynParamsGroupOps
{
    QString logTag;     // "<Basic>"
    QString readPrefix; // translated in the form's own context
    QString writePrefix;
    void (RynParamsController::*read)() = nullptr;
    void (RynParamsController::*readResp)(int) = nullptr;
    void (RynParamsController::*writeResp)(int) = nullptr;
};

// The binding to the active vehicle and the read/write flow of one parameter form; the form keeps
// its widgets and its group's values, this keeps the vehicle and talks to its parameter controller.
//
// A vehicle watched through the cloud is bound like any other but has no parameter controller
// here: nothing of these forms may reach it.
//
// A plain member of its form; GUI thread only.
class RynParamsFormFlow
{
public:
    RynParamsFormFlow(QObject *form, RynParamsGroupOps ops);
    ~RynParamsFormFlow();

    RynParamsFormFlow(const RynParamsFormFlow &) = delete;
    RynParamsFormFlow &operator=(const RynParamsFormFlow &) = delete;

    const std::shared_ptr<VehicleController> &vehicle() const { return m_vehicle; }
    // The bound vehicle's parameter controller; empty without a vehicle or for a remote one.
    std::shared_ptr<RynParamsController> paramsCtrler() const;
    // As paramsCtrler, after the vehicle check that tells the operator when none is bound.
    std::shared_ptr<RynParamsController> checkedParamsCtrler() const;

    // Binds the form to the new vehicle: null and the vehicle already bound are ignored; the
    // form's connections from the previous vehicle and its parameter controller are dropped
    // (other receivers keep theirs) and the group's two answers are connected to the form's
    // handlers. True when the form is now bound to another vehicle, so it must refresh.
    template <class Form>
    bool rebind(const std::shared_ptr<VehicleController> &next, void (Form::*onRead)(int), void (Form::*onWrite)(int))
    {
        if (!beginRebind(next)) {
            return false;
        }
        if (const std::shared_ptr<RynParamsController> params = paramsCtrler()) {
            Form *form = static_cast<Form *>(m_form);
            QObject::connect(params.get(), m_ops.readResp, form, onRead);
            QObject::connect(params.get(), m_ops.writeResp, form, onWrite);
        }
        return true;
    }

    // Asks the vehicle for the group; the answer arrives at the form's read handler.
    void read() const;
    // Tells the operator the read's result, except while the controller reads all groups at once;
    // true when the form should show the group's new values.
    bool handleReadResult(int ret) const;
    void handleWriteResult(int ret) const;

    // The range check of every field (with its message), then each key's wire integer in order.
    // False when the write must stop: nothing is to be sent and nothing changed.
    bool wireValues(QWidget *parent, const RynParamRangeFields &fields, const QStringList &keys,
                    QVector<int64_t> *values) const;

private:
    bool beginRebind(const std::shared_ptr<VehicleController> &next);

    QObject *m_form;
    RynParamsGroupOps m_ops;
    std::shared_ptr<VehicleController> m_vehicle;
};
