/*
 * Builds a titled table around a model and a view, and drives six such tables as a group chosen by
 * message id. An item goes to the model, which feeds the view; the lost mark is separate state
 * that changes only the note and the drawing. For a vehicle, the group first hands over its items
 * and sets the mark from its present state, then lets the alive signal move the mark. The group
 * owns no tables, and its pointers must all be set before any call that loops over the ids.
 */
#include "app/telemetry/RynTeleDataTableWidget.h"

#include "app/telemetry/RynTeleDataTableView.h"

#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynFlightStatusDataItem.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynRcDataItem.h"
#include "VelmoraCore/telemetry/RynTargetStabilizeDataItem.h"
#include "VelmoraCore/telemetry/RynTeleDataItemBox.h"
#include "VelmoraCore/telemetry/RynTeleDataTableModel.h"
#include "VelmoraCore/telemetry/RynTeleResDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

RynTeleDataTableWidget::RynTeleDataTableWidget(QWidget *parent) : KovWidget(parent)
{
    setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *layout = DrawUiUtils::createVLayout(3, 3, 3, 3, 6, this);

    m_title = new QLabel(tr("标题"), this);
    QFont font = m_title->font();
    font.setWeight(QFont::Bold);
    m_title->setFont(font);
    DrawUiUtils::setFontPixelSize(m_title, 16);
    // The lost note shares the title's row, so a table marked lost needs no more height.
    QHBoxLayout *titleRow = new QHBoxLayout();
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(12);
    titleRow->addWidget(m_title);
    m_lostLabel = new QLabel(tr("飞控数据已丢失，以下为最后收到的值"), this);
    m_lostLabel->setObjectName(QStringLiteral("teleTableLostLabel"));
    DrawUiUtils::setFontPixelSize(m_lostLabel, 14);
    // Hidden to agree with m_lost, which starts as false: setLost returns early on an equal value
    // and would not correct a mismatch.
    m_lostLabel->hide();
    titleRow->addWidget(m_lostLabel);
    titleRow->addStretch(1);
    layout->addLayout(titleRow);

    m_view = new RynTeleDataTableView(this);
    m_view->verticalHeader()->hide();
    // The view's fullTableHeight multiplies the height of row 0, so the rows are held to this one
    // size.
    m_view->verticalHeader()->setDefaultSectionSize(kRowHeight);
    m_view->verticalHeader()->setMinimumSectionSize(kRowHeight);
    QHeaderView *header = m_view->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Stretch);
    header->setHighlightSections(false);
    DrawUiUtils::setFontPixelSize(header, 14);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setShowGrid(false);
    m_view->setAlternatingRowColors(true);
    m_view->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_view);

    DrawUiUtils::loadStyleSheet(this, QStringLiteral("/telemetry/RynTeleDataTableWidget.css"));

    m_model = new RynTeleDataTableModel(this);
    m_view->setModel(m_model);
}

RynTeleDataTableWidget::~RynTeleDataTableWidget() = default;

void RynTeleDataTableWidget::setTeleDataItem(const std::shared_ptr<RynTeleBaseDataItem> &item)
{
    m_model->setTeleDataItem(item);
}

std::shared_ptr<RynTeleBaseDataItem> RynTeleDataTableWidget::teleDataItem() const
{
    return m_model ? m_model->teleDataItem() : nullptr;
}

void RynTeleDataTableWidget::setLost(bool lost)
{
    if (lost == m_lost)
        return;
    m_lost = lost;
    m_lostLabel->setVisible(lost);
    // The style sheet draws the items of a lost table in the lost grey; the view takes the
    // changed property only once it is polished again.
    m_view->setProperty("lost", lost);
    m_view->style()->unpolish(m_view);
    m_view->style()->polish(m_view);
    // The view repaints cells only when their text changes, and losing the data changes no text,
    // so the whole viewport is repainted here to show the new colours.
    m_view->viewport()->update();
}

void RynTeleDataTableWidget::setTitle(const QString &title)
{
    m_title->setText(title);
}

void RynTeleDataTableWidget::setTitleVisible(bool visible)
{
    m_title->setVisible(visible);
}

// A hidden title adds 6 pixels, a visible one its own height plus 12. With the title hidden, 5
// rows of 44 pixels give 6 + 264 = 270. The lost note is not counted.
int RynTeleDataTableWidget::fullHeight() const
{
    // Asked before the widget is shown too: a title not yet shown counts as hidden.
    const int titlePart = m_title->isVisible() ? m_title->height() + 12 : 6;
    return titlePart + m_view->fullTableHeight();
}

std::shared_ptr<RynTeleBaseDataItem>
RynTeleDataTableWidget::vehicleDataItem(const std::shared_ptr<VehicleController> &vehicle, int command)
{
    // No vehicle and a vehicle without a telemetry controller end the same way, with an empty
    // item.
    const std::shared_ptr<RynTelemetryController> tele = vehicle ? vehicle->teleCtrler() : nullptr;
    if (!tele)
        return nullptr;
    switch (command) {
    case 0x21: return tele->ahrsDataItem();
    case 0x22: return tele->posDataItem();
    case 0x23: return tele->targetStabilizeDataItem();
    case 0x24: return tele->rcDataItem();
    case 0x25: return tele->flightStatusDataItem();
    case 0x2F: return tele->resDataItem();
    default: return nullptr;
    }
}

// Every id in kCommands needs a case here, because the loops below use the result without a null
// check. An id added there also needs a case in vehicleDataItem, or its table gets an empty item
// and does not follow the vehicle.
RynTeleDataTableWidget *RynTeleDataTables::byCommand(int command) const
{
    switch (command) {
    case 0x21: return ahrs;
    case 0x22: return pos;
    case 0x23: return target;
    case 0x24: return rc;
    case 0x25: return flightStatus;
    case 0x2F: return res;
    default: return nullptr;
    }
}

void RynTeleDataTables::showItemBox(const std::shared_ptr<RynTeleDataItemBox> &box) const
{
    if (!box)
        return;
    for (int command : kCommands)
        byCommand(command)->setTeleDataItem(box->getDataItem(command));
}

void RynTeleDataTables::showVehicle(const std::shared_ptr<VehicleController> &vehicle) const
{
    for (int command : kCommands)
        byCommand(command)->setTeleDataItem(RynTeleDataTableWidget::vehicleDataItem(vehicle, command));
    // Without a vehicle this is false, so tables filled only from the item box are not marked
    // lost.
    setLost(vehicle && !vehicle->alive());
}

void RynTeleDataTables::setLost(bool lost) const
{
    for (int command : kCommands)
        byCommand(command)->setLost(lost);
}

void RynTeleDataTables::followVehicle(const std::shared_ptr<VehicleController> &vehicle, QObject *view) const
{
    // The signal reports later changes only, so the present state is applied first.
    showVehicle(vehicle);
    if (!vehicle)
        return;
    // The lambda holds its own copy of the six pointers and so does not depend on the lifetime of
    // this struct. The tables themselves must live as long as the connection, which Qt ends when
    // the view or the vehicle is destroyed.
    const RynTeleDataTables tables = *this;
    // Each call adds another connection, so the caller has to drop the one to the former vehicle
    // first. The signal carries alive and the mark is its opposite: alive false marks the tables
    // lost.
    QObject::connect(vehicle.get(), &VehicleController::vehicleAliveChanged, view,
                     [tables](bool alive) { tables.setLost(!alive); });
}
