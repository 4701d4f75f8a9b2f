/*
 * Builds and runs a modal form with one row per video slot, each row holding a vehicle ID field
 * and a stream URL field. The caller fills the rows with setSlotConfig, runs the dialog and reads
 * them back with slotConfig. In between, the text lives only in the line edits, with no separate
 * copy to keep in step. Save goes through the ID check before the dialog accepts, while Cancel
 * rejects at once.
 */
#include "app/video/UavVideoSourceConfigDialog.h"

#include "KovWidgets/basic/KovLineEdit.h"
#include "KovWidgets/button/KovTextButton.h"
#include "KovWidgets/common/KovButtonProperties.h"
#include "KovWidgets/utils/DrawUiUtils.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QVBoxLayout>

#include <climits>

namespace {

// Slots count from 1, so 0 and 9 fail with eight slots. Callers check here before they use slot -
// 1 as an array index.
bool validSlot(int slot)
{
    return slot >= 1 && slot <= kVideoSlotCount;
}

void setPixelSize(QWidget *widget, int size)
{
    QFont font = widget->font();
    font.setPixelSize(size);
    widget->setFont(font);
}

QLabel *headerLabel(const QString &text, int width, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setProperty("class", "uav-video-config-header");
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setFixedWidth(width);
    setPixelSize(label, 10);
    return label;
}

// Normal, hover and pressed share one look, so the colours do not react to the mouse. The number
// after the border colour follows its alpha: 77 for Cancel gives 1, 0 for Save gives 0.
void styleTextButton(KovTextButton *button, const QColor &text, const QColor &background, const QColor &border)
{
    const KovButtonProperties look{text, background, border, border.alpha() > 0 ? 1 : 0, 2};
    button->setProperties(
        {{KovButtonDetailNormal, look}, {KovButtonDetailHover, look}, {KovButtonDetailPressed, look}});
    setPixelSize(button, 12);
    button->setCursor(Qt::PointingHandCursor);
}

} // namespace

UavVideoSourceConfigDialog::UavVideoSourceConfigDialog(QWidget *parent) : QDialog(parent)
{
    setupUi();
    // Must follow setupUi, which creates the buttons that are connected here.
    initConnections();
}

UavVideoSourceConfigDialog::~UavVideoSourceConfigDialog() = default;

void UavVideoSourceConfigDialog::setSlotConfig(int slot, const VideoSlotConfig &config)
{
    if (!validSlot(slot))
        return;
    m_vehicleIdEdits[slot - 1]->setText(config.vehicleId.trimmed());
    m_urlEdits[slot - 1]->setText(config.url.trimmed());
}

// Returns what the fields hold now, whether the dialog was accepted or rejected, so the caller has
// to look at the dialog's result first. A slot out of range gives an empty config.
VideoSlotConfig UavVideoSourceConfigDialog::slotConfig(int slot) const
{
    if (!validSlot(slot))
        return {};
    return {m_vehicleIdEdits[slot - 1]->text().trimmed(), m_urlEdits[slot - 1]->text().trimmed()};
}

