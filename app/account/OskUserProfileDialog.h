#pragma once

#include <QDialog>

#include <memory>

class KovAvatarWidget;
class OskLoginManager;
class QLabel;
class QPushButton;

// The signed-in user's account: avatar and name, e-mail, signature, account type and, for team
// accounts, team name and role; its one action is logging out. Filled from the login manager at
// construction and again when a refreshed profile arrives. GUI thread only.
class OskUserProfileDialog : public QDialog
{
    Q_OBJECT
public:
    explicit OskUserProfileDialog(QWidget *parent = nullptr);
    ~OskUserProfileDialog() override;

    static QString teamTypeText(int teamType);
    static QString teamMemberRoleText(int role);

    KovAvatarWidget *avatar() const { return m_avatar; }
    QLabel *nameLabel() const { return m_nameLabel; }
    QLabel *emailValue() const { return m_emailValue; }
    QLabel *signatureValue() const { return m_signatureValue; }
    QLabel *teamTypeValue() const { return m_teamTypeValue; }
    QLabel *teamNameLabel() const { return m_teamNameLabel; }
    QLabel *teamNameValue() const { return m_teamNameValue; }
    QLabel *roleLabel() const { return m_roleLabel; }
    QLabel *roleValue() const { return m_roleValue; }
    QPushButton *logoutButton() const { return m_btnLogout; }

private slots:
    void handleUserProfileRefreshResp(int code);
    void onBtnLogoutClicked();

private:
    void initUi();
    void initConnect();
    void fillFromLoginManager();

    std::shared_ptr<OskLoginManager> m_loginMgr;
    KovAvatarWidget *m_avatar = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLabel *m_emailValue = nullptr;
    QLabel *m_signatureValue = nullptr;
    QLabel *m_teamTypeValue = nullptr;
    QLabel *m_teamNameLabel = nullptr;
    QLabel *m_teamNameValue = nullptr;
    QLabel *m_roleLabel = nullptr;
    QLabel *m_roleValue = nullptr;
    QPushButton *m_btnLogout = nullptr;
};
