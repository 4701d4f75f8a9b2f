/*
 * Shows the active alerts of the attached vehicles as rows, highest level first, under a title bar
 * that folds them away. Vehicles are attached and detached as the manager reports them, and a
 * change from an attached alert controller marks a queued reload. The reload reads the active sets
 * into m_alerts and sorts them; refreshRows then matches them by key to the rows in m_rowWidgets,
 * puts the frames in order and retires rows without an alert to m_spareRows. A retired row must
 * leave m_rowWidgets at once, or its frame would be both in use and spare.
 */
#include "app/mainctrl/RynAlertPanel.h"

#include "KovWidgets/button/KovImageButton.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/alert/VehicleAlertController.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPixmapCache>
#include <QScrollArea>
#include <QSet>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char kStyleSheetPath[] = "/mainctrl/RynAlertPanel.css";
const char kTitleIconPath[] = ":/images/mainwin/alertPanel/alert_title.svg";
const char kArrowUpPath[] = ":/images/mainwin/dataDashboard/arrow-up.svg";
const char kArrowDownPath[] = ":/images/mainwin/dataDashboard/arrow-down.svg";

constexpr int kRowHeight = 35;
// The vehicle label is 44 wide; cutting its text at 36 leaves 8 pixels of air around a long name.
constexpr int kVehicleTextWidth = 36;
// Both the label's minimum width and the floor for the cut, so a text cut at the floor still fits
// its label.
constexpr int kMinMessageWidth = 80;
// What a row leaves beside its message: margins 6 + 6, icon 12, level 34, vehicle 44, time 50 and
// four spacings of 4.
constexpr int kRowFixedWidth = 168;

struct MessageEntry
{
    const char *id;
    const char *text; // %1, when present, takes the alert's current value
};

// The context given here has to stay the class name: tr() in alertMessageText looks the texts up
// under it, and another context would leave them untranslated.
const MessageEntry kMessages[] = {
    {"vehicle.telemetry.rc_state.lost", QT_TRANSLATE_NOOP("RynAlertPanel", "遥控器信号丢失")},
    {"vehicle.telemetry.position_state.lost", QT_TRANSLATE_NOOP("RynAlertPanel", "GNSS信号丢失")},
    {"vehicle.telemetry.heading_state.lost", QT_TRANSLATE_NOOP("RynAlertPanel", "定向信号丢失")},
    {"vehicle.telemetry.link_state.lost", QT_TRANSLATE_NOOP("RynAlertPanel", "链路信号丢失")},
    {"vehicle.telemetry.battery_state.low", QT_TRANSLATE_NOOP("RynAlertPanel", "电池低电压")},
    {"vehicle.telemetry.battery_state.critical_low", QT_TRANSLATE_NOOP("RynAlertPanel", "电池严重低电压")},
    {"vehicle.telemetry.work_state.init_failed", QT_TRANSLATE_NOOP("RynAlertPanel", "飞控软件启动失败")},
    {"vehicle.telemetry.imu_sensor_state.overall_fault", QT_TRANSLATE_NOOP("RynAlertPanel", "IMU异常")},
    {"vehicle.telemetry.imu_sensor_state.imu1_fault", QT_TRANSLATE_NOOP("RynAlertPanel", "IMU1异常")},
    {"vehicle.telemetry.imu_sensor_state.imu2_fault", QT_TRANSLATE_NOOP("RynAlertPanel", "IMU2异常")},
    {"vehicle.telemetry.imu_sensor_state.imu3_fault", QT_TRANSLATE_NOOP("RynAlertPanel", "IMU3异常")},
    {"vehicle.telemetry.heading_sensor_state.overall_fault", QT_TRANSLATE_NOOP("RynAlertPanel", "方向角异常")},
    {"vehicle.telemetry.heading_sensor_state.mag_fault", QT_TRANSLATE_NOOP("RynAlertPanel", "磁传感器异常")},
    {"vehicle.telemetry.heading_sensor_state.dual_antenna_fault", QT_TRANSLATE_NOOP("RynAlertPanel", "双天线异常")},
    {"vehicle.telemetry.gnss_hdop.high", QT_TRANSLATE_NOOP("RynAlertPanel", "水平定位精度差 (%1)")},
    {"vehicle.telemetry.gnss_vdop.high", QT_TRANSLATE_NOOP("RynAlertPanel", "垂向定位精度差 (%1)")},
};

