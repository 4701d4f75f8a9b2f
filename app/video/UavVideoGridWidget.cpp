/*
 * Shows a wall of video cells as two rows of two or four, or with one cell zoomed over the whole
 * grid. m_columns and m_zoomedSlot decide which slots are shown; relayout() and toggleZoom()
 * change them, rebuild the grid and call refreshPlayers(), which starts shown slots and stops the
 * rest. Slot settings come from OskSettings or the dialog and enter through applySlotConfig().
 * Players are created on first use and kept for reuse. Starting is held back until the wall is
 * visible, and showEvent() lays out the cells before it loads the settings. Slots are numbered
 * from 1.
 */
#include "app/video/UavVideoGridWidget.h"

#include "app/video/UavVideoSourceConfigDialog.h"

#include "KovMedia/player/MpvVideoPlayerWidget.h"
#include "KovWidgets/button/KovImageButton.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/settings/OskSettings.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString slotKey(int slot, const char *field)
{
    // Slot 3 with field "url" gives "video/slot_3/url".
    return QStringLiteral("video/slot_%1/%2").arg(slot).arg(QLatin1String(field));
}

QString settingText(const QString &key)
{
    // A missing key and a value of blanks both come back empty, so callers need only one test for
    // "not set".
    return OskSettings::getInstance()->getValue(key, QString()).toString().trimmed();
}

KovImageButton *gridButton(const QString &icon, const QString &selectedIcon, const QString &tip, QWidget *parent)
{
    auto *button = new KovImageButton({{KovButtonDetailNormal, icon},
                                       {KovButtonDetailHover, icon},
                                       {KovButtonDetailPressed, selectedIcon},
                                       {KovButtonDetailChecked, selectedIcon}},
                                      KovButtonModeFill, parent);
    button->setFixedSize(22, 22);
    button->setCheckable(true);
    button->setCheckedNoHover(true);
    button->setToolTip(tip);
    return button;
}

} // namespace

UavVideoGridWidget::UavVideoGridWidget(QWidget *parent) : QWidget(parent)
{
    setupUi();
}

UavVideoGridWidget::~UavVideoGridWidget()
{
    prepareForClose();
    // The players outlive this object's own part (QWidget deletes them later); whatever they
    // still say on the way out must not reach the slot handlers.
    for (VideoSlot &slot : m_slots) {
        if (slot.player)
            slot.player->disconnect(this);
    }
}

// Closes the streams but keeps the player widgets. It runs from closeWall() and again from the
// destructor, so it can reach the same player twice.
void UavVideoGridWidget::prepareForClose()
{
    for (VideoSlot &slot : m_slots) {
        if (slot.player)
            slot.player->prepareForClose();
    }
}

VideoSlot *UavVideoGridWidget::slotAt(int slot)
{
    // Slot numbers start at 1 while the array starts at 0. Any other number, including the 0 that
    // means no slot, gives null.
    return slot >= 1 && slot <= kVideoSlotCount ? &m_slots[slot - 1] : nullptr;
}

