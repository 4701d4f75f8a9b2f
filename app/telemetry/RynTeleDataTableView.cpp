/*
 * Keeps the repaints of a telemetry table down to single cells. setModel admits one model type and
 * empties the remembered texts; dataChanged then has fresh display texts compared with them.
 * Resets, insertions and removals of rows empty them again, so no text outlasts the layout of rows
 * it was read from.
 */
#include "app/telemetry/RynTeleDataTableView.h"

#include "VelmoraCore/telemetry/RynTeleDataTableModel.h"

#include <spdlog/spdlog.h>

RynTeleDataTableView::RynTeleDataTableView(QWidget *parent) : QTableView(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

RynTeleDataTableView::~RynTeleDataTableView() = default;

void RynTeleDataTableView::setModel(QAbstractItemModel *model)
{
    auto *teleModel = qobject_cast<RynTeleDataTableModel *>(model);
    // The cast also gives null for a null model, so that call too leaves the view on the model it
    // has.
    if (!teleModel) {
        spdlog::warn("model must be type RynTeleDataTableModel");
        return;
    }
    m_model = teleModel;
    m_shownTexts.clear();
    QTableView::setModel(teleModel);
}

int RynTeleDataTableView::fullTableHeight() const
{
    if (!m_model)
        return 0;
    // Row 0 stands for all rows, so they must share one height: 5 rows of 44 pixels give 6 * 44 =
    // 264.
    const int rows = m_model->rowCount();
    if (rows <= 0)
        return 0;
    // One row more for the header, which is as high as a row.
    return (rows + 1) * rowHeight(0);
}

void RynTeleDataTableView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                       const QList<int> &roles)
{
    if (!m_model || !topLeft.isValid() || !bottomRight.isValid() || topLeft.model() != m_model) {
        QTableView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    // The base class is not called on this path and the roles are not looked at; update(index)
    // schedules the repaint of one cell.
    m_shownTexts.refresh(
        m_model, topLeft, bottomRight, [](const QModelIndex &index) { return index.data(Qt::DisplayRole).toString(); },
        [this](const QModelIndex &index) { update(index); });
}

void RynTeleDataTableView::reset()
{
    m_shownTexts.clear();
    QTableView::reset();
}

void RynTeleDataTableView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    m_shownTexts.clear();
    QTableView::rowsInserted(parent, start, end);
}

void RynTeleDataTableView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    m_shownTexts.clear();
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}