// The controller composes these two texts whole; the panel shows them as they come.
const char kEmergencyProtectId[] = "vehicle.telemetry.emergency_protect.active";
const char kTakeoffForbiddenId[] = "vehicle.telemetry.takeoff_check.forbidden";

// Built on the first call and shared afterwards. It holds the untranslated literals, so the
// translation is looked up anew each time a message is composed.
const QHash<QString, const char *> &messageTable()
{
    static const QHash<QString, const char *> table = [] {
        QHash<QString, const char *> t;
        for (const MessageEntry &entry : kMessages)
            t.insert(QString::fromLatin1(entry.id), entry.text);
        return t;
    }();
    return table;
}

// The larger level value wins, then the later time: level 2 at 1000 ms comes before level 1 at
// 5000 ms. Equal alerts compare false both ways, as std::sort demands, and their mutual order is
// left open. Renumbering the level enum would change the order of the list.
bool alertDisplayOrder(const VehicleAlert &a, const VehicleAlert &b)
{
    const auto levelA = static_cast<qint32>(a.level);
    const auto levelB = static_cast<qint32>(b.level);
    if (levelA != levelB)
        return levelA > levelB;
    return a.timestampMs > b.timestampMs;
}

// Mouse events pass through the label to the widget below it.
QLabel *createPassiveLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A property selector only takes effect once the style has seen the widget again.
void repolish(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

// An image that fails to load gives a null pixmap and is not cached, so the next call tries the
// file again.
QPixmap cachedPixmap(const QString &path)
{
    QPixmap pixmap;
    if (!QPixmapCache::find(path, &pixmap) && pixmap.load(path))
        QPixmapCache::insert(path, pixmap);
    return pixmap;
}

QString elided(QLabel *label, const QString &text, int width)
{
    label->ensurePolished(); // the sheet's font, not the default one, decides where the cut falls
    return QFontMetrics(label->font()).elidedText(text, Qt::ElideRight, width);
}

} // namespace

// The callback given to m_reloadTurn is the deferred way into reloadAlerts; handleAlertChanged
// marks it, the other callers reload directly.
RynAlertPanel::RynAlertPanel(QWidget *parent)
    : KovWidget(parent)
    , m_reloadTurn(
          KovTurnBatch::Mode::Queued, [this](KovTurnBatch::Turn &) { reloadAlerts(); }, this)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // A plain QWidget subclass does not paint a style sheet background unless this attribute is
    // set.
    setAttribute(Qt::WA_StyledBackground);
    // Named before setupUi loads the sheet, so that rules selecting by this name match from the
    // start.
    setObjectName(QStringLiteral("rynAlertPanel"));
    setupUi();
}

// With a manager still set, this cuts the connections and empties the list while the members and
// child widgets it touches still exist.
RynAlertPanel::~RynAlertPanel()
{
    setVehicleManager(nullptr);
}

