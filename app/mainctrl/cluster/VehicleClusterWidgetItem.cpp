/*
 * Shows one vehicle's figures as a dial and text labels. The setters store what they are given,
 * mark that group of values as known and call the matching show method, which prints the figures
 * only if the row is live and the group is known. Because values and liveness are stored apart, a
 * row that loses its link prints "--" and gets its last figures back when the link returns. The
 * last position is also kept for the locate button, which emits it if it passed the coordinate
 * check.
 */
#include "app/mainctrl/cluster/VehicleClusterWidgetItem.h"

#include "app/mainctrl/FlightStatusText.h"

#include "KovWidgets/basic/KovLabel.h"
#include "KovWidgets/button/KovImageButton.h"
#include "KovWidgets/common/KovTheme.h"
#include "KovWidgets/dial/KovAircraftAttiDial.h"
#include "KovWidgets/utils/DrawUiUtils.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QColor kClusterTextColor(Qt::white);
const QString kNone = QStringLiteral("--");

// A figure that is not finite is unknown and reads "--".
QString fixed(double value, int decimals)
{
    // Fixed notation with the given number of decimals, so 24.31 with one decimal gives "24.3".
    return std::isfinite(value) ? QString::number(value, 'f', decimals) : kNone;
}

KovLabel *rowLabel(const QString &text, const char *cssClass, QWidget *parent)
{
    auto *label = new KovLabel(text, parent);
    label->setTextColor(kClusterTextColor);
    label->setProperty("class", QString::fromLatin1(cssClass));
    return label;
}

} // namespace

VehicleClusterWidgetItem::VehicleClusterWidgetItem(int vehicleId, QWidget *parent)
    : KovWidget(parent)
    , m_vehicleId(vehicleId)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setProperty("class", QStringLiteral("vehicle-cluster-item"));
    QVBoxLayout *rowLayout = DrawUiUtils::createVLayout(10, 10, 10, 10, 4, this);

    // Created without a parent; addLayout below hands it to the row's layout, which then owns it.
    // The id line and the two columns work the same way.
    QHBoxLayout *topLine = DrawUiUtils::createHLayout(0, 0, 20, 0, 0, nullptr);
    topLine->addStretch();
    const QString locateIcon = QStringLiteral(":/images/rynstatusbar/locate_uav.svg");
    m_locateButton = new KovImageButton(
        {{KovButtonDetailNormal, locateIcon}, {KovButtonDetailHover, locateIcon}, {KovButtonDetailPressed, locateIcon}},
        KovButtonModeFill, this);
    m_locateButton->setFixedSize(20, 20);
    m_locateButton->setToolTipText(tr("定位到飞机"));
    m_locateButton->setAccessibleName(tr("定位到飞机"));
    topLine->addWidget(m_locateButton, 0, Qt::AlignVCenter);
    rowLayout->addLayout(topLine);
    connect(m_locateButton, &KovImageButton::clicked, this, &VehicleClusterWidgetItem::handleLocateClicked);

    auto *body = new QWidget(this);
    body->setAttribute(Qt::WA_TranslucentBackground);
    body->setAutoFillBackground(false);
    QHBoxLayout *bodyLayout = DrawUiUtils::createHLayout(0, 0, 0, 0, 8, body);
    rowLayout->addWidget(body, 1);

    QVBoxLayout *leftColumn = DrawUiUtils::createVLayout(0, 0, 0, 0, 4, nullptr);
    m_attiDial = new KovAircraftAttiDial(body);
    m_attiDial->setFixedSize(100, 100);
    leftColumn->addWidget(m_attiDial, 0, Qt::AlignCenter);
    QHBoxLayout *idLine = DrawUiUtils::createHLayout(0, 0, 0, 0, 4, nullptr);
    m_idLabel = rowLabel(QString::number(vehicleId), "vehicle-cluster-id", body);
    m_flightStateLabel = rowLabel(QStringLiteral("--"), "vehicle-cluster-flight-state", body);
    m_idLabel->setAlignment(Qt::AlignCenter);
    m_flightStateLabel->setAlignment(Qt::AlignCenter);
    idLine->addWidget(m_idLabel, 0, Qt::AlignCenter);
    idLine->addWidget(m_flightStateLabel, 0, Qt::AlignCenter);
    idLine->setAlignment(Qt::AlignCenter);
    leftColumn->addLayout(idLine);
    bodyLayout->addLayout(leftColumn);

    // No spacing between the lines: two of them may wrap, and six lines only fit the row's body
    // without gaps.
    QVBoxLayout *rightColumn = DrawUiUtils::createVLayout(0, 0, 0, 0, 0, nullptr);
    m_attitudeLabel = rowLabel(QStringLiteral("姿态 R--° P--° Y--°"), "vehicle-cluster-atti", body);
    m_positionLabel = rowLabel(QStringLiteral("位置: 纬度 --, 经度 --"), "vehicle-cluster-pos", body);
    m_flightLabel = rowLabel(QStringLiteral("飞行: V -- m/s, VZ -- m/s, H -- m"), "vehicle-cluster-pos", body);
    m_summaryLabel = rowLabel(tr("综合: 模式 --, 电压 --, 定位 --"), "vehicle-cluster-pos", body);
    // The column is narrower than a full summary ("综合: 模式 光流定点, 电压 24.3V, 定位 RTK差分"):
    // long lines wrap onto a second line instead of being cut at the panel's edge.
    for (KovLabel *label : {m_attitudeLabel, m_positionLabel, m_flightLabel, m_summaryLabel}) {
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        rightColumn->addWidget(label);
    }
    rightColumn->addStretch(1);
    bodyLayout->addLayout(rightColumn, 1);

    // Has to follow the creation of the dial and the labels, because the setters it calls write to
    // them straight away.
    reset();
    // setLive recolours only on a change, so the colour for the initial state must be applied once
    // here.
    showLiveness();
}

