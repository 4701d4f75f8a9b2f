#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/telemetry/RynTeleDataElement.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>

#include <functional>
#include <memory>

class RynTeleBaseDataItem;
class RynTelemetryController;
class VehicleController;

// Turns the active vehicle's telemetry into time series: a point per plotted element at each
// update of its item (x: wall-clock seconds, y: the value text as a number), handed over in
// batches at most every kHandOverIntervalMs. Each plot panel owns one.
//
// GUI thread only.
class VELMORACORE_EXPORT RynTelePlotsManager : public QObject
{
    Q_OBJECT
public:
    using PlotsData = QHash<RynTeleDataElement::TeleElementId, QList<QPointF>>;
    // Milliseconds since the Unix epoch.
    using Clock = std::function<qint64()>;

    static constexpr qint64 kHandOverIntervalMs = 500;

    explicit RynTelePlotsManager(QObject *parent = nullptr);
    ~RynTelePlotsManager() override;

    // Drops what the list lacks, then adds what is new, in list order.
    void setPlots(const QList<RynTeleDataElement::TeleElementId> &ids);
    void addPlot(RynTeleDataElement::TeleElementId eid);
    void removePlot(RynTeleDataElement::TeleElementId eid);
    void clearPlots();
    QList<RynTeleDataElement::TeleElementId> plots() const { return m_plots; }

    // The plotted ids and the points not yet handed over stay.
    void setActiveVehicleCtrler(const std::shared_ptr<VehicleController> &vehicle);

    // The system clock unless a test sets another.
    void setClock(Clock clock);

signals:
    void dataPlotAdded(RynTeleDataElement::TeleElementId eid);
    void dataPlotRemoved(RynTeleDataElement::TeleElementId eid);
    void dataPlotsCleared();
    void plotsDataReady(const RynTelePlotsManager::PlotsData &plotsData);

public slots:
    void handleTeleDataUpdated(std::shared_ptr<RynTeleBaseDataItem> ptrTeleDataItem, int dataRole);

private:
    QList<RynTeleDataElement::TeleElementId> m_plots;
    PlotsData m_points;
    qint64 m_lastHandOverMs = 0;
    std::shared_ptr<VehicleController> m_vehicle;
    std::shared_ptr<RynTelemetryController> m_teleCtrler;
    Clock m_clock;
};
