/*
 * Draws the waypoint table and turns clicks on its row icons into requests about a waypoint.
 * Painting, click handling and the hover cursor share one geometry, actionIconRect, so a click
 * lands on the icon that is seen. A left-button release goes from the delegate's editorEvent to a
 * signal carrying the index; the view looks the waypoint up in its model and emits the matching
 * request signal. The view needs setModel with a RynWayPointsTableModel first: until then lookups
 * log a warning and give an empty pointer.
 */
#include "app/missions/RynWayPointsTableView.h"

#include "app/OskStyleConfig.h"

#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/route/RynWayPointDataItem.h"
#include "VelmoraCore/route/RynWayPointsTableModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>

#include <spdlog/spdlog.h>

namespace {

constexpr int kOperationColumn = RynWayPointsTableModel::ColOperation;
constexpr int kCellPadding = 8;
constexpr int kWayPointIconSize = 20;
// Distance between the left edges of neighbouring icons, so 44 - 20 leaves a 24 pixel gap that
// belongs to no icon.
constexpr int kWayPointIconStep = 44;

const QColor kWayPointTextColor(255, 255, 255, 204);

// The cursor belongs on the viewport, which covers the cells; an unchanged shape is left alone,
// since this runs on each mouse move.
void setViewCursor(QAbstractItemView *view, Qt::CursorShape shape)
{
    if (view && view->viewport()->cursor().shape() != shape)
        view->viewport()->setCursor(shape);
}

} // namespace

// ---- Delegate ---------------------------------------------------------------------------------

RynWayPointsTableItemDelegate::RynWayPointsTableItemDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
    // The positions here fix the meaning of an icon index: editorEvent maps 0, 1 and 2 to edit,
    // delete and locate, so both must be reordered together.
    m_icons[0] = QIcon(QStringLiteral(":/images/missions/edit.svg"));
    m_icons[1] = QIcon(QStringLiteral(":/images/missions/delete.svg"));
    m_icons[2] = QIcon(QStringLiteral(":/images/missions/locate_point.svg"));
}

RynWayPointsTableItemDelegate::~RynWayPointsTableItemDelegate() = default;

QRect RynWayPointsTableItemDelegate::actionIconRect(const QRect &cellRect, int iconIndex)
{
    // For a 160 x 44 cell at (100, 0) the inner left edge is 108 and the centre row 21, so the
    // icons start at x = 108, 152 and 196 with their top at 11. The cell's width plays no part:
    // below 116 pixels the last icon runs past the right edge.
    const QRect inner = cellRect.adjusted(kCellPadding, 0, -kCellPadding, 0);
    return QRect(inner.left() + iconIndex * kWayPointIconStep, inner.center().y() - kWayPointIconSize / 2,
                 kWayPointIconSize, kWayPointIconSize);
}

int RynWayPointsTableItemDelegate::actionIconAt(const QRect &cellRect, const QPoint &pos)
{
    for (int i = 0; i < kIconCount; ++i) {
        if (actionIconRect(cellRect, i).contains(pos))
            return i;
    }
    return -1;
}

void RynWayPointsTableItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const
{
    if (!index.isValid() || !index.model())
        return;
    painter->save();
    painter->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);

    painter->fillRect(opt.rect,
                      opt.state.testFlag(QStyle::State_Selected) ? kItemSelectedBackgroundColor : kItemBackgroundColor);

    if (index.column() == kOperationColumn) {
        for (int i = 0; i < kIconCount; ++i) {
            if (!m_icons[i].isNull())
                m_icons[i].paint(painter, actionIconRect(opt.rect, i), Qt::AlignCenter);
        }
    } else {
        const QRect textRect = opt.rect.adjusted(kCellPadding, 0, -kCellPadding, 0);
        const QString text = index.data(Qt::DisplayRole).toString();
        painter->setPen(kWayPointTextColor);
        painter->setFont(opt.font);
        // The elision width and the drawing use the same font, opt.font with its metrics, so
        // shortened text fits textRect.
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                          opt.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
    }

    // Hairlines on whole pixels: antialiased they would blur into two half-tone rows.
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(kItemSeparatorColor);
    // A cell draws just its bottom and right edges; the neighbours supply the other two, so no
    // line is doubled.
    painter->drawLine(opt.rect.bottomLeft(), opt.rect.bottomRight());
    painter->drawLine(opt.rect.topRight(), opt.rect.bottomRight());
    painter->restore();
}

QSize RynWayPointsTableItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), kRowHeight);
}

QWidget *RynWayPointsTableItemDelegate::createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Returning no editor keeps cells from being edited in place; the edit icon's signal is the
    // way in.
    return nullptr;
}

