#include "app/mainctrl/controlPanel/OskControlDashboard.h"

#include "app/telemetry/CustomTeleDataListWidget.h"

#include "KovWidgets/basic/KovVerticalMonitorLabel.h"
#include "KovWidgets/dial/KovAircraftAttiDial.h"
#include "KovWidgets/utils/DrawUiUtils.h"

#include <QGridLayout>
#include <QMap>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

using MonitorProperties = QMap<KovMonitorValueLevel, KovMonitorLabelProperties>;

// White titles over values coloured by level: green, orange, red.
MonitorProperties monitorProperties(int titleSize, int valueSize)
{
    const QColor title(254, 254, 254);
    return {
        {KovMonitorValueNormal, {title, titleSize, QColor(18, 251, 170), valueSize}},
        {KovMonitorValueWarning, {title, titleSize, QColor(255, 133, 70), valueSize}},
        {KovMonitorValueError, {title, titleSize, QColor(254, 0, 0), valueSize}},
    };
}

} // namespace

OskControlDashboard::OskControlDashboard(QWidget *parent) : KovWidget(parent)
{
    resize(800, 600);
    setObjectName(QStringLiteral("OskControlDashboard"));

    QVBoxLayout *layout = DrawUiUtils::createVLayout(8, 8, 8, 8, 8, this);

    m_attiDial = new KovAircraftAttiDial(this);
    m_attiDial->setFixedHeight(width() - kDialWidthInset);
    layout->addWidget(m_attiDial);

    QGridLayout *grid = DrawUiUtils::createGLayout(8, 8, 8, 8, 8, 18);
    const MonitorProperties attiProperties = monitorProperties(16, 32);
    const MonitorProperties posProperties = monitorProperties(14, 24);
    m_rollLabel = new KovVerticalMonitorLabel(tr("滚转"), attiProperties, this);
    m_pitchLabel = new KovVerticalMonitorLabel(tr("俯仰"), attiProperties, this);
    m_yawLabel = new KovVerticalMonitorLabel(tr("偏航"), attiProperties, this);
    grid->addWidget(m_rollLabel, 0, 0, 1, 2);
    grid->addWidget(m_pitchLabel, 0, 2, 1, 2);
    grid->addWidget(m_yawLabel, 0, 4, 1, 2);
    m_latLabel = new KovVerticalMonitorLabel(tr("纬度"), posProperties, this);
    m_lonLabel = new KovVerticalMonitorLabel(tr("经度"), posProperties, this);
    grid->addWidget(m_latLabel, 1, 0, 1, 3);
    grid->addWidget(m_lonLabel, 1, 3, 1, 3);
    layout->addLayout(grid);

    m_customTeleDataList = new CustomTeleDataListWidget(this);
    layout->addWidget(m_customTeleDataList);

    DrawUiUtils::loadStyleSheet(this, QStringLiteral("/mainctrl/controlPanel/OskControlDashboard.css"));

    for (KovVerticalMonitorLabel *label : {m_rollLabel, m_pitchLabel, m_yawLabel})
        label->setValue(20, QStringLiteral("20"));
    m_latLabel->setValue(89.1415926, QStringLiteral("89.1415926"));
    m_lonLabel->setValue(179.1415926, QStringLiteral("179.1415926"));
}

OskControlDashboard::~OskControlDashboard() = default;

void OskControlDashboard::resizeEvent(QResizeEvent *event)
{
    KovWidget::resizeEvent(event);
    m_attiDial->setFixedHeight(width() - kDialWidthInset);
}
