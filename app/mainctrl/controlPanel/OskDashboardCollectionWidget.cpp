/*
 * Lays out the instruments once and then turns telemetry items into readings. The public slots
 * only pass vehicles and updates to m_figures, which calls back into showItem() with an item to
 * draw or into showStale() when there is nothing valid to show. showItem() picks the dials by
 * message id, so a position message leaves the acceleration and throttle dials as they were. Both
 * callbacks use the dial pointers without checking them, so initUi() has to come before m_figures
 * starts following.
 */
#include "app/mainctrl/controlPanel/OskDashboardCollectionWidget.h"

#include "KovWidgets/basic/KovLabel.h"
#include "KovWidgets/dial/KovAltitudeIndicatorDial.h"
#include "KovWidgets/dial/KovCircleVelocityDial.h"
#include "KovWidgets/dial/KovVelocityDial.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynTargetStabilizeDataItem.h"
#include "VelmoraCore/telemetry/RynTeleBaseDataItem.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

// Works for a dial class that can be built from a parent alone and has setTitle(). The parent owns
// the result, so callers keep plain pointers.
template <class Dial>
Dial *createDial(const QString &title, const QSize &size, QWidget *parent)
{
    auto *dial = new Dial(parent);
    dial->setTitle(title);
    dial->setFixedSize(size);
    return dial;
}

// The altitude text with no altitude to show.
const QString kNoAltitude = QStringLiteral("高度: -");

// A gauge's figure once a frame has written its element; until then, and for a figure no vehicle
// can have, it rests.
void showCollectionElement(KovAbstractGaugeDial *dial, const std::shared_ptr<RynTeleDataElement> &element, double value)
{
    // A missing element counts as unknown. The value then never reaches the dial, so a placeholder
    // number cannot appear as a reading.
    const bool known = element && element->known();
    dial->setLost(!known);
    if (known)
        dial->setValue(value);
}

} // namespace

OskDashboardCollectionWidget::OskDashboardCollectionWidget(QWidget *parent) : KovWidget(parent)
{
    // The dials must exist before follow(), because the callbacks held by m_figures dereference
    // them.
    initUi();
    m_figures.follow();
}

// m_figures, being a member, is destroyed before the base class deletes the child dials its
// callbacks point to.
OskDashboardCollectionWidget::~OskDashboardCollectionWidget() = default;

void OskDashboardCollectionWidget::initUi()
{
    QHBoxLayout *row = DrawUiUtils::createHLayout(0, 0, 0, 0, 0, this);

    QVBoxLayout *altitudeColumn = DrawUiUtils::createVLayout(1, 1, 1, 1, 4);
    m_altitudeDial = new KovAltitudeIndicatorDial(this);
    // The tape is fixed in width only; it grows in height to fill what the 24-pixel label leaves
    // of the column.
    m_altitudeDial->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_altitudeDial->setFixedWidth(32);
    altitudeColumn->addWidget(m_altitudeDial, 0, Qt::AlignHCenter);
    m_altitudeLabel = new KovLabel(kNoAltitude, this);
    m_altitudeLabel->setFixedHeight(24);
    DrawUiUtils::setFontPixelSize(m_altitudeLabel, 16);
    m_altitudeLabel->setTextColor(QColor(255, 255, 255));
    m_altitudeLabel->setAlignment(Qt::AlignCenter);
    // Room for any altitude below ten kilometres, so the dials beside it keep their place when the
    // text turns to "高度: -" and back.
    m_altitudeLabel->setMinimumWidth(
        m_altitudeLabel->fontMetrics().horizontalAdvance(tr("高度: %1").arg(QStringLiteral("-9999.99"))));
    altitudeColumn->addWidget(m_altitudeLabel);
    row->addLayout(altitudeColumn);

    // Two half dials of 98 and the column's 4 between them make 200, the height of one round dial,
    // so the columns line up.
    const QSize halfDialSize(200, 98);
    QVBoxLayout *speedColumn = DrawUiUtils::createVLayout(0, 0, 0, 0, 4);
    m_northSpeedDial = createDial<KovVelocityDial>(tr("北向速度"), halfDialSize, this);
    m_eastSpeedDial = createDial<KovVelocityDial>(tr("东向速度"), halfDialSize, this);
    speedColumn->addWidget(m_northSpeedDial);
    speedColumn->addWidget(m_eastSpeedDial);
    row->addLayout(speedColumn);

    QVBoxLayout *upColumn = DrawUiUtils::createVLayout(0, 0, 0, 0, 4);
    m_upSpeedDial = createDial<KovVelocityDial>(tr("天向速度"), halfDialSize, this);
    m_throttleDial = createDial<KovVelocityDial>(tr("油门"), halfDialSize, this);
    // The throttle channel's output is a share of full throttle, in per cent.
    m_throttleDial->setRange(0.0, 100.0);
    upColumn->addWidget(m_upSpeedDial);
    upColumn->addWidget(m_throttleDial);
    row->addLayout(upColumn);

    const QSize roundDialSize(200, 200);
    m_accXDial = createDial<KovCircleVelocityDial>(tr("X轴加速度"), roundDialSize, this);
    m_accYDial = createDial<KovCircleVelocityDial>(tr("Y轴加速度"), roundDialSize, this);
    m_accZDial = createDial<KovCircleVelocityDial>(tr("Z轴加速度"), roundDialSize, this);
    row->addWidget(m_accXDial);
    row->addWidget(m_accYDial);
    row->addWidget(m_accZDial);
    // The stretch takes the spare width on the right, which keeps the fixed-size dials together at
    // the left.
    row->addStretch();
}

