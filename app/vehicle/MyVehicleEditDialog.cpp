/*
 * Builds a form for one vehicle and turns its texts into an add or an update request, depending on
 * the mode given at construction. Confirming runs through accept, which picks the submit method;
 * that method checks the input, sends the request and tells accept whether to close. The captcha
 * button runs a cycle of its own: a click locks it, a failed answer frees it at once, and a good
 * answer starts a one-second timer that frees it when the countdown is over.
 */
#include "app/vehicle/MyVehicleEditDialog.h"
#include "app/common/OskAppAccess.h"

#include "KovCore/http/KovHttpLogRedact.h"
#include "KovWidgets/basic/KovLineEdit.h"
#include "KovWidgets/button/KovTextButton.h"
#include "KovWidgets/feedback/KovToast.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraAccount/OskLoginManager.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/cloud/MyVehicleController.h"
#include "VelmoraCore/cloud/VehicleDataItem.h"
#include "VelmoraHttp/VelmoraHttpReqs.h"
#include "KovCore/util/KovLogText.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

namespace {

constexpr int kSuccess = 200;
constexpr int kFieldHeight = 32;

} // namespace

// The order matters: initData writes into edits that initUi creates, and initConnect needs both
// the buttons and the controller. Without an application controller m_vehicleCtrler stays null, so
// each use of it is guarded.
MyVehicleEditDialog::MyVehicleEditDialog(int mode, std::shared_ptr<VehicleDataItem> vehicle, QWidget *parent)
    : QDialog(parent)
    , m_mode(mode)
    , m_vehicle(std::move(vehicle))
{
    if (OskAppController *ctrl = appController()) {
        m_vehicleCtrler = ctrl->myVehicleCtrler();
    }
    initUi();
    initData();
    initConnect();
}

MyVehicleEditDialog::~MyVehicleEditDialog() = default;

void MyVehicleEditDialog::initUi()
{
    setWindowTitle(m_mode == AddVehicle ? tr("关联设备") : tr("修改设备"));
    resize(500, 340);
    setProperty("form", true);

    QVBoxLayout *layout = DrawUiUtils::createVLayout(12, 12, 12, 12, 12, this);
    auto *form = new QFormLayout();
    form->setSpacing(12);
    form->setContentsMargins(0, 0, 0, 0);

    const auto makeEdit = [this](const QString &placeholder) {
        KovLineEdit *edit = DrawUiUtils::createLineEdit(QString(), placeholder, nullptr, this);
        edit->setFixedHeight(kFieldHeight);
        return edit;
    };
    m_codeEdit = makeEdit(tr("请输入设备编号"));
    m_nameEdit = makeEdit(tr("请输入设备名称（可选）"));
    m_localIdEdit = makeEdit(tr("请输入本地ID（可选）"));

    // The edit and its button share one container because the form takes a single field widget per
    // row.
    auto *captchaRow = new QWidget(this);
    QHBoxLayout *captchaLayout = DrawUiUtils::createHLayout(0, 0, 0, 0, 8, captchaRow);
    m_captchaEdit = DrawUiUtils::createLineEdit(QString(), tr("请输入验证码"), nullptr, captchaRow);
    m_captchaEdit->setFixedHeight(kFieldHeight);
    m_captchaButton = DrawUiUtils::createTextButton(QStringLiteral("normalBtn"), tr("获取验证码"), captchaRow);
    m_captchaButton->setFixedHeight(kFieldHeight);
    captchaLayout->addWidget(m_captchaEdit, 1);
    captchaLayout->addWidget(m_captchaButton);

    form->addRow(tr("设备编号"), m_codeEdit);
    form->addRow(tr("设备名称"), m_nameEdit);
    form->addRow(tr("本地ID"), m_localIdEdit);
    form->addRow(tr("验证码"), captchaRow);
    layout->addLayout(form);
    layout->addStretch(1);

    // Created without a parent; the dialog's main layout takes ownership when addLayout is called
    // below.
    QHBoxLayout *buttons = DrawUiUtils::createHLayout(0, 0, 0, 0, 12);
    buttons->addStretch(1);
    m_cancelButton = DrawUiUtils::createTextButton(QStringLiteral("normalBtn"), tr("取消"), this);
    m_cancelButton->setFixedSize(84, 32);
    m_confirmButton = DrawUiUtils::createTextButton(QStringLiteral("normalBtn"), tr("确认"), this);
    m_confirmButton->setFixedSize(84, 32);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_confirmButton);
    layout->addLayout(buttons);
}

