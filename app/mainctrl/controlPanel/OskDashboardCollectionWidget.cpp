#include "app/mainctrl/controlPanel/OskDashboardCollectionWidget.h"

#include "app/telemetry/TeleViewActiveVehicle.h"

#include "KovWidgets/basic/KovLabel.h"
#include "KovWidgets/dial/KovAltitudeIndicatorDial.h"
#include "KovWidgets/dial/KovCircleVelocityDial.h"
#include "KovWidgets/dial/KovVelocityDial.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynTeleBaseDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

constexpr short kPosDataCommand = 0x22;

template <class Dial>
Dial *createDial(const QString &title, const QSize &size, QWidget *parent)
{
    auto *dial = new Dial(parent);
    dial->setTitle(title);
    dial->setFixedSize(size);
    return dial;
}

} // namespace

OskDashboardCollectionWidget::OskDashboardCollectionWidget(QWidget *parent) : KovWidget(parent)
{
    initUi();
    TeleViewActiveVehicle::follow(this, &OskDashboardCollectionWidget::handleActiveVehicleChanged);
}

OskDashboardCollectionWidget::~OskDashboardCollectionWidget() = default;

void OskDashboardCollectionWidget::initUi()
{
    QHBoxLayout *row = DrawUiUtils::createHLayout(0, 0, 0, 0, 0, this);

    QVBoxLayout *altitudeColumn = DrawUiUtils::createVLayout(1, 1, 1, 1, 4);
    m_altitudeDial = new KovAltitudeIndicatorDial(this);
    m_altitudeDial->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_altitudeDial->setFixedWidth(32);
    altitudeColumn->addWidget(m_altitudeDial, 0, Qt::AlignHCenter);
    m_altitudeLabel = new KovLabel(QStringLiteral("高度: -"), this);
    m_altitudeLabel->setFixedHeight(24);
    DrawUiUtils::setFontPixelSize(m_altitudeLabel, 16);
    m_altitudeLabel->setTextColor(QColor(255, 255, 255));
    m_altitudeLabel->setAlignment(Qt::AlignCenter);
    altitudeColumn->addWidget(m_altitudeLabel);
    row->addLayout(altitudeColumn);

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
    row->addStretch();
}

int OskDashboardCollectionWidget::altitudeCentimetres(const QString &altitudeText)
{
    const double centimetres = std::trunc(altitudeText.toDouble() * 100.0);
    // Out of int's range the conversion would be undefined; no real altitude gets there.
    if (!std::isfinite(centimetres))
        return 0;
    if (centimetres >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (centimetres <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(centimetres);
}

void OskDashboardCollectionWidget::handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler)
{
    if (!TeleViewActiveVehicle::rebind(m_vehicle, std::move(vehicleCtrler), this) || !m_vehicle)
        return;
    if (const auto tele = m_vehicle->teleCtrler())
        connect(tele.get(), &RynTelemetryController::teleDataChanged, this,
                &OskDashboardCollectionWidget::handleTeleDataUpdated);
}

void OskDashboardCollectionWidget::handleTeleDataUpdated(std::shared_ptr<RynTeleBaseDataItem> ptrTeleDataItem,
                                                         int dataRole)
{
    Q_UNUSED(dataRole)
    if (!ptrTeleDataItem || ptrTeleDataItem->dataCommand() != kPosDataCommand)
        return;
    const auto pos = std::dynamic_pointer_cast<RynPosDataItem>(ptrTeleDataItem);
    if (!pos)
        return;
    m_altitudeDial->setAlt(altitudeCentimetres(pos->altElement()->value()));
    m_altitudeLabel->setText(tr("高度: %1").arg(pos->altElement()->displayValue()));
}
