#include "app/telemetry/RynTeleDataPlotsPanel.h"
#include "app/common/OskAppAccess.h"

#include "app/telemetry/RynTeleDataElementsSelectDialog.h"

#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynCustomNameField.h"
#include "VelmoraCore/telemetry/RynFlightStatusDataItem.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynRcDataItem.h"
#include "VelmoraCore/telemetry/RynTargetStabilizeDataItem.h"
#include "VelmoraCore/telemetry/RynTelePlotsManager.h"
#include "VelmoraCore/telemetry/RynTeleResDataItem.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include <QCheckBox>
#include <QDialog>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <spdlog/spdlog.h>

#include <algorithm>

namespace {

using ElementId = RynTeleDataPlotsPanel::ElementId;
using ElementTable = QHash<ElementId, std::shared_ptr<RynTeleDataElement>>;

constexpr int kAxisTickCount = 30;
constexpr int kValueTickCount = 32;
constexpr double kTickLabelRotation = 45.0;

template <typename Item>
void enterElementsOf(ElementTable &table)
{
    const auto item = std::make_shared<Item>();
    for (const auto &element : item->dataElementList()) {
        if (element)
            table.insert(element->id(), element);
    }
}

// Names the graphs of every panel. The elements outlive the items that made them and belong to
// no vehicle; only their display names change (custom names of the reserved values).
const ElementTable &plotElementTable()
{
    static const ElementTable table = [] {
        ElementTable elements;
        enterElementsOf<RynAhrsDataItem>(elements);
        enterElementsOf<RynPosDataItem>(elements);
        enterElementsOf<RynTargetStabilizeDataItem>(elements);
        enterElementsOf<RynRcDataItem>(elements);
        enterElementsOf<RynFlightStatusDataItem>(elements);
        enterElementsOf<RynTeleResDataItem>(elements);
        return elements;
    }();
    return table;
}

// (eid^power mod 236) + 18, the power taken exactly: reduced step by step, so no id overflows,
// and the remainder kept non-negative, so a negative id still lands in 18..253.
int colourChannel(ElementId eid, int power)
{
    constexpr qint64 kModulus = 236;
    const qint64 base = ((qint64(eid) % kModulus) + kModulus) % kModulus;
    qint64 result = 1;
    for (int i = 0; i < power; ++i)
        result = (result * base) % kModulus;
    return int(result) + 18;
}

RynTeleDataPlotsPanel::ElementsChooser &elementsChooser()
{
    static RynTeleDataPlotsPanel::ElementsChooser chooser;
    return chooser;
}

std::optional<RynTeleDataPlotsPanel::ElementIds> chooseElements(const RynTeleDataPlotsPanel::ElementIds &current,
                                                                QWidget *parent)
{
    if (elementsChooser())
        return elementsChooser()(current, parent);
    RynTeleDataElementsSelectDialog dialog(current, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.selectedElementIds();
}

} // namespace

void RynTeleDataPlotsPanel::setElementsChooser(ElementsChooser chooser)
{
    elementsChooser() = std::move(chooser);
}

QColor RynTeleDataPlotsPanel::elementColor(ElementId eid)
{
    return QColor(colourChannel(eid, 2), colourChannel(eid, 3), colourChannel(eid, 4), 255);
}

void RynTeleDataPlotsPanel::applyResTeleFieldNames(const std::vector<std::shared_ptr<RynCustomNameField>> &fields)
{
    const ElementTable &table = plotElementTable();
    for (const auto &field : fields) {
        if (!field)
            continue;
        bool ok = false;
        const int eid = field->eid.toInt(&ok, 10);
        if (!ok)
            continue;
        const auto element = table.value(ElementId(eid));
        if (element)
            element->setDisplayName(field->customName);
    }
}

RynTeleDataPlotsPanel::RynTeleDataPlotsPanel(QWidget *parent) : KovWidget(parent)
{
    plotElementTable();
    m_plotsMgr = std::make_shared<RynTelePlotsManager>();
    initUi();

    MultiVehicleManager *vehicles = vehicleManager();
    handleActiveVehicleChanged(vehicles ? vehicles->activeVehicle() : nullptr);

    if (vehicles) {
        connect(vehicles, &MultiVehicleManager::activeVehicleChanged, this,
                &RynTeleDataPlotsPanel::handleActiveVehicleChanged);
    }
    connect(m_plotsMgr.get(), &RynTelePlotsManager::dataPlotAdded, this, &RynTeleDataPlotsPanel::handleDataPlotAdded);
    connect(m_plotsMgr.get(), &RynTelePlotsManager::dataPlotRemoved, this,
            &RynTeleDataPlotsPanel::handleDataPlotRemoved);
    connect(m_plotsMgr.get(), &RynTelePlotsManager::dataPlotsCleared, this,
            &RynTeleDataPlotsPanel::handleDataPlotsCleared);
    connect(m_plotsMgr.get(), &RynTelePlotsManager::plotsDataReady, this, &RynTeleDataPlotsPanel::handlePlotsDataReady);
    connect(m_plot, &QCustomPlot::mouseDoubleClick, this, &RynTeleDataPlotsPanel::onPlotViewMouseDoubleClick);
}

RynTeleDataPlotsPanel::~RynTeleDataPlotsPanel()
{
    // The manager may outlive this panel's widgets by a moment; nothing it says must reach them.
    disconnect(m_plotsMgr.get(), nullptr, this, nullptr);
}

void RynTeleDataPlotsPanel::initUi()
{
    setProperty("form", true);
    setWindowTitle(tr("曲线"));
    resize(1280, 720);

    QVBoxLayout *layout = DrawUiUtils::createVLayout(3, 3, 3, 3, 6, this);
    QWidget *toolBar = DrawUiUtils::createFixedHeightToolBar(36, this);
    QHBoxLayout *barLayout = DrawUiUtils::createHLayout(3, 0, 3, 0, 6, toolBar);
    barLayout->addWidget(new QLabel(tr("数据曲线"), toolBar));
    barLayout->addStretch(1);
    m_autoFollowBox = new QCheckBox(tr("自动跟随"), toolBar);
    m_autoFollowBox->setChecked(false);
    barLayout->addWidget(m_autoFollowBox);
    layout->addWidget(toolBar);

    m_plot = new QCustomPlot(this);
    layout->addWidget(m_plot, 1);
    initPlot();
}

void RynTeleDataPlotsPanel::initPlot()
{
    m_plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectPlottables | QCP::iSelectAxes
                            | QCP::iSelectLegend);
    m_plot->legend->setVisible(true);
    // The legend has a column of its own right of the frame, at the top: inside the frame it hid
    // the newest end of every curve that ran near the top.
    m_plot->axisRect()->insetLayout()->take(m_plot->legend);
    auto *legendColumn = new QCPLayoutGrid;
    m_plot->plotLayout()->addElement(0, 1, legendColumn);
    legendColumn->addElement(0, 0, m_plot->legend);
    legendColumn->addElement(1, 0, new QCPLayoutElement(m_plot));
    legendColumn->setRowStretchFactor(0, 0.001);
    legendColumn->setMargins(QMargins(0, 0, 6, 0));
    m_plot->plotLayout()->setColumnStretchFactor(1, 0.001);

