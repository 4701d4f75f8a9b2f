#pragma once

#include "KovWidgets/basic/KovWidget.h"

class OskCenterDataContainer;
class OskControlButtonBar;
class OskControlDashboard;
class OskControlTitleBar;
class OskDashboardCollectionWidget;

// The control panel window: title bar on top; the attitude dashboard beside a centre column of
// dials over the cluster list; the command bar at the bottom. It is a top-level window the main
// window makes once and only hides on close.
//
// While it exists it keeps the application's date-time timer running, which drives the title
// bar's clock; destroying it stops that timer.
class OskControlPanel : public KovWidget
{
    Q_OBJECT
public:
    explicit OskControlPanel(QWidget *parent = nullptr);
    ~OskControlPanel() override;

    OskControlTitleBar *titleBar() const { return m_titleBar; }
    OskControlDashboard *dashboard() const { return m_dashboard; }
    OskDashboardCollectionWidget *dialCollection() const { return m_dialCollection; }
    OskCenterDataContainer *centerDataContainer() const { return m_centerDataContainer; }
    OskControlButtonBar *buttonBar() const { return m_buttonBar; }

private:
    OskControlTitleBar *m_titleBar = nullptr;
    OskControlDashboard *m_dashboard = nullptr;
    OskDashboardCollectionWidget *m_dialCollection = nullptr;
    OskCenterDataContainer *m_centerDataContainer = nullptr;
    OskControlButtonBar *m_buttonBar = nullptr;
};
