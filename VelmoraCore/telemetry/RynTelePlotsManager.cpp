#include "VelmoraCore/telemetry/RynTelePlotsManager.h"

#include "VelmoraCore/telemetry/RynTeleBaseDataItem.h"
#include "VelmoraCore/telemetry/RynTeleDataChangedFollow.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include <QDateTime>

RynTelePlotsManager::RynTelePlotsManager(QObject *parent)
    : QObject(parent)
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    qRegisterMetaType<RynTeleDataElement::TeleElementId>();
    qRegisterMetaType<PlotsData>("RynTelePlotsManager::PlotsData");
}

RynTelePlotsManager::~RynTelePlotsManager() = default;

void RynTelePlotsManager::setPlots(const QList<RynTeleDataElement::TeleElementId> &ids)
{
    const QList<RynTeleDataElement::TeleElementId> plotted = m_plots;
    for (RynTeleDataElement::TeleElementId id : plotted) {
        if (!ids.contains(id))
            removePlot(id);
    }
    for (RynTeleDataElement::TeleElementId id : ids)
        addPlot(id);
}

void RynTelePlotsManager::addPlot(RynTeleDataElement::TeleElementId eid)
{
    if (m_plots.contains(eid))
        return;
    m_points.insert(eid, {});
    m_plots.append(eid);
    emit dataPlotAdded(eid);
}

void RynTelePlotsManager::removePlot(RynTeleDataElement::TeleElementId eid)
{
    if (!m_plots.contains(eid))
        return;
    m_points.remove(eid);
    m_plots.removeOne(eid);
    emit dataPlotRemoved(eid);
}

void RynTelePlotsManager::clearPlots()
{
    if (m_plots.isEmpty())
        return;
    m_points.clear();
    m_plots.clear();
    emit dataPlotsCleared();
}

void RynTelePlotsManager::setActiveVehicleCtrler(const std::shared_ptr<VehicleController> &vehicle)
{
    if (vehicle == m_vehicle)
        return;
    m_vehicle = vehicle;
    // Every frame makes a point, also those of a burst the views see only the last of.
    m_teleCtrler = followTeleDataChanged(m_teleCtrler, m_vehicle, this, &RynTelePlotsManager::handleTeleDataUpdated,
                                         &RynTelemetryController::teleDataUpdated);
}

void RynTelePlotsManager::setClock(Clock clock)
{
    if (clock)
        m_clock = std::move(clock);
}

void RynTelePlotsManager::handleTeleDataUpdated(std::shared_ptr<RynTeleBaseDataItem> ptrTeleDataItem, int dataRole)
{
    // Only new values make points; new custom names do not.
    if (!ptrTeleDataItem || dataRole != RynTeleBaseDataItem::ProtoDataRole)
        return;

    const qint64 nowMs = m_clock();
    const double x = double(nowMs) / 1000.0;
    // A figure no vehicle can have is no point of the curve: it is left out, not drawn as zero.
    for (const auto &element : ptrTeleDataItem->dataElementList()) {
        if (element && !element->outOfRange() && m_plots.contains(element->id()))
            m_points[element->id()].append(QPointF(x, element->value().toDouble()));
    }

    // Also on updates that plotted nothing: what waits goes out with the first update it may.
    if (nowMs - m_lastHandOverMs >= kHandOverIntervalMs) {
        PlotsData ready;
        for (auto it = m_points.begin(); it != m_points.end(); ++it) {
            if (!it->isEmpty())
                ready.insert(it.key(), std::exchange(*it, {}));
        }
        emit plotsDataReady(ready);
        m_lastHandOverMs = nowMs;
    }
}
