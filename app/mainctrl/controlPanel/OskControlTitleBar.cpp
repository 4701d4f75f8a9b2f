/*
 * Shows the clock, the followed vehicle's status values and supply voltage, and a short rolling
 * log of telemetry reception. Two paths feed it: showItem() writes the labels and the battery from
 * telemetry items, while a timer adds one log line per tick with the time, the position and
 * whether the last frame arrived. followVehicleState() starts the timer only for a live vehicle
 * that has a telemetry controller, and is run again after a change of vehicle or liveness. A
 * disconnected link stops the timer too.
 */
#include "app/mainctrl/controlPanel/OskControlTitleBar.h"
#include "app/common/OskAppAccess.h"

#include "KovWidgets/basic/KovLabel.h"
#include "KovWidgets/basic/KovTag.h"
#include "KovWidgets/common/KovTheme.h"
#include "KovWidgets/dial/KovBatteryWidget.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/link/LinkManager.h"
#include "VelmoraCore/telemetry/RynFlightStatusDataItem.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynTeleBaseDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/VehicleController.h"
#include "VelmoraProtocol/messages/RynProtoTeleTypes.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QColor kWhite(255, 255, 255);
const QColor kValueColor(21, 251, 171);
const QColor kReceivedColor(63, 226, 166);
const QColor kLostColor(255, 0, 0);
const QColor kBatteryLowColor(255, 133, 70);
// The largest size at which a line of time and position stays inside the signal block.
constexpr int kStatusLinePixelSize = 10;

const QString kTitleNoValue = QStringLiteral("--");

// A value label shows the element's text in the value colour once a frame has written a figure a
// vehicle can have, else "--" in the lost grey: a value colour would pass "--" off as a state.
void showValue(KovLabel *label, const std::shared_ptr<RynTeleDataElement> &element, bool display = true)
{
    // Accepting a null element lets showStale() blank a label by passing nullptr.
    if (!element || !element->known()) {
        label->showText(kTitleNoValue, KovTheme::lost());
        return;
    }
    // With display false the label gets the element's plain value() instead of its display text,
    // as the satellite count does.
    label->showText(display ? element->displayValue() : element->value(), kValueColor);
}

// The critical test comes first, so states from that threshold up are red; of those below it, 0
// takes the normal value colour and the rest are orange.
QColor batteryColor(unsigned char batteryState)
{
    if (batteryState >= RYNPROTO_BATTERY_STATE_CRITICAL_LOW)
        return kLostColor;
    return batteryState == 0 ? kValueColor : kBatteryLowColor;
}

KovLabel *createLabel(const QString &text, int pixelSize, const QColor &color, QWidget *parent)
{
    auto *label = new KovLabel(text, parent);
    DrawUiUtils::setFontPixelSize(label, pixelSize);
    label->setTextColor(color);
    return label;
}

} // namespace

OskControlTitleBar::OskControlTitleBar(QWidget *parent) : KovWidget(parent)
{
    // Has to run first: the slots and the figure methods write to labels and a battery that exist
    // only after it.
    initUi();
    // The log prints milliseconds, and Qt's default coarse timer may be off by about 5% of its
    // interval.
    m_refreshTimer.setTimerType(Qt::PreciseTimer);

    // Both signals are connected before follow(), so a vehicle change it reports at once already
    // reaches the sampling timer.
    connect(&m_figures, &TeleViewFigures::vehicleChanged, this, [this] { followVehicleState(); });
    connect(&m_figures, &TeleViewFigures::vehicleAliveChanged, this, &OskControlTitleBar::handleVehicleAliveChanged);
    m_figures.follow();
    connect(&m_refreshTimer, &QTimer::timeout, this, &OskControlTitleBar::refreshSignalStatusOnTimeout);
    // Without an application controller the clock keeps the time at which the bar was built, and
    // link losses go unheard.
    if (OskAppController *ctrl = appController()) {
        connect(ctrl, &OskAppController::currentDateTimeRefreshed, this,
                [this](const QString &dateTime) { m_clockLabel->setText(dateTime); });
        connect(ctrl, &OskAppController::linkDisconnected, this, &OskControlTitleBar::handleLinkDisconnected);
    }
}

OskControlTitleBar::~OskControlTitleBar() = default;

void OskControlTitleBar::initUi()
{
    setProperty("toolbar", true);
    setFixedHeight(80);
    QHBoxLayout *row = DrawUiUtils::createHLayout(6, 6, 6, 6, 8, this);

    QVBoxLayout *titleColumn = DrawUiUtils::createVLayout(1, 1, 1, 1, 6);
    m_titleLabel = createLabel(tr("无人机地面控制系统"), 24, kWhite, this);
    m_clockLabel =
        createLabel(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), 24, kWhite, this);
    titleColumn->addWidget(m_titleLabel);
    titleColumn->addWidget(m_clockLabel);
    row->addLayout(titleColumn);

    row->addWidget(DrawUiUtils::createToolBarSep(Qt::Vertical, 2, this));
    row->addSpacing(3);
    row->addWidget(createStatusBlock());
    // The stretch takes the spare width, which pushes the battery and the signal block to the
    // right end of the bar.
    row->addStretch();

    QVBoxLayout *batteryColumn = DrawUiUtils::createVLayout(0, 0, 0, 0, 6);
    m_battery = new KovBatteryWidget(this);
    m_battery->setFixedSize(72, 24);
    m_battery->setMaxCharge(100);
    // The telemetry carries no charge level, so none is drawn: the symbol shows the supply voltage.
    m_battery->setLost(true);
    batteryColumn->addWidget(m_battery);
    batteryColumn->addStretch();
    row->addLayout(batteryColumn);

    row->addWidget(DrawUiUtils::createToolBarSep(Qt::Vertical, 2, this));
    row->addSpacing(3);
    row->addWidget(createSignalBlock());
}