void UavVideoGridWidget::setupUi()
{
    setObjectName("uavVideoGridWidget");
    setFixedSize(638, 420);
    setAttribute(Qt::WA_StyledBackground);
    QPalette pal = palette();
    pal.setColor(QPalette::All, QPalette::Window, QColor(4, 12, 22));
    setPalette(pal);
    setAutoFillBackground(true);

    auto *mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(1, 1, 1, 1);
    mainLayout->setSpacing(0);

    m_titleBar = new QWidget(this);
    m_titleBar->setObjectName("uavVideoTitleBar");
    m_titleBar->setAttribute(Qt::WA_StyledBackground);
    m_titleBar->setFixedHeight(30);
    // The title bar is a plain widget, so its mouse events are picked up in eventFilter() to drag
    // the wall.
    m_titleBar->installEventFilter(this);
    auto *titleLayout = new QHBoxLayout(m_titleBar);
    titleLayout->setContentsMargins(8, 0, 8, 0);
    titleLayout->setSpacing(8);
    auto *title = new QLabel(tr("视频监控"), m_titleBar);
    title->setObjectName("uavVideoTitle");
    titleLayout->addWidget(title);
    titleLayout->addStretch(1);
    m_configButton =
        new KovImageButton(QStringLiteral(":/images/video/video_config.svg"), KovButtonModeFill, m_titleBar);
    m_configButton->setFixedSize(22, 22);
    m_configButton->setToolTip(tr("视频设置"));
    titleLayout->addWidget(m_configButton);
    m_fourSlotButton =
        gridButton(QStringLiteral(":/images/video/video_grid_4.svg"),
                   QStringLiteral(":/images/video/video_grid_4_selected.svg"), tr("4 宫格模式"), m_titleBar);
    titleLayout->addWidget(m_fourSlotButton);
    m_eightSlotButton =
        gridButton(QStringLiteral(":/images/video/video_grid_8.svg"),
                   QStringLiteral(":/images/video/video_grid_8_selected.svg"), tr("8 宫格模式"), m_titleBar);
    titleLayout->addWidget(m_eightSlotButton);
    auto *closeButton =
        new KovImageButton(QStringLiteral(":/images/video/close_video_grid.svg"), KovButtonModeFill, m_titleBar);
    closeButton->setObjectName("uavVideoCloseButton");
    closeButton->setFixedSize(20, 20);
    closeButton->setToolTip(tr("关闭视频监控"));
    titleLayout->addWidget(closeButton);

    auto *body = new QWidget(this);
    body->setObjectName("uavVideoGridBody");
    body->setAttribute(Qt::WA_StyledBackground);
    body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(2, 2, 2, 2);
    bodyLayout->setSpacing(0);
    m_gridLayout = new QGridLayout();
    m_gridLayout->setContentsMargins(0, 0, 0, 0);
    m_gridLayout->setHorizontalSpacing(2);
    m_gridLayout->setVerticalSpacing(2);
    bodyLayout->addLayout(m_gridLayout, 1);

    // Builds each cell once, with its state label but without a player. The cells are not put into
    // the grid here; relayout() does that.
    for (VideoSlot &slot : m_slots) {
        slot.cell = new QWidget(body);
        slot.cell->setProperty("class", "uav-video-cell");
        slot.cell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // An explicit minimum takes the place of the one derived from the contents, so a long text
        // or a video's own size cannot force the cells to unequal sizes.
        slot.cell->setMinimumSize(1, 1);
        slot.cell->installEventFilter(this);
        auto *cellLayout = new QVBoxLayout(slot.cell);
        cellLayout->setContentsMargins(0, 0, 0, 0);
        cellLayout->setSpacing(0);

        slot.playerHost = new QWidget(slot.cell);
        slot.playerHost->setProperty("class", "uav-video-player-host");
        slot.playerHost->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        slot.playerHost->setMinimumSize(1, 1);
        // Cell and host are both filtered, so a double click zooms whether it lands on the video
        // area or on the title strip, whose label lets mouse events through to the cell.
        slot.playerHost->installEventFilter(this);
        slot.hostLayout = new QVBoxLayout(slot.playerHost);
        slot.hostLayout->setContentsMargins(0, 0, 0, 0);
        slot.hostLayout->setSpacing(0);

        slot.stateLabel = new QLabel(tr("信号中断"), slot.playerHost);
        slot.stateLabel->setProperty("class", "uav-video-state");
        slot.stateLabel->setAlignment(Qt::AlignCenter);
        slot.hostLayout->addWidget(slot.stateLabel);

        slot.titleLabel = new QLabel(tr("无人机 未配置"), slot.cell);
        slot.titleLabel->setProperty("class", "uav-video-cell-title");
        slot.titleLabel->setFixedHeight(20);
        slot.titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

        cellLayout->addWidget(slot.playerHost, 1);
        cellLayout->addWidget(slot.titleLabel, 0);
    }

    auto *footer = new QWidget(this);
    footer->setObjectName("uavVideoFooter");
    footer->setAttribute(Qt::WA_StyledBackground);
    footer->setFixedHeight(18);
    auto *footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(8, 0, 8, 0);
    footerLayout->setSpacing(8);
    m_modeLabel = new QLabel(tr("8 宫格模式"), footer);
    m_modeLabel->setObjectName("uavVideoFooterText");
    footerLayout->addWidget(m_modeLabel);
    footerLayout->addStretch(1);
    auto *hint = new QLabel(tr("拖动标题栏移动 · 双击格子放大"), footer);
    hint->setObjectName("uavVideoFooterText");
    footerLayout->addWidget(hint);

    mainLayout->addWidget(m_titleBar, 0);
    mainLayout->addWidget(body, 1);
    mainLayout->addWidget(footer, 0);

    connect(m_fourSlotButton, &KovImageButton::clicked, this, [this] { relayout(2); });
    connect(m_eightSlotButton, &KovImageButton::clicked, this, [this] { relayout(4); });
    connect(m_configButton, &KovImageButton::clicked, this, &UavVideoGridWidget::openSourceConfig);
    connect(closeButton, &KovImageButton::clicked, this, &UavVideoGridWidget::closeWall);

    DrawUiUtils::loadStyleSheet(this, QStringLiteral("/mainctrl/UavVideoGridWidget.css"));
    // Has to come last: it uses the grid, the cells, the mode label and both mode buttons. The
    // wall is not visible yet, so no player starts.
    relayout(4);
}

