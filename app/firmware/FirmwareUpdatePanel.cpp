/*
 * Lets the user pick a firmware file and two timeouts and starts an update on the active vehicle.
 * The work itself is done by that vehicle's FirmwareUpdateController; the panel checks the
 * conditions, starts it and follows its signals. Switching the active vehicle moves those
 * connections to the new controller. Progress bar and status text are hidden while idle, shown on
 * a successful start, and at the end the bar goes while the result text stays. Timeouts and the
 * last folder are kept in OskSettings.
 */
#include "app/firmware/FirmwareUpdatePanel.h"

#include "app/OskWindowSeams.h"
#include "app/common/OskPanelUtils.h"

#include "KovWidgets/basic/KovLineEdit.h"
#include "KovWidgets/basic/KovProgressBar.h"
#include "KovWidgets/feedback/KovMessageBox.h"
#include "KovWidgets/feedback/KovToast.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/firmware/FirmwareUpdateController.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraCore/telemetry/RynFlightStatusDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

namespace {

constexpr int kSectionSpace = 24;
// Limits for both timeout fields, from one second to two minutes. Qt clamps a stored value outside
// them when it is loaded, so 500 would appear as 1000.
constexpr int kMinTimeoutMs = 1000;
constexpr int kMaxTimeoutMs = 120000;

// One chooser shared by all panels. It starts out empty, which means that the normal file dialog
// is used. Being a function-local static, it is created on first use, whichever caller comes
// first.
FirmwareUpdatePanel::FileChooser &firmwareFileChooser()
{
    static FirmwareUpdatePanel::FileChooser chooser;
    return chooser;
}

QLabel *createFieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setProperty("fieldLabel", true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    DrawUiUtils::setFontPixelSize(label, 16);
    return label;
}

QSpinBox *createTimeoutSpinBox(QWidget *parent)
{
    auto *spin = new QSpinBox(parent);
    spin->setProperty("class", QStringLiteral("osk-form-spinbox"));
    DrawUiUtils::setFontPixelSize(spin, 16);
    spin->setFixedHeight(36);
    spin->setRange(kMinTimeoutMs, kMaxTimeoutMs);
    spin->setSingleStep(1000);
    spin->setSuffix(QStringLiteral(" ms"));
    return spin;
}

QPushButton *createActionButton(const char *btnClass, const QString &text, QWidget *parent)
{
    QPushButton *button = DrawUiUtils::createBtn(QLatin1String(btnClass), text, parent);
    button->setFixedHeight(46);
    DrawUiUtils::setFontPixelSize(button, 16);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Has no default branch, so a compiler can warn when a new result is added without a text. A value
// outside the enum gives an empty string.
QString resultText(FirmwareEnums::UpdateResult result)
{
    // Free functions have no tr(), so this stands in for it with the panel's translation context.
    const auto tr = [](const char *text) { return QCoreApplication::translate("FirmwareUpdatePanel", text); };
    switch (result) {
    case FirmwareEnums::Success: return tr("固件更新成功");
    case FirmwareEnums::FailedInnerErr: return tr("固件更新失败（内部错误）");
    case FirmwareEnums::FailedBadVehicle: return tr("固件更新失败（无效的飞控）");
    case FirmwareEnums::FailedBusy: return tr("固件更新失败（繁忙中）");
    case FirmwareEnums::FailedReset: return tr("固件更新失败（重置失败）");
    case FirmwareEnums::FailedResetTimeout: return tr("固件更新失败（重置超时）");
    case FirmwareEnums::FailedSendFirmInfo: return tr("固件更新失败（发送固件信息失败）");
    case FirmwareEnums::FailedSendFirmInfoAckTimeout: return tr("固件更新失败（发送固件信息响应超时）");
    case FirmwareEnums::FailedReadFirmwareFile: return tr("固件更新失败（读取固件文件失败）");
    case FirmwareEnums::FailedSendFirmDataAckTimeout: return tr("固件更新失败（发送固件数据响应超时）");
    case FirmwareEnums::FailedFinalAckTimeout: return tr("固件更新失败（最终响应超时）");
    case FirmwareEnums::FailedFinalAck: return tr("固件更新失败（最终响应失败）");
    }
    return QString();
}

} // namespace

// Takes effect on the next click even in panels that are already open, since the chooser is looked
// up each time. An empty function brings the normal file dialog back.
void FirmwareUpdatePanel::setFileChooser(FileChooser chooser)
{
    firmwareFileChooser() = std::move(chooser);
}

FirmwareUpdatePanel::FirmwareUpdatePanel(QWidget *parent) : KovWidget(parent)
{
    // Comes before initData, which may already make queued connections; those have to store the
    // enum arguments until the event loop delivers them.
    FirmwareEnums::registerMetaTypes();
    if (OskApplication *app = oskApp()) {
        m_appCtrler = app->appCtrler();
    }
    m_multiVehicleMgr = m_appCtrler ? m_appCtrler->multiVehicleMgr() : nullptr;
    // Values are loaded before the spin boxes are wired, so loading writes nothing back.
    initUi();
    initData();
    initConnect();
}

FirmwareUpdatePanel::~FirmwareUpdatePanel() = default;

void FirmwareUpdatePanel::initUi()
{
    setWindowTitle(tr("固件更新"));
    setFixedSize(440, 548);
    setProperty("form", true);
    DrawUiUtils::loadStyleSheet(this, QStringLiteral("/firmware/FirmwareUpdatePanel.css"));

    QVBoxLayout *layout = DrawUiUtils::createVLayout(40, 40, 40, 40, 0, this);

    auto *container = new QWidget(this);
    container->setProperty("localUpdateContainer", true);
    QVBoxLayout *form = DrawUiUtils::createVLayout(0, 0, 0, 0, 0, container);
    // Stacks a caption, 8 pixels, the field and 24 pixels. The space after the last field also
    // sets the button row apart.
    const auto addField = [form, container](const QString &title, QWidget *field) {
        form->addWidget(createFieldLabel(title, container));
        form->addSpacing(8);
        form->addWidget(field);
        form->addSpacing(kSectionSpace);
    };

    m_filePathEdit = new KovLineEdit(container);
    m_filePathEdit->setObjectName(QStringLiteral("firmwareFilePathEdit"));
    // The user cannot type here; the path comes from the file choice, and starting an update reads
    // it back from this field.
    m_filePathEdit->setReadOnly(true);
    m_filePathEdit->setProperty("filePathEdit", true);
    DrawUiUtils::setFontPixelSize(m_filePathEdit, 14);
    addField(tr("固件路径"), m_filePathEdit);

    m_resetTimeoutSpin = createTimeoutSpinBox(container);
    m_resetTimeoutSpin->setObjectName(QStringLiteral("resetCommandTimeoutSpin"));
    addField(tr("复位指令超时(毫秒)"), m_resetTimeoutSpin);

    m_firmInfoTimeoutSpin = createTimeoutSpinBox(container);
    m_firmInfoTimeoutSpin->setObjectName(QStringLiteral("firmInfoTimeoutSpin"));
    addField(tr("固件信息超时(毫秒)"), m_firmInfoTimeoutSpin);

    QHBoxLayout *buttons = DrawUiUtils::createHLayout(0, 0, 0, 0, 12);
    m_selectFileButton = createActionButton("normalBtn", tr("选择文件"), container);
    m_updateButton = createActionButton("primaryBtn", tr("更新"), container);
    buttons->addWidget(m_selectFileButton);
    buttons->addWidget(m_updateButton);
    form->addLayout(buttons);
    layout->addWidget(container);

    layout->addSpacing(kSectionSpace);
    m_progressBar = new KovProgressBar(this);
    m_progressBar->setProperty("updateProgressBar", true);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(true);
    m_progressBar->setFormat(QStringLiteral("%p%"));
    m_progressBar->hide();
    layout->addWidget(m_progressBar);

    layout->addSpacing(8);
    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("updateStatusLabel"));
    m_statusLabel->setProperty("updateStatusLabel", true);
    m_statusLabel->hide();
    layout->addWidget(m_statusLabel);
    layout->addStretch(1);
}