// In add mode, or without a vehicle, the fields stay empty and show their placeholders.
void MyVehicleEditDialog::initData()
{
    if (m_mode != EditVehicle || !m_vehicle) {
        return;
    }
    m_codeEdit->setText(m_vehicle->vehicleCode());
    // The update request takes the code from this field, so it has to stay the one the vehicle
    // came with.
    m_codeEdit->setReadOnly(true);
    m_nameEdit->setText(m_vehicle->name());
    // 0 is how a vehicle without a local id is kept: showing it would send it back as an id.
    const int localId = m_vehicle->vehicleLocalId();
    m_localIdEdit->setText(localId == 0 ? QString() : QString::number(localId));
}

void MyVehicleEditDialog::initConnect()
{
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirmButton, &QPushButton::clicked, this, &MyVehicleEditDialog::accept);
    connect(m_captchaButton, &QPushButton::clicked, this, &MyVehicleEditDialog::onBtnCaptchaClicked);
    if (m_vehicleCtrler) {
        connect(m_vehicleCtrler.get(), &MyVehicleController::associatedVehicleEmailCaptchaResp, this,
                &MyVehicleEditDialog::handleVehicleEmailCaptchaResp);
    }
}

// Closes the dialog only when the submit method returns true. After a rejected input it stays open
// with the texts intact, so the user can correct them. A mode that is neither add nor edit does
// nothing here.
void MyVehicleEditDialog::accept()
{
    bool submitted = false;
    if (m_mode == AddVehicle) {
        submitted = submitAddVehicle();
    } else if (m_mode == EditVehicle) {
        submitted = submitUpdateVehicle();
    } else {
        return;
    }
    if (submitted) {
        // The qualified call runs the base class version, which closes the dialog; a plain
        // accept() would call this override again without end.
        QDialog::accept();
    }
}

// The return value says whether the text is usable, and localId whether there is an id at all. An
// empty field gives true with no id, " 12 " gives true with 12, and "1.5" gives false. A number
// too large for int, such as 3000000000, fails like any other bad text.
bool MyVehicleEditDialog::readLocalId(std::optional<int> &localId)
{
    // Clears what the caller passed in, so an empty field can't leave an older id behind.
    localId.reset();
    const QString text = m_localIdEdit->text().trimmed();
    if (text.isEmpty()) {
        return true;
    }
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok) {
        KovToast::showText(tr("本地ID必须是数字"), this);
        return false;
    }
    localId = value;
    return true;
}

// The code is checked before the local id, so a form with both wrong shows only the toast about
// the code. An empty name is accepted.
bool MyVehicleEditDialog::submitAddVehicle()
{
    const QString code = m_codeEdit->text().trimmed();
    if (code.isEmpty()) {
        KovToast::showText(tr("设备编号不能为空"), this);
        return false;
    }
    const QString name = m_nameEdit->text().trimmed();
    std::optional<int> localId;
    if (!readLocalId(localId)) {
        return false;
    }
    // The log prints 0 both for no id and for a typed 0; the request below keeps the two apart.
    spdlog::info("add vehicle: vehicleCode={}, name={}, vehicleLocalId={}", KovLogText::escaped(code),
                 KovLogText::escaped(name), localId.value_or(0));
    AddUserVehicleReq request;
    request.vehicleCode = code.toStdString();
    request.vehicleLocalId = localId;
    request.name = name.toStdString();
    request.captcha = m_captchaEdit->text().trimmed().toStdString();
    if (m_vehicleCtrler) {
        m_vehicleCtrler->addVehicle(request);
    }
    return true;
}

