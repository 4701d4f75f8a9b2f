/*
 * Carries a form's read and write traffic to the parameter controller of the bound vehicle, using
 * the member pointers and texts of its group. Requests, answers and signal connections all pass
 * through paramsCtrler(), so the one test there keeps remote vehicles out of them.
 */
#include "app/params/RynParamsFormFlow.h"
#include "app/params/RynParamsWindowUtils.h"

#include "app/common/OskPanelUtils.h"
#include "app/params/RynParamRangeFields.h"

#include "KovWidgets/feedback/KovToast.h"
#include "VelmoraCore/params/RynParamsController.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include <spdlog/spdlog.h>

RynParamsFormFlow::RynParamsFormFlow(QObject *form, RynParamsGroupOps ops) : m_form(form), m_ops(std::move(ops)) {}

RynParamsFormFlow::~RynParamsFormFlow() = default;

std::shared_ptr<RynParamsController> RynParamsFormFlow::paramsCtrler() const
{
    if (!m_vehicle || m_vehicle->vehicleControllerType() == VehicleController::Remote) {
        return {};
    }
    return m_vehicle->paramsCtrler();
}

std::shared_ptr<RynParamsController> RynParamsFormFlow::checkedParamsCtrler() const
{
    if (!checkVehicleValidWithToast(m_vehicle)) {
        return {};
    }
    return paramsCtrler();
}

bool RynParamsFormFlow::beginRebind(const std::shared_ptr<VehicleController> &next)
{
    // Nothing else here sets m_vehicle. It has to be updated before rebind() asks for the
    // controller, or the answers would be connected to the previous vehicle.
    return rebindParamsWindowVehicle(m_form, m_vehicle, next);
}

void RynParamsFormFlow::read() const
{
    if (const std::shared_ptr<RynParamsController> params = checkedParamsCtrler()) {
        (params.get()->*m_ops.read)();
    }
}

bool RynParamsFormFlow::handleReadResult(int ret) const
{
    const std::shared_ptr<RynParamsController> params = paramsCtrler();
    // During a batch read the message is held back, but the return value still follows the result,
    // so the form refreshes either way.
    if (!params || !params->batchReadingParams()) {
        KovToast::showText(oskRetMessage(ret, m_ops.readPrefix));
    }
    return ret == 0;
}

void RynParamsFormFlow::handleWriteResult(int ret) const
{
    KovToast::showText(oskRetMessage(ret, m_ops.writePrefix));
}

bool RynParamsFormFlow::wireValues(QWidget *parent, const RynParamRangeFields &fields, const QStringList &keys,
                                   QVector<int64_t> *values) const
{
    // This comes first because it names every bad field in one message, while wireValue() fails
    // silently.
    if (!fields.validateAll(parent)) {
        return false;
    }
    // Collected aside, so the caller's list stays as it was if a later key fails. A key that was
    // never registered passes validateAll() and is caught only here.
    QVector<int64_t> result(keys.size(), 0);
    for (int i = 0; i < keys.size(); ++i) {
        if (!fields.wireValue(keys.at(i), &result[i])) {
            spdlog::warn("<Params> {} abort write because a field could not be parsed as a wire integer",
                         m_ops.logTag.toStdString());
            return false;
        }
    }
    *values = std::move(result);
    return true;
}
