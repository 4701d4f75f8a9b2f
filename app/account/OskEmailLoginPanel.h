#pragma once

#include "KovWidgets/basic/KovWidget.h"

#include <memory>

class KovComboBox;
class KovLineEdit;
class OskLoginManager;
class QPushButton;

// The "登录" tab of the login dialog: e-mail, password and account type, sent to the login
// manager; the dialog shows the answer. GUI thread only.
class OskEmailLoginPanel : public KovWidget
{
    Q_OBJECT
public:
    explicit OskEmailLoginPanel(QWidget *parent = nullptr);
    ~OskEmailLoginPanel() override;

    // Empties the password, so it does not wait in the hidden window for the next person.
    void clearSecrets();

    KovLineEdit *emailEdit() const { return m_editEmail; }
    KovLineEdit *passwordEdit() const { return m_editPassword; }
    KovComboBox *teamTypeCombo() const { return m_cbTeamType; }
    QPushButton *loginButton() const { return m_btnLogin; }
    QPushButton *showPasswordButton() const { return m_btnShowPassword; }

private slots:
    void onBtnLoginClicked();
    void onBtnShowPasswordClicked();

private:
    void initUi();
    void initConnect();

    std::shared_ptr<OskLoginManager> m_loginMgr;
    QPushButton *m_btnLogin = nullptr;
    QPushButton *m_btnShowPassword = nullptr;
    KovLineEdit *m_editEmail = nullptr;
    KovLineEdit *m_editPassword = nullptr;
    KovComboBox *m_cbTeamType = nullptr;
};