void RynAlertPanel::setupUi()
{
    auto *panelLayout = DrawUiUtils::createVLayout(1, 1, 1, 1, 0, this);

    m_titleBar = new QWidget(this);
    m_titleBar->setObjectName(QStringLiteral("alertTitleBar"));
    m_titleBar->setAttribute(Qt::WA_StyledBackground);
    m_titleBar->setFixedHeight(38);
    auto *titleLayout = DrawUiUtils::createHLayout(12, 7, 12, 7, 8, m_titleBar);

    auto *titleIcon = new QLabel(m_titleBar);
    titleIcon->setObjectName(QStringLiteral("alertTitleIcon"));
    titleIcon->setFixedSize(16, 16);
    titleIcon->setAlignment(Qt::AlignCenter);
    titleIcon->setPixmap(cachedPixmap(QString::fromLatin1(kTitleIconPath)));

    auto *titleLabel = createPassiveLabel(tr("告警信息"), m_titleBar);
    titleLabel->setObjectName(QStringLiteral("alertTitleLabel"));

    // The up arrow is only a starting value; updateToggleButton below picks the one that fits
    // m_contentExpanded.
    const QString arrowUp = QString::fromLatin1(kArrowUpPath);
    m_toggleButton = new KovImageButton(
        {{KovButtonDetailNormal, arrowUp}, {KovButtonDetailHover, arrowUp}, {KovButtonDetailPressed, arrowUp}},
        KovButtonModeFill, m_titleBar);
    m_toggleButton->setObjectName(QStringLiteral("alertToggleButton"));
    m_toggleButton->setFixedSize(20, 20);
    connect(m_toggleButton, &KovImageButton::clicked, this, &RynAlertPanel::onToggleClicked);

    titleLayout->addWidget(titleIcon);
    titleLayout->addWidget(titleLabel);
    titleLayout->addStretch();
    titleLayout->addWidget(m_toggleButton);

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("alertRowsScrollArea"));
    // The container follows the viewport's width. Without this the rows would keep their own
    // width, and with the horizontal bar off the excess could not be scrolled to.
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    // Made without a parent because setWidget hands it to the scroll area, which then owns it. Its
    // layout is created before that call, as QScrollArea needs it to size and show the contents.
    m_rowsContainer = new QWidget();
    m_rowsContainer->setObjectName(QStringLiteral("alertRowsContainer"));
    m_rowsLayout = DrawUiUtils::createVLayout(0, 0, 0, 0, 0, m_rowsContainer);
    m_scrollArea->setWidget(m_rowsContainer);

    panelLayout->addWidget(m_titleBar);
    panelLayout->addWidget(m_scrollArea);

    // Loaded once the named widgets exist. The refresh comes last because it needs the rows
    // layout; with no alerts yet it puts up the empty label.
    DrawUiUtils::loadStyleSheet(this, QString::fromLatin1(kStyleSheetPath));
    updateToggleButton();
    refreshRows();
}

// Swaps the source of vehicles: the old manager and its vehicles are let go before the new ones
// are attached, so no alert of the old fleet survives the reload at the end. Null is allowed and
// leaves the panel with the empty label; the manager already set changes nothing.
void RynAlertPanel::setVehicleManager(MultiVehicleManager *manager)
{
    if (manager == m_vehicleManager.data())
        return;
    if (m_vehicleManager)
        disconnect(m_vehicleManager, nullptr, this, nullptr);
    // A copy, because detachVehicle removes entries from the map while this loop runs.
    const QList<std::shared_ptr<VehicleController>> attached = m_alertVehicles.values();
    for (const auto &vehicle : attached)
        detachVehicle(vehicle);
    m_vehicleManager = manager;
    if (manager) {
        connect(manager, &MultiVehicleManager::vehicleJoined, this, &RynAlertPanel::handleVehicleJoined);
        connect(manager, &MultiVehicleManager::vehicleLeft, this, &RynAlertPanel::handleVehicleLeft);
        // Vehicles that joined earlier send no further signal, so they are taken from the list.
        // One that turns up both ways is attached once, thanks to the check in attachVehicle.
        for (const auto &vehicle : manager->vehicleList())
            attachVehicle(vehicle);
    }
    reloadAlerts();
}

// Registers the vehicle under its alert controller and keeps it alive through the shared pointer
// in the map. It reads no alerts itself, so the caller has to reload afterwards.
void RynAlertPanel::attachVehicle(const std::shared_ptr<VehicleController> &vehicle)
{
    if (!vehicle)
        return;
    const std::shared_ptr<VehicleAlertController> alertCtrler = vehicle->alertCtrler();
    // A second connection to the same controller would run handleAlertChanged twice for each
    // change.
    if (!alertCtrler || m_alertVehicles.contains(alertCtrler.get()))
        return;
    m_alertVehicles.insert(alertCtrler.get(), vehicle);
    connect(alertCtrler.get(), &VehicleAlertController::alertChanged, this, &RynAlertPanel::handleAlertChanged);
}

// Finds the entry through the vehicle's current alert controller, which must therefore be the one
// it was attached with. The vehicle's rows stay on screen until the caller reloads.
void RynAlertPanel::detachVehicle(const std::shared_ptr<VehicleController> &vehicle)
{
    if (!vehicle)
        return;
    const std::shared_ptr<VehicleAlertController> alertCtrler = vehicle->alertCtrler();
    if (!alertCtrler)
        return;
    disconnect(alertCtrler.get(), nullptr, this, nullptr);
    m_alertVehicles.remove(alertCtrler.get());
}

// Reloads directly instead of marking a turn, so the alerts the vehicle already has are listed
// when this returns.
void RynAlertPanel::handleVehicleJoined(std::shared_ptr<VehicleController> vehicle)
{
    attachVehicle(vehicle);
    reloadAlerts();
}