void FirmwareUpdatePanel::initData()
{
    m_progressBar->hide();
    m_statusLabel->hide();
    OskSettings *settings = OskSettings::getInstance();
    // The two spin boxes are also where the update takes its timeouts from, so a value clamped on
    // loading is the one that is used.
    m_firmInfoTimeoutSpin->setValue(settings->firmwareUpdateFirmInfoTimeoutMs());
    m_resetTimeoutSpin->setValue(settings->firmwareUpdateResetCommandTimeoutMs());
    // The signal connected later reports only changes, so a vehicle that is already active has to
    // be taken over by hand. Without one, null is passed and nothing is connected.
    handleActiveVehicleChanged(m_multiVehicleMgr ? m_multiVehicleMgr->activeVehicle() : nullptr);
}

void FirmwareUpdatePanel::initConnect()
{
    connect(m_selectFileButton, &QPushButton::clicked, this, &FirmwareUpdatePanel::onSelectFirmwareFileBtnClicked);
    connect(m_updateButton, &QPushButton::clicked, this, &FirmwareUpdatePanel::onLocalUpdateBtnClicked);
    // Each change is stored at once, so there is no save step and closing the panel loses nothing.
    connect(m_firmInfoTimeoutSpin, &QSpinBox::valueChanged, this,
            [](int value) { OskSettings::getInstance()->setFirmwareUpdateFirmInfoTimeoutMs(value); });
    connect(m_resetTimeoutSpin, &QSpinBox::valueChanged, this,
            [](int value) { OskSettings::getInstance()->setFirmwareUpdateResetCommandTimeoutMs(value); });
    if (m_multiVehicleMgr) {
        connect(m_multiVehicleMgr, &MultiVehicleManager::activeVehicleChanged, this,
                &FirmwareUpdatePanel::handleActiveVehicleChanged);
    }
}

