#pragma once

#include "KovCore/task/KovTurnBatch.h"
#include "KovWidgets/basic/KovWidget.h"
#include "VelmoraCore/vehicle/VehicleAlert.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

class KovImageButton;
class MultiVehicleManager;
class QFrame;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class VehicleAlertController;
class VehicleController;

// The floating list of the active alerts of every vehicle the station follows, most severe first
// and, within a level, most recent first. It decides nothing itself: each vehicle's alert
// controller says what is active, the panel re-reads and re-sorts them on every change and keeps
// one row per vehicle and alert id, reusing the row while that alert stays shown.
//
// GUI thread only; the manager, the vehicles and their alert controllers live there too.
class RynAlertPanel : public KovWidget
{
    Q_OBJECT
public:
    explicit RynAlertPanel(QWidget *parent = nullptr);
    ~RynAlertPanel() override;

    // Null follows none and lets go of every vehicle held.
    void setVehicleManager(MultiVehicleManager *manager);

    bool isContentExpanded() const { return m_contentExpanded; }
    static int expandedHeight() { return 215; }
    static int collapsedHeight() { return 40; }

signals:
    void contentExpandedChanged(bool expanded);

public slots:
    void onToggleClicked();
    void handleAlertChanged(const VehicleAlert &alert);
    void handleVehicleJoined(std::shared_ptr<VehicleController> vehicle);
    void handleVehicleLeft(std::shared_ptr<VehicleController> vehicle);

private:
    // A row with its labels and what it shows now, so that a reload rewrites only what changed.
    struct AlertRow
    {
        QFrame *frame = nullptr;
        QLabel *levelIcon = nullptr;
        QLabel *levelLabel = nullptr;
        QLabel *vehicleLabel = nullptr;
        QLabel *messageLabel = nullptr;
        QLabel *timeLabel = nullptr;
        QString levelName;
        QString vehicleName;
        QString message;
        int messageWidth = -1;
        qint64 timestampMs = -1;
        bool shown = false;
    };

    void setupUi();
    void attachVehicle(const std::shared_ptr<VehicleController> &vehicle);
    void detachVehicle(const std::shared_ptr<VehicleController> &vehicle);
    void reloadAlerts();
    void refreshRows();
    AlertRow createAlertRow(const VehicleAlert &alert);
    AlertRow takeSpareRow(const VehicleAlert &alert);
    void retireRow(const AlertRow &row);
    void updateAlertRow(AlertRow &row, const VehicleAlert &alert);
    void updateToggleButton();

    static QString alertRowKey(const VehicleAlert &alert);
    static QString alertMessageText(const VehicleAlert &alert);
    static QString alertLevelName(VehicleAlertLevel level);
    static QString alertLevelIconPath(VehicleAlertLevel level);
    static QString alertLevelText(VehicleAlertLevel level);
    static QString vehicleDisplayName(const VehicleAlert &alert);

    QPointer<MultiVehicleManager> m_vehicleManager;
    QHash<VehicleAlertController *, std::shared_ptr<VehicleController>> m_alertVehicles;
    QList<VehicleAlert> m_alerts;
    QHash<QString, AlertRow> m_rowWidgets;
    QList<AlertRow> m_spareRows;
    QWidget *m_titleBar = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    QWidget *m_rowsContainer = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QLabel *m_emptyLabel = nullptr;
    KovImageButton *m_toggleButton = nullptr;
    bool m_contentExpanded = true;
    KovTurnBatch m_reloadTurn;
};
