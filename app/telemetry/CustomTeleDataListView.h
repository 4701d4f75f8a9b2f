#pragma once

#include "app/telemetry/TeleViewShownTexts.h"

#include <QListView>

class CustomTeleDataListModel;
class QMouseEvent;

// The grid of telemetry cards. Accepts only the custom telemetry list model. Telemetry arrives
// many times a second and the model announces every update for all its rows, so the view
// repaints only the cards whose texts really changed; the cards never move or resize on a value
// change, so nothing needs laying out again.
//
// GUI thread only.
class CustomTeleDataListView : public QListView
{
    Q_OBJECT
public:
    static constexpr int kGridWidth = 80;
    static constexpr int kGridHeight = 42;

    explicit CustomTeleDataListView(QWidget *parent = nullptr);
    ~CustomTeleDataListView() override;

    void setModel(QAbstractItemModel *model) override;
    CustomTeleDataListModel *teleDataModel() const { return m_model; }

signals:
    void mouseDoubleClicked(QMouseEvent *event);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void reset() override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;

private:
    CustomTeleDataListModel *m_model = nullptr;
    TeleViewShownTexts m_shownTexts;
};