// With its controller out of the map, the reload no longer collects the vehicle's alerts and
// refreshRows retires their rows.
void RynAlertPanel::handleVehicleLeft(std::shared_ptr<VehicleController> vehicle)
{
    detachVehicle(vehicle);
    reloadAlerts();
}

// Raising, changing and clearing all show in the controllers' active sets, so the alert itself
// only matters for a row that has to go: that one leaves at once. The re-read waits for the end
// of the event loop's turn, where every change that came with it is taken in one pass: a round
// of telemetry from a large fleet would otherwise re-sort and walk every row once per change.
void RynAlertPanel::handleAlertChanged(const VehicleAlert &alert)
{
    if (alert.state == VehicleAlertState::Cleared) {
        const auto row = m_rowWidgets.find(alertRowKey(alert));
        // A miss is normal: an alert raised and cleared within one turn never got a row. If
        // another vehicle shares the key and its alert is still active, the queued reload brings
        // the row back.
        if (row != m_rowWidgets.end()) {
            // Retire first, erase second: retireRow works on a reference to the map's own entry.
            retireRow(*row);
            m_rowWidgets.erase(row);
        }
    }
    m_reloadTurn.mark();
}

void RynAlertPanel::reloadAlerts()
{
    // This pass reads the current state, so a reload still pending from earlier marks would only
    // repeat it.
    m_reloadTurn.unmark();
    m_alerts.clear();
    for (auto it = m_alertVehicles.cbegin(); it != m_alertVehicles.cend(); ++it) {
        if (it.key())
            m_alerts.append(it.key()->activeAlerts());
    }
    // Has to come before refreshRows, which takes the list order as the row order and lets the
    // first alert of a key win.
    std::sort(m_alerts.begin(), m_alerts.end(), alertDisplayOrder);
    refreshRows();
}

// Brings the widgets in line with m_alerts in steps: find or make a row per key, retire the rows
// nobody asked for, settle the empty label, put the frames in order, trim the layout's tail, then
// show what is new.
void RynAlertPanel::refreshRows()
{
    if (!m_rowsLayout)
        return;

    QSet<QString> seen;
    seen.reserve(m_alerts.size());
    QList<QWidget *> order;
    order.reserve(m_alerts.size() + 1);
    QList<QWidget *> created;
    for (const VehicleAlert &alert : m_alerts) {
        const QString key = alertRowKey(alert);
        // Two vehicles sharing a code share their keys: the higher-ranked alert keeps the row.
        if (seen.contains(key))
            continue;
        seen.insert(key);
        auto row = m_rowWidgets.find(key);
        if (row == m_rowWidgets.end()) {
            row = m_rowWidgets.insert(key, takeSpareRow(alert));
            created.append(row->frame);
        } else {
            updateAlertRow(*row, alert);
        }
        order.append(row->frame);
    }

    // This runs after the rows for new alerts were taken, so a frame retired here can serve from
    // the next refresh on, not in this one.
    for (auto row = m_rowWidgets.begin(); row != m_rowWidgets.end();) {
        if (seen.contains(row.key())) {
            ++row;
            continue;
        }
        retireRow(*row);
        row = m_rowWidgets.erase(row);
    }

    if (order.isEmpty()) {
        // Created on first need and then kept. It goes into the order like a row, so the code
        // below places it without a special case.
        if (!m_emptyLabel) {
            m_emptyLabel = createPassiveLabel(tr("暂无告警"), m_rowsContainer);
            m_emptyLabel->setObjectName(QStringLiteral("alertEmptyLabel"));
            m_emptyLabel->setAlignment(Qt::AlignCenter);
            m_emptyLabel->setFixedHeight(kRowHeight);
        }
        order.append(m_emptyLabel);
    } else if (m_emptyLabel) {
        // It is no longer in the order, so the trimming below also takes it out of the layout.
        m_emptyLabel->hide();
    }

    // Only the rows that moved are taken out and put back: a change mostly lifts one row to the
    // top of its level, and re-adding hundreds of rows each time would cost far more than that.
    for (int i = 0; i < order.size(); ++i) {
        // After step i the places 0 to i match the order. With A, B, C shown and C, A, B wanted, C
        // is taken from place 2 and inserted at 0; A and B then already fit, so one move is
        // enough.
        QWidget *widget = order.at(i);
        QLayoutItem *item = m_rowsLayout->itemAt(i);
        if (item && item->widget() == widget)
            continue;
        // The index is -1 for a frame that is not in the layout yet, such as a new row. Deleting
        // the taken item frees only the layout's wrapper; the widget lives on.
        const int at = m_rowsLayout->indexOf(widget);
        if (at >= 0)
            delete m_rowsLayout->takeAt(at);
        m_rowsLayout->insertWidget(i, widget);
    }
    // Behind the rows only the stretch stays, so they keep to the top.
    while (m_rowsLayout->count() > order.size()) {
        QLayoutItem *item = m_rowsLayout->itemAt(m_rowsLayout->count() - 1);
        // Going from the empty label to one row A leaves A, label, stretch. The count is 3, not 2,
        // so the stretch goes first, then the label, and a fresh stretch is added below. Two rows
        // followed by the stretch stop here at once.
        if (m_rowsLayout->count() == order.size() + 1 && item->spacerItem())
            break;
        delete m_rowsLayout->takeAt(m_rowsLayout->count() - 1);
    }
    if (m_rowsLayout->count() == order.size())
        m_rowsLayout->addStretch();
    // The order has at least one entry here, since an empty one received the label. Before the
    // label is first created its pointer is null and matches no frame.
    if (order.first() == m_emptyLabel)
        m_emptyLabel->show();
    // A reused frame was hidden explicitly by retireRow, and inserting it into a layout does not
    // undo that. Showing comes after the placing, so that it does not appear at its former
    // position.
    for (QWidget *frame : std::as_const(created))
        frame->show();
}

