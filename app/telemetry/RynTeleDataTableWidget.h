#pragma once

#include "KovWidgets/basic/KovWidget.h"

#include <memory>

class QLabel;
class RynTeleBaseDataItem;
class RynTeleDataItemBox;
class RynTeleDataTableModel;
class RynTeleDataTableView;
class VehicleController;

// A titled table of one telemetry item, following the item's changes. It never looks at vehicles:
// whoever follows the active vehicle hands it the new vehicle's item. Works as a child or as a
// window of its own.
//
// GUI thread only.
class RynTeleDataTableWidget : public KovWidget
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 44;

    explicit RynTeleDataTableWidget(QWidget *parent = nullptr);
    ~RynTeleDataTableWidget() override;

    // An empty item, or the one shown, changes nothing.
    void setTeleDataItem(const std::shared_ptr<RynTeleBaseDataItem> &item);
    std::shared_ptr<RynTeleBaseDataItem> teleDataItem() const;

    // A table of a vehicle whose data is lost keeps the last values, drawn in the lost grey under a
    // line that says they are no longer current. Whoever hands the item tells the table.
    void setLost(bool lost);
    bool isLost() const { return m_lost; }

    void setTitle(const QString &title);
    void setTitleVisible(bool visible);
    // The height that shows the title (when visible) and every row.
    int fullHeight() const;

    QLabel *titleLabel() const { return m_title; }
    QLabel *lostLabel() const { return m_lostLabel; }
    RynTeleDataTableView *view() const { return m_view; }

    // The vehicle's item for a telemetry message id (0x21-0x25, 0x2F); empty for any other.
    static std::shared_ptr<RynTeleBaseDataItem> vehicleDataItem(const std::shared_ptr<VehicleController> &vehicle,
                                                                int command);

private:
    QLabel *m_title = nullptr;
    QLabel *m_lostLabel = nullptr;
    RynTeleDataTableView *m_view = nullptr;
    RynTeleDataTableModel *m_model = nullptr;
    bool m_lost = false;
};

// The six tables of a panel, one per telemetry item, by the item's message id.
struct RynTeleDataTables
{
    static constexpr int kCommands[] = {0x21, 0x22, 0x23, 0x24, 0x25, 0x2F};

    RynTeleDataTableWidget *ahrs = nullptr;
    RynTeleDataTableWidget *pos = nullptr;
    RynTeleDataTableWidget *target = nullptr;
    RynTeleDataTableWidget *rc = nullptr;
    RynTeleDataTableWidget *flightStatus = nullptr;
    RynTeleDataTableWidget *res = nullptr;

    // Null for a message id that has no table.
    RynTeleDataTableWidget *byCommand(int command) const;
    // The box's items, which belong to no vehicle: names and the values of a new item.
    void showItemBox(const std::shared_ptr<RynTeleDataItemBox> &box) const;
    // An item the vehicle lacks leaves the table on the item it showed. The tables are marked lost
    // while the vehicle's data is (a vehicle the station let go of included).
    void showVehicle(const std::shared_ptr<VehicleController> &vehicle) const;
    void setLost(bool lost) const;
    // showVehicle, then the lost mark follows the vehicle's alive changes for as long as `view`
    // keeps the connection (the views drop a vehicle's connections to them when they leave it).
    void followVehicle(const std::shared_ptr<VehicleController> &vehicle, QObject *view) const;
};