VehicleClusterWidgetItem::~VehicleClusterWidgetItem() = default;

void VehicleClusterWidgetItem::reset()
{
    // Passing m_vehicleId keeps the row's id. The all-zero position makes setVehicleData clear
    // m_positionValid, so a locate click after a reset does nothing.
    setVehicleData(m_vehicleId, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    setFlightState(0);
    setSummary(QString(), 0, QString());
    // Must come after the setters, each of which marks its group as known. The show calls that
    // follow then replace the zeros just printed with "--". Liveness is not touched here.
    m_attitudeKnown = m_positionKnown = m_flightStateKnown = m_summaryKnown = false;
    showAttitude();
    showPosition();
    showFlightState();
    showSummary();
}

void VehicleClusterWidgetItem::setVehicleData(int vehicleId, float yaw, float pitch, float roll, double lon, double lat,
                                              double alt, double northSpeed, double eastSpeed, double upSpeed)
{
    m_vehicleId = vehicleId;
    m_idLabel->setText(QString::number(vehicleId));
    setAttitude(yaw, pitch, roll);
    // Has to run before the all-zero test, since it sets m_positionValid from the coordinate range
    // alone, and (0, 0) passes that. The test needs all six figures to be zero: (0, 0) at an
    // altitude of 5 remains a valid position, and so does (0, 0) given to setPosition directly.
    setPosition(lon, lat, alt, northSpeed, eastSpeed, upSpeed);
    // A row that was only reset has no position, even though (0, 0) is a place on the map.
    if (lat == 0 && lon == 0 && alt == 0 && northSpeed == 0 && eastSpeed == 0 && upSpeed == 0)
        m_positionValid = false;
}

void VehicleClusterWidgetItem::setAttitude(float yaw, float pitch, float roll)
{
    m_yaw = yaw;
    m_pitch = pitch;
    m_roll = roll;
    // Says that values were delivered, not that they are finite; a single angle may still be NaN.
    m_attitudeKnown = true;
    showAttitude();
}

void VehicleClusterWidgetItem::setPosition(double lon, double lat, double alt, double northSpeed, double eastSpeed,
                                           double upSpeed)
{
    m_lastLatitude = lat;
    m_lastLongitude = lon;
    // Decided on each new position, so one with an unknown or impossible coordinate disables the
    // locate button until a good one arrives.
    m_positionValid = isValidLatLon(lat, lon);
    m_altitude = alt;
    // Speed over ground without the vertical part: 3 m/s north and 4 m/s east give 5 m/s. A NaN in
    // either component carries through.
    m_horizontalSpeed = std::sqrt(northSpeed * northSpeed + eastSpeed * eastSpeed);
    m_upSpeed = upSpeed;
    m_positionKnown = true;
    showPosition();
}

void VehicleClusterWidgetItem::setFlightState(quint8 flightState)
{
    m_flightState = flightState;
    // Code 0 is a real state with its own text, so the number alone could not tell it from no
    // state received.
    m_flightStateKnown = true;
    showFlightState();
}

void VehicleClusterWidgetItem::setSummary(const QString &flightMode, float voltage, const QString &fixText)
{
    m_flightMode = flightMode;
    m_voltage = voltage;
    m_fixText = fixText;
    m_summaryKnown = true;
    showSummary();
}

void VehicleClusterWidgetItem::setLive(bool live)
{
    // Saves the redraw below when the state is repeated.
    if (live == m_live)
        return;
    m_live = live;
    // Each of these methods depends on m_live, so all are run again. The stored values are not
    // cleared, and setters called while the row was not live have already updated them.
    showAttitude();
    showPosition();
    showFlightState();
    showSummary();
    showLiveness();
}

void VehicleClusterWidgetItem::showAttitude()
{
    if (!m_live || !m_attitudeKnown) {
        m_attiDial->setLost(true);
        m_attitudeLabel->setText(QStringLiteral("姿态 R--° P--° Y--°"));
        return;
    }
    // Each angle is formatted on its own, so an unknown yaw reads like "R1.5° P-2.0° Y--°" and the
    // known ones stay readable.
    m_attitudeLabel->setText(
        QStringLiteral("姿态 R%1° P%2° Y%3°").arg(fixed(m_roll, 1), fixed(m_pitch, 1), fixed(m_yaw, 1)));
    // The dial draws all three angles at once: with any of them unknown it rests.
    const bool drawable = std::isfinite(m_roll) && std::isfinite(m_pitch) && std::isfinite(m_yaw);
    m_attiDial->setLost(!drawable);
    // Skipped when an angle is NaN, so the dial is handed finite angles only.
    if (drawable)
        m_attiDial->setAttiData(m_roll, m_pitch, m_yaw);
}

void VehicleClusterWidgetItem::showPosition()
{
    if (!m_live || !m_positionKnown) {
        m_positionLabel->setText(QStringLiteral("位置: --, --"));
        m_flightLabel->setText(QStringLiteral("飞行: V -- m/s, VZ -- m/s, H -- m"));
        return;
    }
    // The sixth decimal of a degree of latitude is about 0.11 m on the ground. If one coordinate
    // is unknown, the other is still shown.
    m_positionLabel->setText(QStringLiteral("位置: %1, %2").arg(fixed(m_lastLatitude, 6), fixed(m_lastLongitude, 6)));
    m_flightLabel->setText(QStringLiteral("飞行: V %1 m/s, VZ %2 m/s, H %3 m")
                               .arg(fixed(m_horizontalSpeed, 1), fixed(m_upSpeed, 1), fixed(m_altitude, 1)));
}

void VehicleClusterWidgetItem::showFlightState()
{
    // Both conditions matter: a lost link hides a known state, and a live vehicle that has not yet
    // reported one must not read as code 0.
    m_flightStateLabel->setText(m_live && m_flightStateKnown ? FlightStatusText::flightStateText(m_flightState)
                                                             : kNone);
}

void VehicleClusterWidgetItem::showSummary()
{
    const bool shown = m_live && m_summaryKnown;
    // Zero or a negative voltage is treated as not measured and reads "--", without the unit;
    // 24.31 gives "24.3V".
    const QString voltageText =
        shown && std::isfinite(m_voltage) && m_voltage > 0 ? QStringLiteral("%1V").arg(fixed(m_voltage, 1)) : kNone;
    // The three texts go in through one arg() call, which replaces the markers in a single pass,
    // so a percent sign and digit inside a mode name would not be taken for another marker.
    m_summaryLabel->setText(tr("综合: 模式 %1, 电压 %2, 定位 %3")
                                .arg(shown && !m_flightMode.isEmpty() ? m_flightMode : kNone, voltageText,
                                     shown && !m_fixText.isEmpty() ? m_fixText : kNone));
}

void VehicleClusterWidgetItem::showLiveness()
{
    // Changes the colour alone; the texts are the business of the other show methods, which
    // setLive calls alongside this one.
    const QColor color = m_live ? kClusterTextColor : KovTheme::lost();
    for (KovLabel *label :
         {m_idLabel, m_flightStateLabel, m_attitudeLabel, m_positionLabel, m_flightLabel, m_summaryLabel})
        label->setTextColor(color);
}

bool VehicleClusterWidgetItem::isValidLatLon(double lat, double lon)
{
    // The limits are inclusive, so (90, 180) passes and a latitude of 90.1 does not. NaN and
    // infinities are turned down first.
    return std::isfinite(lat) && std::isfinite(lon) && lat >= -90.0 && lat <= 90.0 && lon >= -180.0 && lon <= 180.0;
}

void VehicleClusterWidgetItem::handleLocateClicked()
{
    // Liveness is not asked for: a row whose link was lost still points the map at the last known
    // position, even though its label reads "--". Once the row has been reset, m_positionValid is
    // false and the click is ignored.
    if (m_positionValid && isValidLatLon(m_lastLatitude, m_lastLongitude))
        emit locateOnMapRequested(m_lastLatitude, m_lastLongitude);
}