// Alerts of a vehicle in trouble come and go many times a second, and a new row costs six
// widgets polished against the sheet, far more than rewriting the texts of one that is there.
// A row of the same level is taken first, so that its look needs no new polish.
RynAlertPanel::AlertRow RynAlertPanel::takeSpareRow(const VehicleAlert &alert)
{
    if (m_spareRows.isEmpty())
        return createAlertRow(alert);
    const QString levelName = alertLevelName(alert.level);
    // Without a match the row retired last is used. With spares warning, critical, info, a warning
    // alert takes index 0; with critical, info it takes index 1 and is polished anew.
    qsizetype at = m_spareRows.size() - 1;
    for (qsizetype i = at; i >= 0; --i) {
        if (m_spareRows.at(i).levelName == levelName) {
            at = i;
            break;
        }
    }
    AlertRow row = m_spareRows.takeAt(at);
    // updateAlertRow does not touch this property, so a reused frame would otherwise keep the key
    // of its former alert.
    row.frame->setProperty("alertKey", alertRowKey(alert));
    updateAlertRow(row, alert);
    return row;
}

// A row whose alert ended leaves the layout and the screen at once: left to a later deletion it
// would still be drawn where it was until the event loop came round. A few are kept hidden for
// the next alerts; the rest go.
void RynAlertPanel::retireRow(const AlertRow &row)
{
    // With 32 spares kept, the next row is deleted instead. Its labels go with the frame as its
    // children, and the layout drops a deleted widget by itself.
    constexpr qsizetype kMaxSpareRows = 32;
    if (m_spareRows.size() >= kMaxSpareRows) {
        delete row.frame;
        return;
    }
    m_rowsLayout->removeWidget(row.frame);
    row.frame->hide();
    // The copy carries the level, texts and time last written. They still match what the labels
    // show, so updateAlertRow can compare against them when the row is used again.
    m_spareRows.append(row);
}