bool RynWayPointsTableItemDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                                const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (index.column() == kOperationColumn && index.isValid() && model && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            // The release position and option.rect are both in viewport coordinates, so they
            // compare directly. A hit returns true to consume the event; a release in the gaps or
            // beside the icons goes on to the base class.
            switch (actionIconAt(option.rect, mouse->position().toPoint())) {
            case 0: emit editActionClicked(index); return true;
            case 1: emit deleteActionClicked(index); return true;
            case 2: emit locateActionClicked(index); return true;
            default: break;
            }
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool RynWayPointsTableItemDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                              const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Tool-tip events double as hover probes: the icons show no tip, only the hand cursor.
    if (event && event->type() == QEvent::ToolTip && index.column() == kOperationColumn) {
        setViewCursor(view, actionIconAt(option.rect, event->pos()) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        return true;
    }
    setViewCursor(view, Qt::ArrowCursor);
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// ---- View -------------------------------------------------------------------------------------

RynWayPointsTableView::RynWayPointsTableView(QWidget *parent)
    : QTableView(parent)
    , m_delegate(new RynWayPointsTableItemDelegate(this))
{
    setItemDelegate(m_delegate);
    connect(m_delegate, &RynWayPointsTableItemDelegate::editActionClicked, this,
            &RynWayPointsTableView::handleEditActionClicked);
    connect(m_delegate, &RynWayPointsTableItemDelegate::deleteActionClicked, this,
            &RynWayPointsTableView::handleDeleteActionClicked);
    connect(m_delegate, &RynWayPointsTableItemDelegate::locateActionClicked, this,
            &RynWayPointsTableView::handleLocateActionClicked);

    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Without tracking, move events arrive only while a button is held, and the hand cursor would
    // not follow the pointer.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    verticalHeader()->setDefaultSectionSize(RynWayPointsTableItemDelegate::kRowHeight);
    setProperty("class", QStringLiteral("waypoints-table"));
    DrawUiUtils::loadStyleSheet(this, QStringLiteral("/missions/RynWayPointsTableView.css"));
}

RynWayPointsTableView::~RynWayPointsTableView() = default;

void RynWayPointsTableView::setModel(QAbstractItemModel *model)
{
    auto *wayPointsModel = qobject_cast<RynWayPointsTableModel *>(model);
    // A null model fails the cast too, so it is refused and the earlier model stays in place.
    if (!wayPointsModel) {
        spdlog::warn("model must be type RynWayPointsTableModel");
        return;
    }
    m_model = wayPointsModel;
    QTableView::setModel(wayPointsModel);
}

std::shared_ptr<RynWayPointDataItem> RynWayPointsTableView::currentWayPoint() const
{
    return indexToWayPoint(currentIndex());
}

std::shared_ptr<RynWayPointDataItem> RynWayPointsTableView::indexToWayPoint(const QModelIndex &index) const
{
    if (!m_model) {
        spdlog::warn("RynWayPointsTableView can not work, must set RynWayPointsTableModel");
        return {};
    }
    return m_model->indexToWayPoint(index);
}

void RynWayPointsTableView::handleEditActionClicked(const QModelIndex &index)
{
    // An index with no waypoint behind it ends here, so receivers of the signal need no null
    // check.
    if (auto wp = indexToWayPoint(index))
        emit editWayPointRequested(wp);
}

void RynWayPointsTableView::handleDeleteActionClicked(const QModelIndex &index)
{
    if (auto wp = indexToWayPoint(index))
        emit deleteWayPointRequested(wp);
}

void RynWayPointsTableView::handleLocateActionClicked(const QModelIndex &index)
{
    if (auto wp = indexToWayPoint(index))
        emit locateWayPointRequested(wp);
}

void RynWayPointsTableView::mouseMoveEvent(QMouseEvent *event)
{
    QTableView::mouseMoveEvent(event);
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (m_model && index.isValid() && index.column() == kOperationColumn) {
        // visualRect is in viewport coordinates; taking its top-left away from both sides makes
        // the test local to the cell. With a 44 pixel high cell at (300, 88), a pointer at (312,
        // 110) becomes (12, 22), inside the first icon's x 8 to 27 and y 11 to 30, so the hand
        // shows.
        const QRect cell = visualRect(index);
        const QRect local(QPoint(0, 0), cell.size());
        if (RynWayPointsTableItemDelegate::actionIconAt(local, pos - cell.topLeft()) >= 0)
            shape = Qt::PointingHandCursor;
    }
    setViewCursor(this, shape);
}
