#pragma once

#include "VelmoraCore/telemetry/RynTeleDataElement.h"

#include <QDialog>
#include <QList>

class QLabel;
class QPushButton;
class QTabWidget;
class RynTeleDataElementsListWidget;

// Edits a list of telemetry element ids: one tab of tiles per telemetry item, the caller's ids
// checked. The elements come from the application's item box, so it works with no vehicle and
// shows names only. The edited list keeps the caller's order (ids without a tile included) with
// newly checked ids at its end; the caller reads it only after an accepted exec().
//
// GUI thread only; modal and short-lived.
class RynTeleDataElementsSelectDialog : public QDialog
{
    Q_OBJECT
public:
    explicit RynTeleDataElementsSelectDialog(const QList<RynTeleDataElement::TeleElementId> &currentIds,
                                             QWidget *parent = nullptr);
    ~RynTeleDataElementsSelectDialog() override;

    QList<RynTeleDataElement::TeleElementId> selectedElementIds() const { return m_selectedIds; }

    // For the views and tests that drive the dialog.
    QList<RynTeleDataElementsListWidget *> elementsListWidgets() const { return m_listWidgets; }
    QPushButton *confirmButton() const { return m_confirmBtn; }
    QPushButton *cancelButton() const { return m_cancelBtn; }

public slots:
    void onTeleDataElementToggled(RynTeleDataElement::TeleElementId eid, bool checked);

private:
    void setupUi();
    void checkInitialTiles();
    void refreshSelectedLabel();

    QTabWidget *m_tabWidget = nullptr;
    QList<RynTeleDataElementsListWidget *> m_listWidgets;
    QPushButton *m_cancelBtn = nullptr;
    QPushButton *m_confirmBtn = nullptr;
    QList<RynTeleDataElement::TeleElementId> m_selectedIds;
    QLabel *m_selectedLabel = nullptr;
    QLabel *m_totalLabel = nullptr;
};