// Builds the frame with its five labels and fills them from the alert. The labels are children of
// the frame, so deleting the frame is all the cleanup a row needs. The caller places it in the
// layout and shows it.
RynAlertPanel::AlertRow RynAlertPanel::createAlertRow(const VehicleAlert &alert)
{
    AlertRow row;
    row.frame = new QFrame(m_rowsContainer);
    row.frame->setObjectName(QStringLiteral("alertRow"));
    row.frame->setFixedHeight(kRowHeight);
    row.frame->setProperty("alertKey", alertRowKey(alert));
    // The vertical margins 7 and 8 leave 20 of the 35 pixels of row height, the height of the
    // level and vehicle labels. Margins, spacing and the fixed widths below add up to
    // kRowFixedWidth and must change together with it.
    auto *layout = DrawUiUtils::createHLayout(6, 7, 6, 8, 4, row.frame);

    row.levelIcon = new QLabel(row.frame);
    row.levelIcon->setObjectName(QStringLiteral("alertLevelIcon"));
    row.levelIcon->setFixedSize(12, 18);
    row.levelIcon->setAlignment(Qt::AlignCenter);

    row.levelLabel = createPassiveLabel(QString(), row.frame);
    row.levelLabel->setObjectName(QStringLiteral("alertLevelLabel"));
    row.levelLabel->setFixedSize(34, 20);
    row.levelLabel->setAlignment(Qt::AlignCenter);

    row.vehicleLabel = createPassiveLabel(QString(), row.frame);
    row.vehicleLabel->setObjectName(QStringLiteral("alertVehicleLabel"));
    row.vehicleLabel->setFixedSize(44, 20);
    row.vehicleLabel->setAlignment(Qt::AlignCenter);

    row.messageLabel = createPassiveLabel(QString(), row.frame);
    row.messageLabel->setObjectName(QStringLiteral("alertMessageLabel"));
    row.messageLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row.messageLabel->setMinimumWidth(kMinMessageWidth);
    row.messageLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row.messageLabel->setTextInteractionFlags(Qt::NoTextInteraction);

    row.timeLabel = createPassiveLabel(QString(), row.frame);
    row.timeLabel->setObjectName(QStringLiteral("alertTimeLabel"));
    row.timeLabel->setFixedWidth(50);
    row.timeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    layout->addWidget(row.levelIcon);
    layout->addWidget(row.levelLabel);
    layout->addWidget(row.vehicleLabel);
    // The only label with a stretch factor, so it receives the width the fixed ones leave.
    layout->addWidget(row.messageLabel, 1);
    layout->addWidget(row.timeLabel);

    // The level name of a new row is still empty and differs from any real one, so this first call
    // sets the icon, level text and look.
    updateAlertRow(row, alert);
    return row;
}

// Writes only what differs from what the row shows: with many vehicles most rows are unchanged
// at each reload, and re-polishing or re-eliding them all would cost more than the change itself.
void RynAlertPanel::updateAlertRow(AlertRow &row, const VehicleAlert &alert)
{
    const QString levelName = alertLevelName(alert.level);
    if (levelName != row.levelName) {
        row.levelName = levelName;
        // The property has to be set before repolish, which is when the sheet's selectors are
        // matched again.
        row.frame->setProperty("alertLevel", levelName);
        repolish(row.frame);
        row.levelIcon->setPixmap(cachedPixmap(alertLevelIconPath(alert.level)));
        row.levelLabel->setText(alertLevelText(alert.level));
        row.levelLabel->setProperty("alertLevel", levelName);
        repolish(row.levelLabel);
    }

    const QString vehicleName = vehicleDisplayName(alert);
    if (vehicleName != row.vehicleName) {
        // The full name is remembered, not the cut one: compared with the label's shortened text,
        // a long name would look changed at each update.
        row.vehicleName = vehicleName;
        row.vehicleLabel->setToolTip(vehicleName);
        row.vehicleLabel->setText(elided(row.vehicleLabel, vehicleName, kVehicleTextWidth));
    }

    // The width is the panel's at this update; a later resize leaves shown texts as they are.
    const QString message = alertMessageText(alert);
    // A panel 400 wide leaves 232 for the message; at 200 only 32 would remain, so the floor of 80
    // applies. The width is compared too, because the same message needs a new cut once the panel
    // has changed size.
    const int messageWidth = std::max(kMinMessageWidth, width() - kRowFixedWidth);
    if (message != row.message || messageWidth != row.messageWidth) {
        row.message = message;
        row.messageWidth = messageWidth;
        row.messageLabel->setToolTip(message);
        row.messageLabel->setText(elided(row.messageLabel, message, messageWidth));
    }

    if (alert.timestampMs != row.timestampMs) {
        row.timestampMs = alert.timestampMs;
        // Shown in local time and without a date, so the time alone does not tell an alert of
        // today from one of an earlier day.
        row.timeLabel->setText(QDateTime::fromMSecsSinceEpoch(alert.timestampMs).toString(QStringLiteral("hh:mm:ss")));
    }
}