bool MyVehicleEditDialog::submitUpdateVehicle()
{
    // With no vehicle initData has filled nothing in, so the request would carry no code of an
    // existing vehicle.
    if (!m_vehicle) {
        spdlog::error("vehicle is null in EditVehicle mode");
        return false;
    }
    const QString code = m_codeEdit->text().trimmed();
    const QString name = m_nameEdit->text().trimmed();
    std::optional<int> localId;
    if (!readLocalId(localId)) {
        return false;
    }
    spdlog::info("update vehicle: vehicleCode={}, name={}, vehicleLocalId={}", KovLogText::escaped(code),
                 KovLogText::escaped(name), localId.value_or(0));
    if (m_vehicleCtrler) {
        m_vehicleCtrler->updateVehicle(code, name, localId);
    }
    return true;
}

// Needs a logged-in account with an email address. That is checked before the button is locked, so
// after the toast it can be clicked again.
void MyVehicleEditDialog::onBtnCaptchaClicked()
{
    OskAppController *ctrl = appController();
    const auto login = ctrl ? ctrl->loginMgr() : nullptr;
    const QString email = login ? login->email() : QString();
    if (email.isEmpty()) {
        KovToast::showText(tr("当前账号未绑定邮箱"), this);
        return;
    }
    // Stays locked until a failed answer or the end of the countdown, which keeps a second click
    // from sending another request meanwhile.
    m_captchaButton->setEnabled(false);
    m_captchaButton->setText(tr("发送中..."));
    spdlog::info("request vehicle email captcha, email={}", KovHttpLogRedact::maskEmails(email).toStdString());
    if (m_vehicleCtrler) {
        m_vehicleCtrler->requestAssociatedVehicleEmailCaptcha(email);
    }
}

// On success the button is left disabled, as the click set it, and only its text changes;
// onCaptchaCountdownStep enables it later. On failure it is usable again at once.
void MyVehicleEditDialog::handleVehicleEmailCaptchaResp(int code)
{
    if (code == kSuccess) {
        m_countdown = kCaptchaCountdownSeconds;
        m_captchaButton->setText(tr("重新获取(%1)").arg(m_countdown));
        ensureCaptchaTimer();
        m_captchaTimer->start();
        return;
    }
    spdlog::warn("<MyVehicle> request vehicle email captcha failed: {}", code);
    KovToast::showText(tr("验证码获取失败(%1)").arg(code), this);
    m_captchaButton->setEnabled(true);
    m_captchaButton->setText(tr("获取验证码"));
}

// Creates the timer once and reuses it for later captchas. Connecting the step again for each
// captcha would make one tick count down more than once.
void MyVehicleEditDialog::ensureCaptchaTimer()
{
    if (m_captchaTimer) {
        return;
    }
    m_captchaTimer = new QTimer(this);
    m_captchaTimer->setInterval(1000);
    connect(m_captchaTimer, &QTimer::timeout, this, &MyVehicleEditDialog::onCaptchaCountdownStep);
}

// Runs once a second. From 60, the first tick shows 59 and the 60th shows 0; the 61st finds 0,
// stops the timer and frees the button.
void MyVehicleEditDialog::onCaptchaCountdownStep()
{
    if (m_countdown > 0) {
        --m_countdown;
        m_captchaButton->setText(tr("重新获取(%1)").arg(m_countdown));
        return;
    }
    m_captchaTimer->stop();
    m_countdown = kCaptchaCountdownSeconds;
    m_captchaButton->setEnabled(true);
    m_captchaButton->setText(tr("获取验证码"));
}