// Switches to two rows of the given number of columns and ends any zoom. It also serves to leave
// the zoom and to place the cells again after a show.
void UavVideoGridWidget::relayout(int columns)
{
    if (!m_gridLayout)
        return;
    m_columns = columns;
    m_zoomedSlot = 0;
    for (int row = 0; row < 2; ++row) {
        m_gridLayout->setRowStretch(row, 1);
        m_gridLayout->setRowMinimumHeight(row, 0);
    }
    // Goes over more columns than are in use, because a grid layout remembers stretch: after a
    // change from 4 columns to 2, columns 2 and 3 would otherwise keep their share of the width.
    for (int column = 0; column < kVideoSlotCount; ++column) {
        m_gridLayout->setColumnStretch(column, column < columns ? 1 : 0);
        m_gridLayout->setColumnMinimumWidth(column, 0);
    }
    for (int n = 1; n <= kVideoSlotCount; ++n) {
        QWidget *cell = m_slots[n - 1].cell;
        // Taken out first, since a cell may still sit at its place from the other mode or span the
        // grid from a zoom. With 4 columns slot 6 goes to row 1, column 1; with 2 columns slot 3
        // goes to row 1, column 0.
        m_gridLayout->removeWidget(cell);
        cell->setVisible(n <= 2 * columns);
        // Cells join the grid only while the wall is shown; a hidden wall places them on its next show.
        if (cell->isVisible())
            m_gridLayout->addWidget(cell, (n - 1) / columns, (n - 1) % columns);
    }
    m_gridLayout->invalidate();
    m_gridLayout->activate();
    updateGeometry();

    m_modeLabel->setText(columns == 2 ? tr("4 宫格模式") : tr("8 宫格模式"));
    // Both buttons are set from the mode itself, so they stay right whichever was clicked and also
    // when the call did not come from a click.
    m_fourSlotButton->setChecked(columns == 2);
    m_eightSlotButton->setChecked(columns == 4);
    m_fourSlotButton->update();
    m_eightSlotButton->update();
    refreshPlayers();
}

// Zooms a slot to the whole grid, or restores the grid when that slot is already zoomed. The other
// slots are stopped meanwhile, not just hidden, because refreshPlayers() stops whatever is not
// shown.
void UavVideoGridWidget::toggleZoom(int slot)
{
    if (!m_gridLayout || !slotAt(slot))
        return;
    if (slot == m_zoomedSlot) {
        relayout(m_columns);
        return;
    }
    m_zoomedSlot = slot;
    for (int row = 0; row < 2; ++row)
        m_gridLayout->setRowStretch(row, 1);
    for (int column = 0; column < m_columns; ++column)
        m_gridLayout->setColumnStretch(column, 1);
    for (int n = 1; n <= kVideoSlotCount; ++n) {
        QWidget *cell = m_slots[n - 1].cell;
        m_gridLayout->removeWidget(cell);
        cell->setVisible(n == slot);
    }
    // Spans both rows and all columns in use, so the cell fills the grid without changing the
    // column setup.
    m_gridLayout->addWidget(m_slots[slot - 1].cell, 0, 0, 2, m_columns);
    m_gridLayout->invalidate();
    updateGeometry();
    refreshPlayers();
}