    QCPAxis *timeAxis = m_plot->xAxis;
    timeAxis->setLabel(tr("时间线"));
    timeAxis->setTickLabels(true);
    auto timeTicker = QSharedPointer<QCPAxisTickerDateTime>::create();
    timeTicker->setDateTimeFormat(QStringLiteral("hh:mm:ss.zzz"));
    timeTicker->setTickCount(kAxisTickCount);
    timeTicker->setTickStepStrategy(QCPAxisTicker::tssMeetTickCount);
    timeAxis->setTicker(timeTicker);
    timeAxis->setTickLabelRotation(kTickLabelRotation);
    const double now = double(QDateTime::currentSecsSinceEpoch());
    timeAxis->setRange(now, now + kFollowWindowSecs);

    QCPAxis *valueAxis = m_plot->yAxis;
    valueAxis->setLabel(tr("遥测数据值"));
    valueAxis->setTickLabels(true);
    valueAxis->setRange(0, 255);
    valueAxis->ticker()->setTickCount(kValueTickCount);
}

QCPGraph *RynTeleDataPlotsPanel::graph(ElementId eid) const
{
    return m_graphs.value(eid).data();
}

RynTeleDataPlotsPanel::ElementIds RynTeleDataPlotsPanel::plottedIds() const
{
    ElementIds ids = m_graphs.keys();
    std::sort(ids.begin(), ids.end());
    return ids;
}

QCPGraph *RynTeleDataPlotsPanel::addElementGraph(ElementId eid)
{
    QCPGraph *graph = m_plot->addGraph(m_plot->xAxis, m_plot->yAxis);
    if (!graph) {
        spdlog::warn("add graph failed, tele elem id = {}", int(eid));
        return nullptr;
    }
    if (const auto element = plotElementTable().value(eid)) {
        graph->setName(element->displayName());
        QPen pen = graph->pen();
        pen.setColor(elementColor(eid));
        graph->setPen(pen);
    }
    m_graphs.insert(eid, graph);
    return graph;
}

void RynTeleDataPlotsPanel::handleDataPlotAdded(RynTeleDataElement::TeleElementId eid)
{
    if (m_graphs.contains(eid))
        return;
    if (!addElementGraph(eid))
        return;
    m_plot->replot(QCustomPlot::rpRefreshHint);
}

