#pragma once

#include "KovWidgets/basic/KovWidget.h"

#include <memory>

class OskEmailLoginPanel;
class OskEmailRegPanel;
class OskLoginManager;
class QLabel;
class QTabWidget;

// The login window: a "登录" tab (e-mail login) and a "注册" tab (registration). It turns the login
// manager's answers into toasts and closes on success. The main window keeps one, so closing only
// hides it; what was typed stays, except the secrets, which are cleared whenever the window hides,
// after a login and on logout. GUI thread only.
class OskLoginDialog : public KovWidget
{
    Q_OBJECT
public:
    explicit OskLoginDialog(QWidget *parent = nullptr);
    ~OskLoginDialog() override;

    QLabel *titleLabel() const { return m_titleLabel; }
    QTabWidget *tabWidget() const { return m_tabWidget; }
    OskEmailLoginPanel *loginPanel() const { return m_loginPanel; }
    OskEmailRegPanel *regPanel() const { return m_regPanel; }

protected:
    void hideEvent(QHideEvent *event) override;

private slots:
    void handleEmailRegResp(int code);
    void handlePasswordLoginResp(int code);
    void onTabChanged(int index);

private:
    void initUi();
    void initConnect();
    void clearSecrets();

    QLabel *m_titleLabel = nullptr;
    QTabWidget *m_tabWidget = nullptr;
    OskEmailLoginPanel *m_loginPanel = nullptr;
    OskEmailRegPanel *m_regPanel = nullptr;
    std::shared_ptr<OskLoginManager> m_loginMgr;
};
