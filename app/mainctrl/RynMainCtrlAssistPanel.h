#pragma once

#include "KovWidgets/basic/KovWidget.h"

class QTabWidget;
class RynMissionManagePanel;

// A side panel with route management as its single tab. GUI thread only.
class RynMainCtrlAssistPanel : public KovWidget
{
    Q_OBJECT
public:
    explicit RynMainCtrlAssistPanel(QWidget *parent = nullptr);
    ~RynMainCtrlAssistPanel() override;

    // The parts, for tests.
    QTabWidget *tabWidget() const { return m_tabWidget; }
    RynMissionManagePanel *missionManagePanel() const { return m_missionManagePanel; }

private:
    QTabWidget *m_tabWidget = nullptr;
    RynMissionManagePanel *m_missionManagePanel = nullptr;
};