// Answers from the mode and the zoom, not from widget visibility, so it also holds while the wall
// is hidden. With 2 columns and no zoom, slots 1 to 4 count as shown.
bool UavVideoGridWidget::isSlotShown(int slot) const
{
    if (slot < 1 || slot > kVideoSlotCount)
        return false;
    if (m_zoomedSlot != 0)
        return slot == m_zoomedSlot;
    return slot <= 2 * m_columns;
}

void UavVideoGridWidget::refreshPlayers()
{
    // On a hidden wall nothing is started or stopped; showEvent() comes back here through
    // relayout().
    if (!isVisible())
        return;
    for (int n = 1; n <= kVideoSlotCount; ++n) {
        const VideoSlot &slot = m_slots[n - 1];
        if (!isSlotShown(n))
            stopSlot(n);
        else if (slot.hasUrl && !slot.url.isEmpty())
            playSlot(n);
    }
}

// Starts the slot's stored URL, creating the player if needed. Any failure ends in the idle state
// with the label in place of the video.
void UavVideoGridWidget::playSlot(int slot)
{
    VideoSlot *s = slotAt(slot);
    if (!s)
        return;
    // The player already has this URL, so it is left alone; opening it again would interrupt the
    // picture on every layout change.
    if (!s->url.isEmpty() && s->player && s->player->currentUrl() == s->url)
        return;
    if (s->url.isEmpty()) {
        setSlotState(slot, tr("信号中断"), true);
        return;
    }
    if (!ensurePlayer(slot)) {
        setSlotState(slot, tr("播放器不可用"), true);
        return;
    }
    // Set before each open, so no stream on the wall starts with sound.
    s->player->setMuted(true);
    s->player->show();
    s->stateLabel->hide();
    if (!s->player->openUrl(s->url))
        setSlotState(slot, tr("信号中断"), true);
}

void UavVideoGridWidget::stopSlot(int slot)
{
    VideoSlot *s = slotAt(slot);
    if (!s)
        return;
    if (s->player) {
        // The player is kept and only hidden, so the next playSlot() can reuse it with its
        // connections.
        s->player->prepareForClose();
        s->player->hide();
    }
    setSlotState(slot, tr("信号中断"), true);
}

// Sets the label's text and style. Only the idle state also swaps the view, hiding the player and
// showing the label; otherwise visibility stays as it is, so a status text during playback does
// not cover the picture.
void UavVideoGridWidget::setSlotState(int slot, const QString &text, bool idle)
{
    VideoSlot *s = slotAt(slot);
    if (!s || !s->stateLabel)
        return;
    s->stateLabel->setText(text);
    s->stateLabel->setProperty("class", idle ? "uav-video-state" : "uav-video-state-active");
    // Qt does not apply style sheet rules again when a property changes, so the label is polished
    // anew to take on the look of its new class.
    s->stateLabel->style()->unpolish(s->stateLabel);
    s->stateLabel->style()->polish(s->stateLabel);
    if (!idle || !s->hostLayout)
        return;
    if (s->player)
        s->player->hide();
    if (s->hostLayout->indexOf(s->stateLabel) < 0)
        s->hostLayout->addWidget(s->stateLabel);
    s->stateLabel->show();
}

void UavVideoGridWidget::updateSlotTitle(int slot)
{
    VideoSlot *s = slotAt(slot);
    if (!s || !s->titleLabel)
        return;
    const QString id = s->vehicleId.trimmed();
    s->titleLabel->setText(id.isEmpty() ? tr("无人机 未配置") : tr("无人机 %1").arg(id));
}

