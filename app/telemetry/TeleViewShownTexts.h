#pragma once

#include <QAbstractItemModel>
#include <QVector>

#include <utility>

// What each cell of a telemetry view showed when its model last announced a change. The models
// announce every frame for whole rows or columns, while most values repeat the previous frame;
// a view asks this for the cells whose text really changed and repaints only those. Cleared
// whenever the model's rows change.
class TeleViewShownTexts
{
public:
    void clear() { m_texts.clear(); }

    // Calls repaint(index) for every cell of the range whose textOf(index) differs from the text
    // kept for it (a cell not seen yet always differs), and keeps the new texts.
    template <class TextOf, class Repaint>
    void refresh(const QAbstractItemModel *model, const QModelIndex &topLeft, const QModelIndex &bottomRight,
                 TextOf textOf, Repaint repaint)
    {
        const int rows = model->rowCount();
        const int columns = model->columnCount();
        if (m_texts.size() != rows * columns)
            m_texts = QVector<QString>(rows * columns);
        const int lastRow = qMin(bottomRight.row(), rows - 1);
        const int lastColumn = qMin(bottomRight.column(), columns - 1);
        for (int row = qMax(0, topLeft.row()); row <= lastRow; ++row) {
            for (int column = qMax(0, topLeft.column()); column <= lastColumn; ++column) {
                const QModelIndex index = model->index(row, column);
                // The mark keeps a cell whose text is empty apart from one not seen yet.
                QString text = textOf(index) + QLatin1Char('\n');
                QString &shown = m_texts[row * columns + column];
                if (text == shown)
                    continue;
                shown = std::move(text);
                repaint(index);
            }
        }
    }

private:
    QVector<QString> m_texts; // row by row
};
