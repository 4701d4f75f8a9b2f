/*
 * Assembles the control panel from its parts and ties the application's date-time timer to its own
 * lifetime. The parts are made and laid out here, but the panel passes no data between them.
 */
#include "app/mainctrl/controlPanel/OskControlPanel.h"
#include "app/common/OskAppAccess.h"

#include "app/mainctrl/controlPanel/OskCenterDataContainer.h"
#include "app/mainctrl/controlPanel/OskControlButtonBar.h"
#include "app/mainctrl/controlPanel/OskControlDashboard.h"
#include "app/mainctrl/controlPanel/OskControlTitleBar.h"
#include "app/mainctrl/controlPanel/OskDashboardCollectionWidget.h"

#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

OskControlPanel::OskControlPanel(QWidget *parent) : KovWidget(parent)
{
    setProperty("background", QStringLiteral("true"));
    QVBoxLayout *layout = DrawUiUtils::createVLayout(1, 1, 1, 1, 0, this);

    m_titleBar = new OskControlTitleBar(this);
    layout->addWidget(m_titleBar);

    QHBoxLayout *row = DrawUiUtils::createHLayout(8, 8, 8, 8, 0);
    m_dashboard = new OskControlDashboard(this);
    m_dashboard->setFixedWidth(400);
    row->addWidget(m_dashboard);

    auto *centerColumn = new QWidget(this);
    centerColumn->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    QVBoxLayout *centerLayout = DrawUiUtils::createVLayout(8, 8, 8, 8, 0, centerColumn);
    // The parent given here is only temporary: adding the widget to centerLayout moves it under
    // centerColumn, as it does the data container below.
    m_dialCollection = new OskDashboardCollectionWidget(this);
    m_dialCollection->setFixedHeight(200);
    centerLayout->addWidget(m_dialCollection);
    centerLayout->addSpacing(8);
    m_centerDataContainer = new OskCenterDataContainer(this);
    centerLayout->addWidget(m_centerDataContainer);
    row->addWidget(centerColumn);

    auto *rightColumn = new QWidget(this);
    rightColumn->setFixedWidth(300);
    row->addWidget(rightColumn);

    layout->addLayout(row);
    m_buttonBar = new OskControlButtonBar(this);
    layout->addWidget(m_buttonBar);

    // A timer already running is left alone. The title bar exists by now and has made its clock
    // connection, so it hears the ticks from the start. Without an application controller the
    // panel still opens, but nothing drives the clock.
    if (OskAppController *ctrl = appController(); ctrl && !ctrl->dateTimeTimerEnabled())
        ctrl->setDateTimeTimerEnabled(true);
}

OskControlPanel::~OskControlPanel()
{
    // The clock is only wanted while a panel exists; whoever else needs it asks again.
    if (OskAppController *ctrl = appController())
        ctrl->setDateTimeTimerEnabled(false);
}