void FirmwareUpdatePanel::onSelectFirmwareFileBtnClicked()
{
    OskSettings *settings = OskSettings::getInstance();
    const QString title = tr("选择固件");
    const QString dir = settings->firmwareUpdateLastSelectDir();
    const QString filter = tr("文件(*.bin)");
    const QString path = firmwareFileChooser()
                             ? firmwareFileChooser()(this, title, dir, filter)
                             : OskWindowSeams::runFileDialog({this, title, dir, filter, false, QString()});
    // An empty path means that nothing was chosen; both the earlier path and the remembered folder
    // then stay.
    if (path.isEmpty()) {
        return;
    }
    // Just the folder is remembered, as the starting point of the next choice. The file itself is
    // checked when the update starts, because it can change or vanish in between.
    settings->setFirmwareUpdateLastSelectDir(QFileInfo(path).absolutePath());
    m_filePathEdit->setText(path);
}

// The checks run in a fixed order: vehicle, running update, file, armed or flying state, and last
// the user's consent. The question therefore appears only when nothing known stands against the
// start. Refusals reset the display, except where an update is already running and its progress
// must stay visible.
void FirmwareUpdatePanel::onLocalUpdateBtnClicked()
{
    if (!m_vehicle) {
        // Looks once more for an active vehicle before refusing, in case the panel holds none
        // although the manager has one by now.
        handleActiveVehicleChanged(m_multiVehicleMgr ? m_multiVehicleMgr->activeVehicle() : nullptr);
    }
    // A refused start leaves the page idle: the result of an earlier update shown under the
    // refusal would read as this start's outcome.
    if (!checkVehicleValidWithToast(m_vehicle)) {
        showUpdateIdle();
        return;
    }
    // May be null; the start below then counts as an invalid vehicle. The local shared_ptr keeps
    // the controller alive while the question box is open.
    const std::shared_ptr<FirmwareUpdateController> firmware = m_vehicle->firmwareUpdateCtrler();
    // A second start must not hide the progress of the update that is running.
    if (firmware && firmware->isRunning()) {
        KovToast::showText(tr("正在更新固件，无法重复开始"));
        return;
    }
    const QString path = m_filePathEdit->text();
    const QFileInfo file(path);
    // Rejects a missing choice, a path that is a folder or no longer exists, and a file of zero
    // bytes.
    if (path.isEmpty() || !file.isFile() || file.size() == 0) {
        showUpdateIdle();
        KovToast::showText(tr("无法更新固件，无效的固件文件"));
        return;
    }
    if (!checkVehicleGrounded()) {
        showUpdateIdle();
        return;
    }
    const int answer = KovMessageBox::question(
        tr("提示"), tr("更新固件时飞控将重启，请确认飞行器已落地且未解锁。确定要更新固件吗？"), this);
    // Going on takes the answer 1; every other return value ends the click and leaves the display
    // as it is.
    if (answer != 1) {
        return;
    }
    // The casts to unsigned cannot wrap, because the spin boxes allow nothing below 1000.
    const FirmwareEnums::UpdateStartupResult result =
        firmware ? firmware->updateFirmware(path, unsigned(m_firmInfoTimeoutSpin->value()),
                                            unsigned(m_resetTimeoutSpin->value()))
                 : FirmwareEnums::UpdateStartupResult::FailedVehicleNotValid;
    if (result == FirmwareEnums::UpdateStartupResult::Ok) {
        // Removes what an earlier update left behind. The controller's signals are queued, so even
        // a step reported during updateFirmware arrives after this reset and is not wiped out by
        // it. Until then the label is visible but empty.
        m_progressBar->setRange(0, 100);
        m_progressBar->setValue(0);
        m_statusLabel->clear();
        m_statusLabel->show();
        m_progressBar->show();
        return;
    }
    // Still possible after the isRunning check above, as an update can start elsewhere while the
    // question is open. Returning before showUpdateIdle keeps that update's progress on screen.
    if (result == FirmwareEnums::UpdateStartupResult::FailedBusy) {
        KovToast::showText(tr("正在更新固件，无法重复开始"));
        return;
    }
    showUpdateIdle();
    if (result == FirmwareEnums::UpdateStartupResult::FailedVehicleNotValid) {
        KovToast::showText(tr("无法更新固件，无效的飞控"));
    } else if (result == FirmwareEnums::UpdateStartupResult::FailedFirmFileNotValid) {
        KovToast::showText(tr("无法更新固件，无效的固件文件"));
    }
}

