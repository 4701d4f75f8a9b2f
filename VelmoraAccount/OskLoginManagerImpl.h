#pragma once

#include "VelmoraAccount/OskAccountArchive.h"
#include "VelmoraAccount/VelmoraAccountEnums.h"

#include <QObject>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <memory>

class OskLoginManager;
class VelmoraHttp;
struct VelmoraAccountData;

// The work behind OskLoginManager, a Qt child of it; signals are emitted on the facade. Backend
// answers find it through a QPointer, so an answer that outlives the manager is dropped.
class OskLoginManagerImpl : public QObject
{
    Q_OBJECT
public:
    OskLoginManagerImpl(const std::shared_ptr<VelmoraHttp> &http, OskLoginManager *facade, const QString &appDataPath);
    ~OskLoginManagerImpl() override;

    void loginPassword(const QString &account, const QString &password, VelmoraAccountEnums::TeamType teamType);
    bool loginAutoIfNeed();
    bool hasLoginHistory() const;
    void registerEmail(const QString &email, const QString &captcha, const QString &password, const QString &userName);
    void requestEmailRegCaptcha(const QString &email);
    void refreshUserProfile();
    void logout();

    VelmoraAccountEnums::LoginState loginState() const { return m_loginState; }
    const VelmoraAccountData &data() const { return *m_data; }

    // The password as the backend takes it: the hexadecimal MD5 of its UTF-8 bytes, reversed.
    static QString passwordDigest(const QString &password);

private:
    enum class LoginKind { Password, Auto, Register };

    void handleLoginReply(LoginKind kind, int code, const nlohmann::json &data);
    void setLoginState(VelmoraAccountEnums::LoginState state);
    void removeArchiveFile();

    std::shared_ptr<VelmoraHttp> m_http;
    OskLoginManager *m_facade = nullptr;
    std::shared_ptr<VelmoraAccountData> m_data;
    VelmoraAccountEnums::LoginState m_loginState = VelmoraAccountEnums::Idle;
    QString m_appDataPath;
    OskAccountArchive m_archive;
};
