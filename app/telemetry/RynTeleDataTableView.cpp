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
    if (!teleModel) {
        spdlog::warn("model must be type RynTeleDataTableModel");
        return;
    }
    m_model = teleModel;
    m_cellTexts.clear();
    QTableView::setModel(teleModel);
}

int RynTeleDataTableView::fullTableHeight() const
{
    if (!m_model)
        return 0;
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
    const int rows = m_model->rowCount();
    const int columns = m_model->columnCount();
    if (m_cellTexts.size() != rows * columns)
        m_cellTexts = QVector<QString>(rows * columns);
    const int lastRow = qMin(bottomRight.row(), rows - 1);
    const int lastColumn = qMin(bottomRight.column(), columns - 1);
    for (int row = qMax(0, topLeft.row()); row <= lastRow; ++row) {
        for (int column = qMax(0, topLeft.column()); column <= lastColumn; ++column) {
            const QModelIndex index = m_model->index(row, column);
            // Never null, so an empty cell still counts as known.
            QString text = index.data(Qt::DisplayRole).toString() + QLatin1Char('\n');
            QString &shown = m_cellTexts[row * columns + column];
            if (text == shown)
                continue;
            shown = std::move(text);
            update(index);
        }
    }
}

void RynTeleDataTableView::reset()
{
    m_cellTexts.clear();
    QTableView::reset();
}

void RynTeleDataTableView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    m_cellTexts.clear();
    QTableView::rowsInserted(parent, start, end);
}

void RynTeleDataTableView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    m_cellTexts.clear();
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}
