#pragma once

#include "app/telemetry/RynTeleDataTableWidget.h"

#include "KovWidgets/basic/KovWidget.h"

#include <QSize>

#include <memory>

class QScrollArea;
class VehicleController;

// Every telemetry value of the active vehicle: six titled tables in two bands of three inside a
// scroll area. Shows the item box's elements (names, no values) until a vehicle is active, and
// keeps the last vehicle's tables when no vehicle remains.
//
// GUI thread only; a top-level window of the main window.
class RynTelemetryDetailPanel : public KovWidget
{
    Q_OBJECT
public:
    explicit RynTelemetryDetailPanel(QWidget *parent = nullptr);
    ~RynTelemetryDetailPanel() override;

    // The six tables: AHRS, position, target attitude, remote control, flight status, reserved.
    RynTeleDataTableWidget *table(int command) const { return m_tables.byCommand(command); }
    std::shared_ptr<VehicleController> followedVehicle() const { return m_vehicle; }
    QWidget *container() const { return m_container; }

public slots:
    void handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler);

private:
    void setupUi();

    QScrollArea *m_scrollArea = nullptr;
    RynTeleDataTables m_tables;
    std::shared_ptr<VehicleController> m_vehicle;
    QWidget *m_container = nullptr;
};