// Creates the slot's player on first use and gives true if there is one afterwards. The signals
// are connected only on creation; connecting them on each call would run every handler several
// times.
bool UavVideoGridWidget::ensurePlayer(int slot)
{
    VideoSlot *s = slotAt(slot);
    if (!s)
        return false;
    if (s->player)
        return true;
    if (!s->playerHost || !s->hostLayout)
        return false;
    s->stateLabel->hide();
    // The host widget owns the player, so it is deleted with the cell and never by hand.
    s->player = new MpvVideoPlayerWidget(s->playerHost);
    s->player->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    s->hostLayout->addWidget(s->player);
    s->player->show();

    // The handlers capture the slot number, not a pointer, and look the slot up again on each
    // call.
    connect(s->player, &MpvVideoPlayerWidget::statusTextChanged, this,
            [this, slot](const QString &text) { setSlotState(slot, text, false); });
    // The player's own error text is dropped; the cell shows the same text as for a stopped
    // stream.
    connect(s->player, &MpvVideoPlayerWidget::errorOccurred, this,
            [this, slot](const QString &) { setSlotState(slot, tr("信号中断"), true); });
    connect(s->player, &MpvVideoPlayerWidget::playbackStarted, this, [this, slot] {
        if (VideoSlot *started = slotAt(slot))
            started->stateLabel->hide();
    });
    connect(s->player, &MpvVideoPlayerWidget::playbackStopped, this,
            [this, slot] { setSlotState(slot, tr("信号中断"), true); });
    return true;
}

VideoSlotConfig UavVideoGridWidget::loadSlotConfig(int slot) const
{
    if (slot < 1 || slot > kVideoSlotCount)
        return {};
    VideoSlotConfig config{settingText(slotKey(slot, "vehicle_id")), settingText(slotKey(slot, "url"))};
    // Only the URL has a fallback; the vehicle id stays empty if it is not set. An empty stored
    // URL counts as not set.
    if (config.url.isEmpty())
        config.url = fallbackSlotUrl(slot);
    return config;
}

QString UavVideoGridWidget::fallbackSlotUrl(int slot) const
{
    if (slot < 1 || slot > kVideoSlotCount)
        return {};
    // Slot 1 gives 16, written "10" in hex, so the key is "video/uav_0x10/url"; slot 8 gives
    // "video/uav_0x17/url". If that is empty, the decimal key is tried, "video/uav_1/url" for slot
    // 1.
    const QString hex = QStringLiteral("%1").arg(slot + 15, 2, 16, QLatin1Char('0')).toUpper();
    QString url = settingText(QStringLiteral("video/uav_0x%1/url").arg(hex));
    if (url.isEmpty())
        url = settingText(QStringLiteral("video/uav_%1/url").arg(slot));
    return url;
}

void UavVideoGridWidget::saveSlotConfig(int slot, const VideoSlotConfig &config)
{
    if (slot < 1 || slot > kVideoSlotCount)
        return;
    OskSettings::getInstance()->setValue(slotKey(slot, "vehicle_id"), config.vehicleId.trimmed());
    OskSettings::getInstance()->setValue(slotKey(slot, "url"), config.url.trimmed());
}

// Takes over a configuration without saving it. The fields are set first because playSlot() reads
// the URL from the slot, not from a parameter.
void UavVideoGridWidget::applySlotConfig(int slot, const VideoSlotConfig &config)
{
    VideoSlot *s = slotAt(slot);
    if (!s)
        return;
    s->vehicleId = config.vehicleId.trimmed();
    s->url = config.url.trimmed();
    s->hasUrl = !s->url.isEmpty();
    updateSlotTitle(slot);

    // An unchanged URL keeps its player, so a reload of all slots or an accepted dialog does not
    // restart streams that stayed the same.
    if (!s->url.isEmpty() && s->player && s->player->currentUrl() == s->url) {
        s->player->show();
        s->stateLabel->hide();
        return;
    }
    if (s->url.isEmpty()) {
        if (s->player)
            s->player->prepareForClose();
        setSlotState(slot, tr("信号中断"), true);
        return;
    }
    setSlotState(slot, tr("连接中..."), false);
    // A slot that is not shown only remembers its URL; refreshPlayers() starts it once it comes
    // into view.
    if (isVisible() && isSlotShown(slot))
        playSlot(slot);
}

void UavVideoGridWidget::reloadAllSlots()
{
    for (int n = 1; n <= kVideoSlotCount; ++n)
        applySlotConfig(n, loadSlotConfig(n));
}

