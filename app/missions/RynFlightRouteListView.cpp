/*
 * Turns what happens on the rows of a route list into signals that carry routes. The delegate
 * paints the icons and reports a click on one with its index; the view looks the route up in its
 * model and sends it on as an edit or delete request. Selection changes are passed on from the
 * selection model, which setModel connects anew for the model it takes. Until a model is accepted,
 * lookups log a warning and give no route.
 */
#include "app/missions/RynFlightRouteListView.h"

#include "app/missions/RynFlightRouteListItemDelegate.h"

#include "VelmoraCore/route/RynFlightRouteDataItem.h"
#include "VelmoraCore/route/RynFlightRouteListModel.h"

#include <QItemSelectionModel>
#include <QMouseEvent>

#include <spdlog/spdlog.h>

RynFlightRouteListView::RynFlightRouteListView(QWidget *parent)
    : QListView(parent)
    , m_delegate(new RynFlightRouteListItemDelegate(this))
{
    setItemDelegate(m_delegate);
    setUniformItemSizes(true);
    setSpacing(0);
    viewport()->installEventFilter(this);
    // Mouse moves reach the filter only with tracking on; the hover cursor needs them unpressed.
    viewport()->setMouseTracking(true);
    connect(m_delegate, &RynFlightRouteListItemDelegate::actionClicked, this,
            &RynFlightRouteListView::onDelegateActionClicked);
}

RynFlightRouteListView::~RynFlightRouteListView() = default;

void RynFlightRouteListView::setModel(QAbstractItemModel *model)
{
    auto *routeModel = qobject_cast<RynFlightRouteListModel *>(model);
    if (!routeModel) {
        spdlog::warn("model must be type RynFlightRouteListModel");
        return;
    }
    // QListView::setModel installs a new selection model, so the old one is let go before that
    // call and the new one can be connected only after it.
    if (QItemSelectionModel *old = selectionModel())
        disconnect(old, nullptr, this, nullptr);
    m_model = routeModel;
    QListView::setModel(routeModel);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &RynFlightRouteListView::onSelectionModelSelectionChanged);
}

std::shared_ptr<RynFlightRouteDataItem> RynFlightRouteListView::currentFlightRoute() const
{
    if (!m_model) {
        spdlog::warn("flightRouteListView not set flightRouteModel");
        return {};
    }
    // Reads the current row, not the set of selected rows.
    return m_model->indexToFlightRoute(currentIndex());
}

void RynFlightRouteListView::onSelectionModelSelectionChanged(const QItemSelection &, const QItemSelection &)
{
    emit flightRouteSelectionChanged();
}

void RynFlightRouteListView::onDelegateActionClicked(const QModelIndex &index, int actionType)
{
    if (!m_model) {
        spdlog::warn("flightRouteListView not set flightRouteModel");
        return;
    }
    if (!index.isValid())
        return;
    // The index is resolved to a route at the click, so receivers hold a shared route that does
    // not depend on row numbers.
    const std::shared_ptr<RynFlightRouteDataItem> route = m_model->indexToFlightRoute(index);
    if (!route)
        return;
    if (actionType == RynFlightRouteListItemDelegate::Edit)
        emit flightRouteEditClicked(route);
    else if (actionType == RynFlightRouteListItemDelegate::Delete)
        emit flightRouteDeleteClicked(route);
}

bool RynFlightRouteListView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == viewport() && event->type() == QEvent::MouseMove) {
        const QPoint pos = static_cast<QMouseEvent *>(event)->position().toPoint();
        const QModelIndex index = indexAt(pos);
        // The position is relative to the viewport, as is visualRect, so actionAt tests the same
        // icon boxes that the delegate paints.
        const bool overIcon = index.isValid() && RynFlightRouteListItemDelegate::actionAt(visualRect(index), pos) >= 0;
        setCursor(overIcon ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    // The move is only observed here; the base class still gets it.
    return QListView::eventFilter(watched, event);
}
