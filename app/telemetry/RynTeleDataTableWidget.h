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

    void setTitle(const QString &title);
    void setTitleVisible(bool visible);
    // The height that shows the title (when visible) and every row.
    int fullHeight() const;

    QLabel *titleLabel() const { return m_title; }
    RynTeleDataTableView *view() const { return m_view; }

    // The vehicle's item for a telemetry message id (0x21-0x25, 0x2F); empty for any other.
    static std::shared_ptr<RynTeleBaseDataItem> vehicleDataItem(const std::shared_ptr<VehicleController> &vehicle,
                                                                int command);

private:
    QLabel *m_title = nullptr;
    RynTeleDataTableView *m_view = nullptr;
    RynTeleDataTableModel *m_model = nullptr;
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
    // An item the vehicle lacks leaves the table on the item it showed.
    void showVehicle(const std::shared_ptr<VehicleController> &vehicle) const;
};