void RynTeleDataPlotsPanel::handleDataPlotRemoved(RynTeleDataElement::TeleElementId eid)
{
    const auto it = m_graphs.constFind(eid);
    if (it == m_graphs.constEnd())
        return;
    const QPointer<QCPGraph> graph = *it;
    m_graphs.erase(it);
    if (graph)
        m_plot->removeGraph(graph.data());
    m_plot->replot(QCustomPlot::rpRefreshHint);
}

void RynTeleDataPlotsPanel::handleDataPlotsCleared()
{
    if (m_graphs.isEmpty())
        return;
    for (const QPointer<QCPGraph> &graph : std::as_const(m_graphs)) {
        if (graph)
            m_plot->removeGraph(graph.data());
    }
    m_graphs.clear();
    m_plot->replot(QCustomPlot::rpRefreshHint);
}

void RynTeleDataPlotsPanel::handlePlotsDataReady(
    const QHash<RynTeleDataElement::TeleElementId, QList<QPointF>> &plotsData)
{
    bool appended = false;
    QVector<double> keys;
    QVector<double> values;
    for (auto it = plotsData.constBegin(); it != plotsData.constEnd(); ++it) {
        QCPGraph *graph = m_graphs.value(it.key()).data();
        if (!graph)
            graph = addElementGraph(it.key());
        if (!graph)
            continue;
        const QList<QPointF> &points = it.value();
        if (points.isEmpty())
            continue;
        keys.resize(points.size());
        values.resize(points.size());
        bool sorted = true;
        for (qsizetype i = 0; i < points.size(); ++i) {
            keys[i] = points.at(i).x();
            values[i] = points.at(i).y();
            sorted = sorted && (i == 0 || keys[i - 1] <= keys[i]);
        }
        // Points come in time order; should the wall clock have stepped back, the graph sorts
        // them in rather than keeping an order its searches cannot read.
        graph->addData(keys, values, sorted);
        appended = true;
    }
    if (!appended)
        return;
    if (m_autoFollowBox->isChecked())
        followLatestData();
    m_plot->replot(QCustomPlot::rpRefreshHint);
}

namespace {

// Share of the values' spread left free below and above the curves.
constexpr double kValueMarginRatio = 0.05;

// The value range that shows every value: a curve on the lowest or the highest value would
// otherwise be drawn on the frame and hidden by it.
QCPRange withMargin(const QCPRange &values, const QCPRange &current)
{
    if (values.size() > 0.0) {
        const double margin = values.size() * kValueMarginRatio;
        const QCPRange padded(values.lower - margin, values.upper + margin);
        return QCPRange::validRange(padded) ? padded : values;
    }
    // A flat curve: kept in the middle of a range of the current height.
    const double half = current.size() / 2.0;
    return QCPRange(values.lower - half, values.upper + half);
}

} // namespace

void RynTeleDataPlotsPanel::followLatestData()
{
    QCPAxis *timeAxis = m_plot->xAxis;
    QCPAxis *valueAxis = m_plot->yAxis;
    timeAxis->setRange(double(QDateTime::currentSecsSinceEpoch()), kFollowWindowSecs, Qt::AlignRight);
    // The values the window shows, of every curve: a peak that has left the window no longer
    // flattens what is in it, and no curve falls outside the range of another. Each graph finds
    // its window by a search on its sorted keys, so a batch does not walk the whole history.
    const QCPRange window = timeAxis->range();
    QCPRange span;
    bool found = false;
    for (const QPointer<QCPGraph> &graph : std::as_const(m_graphs)) {
        if (!graph)
            continue;
        bool inWindow = false;
        const QCPRange graphRange = graph->getValueRange(inWindow, QCP::sdBoth, window);
        if (!inWindow)
            continue;
        if (found)
            span.expand(graphRange);
        else
            span = graphRange;
        found = true;
    }
    if (!found)
        return; // nothing in the window: the values stay where they were
    valueAxis->setRange(withMargin(span, valueAxis->range()));
}

void RynTeleDataPlotsPanel::handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicle)
{
    if (vehicle == m_vehicle)
        return;
    if (m_vehicle)
        disconnect(m_vehicle.get(), nullptr, this, nullptr);
    m_vehicle = std::move(vehicle);
    m_plotsMgr->setActiveVehicleCtrler(m_vehicle);
}

void RynTeleDataPlotsPanel::onPlotViewMouseDoubleClick(QMouseEvent *)
{
    const std::optional<ElementIds> chosen = chooseElements(plottedIds(), this);
    if (chosen)
        m_plotsMgr->setPlots(*chosen);
}
