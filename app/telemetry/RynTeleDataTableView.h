#pragma once

#include "app/telemetry/TeleViewShownTexts.h"

#include <QTableView>

class RynTeleDataTableModel;

// The table of one telemetry item. Accepts only the telemetry table model. The model announces
// every update for a whole column; the view repaints only the cells whose text changed, since
// most values of a frame repeat the previous one.
//
// GUI thread only.
class RynTeleDataTableView : public QTableView
{
    Q_OBJECT
public:
    explicit RynTeleDataTableView(QWidget *parent = nullptr);
    ~RynTeleDataTableView() override;

    void setModel(QAbstractItemModel *model) override;
    RynTeleDataTableModel *teleDataModel() const { return m_model; }

    // The height that shows every row and the header without scrolling; 0 with no rows.
    int fullTableHeight() const;

protected:
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void reset() override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;

private:
    RynTeleDataTableModel *m_model = nullptr;
    TeleViewShownTexts m_shownTexts;
};