int OskDashboardCollectionWidget::altitudeCentimetres(const QString &altitudeText)
{
    const double centimetres = std::trunc(altitudeText.toDouble() * 100.0);
    // Out of int's range the conversion would be undefined; no real altitude gets there.
    if (!std::isfinite(centimetres))
        return 0;
    // Larger values stop at the limit instead of wrapping: "30000000" would be 3000000000 and
    // comes out as 2147483647 with a 32-bit int.
    if (centimetres >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (centimetres <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(centimetres);
}

void OskDashboardCollectionWidget::handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler)
{
    m_figures.setVehicle(std::move(vehicleCtrler));
}

void OskDashboardCollectionWidget::handleTeleDataUpdated(std::shared_ptr<RynTeleBaseDataItem> ptrTeleDataItem,
                                                         int dataRole)
{
    // The role is not needed, because a change to one figure redraws all the figures taken from
    // that item.
    Q_UNUSED(dataRole)
    m_figures.showItem(ptrTeleDataItem);
}

void OskDashboardCollectionWidget::showItem(const std::shared_ptr<RynTeleBaseDataItem> &item)
{
    // item must not be null. The command selects the case and the cast then confirms the class, so
    // an item of another class under the same command changes nothing.
    switch (item->dataCommand()) {
    case RynProtoMsgId::TelePos:
        if (const auto pos = std::dynamic_pointer_cast<RynPosDataItem>(item)) {
            // An altitude no vehicle can have reads "--" as text, which is no altitude of 0 m.
            const auto alt = pos->altElement();
            const bool known = alt->known();
            m_altitudeDial->setLost(!known);
            if (known) {
                // The tape takes whole centimetres parsed from value(), while the label below
                // shows displayValue(), the text meant for reading.
                m_altitudeDial->setAlt(altitudeCentimetres(alt->value()));
                m_altitudeLabel->setText(tr("高度: %1").arg(alt->displayValue()));
            } else {
                m_altitudeLabel->setText(kNoAltitude);
            }
            showCollectionElement(m_northSpeedDial, pos->northSpdElement(), pos->northSpd());
            showCollectionElement(m_eastSpeedDial, pos->eastSpdElement(), pos->eastSpd());
            showCollectionElement(m_upSpeedDial, pos->upSpdElement(), pos->upSpd());
        }
        break;
    case RynProtoMsgId::TeleAhrs:
        if (const auto ahrs = std::dynamic_pointer_cast<RynAhrsDataItem>(item)) {
            showCollectionElement(m_accXDial, ahrs->axElement(), ahrs->ax());
            showCollectionElement(m_accYDial, ahrs->ayElement(), ahrs->ay());
            showCollectionElement(m_accZDial, ahrs->azElement(), ahrs->az());
        }
        break;
    case RynProtoMsgId::TeleTargetStabilize:
        if (const auto target = std::dynamic_pointer_cast<RynTargetStabilizeDataItem>(item))
            showCollectionElement(m_throttleDial, target->throttleServoOutElement(), target->throttleServoOut());
        break;
    default: break;
    }
}

void OskDashboardCollectionWidget::showStale()
{
    m_altitudeDial->setLost(true);
    m_altitudeLabel->setText(kNoAltitude);
    // The list names the base class because the half-round and round dials are different types,
    // and one loop needs a common pointer type.
    for (KovAbstractGaugeDial *dial : std::initializer_list<KovAbstractGaugeDial *>{
             m_northSpeedDial, m_eastSpeedDial, m_upSpeedDial, m_throttleDial, m_accXDial, m_accYDial, m_accZDial})
        dial->setLost(true);
}
