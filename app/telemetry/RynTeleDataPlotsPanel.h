#pragma once

#include "KovWidgets/basic/KovWidget.h"
#include "VelmoraCore/telemetry/RynTeleDataElement.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QCPGraph;
class QCustomPlot;
class QMouseEvent;
class RynTelePlotsManager;
class VehicleController;
struct RynCustomNameField;

// Chosen telemetry elements of the active vehicle as curves over time, one graph per element.
// Its own plot manager keeps the set of plotted elements and hands over the new points in
// batches; a double click on the plot picks the elements. Graphs keep every point they get.
//
// Works as a tool window or inside a layout; needs nothing but its parent. GUI thread only.
class RynTeleDataPlotsPanel : public KovWidget
{
    Q_OBJECT
public:
    using ElementId = RynTeleDataElement::TeleElementId;
    using ElementIds = QList<ElementId>;
    using PlotsData = QHash<ElementId, QList<QPointF>>;

    // Seconds of telemetry the time axis shows while it follows the data.
    static constexpr int kFollowWindowSecs = 20;

    // Asked for the elements to plot, starting from the current ones; nothing when the operator
    // cancels. The element selection dialog unless a test puts its own chooser in place.
    using ElementsChooser = std::function<std::optional<ElementIds>(const ElementIds &current, QWidget *parent)>;
    static void setElementsChooser(ElementsChooser chooser); // an empty chooser restores the dialog

    // The colour of an element's curve: the same for an id in every panel and every run.
    static QColor elementColor(ElementId eid);

    // Gives the reserved telemetry values the operator's names for graphs made from now on.
    static void applyResTeleFieldNames(const std::vector<std::shared_ptr<RynCustomNameField>> &fields);

    explicit RynTeleDataPlotsPanel(QWidget *parent = nullptr);
    ~RynTeleDataPlotsPanel() override;

    QCustomPlot *plot() const { return m_plot; }
    QCheckBox *autoFollowBox() const { return m_autoFollowBox; }
    QCPGraph *graph(ElementId eid) const; // null when the element has no graph
    ElementIds plottedIds() const;

public slots:
    void handleDataPlotAdded(RynTeleDataElement::TeleElementId eid);
    void handleDataPlotRemoved(RynTeleDataElement::TeleElementId eid);
    void handleDataPlotsCleared();
    void handlePlotsDataReady(const QHash<RynTeleDataElement::TeleElementId, QList<QPointF>> &plotsData);
    void handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicle);
    void onPlotViewMouseDoubleClick(QMouseEvent *event);

private:
    void initUi();
    void initPlot();
    // A named and coloured graph for the element; null when the plot refuses one.
    QCPGraph *addElementGraph(ElementId eid);
    void followLatestData();

    QCheckBox *m_autoFollowBox = nullptr;
    QCustomPlot *m_plot = nullptr;
    QHash<ElementId, QPointer<QCPGraph>> m_graphs;
    std::shared_ptr<VehicleController> m_vehicle;
    std::shared_ptr<RynTelePlotsManager> m_plotsMgr;
};
