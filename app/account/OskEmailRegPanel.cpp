/*
 * Builds the registration form and turns its two action buttons into requests to the login
 * manager. Asking for a code starts the countdown together with the request, without waiting for
 * an answer; each tick rewrites the button's text, and either the end of the countdown or a
 * failure code gives the button back. Registering checks the fields locally before it hands them
 * over. The widgets have to be built before they are wired, because the connections use the
 * pointers that initUi sets. Without a login manager the form still reacts, but nothing is sent.
 */
#include "app/account/OskEmailRegPanel.h"

#include "app/account/OskAccountUi.h"

#include "KovCore/http/KovHttpLogRedact.h"
#include "KovWidgets/basic/KovLineEdit.h"
#include "KovWidgets/button/KovTextButton.h"
#include "KovWidgets/feedback/KovToast.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraAccount/OskLoginManager.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

namespace {

// Answers of the code request that leave the countdown running: success, and the backend
// client's "no answer at all".
constexpr int kCaptchaSent = 200;
constexpr int kCaptchaNoAnswer = 0;

// Makes a caption that stays out of sight: the explicit setVisible(false) keeps it hidden when the
// parent is shown, and a layout gives a hidden widget no room, so the user sees only the
// placeholder in the field.
QLabel *regHiddenFieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setVisible(false);
    label->setProperty("fieldLabel", true);
    DrawUiUtils::setFontPixelSize(label, 16);
    return label;
}

KovLineEdit *field(const QString &placeholder, QWidget *parent)
{
    KovLineEdit *edit = DrawUiUtils::createLineEdit(QString(), placeholder, nullptr, parent);
    DrawUiUtils::setFontPixelSize(edit, 16);
    edit->setFixedHeight(48);
    return edit;
}

} // namespace

OskEmailRegPanel::OskEmailRegPanel(QWidget *parent) : KovWidget(parent), m_loginMgr(OskAccountUi::loginManager())
{
    initUi();
    initConnect();
}

OskEmailRegPanel::~OskEmailRegPanel() = default;

void OskEmailRegPanel::initUi()
{
    QVBoxLayout *outer = DrawUiUtils::createVLayout(0, 0, 0, 0, 0, this);
    QGridLayout *grid = DrawUiUtils::createGLayout(0, 40, 0, 0, 12, 8);
    outer->addLayout(grid);

    grid->addWidget(regHiddenFieldLabel(tr("邮箱"), this), 0, 0, 1, 2);
    m_editEmail = field(tr("请输入邮箱"), this);
    grid->addWidget(m_editEmail, 1, 0, 1, 2);

    grid->addWidget(regHiddenFieldLabel(tr("昵称"), this), 2, 0, 1, 2);
    m_editNickname = field(tr("请输入昵称"), this);
    grid->addWidget(m_editNickname, 3, 0, 1, 2);

    grid->addWidget(regHiddenFieldLabel(tr("密码"), this), 4, 0, 1, 2);
    m_editPassword = field(tr("请输入密码"), this);
    // This call also has to fill m_btnShowPassword, which nothing else in the class assigns;
    // initConnect and the show/hide slot depend on it. The confirmation field below works the same
    // way.
    grid->addWidget(OskAccountUi::createPasswordInput(m_editPassword, m_btnShowPassword, this), 5, 0, 1, 2);

    grid->addWidget(regHiddenFieldLabel(tr("确认密码"), this), 6, 0, 1, 2);
    m_editPassword2 = field(tr("请再次输入密码"), this);
    grid->addWidget(OskAccountUi::createPasswordInput(m_editPassword2, m_btnShowPassword2, this), 7, 0, 1, 2);

    grid->addWidget(regHiddenFieldLabel(tr("验证码"), this), 8, 0, 1, 2);
    m_editCaptcha = field(tr("请输入验证码"), this);
    grid->addWidget(m_editCaptcha, 9, 0);
    m_btnCaptcha = DrawUiUtils::createTextButton(QStringLiteral("warningBtn"), tr("获取"), this);
    m_btnCaptcha->setObjectName(QStringLiteral("btnCaptcha"));
    DrawUiUtils::setFontPixelSize(m_btnCaptcha, 16);
    m_btnCaptcha->setFixedHeight(48);
    grid->addWidget(m_btnCaptcha, 9, 1);
    // The code field takes all spare width, while the button's column never gets narrower than 120
    // pixels, whether it reads "获取" or the longer countdown text.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 0);
    grid->setColumnMinimumWidth(1, 120);

    outer->addSpacing(40);
    m_btnReg = DrawUiUtils::createBtn(QStringLiteral("normalBtn"), tr("注册"), this);
    m_btnReg->setFixedHeight(48);
    DrawUiUtils::setFontPixelSize(m_btnReg, 16);
    m_btnReg->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    outer->addWidget(m_btnReg);
    outer->addStretch();
}

