#pragma once

#include "VelmoraAccount/VelmoraAccountEnums.h"
#include "VelmoraAccount/VelmoraAccountGlobal.h"

#include <QObject>
#include <QString>

#include <memory>

class OskLoginManagerImpl;
class VelmoraHttp;

// The station's login: password login, e-mail registration with a captcha, automatic login from
// the account archive ("VelmoraAccount.data" in the data folder), the user's profile and logout.
// Every operation returns at once; its answer comes as the matching signal. GUI thread only.
class VELMORAACCOUNT_EXPORT OskLoginManager : public QObject
{
    Q_OBJECT
public:
    OskLoginManager(const std::shared_ptr<VelmoraHttp> &http, const QString &appDataPath, QObject *parent = nullptr);
    ~OskLoginManager() override;

    void loginPassword(const QString &account, const QString &password, VelmoraAccountEnums::TeamType teamType);
    // True when a stored login was found and its token refresh sent (answered by autoLoginResp).
    bool loginAutoIfNeed();
    bool hasLoginHistory();
    void registerEmail(const QString &email, const QString &captcha, const QString &password, const QString &userName);
    void requestEmailRegCaptcha(const QString &email);
    void refreshUserProfile();
    void logout();

    VelmoraAccountEnums::LoginState loginState() const;
    const QString &uid() const;
    const QString &userName() const;
    const QString &telephone() const;
    const QString &email() const;
    const QString &token() const;
    const QString &mqttClientId() const;
    const QString &teamCode() const;
    const QString &signature() const;
    const QString &avatar() const;
    const QString &teamName() const;
    VelmoraAccountEnums::TeamType teamType() const;
    VelmoraAccountEnums::TeamMemberRole teamMemberRole() const;

signals:
    void emailRegCaptchaResp(int code);
    void emailRegisterResp(int code);
    void passwordLoginResp(int code);
    void userProfileRefreshResp(int code);
    void loginStateChanged(VelmoraAccountEnums::LoginState s);
    void autoLoginResp(int code);
    void logouted();

private:
    OskLoginManagerImpl *m_impl = nullptr; // Qt child
};
