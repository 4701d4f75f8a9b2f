#pragma once

#include "KovWidgets/basic/KovWidget.h"
#include "VelmoraCore/telemetry/RynTeleDataElement.h"

#include <QList>

#include <memory>

class CustomTeleDataListModel;
class CustomTeleDataListView;
class CustomTeleDataListViewDelegate;
class QLabel;
class QMouseEvent;
class VehicleController;

// The operator's own telemetry cards, ready to embed: the element ids are kept in
// "custom_tele_data_ids.json" of the cache's configs folder, read when a list is built and
// written whenever the operator confirms a choice. A list follows the active vehicle; with none
// it shows the item box's elements. Values read "--" while there is no vehicle or its data is
// lost, and come back when it is alive again. A double click opens the element selection.
//
// GUI thread only. Several lists may exist; each reads the file once, when it is built.
class CustomTeleDataListWidget : public KovWidget
{
    Q_OBJECT
public:
    static constexpr const char *kFileName = "custom_tele_data_ids.json";
    // Far above any real choice (a few hundred ids); a larger file is not ours.
    static constexpr qint64 kMaxFileSize = 1024 * 1024;

    explicit CustomTeleDataListWidget(QWidget *parent = nullptr);
    ~CustomTeleDataListWidget() override;

    void openElementsSelectDialog();

    CustomTeleDataListView *view() const { return m_view; }
    CustomTeleDataListModel *model() const { return m_model; }
    QLabel *hintLabel() const { return m_hintLabel; }

    // The file's path (its folder is made when missing).
    static QString elementIdsFilePath();

signals:
    void countChanged(int c);

public slots:
    void handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler);
    void onCusTeleDataListViewDoubleClicked(QMouseEvent *event);
    void handleTeleDataListCountChanged(int c);
    void handleVehicleAliveChanged(bool alive);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QList<RynTeleDataElement::TeleElementId> loadElementIds();
    void saveElementIds(const QList<RynTeleDataElement::TeleElementId> &ids);
    void centerHintLabel();
    void emitCountChanged();
    void refreshStale();

    CustomTeleDataListView *m_view = nullptr;
    CustomTeleDataListModel *m_model = nullptr;
    CustomTeleDataListViewDelegate *m_delegate = nullptr;
    std::shared_ptr<VehicleController> m_vehicle;
    // Whether a vehicle is active now; the one above stays after the last has gone.
    bool m_hasActiveVehicle = false;
    QLabel *m_hintLabel = nullptr;
};