// Refuses while the vehicle reports being armed or flying, since the update restarts the flight
// controller. Without a vehicle the answer is true; the click handler has already dealt with that
// case.
bool FirmwareUpdatePanel::checkVehicleGrounded() const
{
    if (!m_vehicle || !m_vehicle->reportsArmedOrFlying()) {
        return true;
    }
    // Read for the log entry alone; the decision has already been made by reportsArmedOrFlying.
    const auto status = m_vehicle->teleCtrler()->flightStatusDataItem();
    spdlog::warn("<UpdateFirmware> update refused, vehicle armed state = {}, flight state = {}",
                 int(status->armedState()), int(status->flightState()));
    KovToast::showText(tr("飞控已解锁或正在飞行，无法更新固件"));
    return false;
}

// Empties the text and the bar as well as hiding them, so old content cannot reappear when they
// are shown again.
void FirmwareUpdatePanel::showUpdateIdle()
{
    m_statusLabel->clear();
    m_statusLabel->hide();
    m_progressBar->setValue(0);
    m_progressBar->hide();
}

void FirmwareUpdatePanel::handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicle)
{
    // Leaving early for the same vehicle prevents a second set of connections, which would run
    // each handler twice per signal. It also covers null following null.
    if (vehicle == m_vehicle) {
        return;
    }
    if (m_vehicle) {
        // The old controller is let go before m_vehicle is replaced, since it is reached through
        // that pointer. Otherwise an update on the previous vehicle would go on driving this
        // panel's bar.
        if (const auto firmware = m_vehicle->firmwareUpdateCtrler()) {
            disconnect(firmware.get(), nullptr, this, nullptr);
        }
        disconnect(m_vehicle.get(), nullptr, this, nullptr);
    }
    m_vehicle = std::move(vehicle);
    if (!m_vehicle) {
        return;
    }
    if (const auto firmware = m_vehicle->firmwareUpdateCtrler()) {
        // Queued, so the handlers run from the event loop of the panel's thread, whatever thread
        // the controller emits from, and never in the middle of updateFirmware.
        connect(firmware.get(), &FirmwareUpdateController::updateStepAndProgressChanged, this,
                &FirmwareUpdatePanel::handleUpdateStepAndProgressChanged, Qt::QueuedConnection);
        connect(firmware.get(), &FirmwareUpdateController::updateFinished, this,
                &FirmwareUpdatePanel::handleUpdateFinished, Qt::QueuedConnection);
    }
}

// Maps the steps onto one bar: reset at 5, preparation at 10, upload from 10 to 90, the final wait
// at 95 and the end at 100. A step not listed keeps the bar's value and empties the text.
void FirmwareUpdatePanel::handleUpdateStepAndProgressChanged(FirmwareEnums::UpdateStep step, int current, int total)
{
    int value = m_progressBar->value();
    QString text;
    switch (step) {
    case FirmwareEnums::Reset:
        text = tr("正在重置...");
        value = 5;
        break;
    case FirmwareEnums::PrepareData:
        text = tr("正在准备数据...");
        value = 10;
        break;
    case FirmwareEnums::UploadingData:
        // With 50 of 200 sent the bar stands at 50 * 80 / 200 + 10 = 30, and with all sent at 90.
        // The 64-bit product matters once current passes 26843545, where 80 times it no longer
        // fits a 32-bit int. A total of zero would divide by zero, so the bar then keeps its
        // value.
        if (total > 0) {
            value = int(qint64(current) * 80 / total + 10);
        }
        // Shows the position on the whole bar and not the share of the upload, so the text starts
        // at 10% and agrees with the bar.
        text = tr("正在上传数据... %1%").arg(value);
        break;
    case FirmwareEnums::WaitingFinalAck:
        text = tr("等待最终响应...");
        value = 95;
        break;
    case FirmwareEnums::Finished:
        text = tr("固件更新完成");
        value = 100;
        break;
    default: break;
    }
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(value);
    m_statusLabel->setText(text);
}

// Replaces the last step's text with the outcome, for failures as well as success. The label stays
// visible so the user can read it, until the next start or a refusal clears it.
void FirmwareUpdatePanel::handleUpdateFinished(FirmwareEnums::UpdateResult result)
{
    m_statusLabel->setText(resultText(result));
    m_progressBar->hide();
}
