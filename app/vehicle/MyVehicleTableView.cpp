/*
 * Joins the delegate to the vehicle model. The delegate reports an icon click as an index, the
 * view looks up the vehicle behind it and passes it on in its own signal, so listeners never
 * handle indexes. An index without a vehicle ends there silently. The view also repeats the
 * delegate's hit test on mouse moves to choose the cursor.
 */
#include "app/vehicle/MyVehicleTableView.h"

#include "app/vehicle/MyVehicleTableItemDelegate.h"
#include "app/vehicle/MyVehicleTableModel.h"

#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/cloud/VehicleDataItem.h"

#include <QHeaderView>
#include <QMouseEvent>

#include <spdlog/spdlog.h>

MyVehicleTableView::MyVehicleTableView(QWidget *parent) : QTableView(parent)
{
    m_delegate = new MyVehicleTableItemDelegate(this);
    setItemDelegate(m_delegate);
    connect(m_delegate, &MyVehicleTableItemDelegate::editActionClicked, this,
            &MyVehicleTableView::handleEditActionClicked);
    connect(m_delegate, &MyVehicleTableItemDelegate::deleteActionClicked, this,
            &MyVehicleTableView::handleDeleteActionClicked);
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setMouseTracking(true);
    // Moves arrive through the viewport; without tracking there they come only while a button is
    // held, and the cursor would not follow a plain hover.
    viewport()->setAttribute(Qt::WA_MouseTracking);
    verticalHeader()->setDefaultSectionSize(MyVehicleTableItemDelegate::kRowHeight);
    // Set before the style sheet is loaded, because Qt evaluates selectors on a property when it
    // polishes the widget, not when the property changes.
    setProperty("class", QStringLiteral("vehicle-table"));
    DrawUiUtils::loadStyleSheet(this, QStringLiteral("/vehicle/MyVehicleTableView.css"));
}

MyVehicleTableView::~MyVehicleTableView() = default;

void MyVehicleTableView::setModel(QAbstractItemModel *model)
{
    // The cast also fails for null, so the model cannot be detached by passing nullptr.
    auto *vehicleModel = qobject_cast<MyVehicleTableModel *>(model);
    if (!vehicleModel) {
        spdlog::warn("model must be type MyVehicleTableModel");
        return;
    }
    m_vehicleModel = vehicleModel;
    QTableView::setModel(vehicleModel);
}

bool MyVehicleTableView::hasVehicleModel() const
{
    if (!m_vehicleModel) {
        spdlog::warn("MyVehicleTableView can not work, must set MyVehicleTableModel");
        return false;
    }
    return true;
}

std::shared_ptr<VehicleDataItem> MyVehicleTableView::currentVehicle() const
{
    // With nothing current this index is invalid, which the model answers with null.
    return vehicleAt(currentIndex());
}

std::shared_ptr<VehicleDataItem> MyVehicleTableView::vehicleAt(const QModelIndex &index) const
{
    if (!hasVehicleModel()) {
        return nullptr;
    }
    return m_vehicleModel->vehicleAt(index);
}

void MyVehicleTableView::handleEditActionClicked(const QModelIndex &index)
{
    if (const auto vehicle = vehicleAt(index)) {
        emit editVehicleRequested(vehicle);
    }
}

void MyVehicleTableView::handleDeleteActionClicked(const QModelIndex &index)
{
    if (const auto vehicle = vehicleAt(index)) {
        emit deleteVehicleRequested(vehicle);
    }
}

void MyVehicleTableView::mouseMoveEvent(QMouseEvent *event)
{
    QTableView::mouseMoveEvent(event);
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (index.isValid() && index.column() == MyVehicleTableItemDelegate::kOperationColumn) {
        const QRect cell = visualRect(index);
        const QRect local(0, 0, cell.width(), cell.height());
        // Cell and pointer are both shifted to the origin. For a 200 x 44 cell at (400, 88), a
        // pointer at (470, 110) becomes (70, 22), which lies on the edit icon.
        if (MyVehicleTableItemDelegate::iconAt(local, pos - cell.topLeft()) != MyVehicleTableItemDelegate::NoIcon) {
            shape = Qt::PointingHandCursor;
        }
    }
    setCursor(shape);
}