QWidget *OskControlTitleBar::createStatusBlock()
{
    auto *block = new QWidget(this);
    QVBoxLayout *layout = DrawUiUtils::createVLayout(0, 0, 0, 0, 6, block);
    auto *tag = new KovTag(tr("状态监控"), QColor(17, 43, 85), QColor(14, 211, 237), QColor(14, 214, 241), 2, 8, block);
    tag->setFixedSize(100, 20);
    DrawUiUtils::setFontPixelSize(tag, 14);
    layout->addWidget(tag);

    QGridLayout *grid = DrawUiUtils::createGLayout(0, 0, 0, 0, 4, 4);
    struct Cell
    {
        ValueField field;
        const char *name;
        int row;
        int column;
    };
    // Each entry names the grid cell of a caption; its value goes one column further right, which
    // is why the columns here are even. The captions are only marked for translation in this
    // static table, and tr() translates them when the labels are made.
    static const Cell cells[] = {
        {FlightMode, QT_TR_NOOP("飞行模式"), 0, 0}, {PositionState, QT_TR_NOOP("定位状态"), 0, 2},
        {ArmedState, QT_TR_NOOP("解锁状态"), 0, 4}, {RcState, QT_TR_NOOP("遥控器状态"), 1, 0},
        {LinkState, QT_TR_NOOP("链路状态"), 1, 2},  {SatelliteCount, QT_TR_NOOP("卫星数"), 1, 4},
    };
    // Sized up front so that labels can be stored by field, whatever the order of the table. Each
    // field needs an entry there: one without would stay null and be written through by
    // showStale().
    m_valueLabels = QList<KovLabel *>(ValueFieldCount, nullptr);
    for (const Cell &cell : cells) {
        grid->addWidget(createLabel(tr(cell.name), 20, kWhite, block), cell.row, cell.column, 1, 1);
        KovLabel *value = createLabel(kTitleNoValue, 20, KovTheme::lost(), block);
        value->setFixedWidth(120);
        grid->addWidget(value, cell.row, cell.column + 1, 1, 1);
        m_valueLabels[cell.field] = value;
    }
    layout->addLayout(grid);
    return block;
}

QWidget *OskControlTitleBar::createSignalBlock()
{
    auto *block = new QWidget(this);
    block->setFixedWidth(300);
    // Three whole lines of time and position fit under the tag only this tight: the bar leaves the
    // block 68 px, and a line is as high as its font, commas included.
    QVBoxLayout *layout = DrawUiUtils::createVLayout(0, 0, 0, 0, 2, block);
    auto *tag =
        new KovTag(tr("遥测信号监控"), QColor(17, 43, 85), QColor(250, 205, 15), QColor(255, 205, 14), 2, 8, block);
    tag->setFixedSize(120, 20);
    DrawUiUtils::setFontPixelSize(tag, 14);
    layout->addWidget(tag);

    // The 20 px tag and the 2 px gap leave 46 of the 68 px, about 15 px for each of three lines,
    // so the lines themselves get no spacing.
    QVBoxLayout *lines = DrawUiUtils::createVLayout(0, 0, 0, 0, 0);
    for (int i = 0; i < kHistorySize; ++i) {
        auto *line = new KovLabel(QStringLiteral("--"), block);
        DrawUiUtils::setFontPixelSize(line, kStatusLinePixelSize);
        lines->addWidget(line);
        m_statusLines.append(line);
    }
    layout->addLayout(lines);
    return block;
}

// Brings the timer into line with the vehicle's present state and may be called at any time: it
// stops the timer, starts it, or leaves a running one untouched.
void OskControlTitleBar::followVehicleState()
{
    // Samples are taken only of a vehicle whose data arrives; one that is lost, or none, would
    // only add a red line every tick. A running timer keeps its period.
    const auto vehicle = m_figures.vehicle();
    if (!vehicle || !vehicle->alive() || !vehicle->teleCtrler()) {
        m_refreshTimer.stop();
        return;
    }
    // Sampling at the telemetry request interval gives about one log line per requested frame. The
    // interval is read only when the timer starts.
    if (!m_refreshTimer.isActive())
        m_refreshTimer.start(vehicle->teleCtrler()->teleReqInterval());
}

void OskControlTitleBar::handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler)
{
    // An empty vehicle is taken too: the values read "--" and the sampling stops.
    m_figures.setVehicle(std::move(vehicleCtrler));
}

