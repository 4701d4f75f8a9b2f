/*
 * Shows telemetry cards in a wrapping grid of fixed cells and keeps repainting low by remembering
 * the text each card last showed. A data change from the model is compared with those texts, and
 * an update is asked for only where they differ. The remembered texts are dropped whenever the
 * model, or the set of rows, changes.
 */
#include "app/telemetry/CustomTeleDataListView.h"

#include "VelmoraCore/telemetry/CustomTeleDataListModel.h"

#include <spdlog/spdlog.h>

#include <QMouseEvent>

CustomTeleDataListView::CustomTeleDataListView(QWidget *parent) : QListView(parent)
{
    setFlow(QListView::LeftToRight);
    setViewMode(QListView::IconMode);
    setResizeMode(QListView::Adjust);
    setLayoutMode(QListView::SinglePass);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setWrapping(true);
    setFrameShape(QFrame::NoFrame);
    setViewportMargins(0, 0, 0, 0);
    setGridSize(QSize(kGridWidth, kGridHeight));
    setSpacing(0);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

CustomTeleDataListView::~CustomTeleDataListView() = default;

void CustomTeleDataListView::setModel(QAbstractItemModel *model)
{
    auto *teleModel = qobject_cast<CustomTeleDataListModel *>(model);
    // The cast also fails for a null model, so setModel(nullptr) logs the warning and the current
    // model stays in place.
    if (!teleModel) {
        spdlog::warn("model must be type CustomTeleDataListModel");
        return;
    }
    m_model = teleModel;
    m_shownTexts.clear();
    QListView::setModel(teleModel);
}

void CustomTeleDataListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    emit mouseDoubleClicked(event);
    QListView::mouseDoubleClickEvent(event);
}

void CustomTeleDataListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                         const QList<int> &roles)
{
    // Without a usable range of the view's own model there is nothing to compare, so the base
    // class handles the change in full.
    if (!m_model || !topLeft.isValid() || !bottomRight.isValid() || topLeft.model() != m_model) {
        QListView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    const auto cardText = [](const QModelIndex &index) {
        // The line breaks keep the three parts apart, so text moving from one part to the next
        // still counts as a change.
        return QStringLiteral("%1\n%2\n%3")
            .arg(index.data(CustomTeleDataListModel::NameRole).toString(),
                 index.data(CustomTeleDataListModel::ValueRole).toString(),
                 index.data(CustomTeleDataListModel::UnitRole).toString());
    };
    // The base class is left out on purpose here, as it would repaint without comparing texts.
    m_shownTexts.refresh(m_model, topLeft, bottomRight, cardText, [this](const QModelIndex &index) { update(index); });
}

void CustomTeleDataListView::reset()
{
    m_shownTexts.clear();
    QListView::reset();
}

void CustomTeleDataListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    m_shownTexts.clear();
    QListView::rowsInserted(parent, start, end);
}

void CustomTeleDataListView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    // Removal shifts the later rows up, so texts remembered for the old positions would be
    // compared with the wrong cards.
    m_shownTexts.clear();
    QListView::rowsAboutToBeRemoved(parent, start, end);
}