void OskEmailRegPanel::initConnect()
{
    connect(m_btnCaptcha, &QPushButton::clicked, this, &OskEmailRegPanel::onBtnCaptchaClicked);
    if (m_loginMgr) {
        connect(m_loginMgr.get(), &OskLoginManager::emailRegCaptchaResp, this,
                &OskEmailRegPanel::handleEmailRegCaptchaResp);
    }
    connect(m_btnReg, &QPushButton::clicked, this, &OskEmailRegPanel::onBtnRegClicked);
    connect(m_btnShowPassword, &QPushButton::clicked, this, &OskEmailRegPanel::onBtnShowPasswordClicked);
    connect(m_btnShowPassword2, &QPushButton::clicked, this, &OskEmailRegPanel::onBtnShowPassword2Clicked);
}

// A countdown that is running goes on after this, so clearing the fields does not open the way to
// a new code request.
void OskEmailRegPanel::clearSecrets()
{
    m_editPassword->clear();
    m_editPassword2->clear();
    m_editCaptcha->clear();
}

void OskEmailRegPanel::setCountdownIntervalMs(int intervalMs)
{
    // Zero and negative values become 1 ms. A timer that already exists takes the new step at
    // once; otherwise ensureCountdownTimer picks it up later.
    m_countdownIntervalMs = qMax(1, intervalMs);
    if (m_countdownTimer) {
        m_countdownTimer->setInterval(m_countdownIntervalMs);
    }
}

// Later calls return at once, so the tick is connected a single time; a second connection would
// count down two steps per timeout. Until the first call countdownTimer() returns null.
void OskEmailRegPanel::ensureCountdownTimer()
{
    if (m_countdownTimer) {
        return;
    }
    m_countdownTimer = new QTimer(this);
    m_countdownTimer->setInterval(m_countdownIntervalMs);
    connect(m_countdownTimer, &QTimer::timeout, this, &OskEmailRegPanel::onCountdownTick);
}

void OskEmailRegPanel::onBtnCaptchaClicked()
{
    // No field check: the backend tells what is wrong with the address.
    const QString email = m_editEmail->text().trimmed();
    // The address is personal data, so only its masked form goes into the log, while the request
    // below carries the full one.
    spdlog::info("<Login> request email register captcha for {}",
                 KovHttpLogRedact::maskEmailAddress(email).toStdString());
    if (m_loginMgr) {
        m_loginMgr->requestEmailRegCaptcha(email);
    }
    // The button is locked along with the request and not on its answer, so a second click cannot
    // ask for another code while the first request is still open.
    m_countdown = kCountdownSeconds;
    m_btnCaptcha->setEnabled(false);
    m_btnCaptcha->setText(tr("重新获取(%1)").arg(m_countdown));
    ensureCountdownTimer();
    m_countdownTimer->start();
}

// Starting from 60, the first tick shows 59 and the sixtieth shows 0; the tick after that finds 0
// and gives the button back.
void OskEmailRegPanel::onCountdownTick()
{
    if (m_countdown > 0) {
        --m_countdown;
        m_btnCaptcha->setText(tr("重新获取(%1)").arg(m_countdown));
        return;
    }
    resetCaptchaButton();
}

void OskEmailRegPanel::resetCaptchaButton()
{
    // The timer may not exist yet: the manager's signal is connected from construction on, so a
    // failure can arrive before this panel's button was ever clicked.
    ensureCountdownTimer();
    m_countdownTimer->stop();
    m_countdown = kCountdownSeconds;
    m_btnCaptcha->setEnabled(true);
    m_btnCaptcha->setText(tr("获取"));
}

// Codes 200 and 0 change nothing and show nothing. Any other code, say 500, appears in the toast
// as "(500)" and ends the countdown early, so the user can ask again without waiting.
void OskEmailRegPanel::handleEmailRegCaptchaResp(int code)
{
    if (code == kCaptchaSent || code == kCaptchaNoAnswer) {
        return;
    }
    KovToast::showText(tr("邮箱验证码获取失败(%1)").arg(code), this);
    resetCaptchaButton();
}

void OskEmailRegPanel::onBtnRegClicked()
{
    // Pairs each field with its message, in the order of the form. A false result ends the click
    // here, before the passwords are compared or anything is sent.
    const QList<QPair<QLineEdit *, QString>> required{{m_editEmail, tr("请填写邮箱")},
                                                      {m_editNickname, tr("请填写用户名")},
                                                      {m_editPassword, tr("请设置密码")},
                                                      {m_editPassword2, tr("请再次确认密码")},
                                                      {m_editCaptcha, tr("请填写邮箱验证码")}};
    if (!DrawUiUtils::checkLineEditsEmpty(required)) {
        return;
    }
    // A typo in a hidden password would lock the new account's owner out of it.
    if (m_editPassword2->text() != m_editPassword->text()) {
        KovToast::showText(tr("两次输入的密码不一致"), this);
        m_editPassword2->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (m_loginMgr) {
        // The address is trimmed just as in the code request, so both calls name the same one.
        // Password and nickname go exactly as typed, because a space can be part of a password.
        m_loginMgr->registerEmail(m_editEmail->text().trimmed(), m_editCaptcha->text().trimmed(),
                                  m_editPassword->text(), m_editNickname->text());
    }
}

void OskEmailRegPanel::onBtnShowPasswordClicked()
{
    OskAccountUi::togglePasswordVisible(m_editPassword, m_btnShowPassword);
}

void OskEmailRegPanel::onBtnShowPassword2Clicked()
{
    OskAccountUi::togglePasswordVisible(m_editPassword2, m_btnShowPassword2);
}