void UavVideoSourceConfigDialog::setupUi()
{
    setWindowTitle(tr("视频源配置"));
    setFixedSize(560, 500);
    setModal(true);
    setProperty("dialog", true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto *mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(1, 1, 1, 1);
    mainLayout->setSpacing(0);

    auto *content = new QWidget(this);
    content->setObjectName("uavVideoConfigContent");
    content->setAttribute(Qt::WA_StyledBackground);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(16, 12, 16, 12);
    contentLayout->setSpacing(0);

    auto *header = new QWidget(content);
    header->setObjectName("uavVideoConfigHeaderRow");
    header->setAttribute(Qt::WA_StyledBackground);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 8);
    headerLayout->setSpacing(12);
    // The widths 48 and 86 and the spacing of 12 repeat those of the rows below; change them
    // together or the headings no longer stand over their columns.
    headerLayout->addWidget(headerLabel(tr("格子"), 48, header), 0);
    headerLayout->addWidget(headerLabel(tr("无人机ID"), 86, header), 0);
    headerLayout->addWidget(headerLabel(tr("RTSP 地址"), 330, header), 1);
    contentLayout->addWidget(header);

    for (int slot = 1; slot <= kVideoSlotCount; ++slot) {
        auto *row = new QWidget(content);
        row->setObjectName("uavVideoConfigRow");
        row->setAttribute(Qt::WA_StyledBackground);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 6, 0, 7);
        rowLayout->setSpacing(12);

        auto *cell = new QWidget(row);
        // 48 is the dot (6), the gap (8) and the number (34).
        cell->setFixedWidth(48);
        auto *cellLayout = new QHBoxLayout(cell);
        cellLayout->setContentsMargins(0, 0, 0, 0);
        cellLayout->setSpacing(8);
        auto *dot = new QFrame(cell);
        dot->setObjectName("uavVideoConfigDot");
        dot->setFixedSize(6, 6);
        cellLayout->addWidget(dot, 0, Qt::AlignVCenter);
        auto *number = new QLabel(QString::number(slot), cell);
        number->setProperty("class", "uav-video-config-id");
        number->setFixedWidth(34);
        number->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setPixelSize(number, 12);
        cellLayout->addWidget(number);
        rowLayout->addWidget(cell);

        auto *idEdit = new KovLineEdit(row);
        idEdit->setPlaceholderText(QStringLiteral("15"));
        idEdit->setFixedSize(86, 28);
        // Owned by the edit, so it is deleted with it.
        idEdit->setValidator(new QIntValidator(0, INT_MAX, idEdit));
        setPixelSize(idEdit, 11);
        rowLayout->addWidget(idEdit);
        m_vehicleIdEdits[slot - 1] = idEdit;

        auto *urlEdit = new KovLineEdit(row);
        urlEdit->setPlaceholderText(QStringLiteral("rtsp://192.168.1.10:554/stream"));
        urlEdit->setFixedHeight(28);
        setPixelSize(urlEdit, 11);
        // Takes the width left over: 560 less margins of 2 and 32 is 526, less 48, 86 and two gaps
        // of 12 leaves 368.
        rowLayout->addWidget(urlEdit, 1);
        m_urlEdits[slot - 1] = urlEdit;

        contentLayout->addWidget(row);
    }

    auto *footer = new QWidget(this);
    footer->setObjectName("uavVideoConfigFooter");
    footer->setAttribute(Qt::WA_StyledBackground);
    auto *footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(16, 12, 16, 12);
    footerLayout->setSpacing(8);
    footerLayout->addStretch(1);
    m_cancelButton = new KovTextButton(tr("取消"), footer);
    m_cancelButton->setFixedSize(58, 30);
    styleTextButton(m_cancelButton, QColor("#677AAC"), QColor(0, 0, 0, 0), QColor(100, 130, 160, 77));
    footerLayout->addWidget(m_cancelButton);
    m_saveButton = new KovTextButton(tr("保存"), footer);
    m_saveButton->setFixedSize(64, 30);
    styleTextButton(m_saveButton, QColor("#FFFFFF"), QColor("#1F78D1"), QColor(0, 0, 0, 0));
    footerLayout->addWidget(m_saveButton);

    mainLayout->addWidget(content, 1);
    mainLayout->addWidget(footer, 0);

    // Loaded once the object names and class properties are set, since its selectors can match on
    // them. A property changed later needs the widget re-polished to show.
    DrawUiUtils::loadStyleSheet(this, QStringLiteral("/mainctrl/UavVideoSourceConfigDialog.css"));
}

void UavVideoSourceConfigDialog::initConnections()
{
    connect(m_cancelButton, &KovTextButton::clicked, this, &QDialog::reject);
    connect(m_saveButton, &KovTextButton::clicked, this, [this] {
        if (validateVehicleIds())
            accept();
    });
}

// Stops at the first bad ID, focuses and selects it, and returns false, which keeps the dialog
// open. An empty ID passes, as a slot may have none; URLs are not checked.
bool UavVideoSourceConfigDialog::validateVehicleIds()
{
    for (KovLineEdit *edit : m_vehicleIdEdits) {
        const QString text = edit->text().trimmed();
        if (text.isEmpty())
            continue;
        bool ok = false;
        // Only ok matters, the number is dropped: 2147483647 passes, 2147483648 overflows int and
        // fails.
        text.toInt(&ok, 10);
        if (!ok) {
            edit->setFocus();
            edit->selectAll();
            return false;
        }
    }
    return true;
}