// Edits the stored settings, not the slots' current values. A URL found through the fallback keys
// is shown too, and accepting the dialog writes it under the slot's own key.
void UavVideoGridWidget::openSourceConfig()
{
    UavVideoSourceConfigDialog dialog(this);
    for (int n = 1; n <= kVideoSlotCount; ++n)
        dialog.setSlotConfig(n, loadSlotConfig(n));
    // Cancelling leaves both the settings and the running players untouched.
    if (dialog.exec() != QDialog::Accepted)
        return;
    for (int n = 1; n <= kVideoSlotCount; ++n) {
        const VideoSlotConfig config = dialog.slotConfig(n);
        saveSlotConfig(n, config);
        applySlotConfig(n, config);
    }
}

void UavVideoGridWidget::closeWall()
{
    prepareForClose();
    // Set just before the close, so that closing from here deletes the wall, while merely hiding
    // it keeps it for another show.
    setAttribute(Qt::WA_DeleteOnClose);
    close();
}

int UavVideoGridWidget::slotIndexOf(QObject *object) const
{
    for (int n = 1; n <= kVideoSlotCount; ++n) {
        // The null test matters because a null object would match a cell that has not been created
        // yet. The result 0 means the object belongs to no slot.
        if (object && (object == m_slots[n - 1].cell || object == m_slots[n - 1].playerHost))
            return n;
    }
    return 0;
}

// Handles dragging on the title bar and double clicks on the cells. Moves and releases are
// consumed only during a drag that began with the left button; everything else goes on to its
// widget.
bool UavVideoGridWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_titleBar) {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            beginDrag(static_cast<QMouseEvent *>(event));
            return true;
        }
        if (type == QEvent::MouseMove && m_dragging) {
            dragTo(static_cast<QMouseEvent *>(event));
            return true;
        }
        if (type == QEvent::MouseButtonRelease && m_dragging) {
            endDrag();
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (const int slot = slotIndexOf(watched)) {
            toggleZoom(slot);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void UavVideoGridWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Held by hand, not a turn batch: it stays up until the turn after the relayout has settled.
    if (m_relayoutPending)
        return;
    m_relayoutPending = true;
    // The work is split over two turns of the event loop: the first lays out the cells once the
    // show is through, the second loads the settings, so newly configured streams start in cells
    // of their final size. The pending flag merges repeated shows into one run, and having this as
    // context drops the timers if the wall is deleted.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible()) {
            // Hidden again before the timer fired: the flag has to be cleared, or no later show
            // would lay out the wall.
            m_relayoutPending = false;
            return;
        }
        relayout(m_columns);
        if (layout())
            layout()->activate();
        m_gridLayout->activate();
        QTimer::singleShot(0, this, [this] {
            m_relayoutPending = false;
            if (isVisible())
                reloadAllSlots();
        });
    });
}

void UavVideoGridWidget::beginDrag(QMouseEvent *event)
{
    m_dragging = true;
    // Screen coordinates are used because a position relative to the title bar would shift along
    // with the wall being moved.
    m_pressPos = event->globalPosition().toPoint();
    m_windowPos = pos();
}

void UavVideoGridWidget::dragTo(QMouseEvent *event)
{
    QPoint target = m_windowPos + (event->globalPosition().toPoint() - m_pressPos);
    if (QWidget *parent = parentWidget()) {
        QPoint low(0, 0);
        // A window's position is in screen coordinates, a child's in those of its parent, so the
        // lower limit is mapped to the screen only for a window.
        if (isWindow())
            low = parent->mapToGlobal(QPoint(0, 0));
        // The maximum with 0 keeps high from falling below low, which std::clamp requires; a
        // parent smaller than the wall pins it to the top left corner. A child wall of 638 x 420
        // in a 1280 x 720 parent may go up to (642, 300), so a drag to x 800 stops at 642.
        const QPoint high =
            low + QPoint(std::max(0, parent->width() - width()), std::max(0, parent->height() - height()));
        target.setX(std::clamp(target.x(), low.x(), high.x()));
        target.setY(std::clamp(target.y(), low.y(), high.y()));
    }
    move(target);
}

void UavVideoGridWidget::endDrag()
{
    m_dragging = false;
}