// Blanks the status values and the battery but leaves the log lines, which stay readable after the
// data is lost.
void OskControlTitleBar::showStale()
{
    for (KovLabel *label : std::as_const(m_valueLabels))
        showValue(label, nullptr);
    m_battery->setLost(true);
}

// Once stopped here, the timer starts again only through followVehicleState(), at the next change
// of vehicle or liveness.
void OskControlTitleBar::handleLinkDisconnected(std::shared_ptr<LinkManager> linkMgr)
{
    Q_UNUSED(linkMgr)
    m_refreshTimer.stop();
}

// Adjusts the sampling and, on a loss, writes one closing line. A loss reported again finds the
// timer stopped and adds no second line.
void OskControlTitleBar::handleVehicleAliveChanged(bool alive)
{
    if (!m_figures.vehicle())
        return;
    // The loss itself is the line the monitor is for: it is written now, red, and stays in view
    // with the time the data was lost until the vehicle is back.
    const bool sampling = m_refreshTimer.isActive();
    // Runs after isActive() was read, because for a lost vehicle it stops the timer; a check made
    // after it would find no sampling and the loss line would never be written.
    followVehicleState();
    if (!alive && sampling)
        appendStatusRecord();
}

void OskControlTitleBar::handleTeleDataUpdated(std::shared_ptr<RynTeleBaseDataItem> ptrTeleDataItem, int dataRole)
{
    Q_UNUSED(dataRole)
    m_figures.showItem(ptrTeleDataItem);
}

// The item must not be null. A flight status item fills five of the labels and the battery, a
// position item only the satellite count, so a label keeps its text until an item of its own kind
// arrives.
void OskControlTitleBar::showItem(const std::shared_ptr<RynTeleBaseDataItem> &item)
{
    switch (item->dataCommand()) {
    case RynProtoMsgId::TeleFlightStatus:
        if (const auto status = std::dynamic_pointer_cast<RynFlightStatusDataItem>(item)) {
            showValue(m_valueLabels[FlightMode], status->flightModeElement());
            showValue(m_valueLabels[RcState], status->rcStateElement());
            showValue(m_valueLabels[PositionState], status->positionStateElement());
            showValue(m_valueLabels[LinkState], status->linkStateElement());
            showValue(m_valueLabels[ArmedState], status->armedStateElement());
            // A supply voltage no vehicle can have leaves the battery at rest, as a lost one.
            const bool voltageKnown = status->fcuVolElement()->known();
            // The voltage is shown with one decimal, so 22.84 reads "22.8V", in the colour of the
            // battery state sent with it.
            if (voltageKnown)
                m_battery->setText(QStringLiteral("%1V").arg(double(status->fcuVol()), 0, 'f', 1),
                                   batteryColor(status->batteryState()));
            // A known voltage also ends the rest that initUi() or showStale() put the battery in.
            m_battery->setLost(!voltageKnown);
        }
        break;
    case RynProtoMsgId::TelePos:
        if (const auto pos = std::dynamic_pointer_cast<RynPosDataItem>(item))
            showValue(m_valueLabels[SatelliteCount], pos->posSatNumElement(), false);
        break;
    default: break;
    }
}

void OskControlTitleBar::refreshSignalStatusOnTimeout()
{
    // appendStatusRecord() uses the vehicle without a check, so a tick with none is dropped here.
    if (m_figures.vehicle())
        appendStatusRecord();
}

// Needs a followed vehicle; both callers check for one first. The telemetry controller may be
// missing, and the record then has no position and counts as not received.
void OskControlTitleBar::appendStatusRecord()
{
    const auto tele = m_figures.vehicle()->teleCtrler();
    // Dropping the oldest record before adding one keeps the history within kHistorySize. With
    // room for three, A, B, C followed by D becomes B, C, D.
    if (m_statusHistory.size() >= std::size_t(kHistorySize))
        m_statusHistory.pop_front();

    StatusRecord record;
    // Without a position item the position stays empty and the line shows just its time.
    if (const auto pos = tele ? tele->posDataItem() : nullptr)
        record.position = QStringLiteral("%1,%2,%3")
                              .arg(pos->latElement()->displayValue(), pos->lonElement()->displayValue(),
                                   pos->rtkUpLineElement()->displayValue());
    record.time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    // The last frame may have arrived intact before the vehicle was lost, so liveness is asked
    // too; that is what turns the closing line of a loss red.
    record.frameReceived = tele && tele->currentTeleFrameRecvOk() && m_figures.isLive();
    m_statusHistory.push_back(record);

    // Until the history is full, only as many lines as there are records are written, and the
    // others keep their "--".
    const int shown = std::min<int>(int(m_statusHistory.size()), m_statusLines.size());
    // Each line is rewritten from the record at its own index, so the oldest stands at the top and
    // the entries move up as new ones come in.
    for (int i = 0; i < shown; ++i) {
        const StatusRecord &shownRecord = m_statusHistory.at(i);
        KovLabel *line = m_statusLines.at(i);
        line->showText(shownRecord.time + QLatin1Char(' ') + shownRecord.position,
                       shownRecord.frameReceived ? kReceivedColor : kLostColor);
    }
}
