#pragma once

#include "KovWidgets/basic/KovWidget.h"

#include <memory>

class KovLineEdit;
class KovTextButton;
class OskLoginManager;
class QPushButton;
class QTimer;

// The "注册" tab of the login dialog: e-mail, nickname, password twice and the code the backend
// mails, with a 60-second countdown on the button that asks for the code. The registration's
// answer is shown by the dialog; the code request's answer here. GUI thread only.
class OskEmailRegPanel : public KovWidget
{
    Q_OBJECT
public:
    static constexpr int kCountdownSeconds = 60;

    explicit OskEmailRegPanel(QWidget *parent = nullptr);
    ~OskEmailRegPanel() override;

    // Empties password, confirmation and code, so they do not wait in the hidden window.
    void clearSecrets();

    // The countdown's step (1000 ms); tests shorten it instead of waiting a minute.
    void setCountdownIntervalMs(int intervalMs);

    KovLineEdit *emailEdit() const { return m_editEmail; }
    KovLineEdit *nicknameEdit() const { return m_editNickname; }
    KovLineEdit *passwordEdit() const { return m_editPassword; }
    KovLineEdit *confirmEdit() const { return m_editPassword2; }
    KovLineEdit *captchaEdit() const { return m_editCaptcha; }
    KovTextButton *captchaButton() const { return m_btnCaptcha; }
    QPushButton *registerButton() const { return m_btnReg; }
    QPushButton *showPasswordButton() const { return m_btnShowPassword; }
    QPushButton *showConfirmButton() const { return m_btnShowPassword2; }
    QTimer *countdownTimer() const { return m_countdownTimer; }

private slots:
    void onBtnCaptchaClicked();
    void handleEmailRegCaptchaResp(int code);
    void onBtnRegClicked();
    void onBtnShowPasswordClicked();
    void onBtnShowPassword2Clicked();

private:
    void initUi();
    void initConnect();
    void ensureCountdownTimer();
    void onCountdownTick();
    void resetCaptchaButton();

    std::shared_ptr<OskLoginManager> m_loginMgr;
    QPushButton *m_btnReg = nullptr;
    KovLineEdit *m_editEmail = nullptr;
    KovLineEdit *m_editNickname = nullptr;
    KovLineEdit *m_editPassword = nullptr;
    KovLineEdit *m_editPassword2 = nullptr;
    KovLineEdit *m_editCaptcha = nullptr;
    KovTextButton *m_btnCaptcha = nullptr;
    QPushButton *m_btnShowPassword = nullptr;
    QPushButton *m_btnShowPassword2 = nullptr;
    QTimer *m_countdownTimer = nullptr; // made on first use
    int m_countdown = kCountdownSeconds;
    int m_countdownIntervalMs = 1000;
};
