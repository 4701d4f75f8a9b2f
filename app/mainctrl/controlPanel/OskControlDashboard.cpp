/*
 * Shows the active vehicle's attitude and position in monitor labels and on a dial, above the
 * custom telemetry list. m_figures decides which vehicle is followed and calls back into this
 * class: showItem() writes the figures of one telemetry item, showStale() blanks them all. The
 * public slots only pass their argument on to m_figures, so a vehicle or item given by hand takes
 * the same path.
 */
#include "app/mainctrl/controlPanel/OskControlDashboard.h"

#include "app/telemetry/CustomTeleDataListWidget.h"

#include "KovWidgets/basic/KovVerticalMonitorLabel.h"
#include "KovWidgets/dial/KovAircraftAttiDial.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <QGridLayout>
#include <QMap>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

// A label's figure: the item's number, shown as its element's display text; "--" until a frame
// has written the element, and for a figure no vehicle can have.
void showElement(KovVerticalMonitorLabel *label, const std::shared_ptr<RynTeleDataElement> &element, double number)
{
    // The pointer is tested before known() is asked. The invalid QVariant replaces the earlier
    // number, so no old figure stays behind the "--".
    if (element && element->known())
        label->setValue(number, element->displayValue());
    else
        label->setValue(QVariant(), QStringLiteral("--"));
}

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
    // Qt holds the resize event of a hidden widget back until it is shown, so resizeEvent() does
    // not run here, where m_attiDial is still null.
    resize(800, 600);
    setObjectName(QStringLiteral("OskControlDashboard"));

    QVBoxLayout *layout = DrawUiUtils::createVLayout(8, 8, 8, 8, 8, this);

    m_attiDial = new KovAircraftAttiDial(this);
    // From the 800 px set above this gives 788 px; once the panel has fixed the width at 400 px,
    // resizeEvent() makes it 388 px.
    m_attiDial->setFixedHeight(width() - kDialWidthInset);
    layout->addWidget(m_attiDial);

    // Six columns let both rows fill the same width: three angle labels of two columns each, then
    // two position labels of three.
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

    // Comes last because the callbacks write to the labels and the dial without a null check.
    m_figures.follow();
}

OskControlDashboard::~OskControlDashboard() = default;

void OskControlDashboard::resizeEvent(QResizeEvent *event)
{
    KovWidget::resizeEvent(event);
    m_attiDial->setFixedHeight(width() - kDialWidthInset);
}

void OskControlDashboard::handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler)
{
    m_figures.setVehicle(std::move(vehicleCtrler));
}

void OskControlDashboard::handleTeleDataUpdated(std::shared_ptr<RynTeleBaseDataItem> ptrTeleDataItem, int)
{
    m_figures.showItem(ptrTeleDataItem);
}

// The item must not be null. Its command picks the branch, and the cast then skips an item whose
// class doesn't match; other commands change nothing.
void OskControlDashboard::showItem(const std::shared_ptr<RynTeleBaseDataItem> &item)
{
    switch (item->dataCommand()) {
    case RynProtoMsgId::TeleAhrs:
        if (const auto ahrs = std::dynamic_pointer_cast<RynAhrsDataItem>(item)) {
            showElement(m_rollLabel, ahrs->rollElement(), ahrs->roll());
            showElement(m_pitchLabel, ahrs->pitchElement(), ahrs->pitch());
            showElement(m_yawLabel, ahrs->yawElement(), ahrs->yaw());
            // The dial draws all three angles at once: with any of them unknown it rests.
            const bool known = ahrs->attitudeKnown();
            // The labels are judged one by one, the dial as a whole: with only yaw unknown, roll
            // and pitch still show their figures while the dial rests.
            m_attiDial->setLost(!known);
            if (known)
                m_attiDial->setAttiData(ahrs->roll(), ahrs->pitch(), ahrs->yaw());
        }
        break;
    case RynProtoMsgId::TelePos:
        if (const auto pos = std::dynamic_pointer_cast<RynPosDataItem>(item)) {
            showElement(m_latLabel, pos->latElement(), pos->lat());
            showElement(m_lonLabel, pos->lonElement(), pos->lon());
        }
        break;
    default: break;
    }
}

// Blanks everything showItem() can write. A label added there must be added here too, or it would
// keep the figure of a lost or former vehicle.
void OskControlDashboard::showStale()
{
    for (KovVerticalMonitorLabel *label : {m_rollLabel, m_pitchLabel, m_yawLabel, m_latLabel, m_lonLabel})
        label->setValue(QVariant(), QStringLiteral("--"));
    m_attiDial->setLost(true);
}
