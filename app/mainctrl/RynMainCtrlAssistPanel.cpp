/*
 * Builds a panel whose layout holds a tab widget with the route management panel as its page. Qt's
 * parent ownership deletes both with the panel, so the destructor has nothing to release.
 */
#include "app/mainctrl/RynMainCtrlAssistPanel.h"

#include "app/missions/RynMissionManagePanel.h"

#include "KovWidgets/utils/DrawUiUtils.h"

#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

RynMainCtrlAssistPanel::RynMainCtrlAssistPanel(QWidget *parent) : KovWidget(parent)
{
    setProperty("form", true);
    QVBoxLayout *layout = DrawUiUtils::createVLayout(0, 0, 0, 0, 0, this);
    m_tabWidget = new QTabWidget(this);
    layout->addWidget(m_tabWidget);
    m_missionManagePanel = new RynMissionManagePanel(this);
    m_tabWidget->addTab(m_missionManagePanel, tr("航线管理"));
    m_tabWidget->tabBar()->setCursor(Qt::PointingHandCursor);
}

RynMainCtrlAssistPanel::~RynMainCtrlAssistPanel() = default;
