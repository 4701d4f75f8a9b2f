#pragma once

#include "app/telemetry/TeleViewFigures.h"

#include "KovWidgets/basic/KovWidget.h"

#include <QList>
#include <QString>
#include <QTimer>

#include <deque>
#include <memory>

class KovBatteryWidget;
class KovLabel;
class LinkManager;
class RynTeleBaseDataItem;
class VehicleController;

// The bar across the top of the control panel: title and clock, six status values of the active
// vehicle, its battery (the supply voltage, coloured by the battery state; the telemetry carries no
// charge level) and the telemetry-signal monitor. With no vehicle, or one whose data is lost, the
// values and the battery read "--" in the lost grey; so does a figure no vehicle can have. The
// monitor samples once per telemetry request period: time, position and whether telemetry was
// arriving then (green) or not (red), keeping the last three samples, oldest on top. When the
// vehicle's data is lost it adds a red sample at that moment and holds the lines until the vehicle
// is alive again.
//
// GUI thread only; the one value another thread writes, the telemetry-received flag, is atomic in
// the telemetry controller and read once per sample.
class OskControlTitleBar : public KovWidget
{
    Q_OBJECT
public:
    enum ValueField { FlightMode, RcState, PositionState, LinkState, ArmedState, SatelliteCount, ValueFieldCount };

    struct StatusRecord
    {
        QString position;
        bool frameReceived = false;
        QString time;
    };

    static constexpr int kHistorySize = 3;

    explicit OskControlTitleBar(QWidget *parent = nullptr);
    ~OskControlTitleBar() override;

    std::shared_ptr<VehicleController> vehicle() const { return m_figures.vehicle(); }
    KovLabel *titleLabel() const { return m_titleLabel; }
    KovLabel *clockLabel() const { return m_clockLabel; }
    KovLabel *valueLabel(ValueField field) const { return m_valueLabels.value(field); }
    const QList<KovLabel *> &statusLines() const { return m_statusLines; }
    const std::deque<StatusRecord> &statusHistory() const { return m_statusHistory; }
    const QTimer &refreshTimer() const { return m_refreshTimer; }
    KovBatteryWidget *battery() const { return m_battery; }

public slots:
    void refreshSignalStatusOnTimeout();
    void handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler);
    void handleLinkDisconnected(std::shared_ptr<LinkManager> linkMgr);
    void handleVehicleAliveChanged(bool alive);
    void handleTeleDataUpdated(std::shared_ptr<RynTeleBaseDataItem> ptrTeleDataItem, int dataRole);

private:
    void initUi();
    QWidget *createStatusBlock();
    QWidget *createSignalBlock();
    // Starts or stops the sampling as the followed vehicle's state has it.
    void followVehicleState();
    void showItem(const std::shared_ptr<RynTeleBaseDataItem> &item);
    void showStale();
    void appendStatusRecord();

    std::deque<StatusRecord> m_statusHistory;
    KovLabel *m_titleLabel = nullptr;
    KovLabel *m_clockLabel = nullptr;
    QList<KovLabel *> m_valueLabels; // by ValueField
    QList<KovLabel *> m_statusLines;
    QTimer m_refreshTimer;
    KovBatteryWidget *m_battery = nullptr;
    TeleViewFigures m_figures{[this] { showStale(); }, [this](const auto &item) { showItem(item); }};
};
