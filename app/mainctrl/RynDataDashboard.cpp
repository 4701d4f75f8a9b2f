#include "app/mainctrl/RynDataDashboard.h"

#include "app/telemetry/TeleViewActiveVehicle.h"

#include "KovWidgets/basic/KovLabel.h"
#include "KovWidgets/common/KovTheme.h"
#include "KovWidgets/dial/KovAircraftAttiDial.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <QRegion>
#include <QResizeEvent>

namespace {

// The read-out sits this far above the bottom edge, below the dial's heading plate, from the first
// layout on.
constexpr int kLabelBottom = 16;

const QColor kAttitudeColor(QStringLiteral("#44f1ff"));

// One angle of the read-out: "--" for an angle no vehicle can have.
QString angleText(const std::shared_ptr<RynTeleDataElement> &element, float angle)
{
    return element->known() ? QString::number(angle, 'f', 1) : RynTeleDataElement::unknownText();
}

} // namespace

RynDataDashboard::RynDataDashboard(QWidget *parent) : KovWidget(parent)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    initUi();
    takeActiveVehicle();
}

RynDataDashboard::~RynDataDashboard() = default;

void RynDataDashboard::initUi()
{
    m_container = new QWidget(this);
    m_container->setAutoFillBackground(false);
    m_container->setAttribute(Qt::WA_TranslucentBackground);
    m_container->setAttribute(Qt::WA_NoSystemBackground);

    m_dial = new KovAircraftAttiDial(m_container);
    m_dial->setLost(true);

    m_attitudeLabel = new KovLabel(tr("R--° P--° Y--°"), this);
    DrawUiUtils::setFontPixelSize(m_attitudeLabel, 12);
    m_attitudeLabel->setTextColor(KovTheme::lost());
    m_attitudeLabel->setAlignment(Qt::AlignCenter);
    m_attitudeLabel->setProperty("class", QStringLiteral("vehicle-cluster-atti"));
    m_attitudeLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    DrawUiUtils::loadStyleSheet(this, QStringLiteral("/mainctrl/RynDataDashboard.css"));
}

void RynDataDashboard::takeActiveVehicle()
{
    // A dashboard opened while a vehicle flies shows its last attitude at once, not at the next
    // frame: the vehicle change below refreshes from the vehicle's item.
    TeleViewActiveVehicle::follow(this, &RynDataDashboard::handleActiveVehicleChanged);
}

void RynDataDashboard::handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler)
{
    // No vehicle left (the link was closed, say): the dashboard lets the last one go and rests,
    // as it does for a lost one.
    if (!TeleViewActiveVehicle::rebindListening(m_vehicle, std::move(vehicleCtrler), this,
                                                &RynDataDashboard::handleVehicleAliveChanged,
                                                &RynDataDashboard::handleTeleDataUpdated))
        return;
    refreshAttitude();
}

void RynDataDashboard::handleVehicleAliveChanged(bool)
{
    refreshAttitude();
}

void RynDataDashboard::refreshAttitude()
{
    m_attitudeLabel->showText(tr("R--° P--° Y--°"), KovTheme::lost());
    m_dial->setLost(true);
    if (const auto tele = TeleViewActiveVehicle::liveTeleCtrler(m_vehicle))
        handleTeleDataUpdated(tele->ahrsDataItem(), 0);
}

void RynDataDashboard::handleTeleDataUpdated(std::shared_ptr<RynTeleBaseDataItem> dataItem, int)
{
    if (!dataItem || dataItem->dataCommand() != RynProtoMsgId::TeleAhrs || TeleViewActiveVehicle::isLost(m_vehicle))
        return;
    const auto ahrs = std::dynamic_pointer_cast<RynAhrsDataItem>(dataItem);
    // An item no frame has written yet holds no attitude.
    if (!ahrs || ahrs->rollElement()->value().isEmpty())
        return;
    // The dial draws all three angles at once: with any of them unknown it rests, and the read-out
    // is grey with it.
    const bool known = ahrs->attitudeKnown();
    m_attitudeLabel->showText(tr("R%1° P%2° Y%3°")
                                  .arg(angleText(ahrs->rollElement(), ahrs->roll()),
                                       angleText(ahrs->pitchElement(), ahrs->pitch()),
                                       angleText(ahrs->yawElement(), ahrs->yaw())),
                              known ? kAttitudeColor : KovTheme::lost());
    m_dial->setLost(!known);
    if (known)
        m_dial->setAttiData(ahrs->roll(), ahrs->pitch(), ahrs->yaw());
}

void RynDataDashboard::paintEvent(QPaintEvent *)
{
    // The dial draws the whole face; the dashboard itself stays see-through around it.
}

void RynDataDashboard::resizeEvent(QResizeEvent *event)
{
    KovWidget::resizeEvent(event);
    relayout();
}

void RynDataDashboard::relayout()
{
    if (!m_container || !m_dial || !m_attitudeLabel || width() < 1 || height() < 1)
        return;
    const int side = qMin(width(), height());
    const QRect square((width() - side) / 2, (height() - side) / 2, side, side);
    m_container->setGeometry(square);
    m_dial->setGeometry(0, 0, side, side);
    placeAttitudeLabel();
    m_attitudeLabel->raise();
    setMask(QRegion(square, QRegion::Ellipse));
}

void RynDataDashboard::placeAttitudeLabel()
{
    if (!m_attitudeLabel || width() <= 0 || height() <= 0)
        return;
    // The read-out spans the dashboard, centred, one line high: fixed in size, a new attitude
    // repaints the line and lays nothing out, where fitting the label to each text measured and
    // placed it anew on every frame.
    const int lineHeight = m_attitudeLabel->sizeHint().height();
    m_attitudeLabel->setFixedSize(width(), lineHeight);
    m_attitudeLabel->move(0, height() - lineHeight - kLabelBottom);
}
