#pragma once

#include "VelmoraCore/telemetry/RynTeleDataElement.h"

#include <QList>
#include <QListWidget>

#include <memory>

// The elements of one telemetry item as checkable tiles (names only, never values). A click on a
// tile reports its id with the check state after the click, also when the click missed the check
// box and the state stayed: the receiver keeps its own list and treats repeats as no change.
//
// GUI thread only.
class RynTeleDataElementsListWidget : public QListWidget
{
    Q_OBJECT
public:
    static constexpr int kElementIdRole = Qt::UserRole + 1;

    RynTeleDataElementsListWidget(const QList<std::shared_ptr<RynTeleDataElement>> &elements,
                                  QWidget *parent = nullptr);
    ~RynTeleDataElementsListWidget() override;

signals:
    void teleDataElementToggled(RynTeleDataElement::TeleElementId eid, bool checked);

public slots:
    void onTeleDataElemListItemClicked(QListWidgetItem *item);

private:
    void setupView();
    void addTiles();

    QList<std::shared_ptr<RynTeleDataElement>> m_elements;
};