// Hides only the scroll area, so the title bar with the button stays reachable. Rows go on being
// updated while folded. The signal comes last, when the panel already shows its new state.
void RynAlertPanel::onToggleClicked()
{
    m_contentExpanded = !m_contentExpanded;
    m_scrollArea->setVisible(m_contentExpanded);
    updateToggleButton();
    emit contentExpandedChanged(m_contentExpanded);
}

// The three button states share one arrow, so only folding changes it. The tooltip names what the
// next click will do, not the present state.
void RynAlertPanel::updateToggleButton()
{
    if (!m_toggleButton)
        return;
    const QString icon = QString::fromLatin1(m_contentExpanded ? kArrowUpPath : kArrowDownPath);
    m_toggleButton->setIcons(
        {{KovButtonDetailNormal, icon}, {KovButtonDetailHover, icon}, {KovButtonDetailPressed, icon}});
    m_toggleButton->setToolTipText(m_contentExpanded ? tr("收起") : tr("展开"));
}

// Identifies a row by vehicle and alert. Code " A7 " with alert x gives "A7:x"; a blank code with
// vehicle 3 gives "3:x". Clearing and refreshing both look rows up by this key, so it must not
// depend on values that change while the alert lasts.
QString RynAlertPanel::alertRowKey(const VehicleAlert &alert)
{
    QString vehicleKey = alert.vehicleCode.trimmed();
    if (vehicleKey.isEmpty())
        vehicleKey = QString::number(alert.vehicleId);
    // Both values go in with one call; with chained calls a percent sign and digit inside the code
    // would be taken for a placeholder.
    return QStringLiteral("%1:%2").arg(vehicleKey, alert.id);
}

// Tries the table, then the two alerts whose text arrives in currentValue. An id unknown to both
// shows its source field, or the id itself when that is empty, so a new kind of alert still gets a
// readable row.
QString RynAlertPanel::alertMessageText(const VehicleAlert &alert)
{
    const auto &table = messageTable();
    const auto entry = table.constFind(alert.id);
    if (entry != table.constEnd()) {
        const QString text = tr(entry.value());
        // Value 2.8 turns "(%1)" into "(2.8)". The test is made on the translated text, since
        // arg() on a text without a placeholder logs a warning.
        return text.contains(QLatin1String("%1")) ? text.arg(alert.currentValue) : text;
    }
    if (alert.id == QLatin1String(kEmergencyProtectId) || alert.id == QLatin1String(kTakeoffForbiddenId))
        return alert.currentValue;
    return alert.sourceField.isEmpty() ? alert.id : alert.sourceField;
}

// These words are the values of the alertLevel property, so sheet rules selecting on it must use
// the same ones. updateAlertRow renews icon and text only when this name changes; levels that
// share a name must therefore share those as well.
QString RynAlertPanel::alertLevelName(VehicleAlertLevel level)
{
    switch (level) {
    case VehicleAlertLevel::Critical: return QStringLiteral("critical");
    case VehicleAlertLevel::Warning: return QStringLiteral("warning");
    default: return QStringLiteral("info");
    }
}

QString RynAlertPanel::alertLevelIconPath(VehicleAlertLevel level)
{
    switch (level) {
    case VehicleAlertLevel::Critical: return QStringLiteral(":/images/mainwin/alertPanel/alert_level_critical.svg");
    case VehicleAlertLevel::Warning: return QStringLiteral(":/images/mainwin/alertPanel/alert_level_warning.svg");
    default: return QStringLiteral(":/images/mainwin/alertPanel/alert_level_info.svg");
    }
}

// The text is not shortened anywhere, so it and its translations have to fit the 34 pixels of the
// level label.
QString RynAlertPanel::alertLevelText(VehicleAlertLevel level)
{
    switch (level) {
    case VehicleAlertLevel::Critical: return tr("危险");
    case VehicleAlertLevel::Warning: return tr("警告");
    default: return tr("提示");
    }
}

// A blank code with id 7 reads "UAV-7"; an id of 0 or less gets the general word. The row key
// still uses the number then, so ids 0 and -1 have separate rows under the same name.
QString RynAlertPanel::vehicleDisplayName(const VehicleAlert &alert)
{
    const QString code = alert.vehicleCode.trimmed();
    if (!code.isEmpty())
        return code;
    if (alert.vehicleId <= 0)
        return tr("设备");
    return QStringLiteral("UAV-%1").arg(alert.vehicleId);
}
