#pragma once

#include "app/telemetry/RynTeleDataTableWidget.h"

#include "KovWidgets/basic/KovWidget.h"

#include <memory>

class CustomTeleDataListModel;
class CustomTeleDataListView;
class CustomTeleDataListViewDelegate;
class QMouseEvent;
class QTabWidget;
class RynCustomNameFieldsConfigManager;
class VehicleController;

// The compact flight data window: a tab of cards of the operator's own choice and one table tab
// per telemetry item of the active vehicle. The card choice lives as long as the panel: it is
// neither read from nor written to the custom list's file.
//
// GUI thread only.
class SimpleTeleDataPanel : public KovWidget
{
    Q_OBJECT
public:
    explicit SimpleTeleDataPanel(QWidget *parent = nullptr);
    ~SimpleTeleDataPanel() override;

    QTabWidget *tabWidget() const { return m_tabWidget; }
    CustomTeleDataListView *cardView() const { return m_cardView; }
    CustomTeleDataListModel *cardModel() const { return m_cardModel; }
    // The table of a telemetry message id (0x21-0x25, 0x2F); null for any other.
    RynTeleDataTableWidget *table(int command) const { return m_tables.byCommand(command); }
    std::shared_ptr<VehicleController> followedVehicle() const { return m_vehicle; }

public slots:
    void handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler);
    void onCusTeleDataListViewDoubleClicked(QMouseEvent *event);

private:
    void refreshCardsStale();

    QTabWidget *m_tabWidget = nullptr;
    CustomTeleDataListView *m_cardView = nullptr;
    CustomTeleDataListModel *m_cardModel = nullptr;
    CustomTeleDataListViewDelegate *m_cardDelegate = nullptr;
    RynTeleDataTables m_tables;
    std::shared_ptr<VehicleController> m_vehicle;
    // Held so the reserved names the tables show outlive any reload of the application's list.
    std::shared_ptr<RynCustomNameFieldsConfigManager> m_customNameFieldsConfigMgr;
};
