/*
 * Passes each call of the public login object on to OskLoginManagerImpl, so that users of the
 * header see neither the JSON handling nor the archive. The operations start work there and
 * return; answers come back as signals that the implementation emits on this object. The getters
 * read the one account record the implementation holds, which login answers, profile refreshes and
 * logout write.
 */
#include "VelmoraAccount/OskLoginManager.h"

#include "VelmoraAccount/OskLoginManagerImpl.h"
#include "VelmoraAccount/VelmoraAccountData.h"

OskLoginManager::OskLoginManager(const std::shared_ptr<VelmoraHttp> &http, const QString &appDataPath, QObject *parent)
    : QObject(parent)
    , m_impl(new OskLoginManagerImpl(http, this, appDataPath))
{}

// There is no delete for m_impl: the QObject base destructor deletes it as a child, and deleting
// it elsewhere must leave m_impl unused afterwards.
OskLoginManager::~OskLoginManager() = default;

void OskLoginManager::loginPassword(const QString &account, const QString &password,
                                    VelmoraAccountEnums::TeamType teamType)
{
    m_impl->loginPassword(account, password, teamType);
}

bool OskLoginManager::loginAutoIfNeed()
{
    return m_impl->loginAutoIfNeed();
}

bool OskLoginManager::hasLoginHistory()
{
    return m_impl->hasLoginHistory();
}

void OskLoginManager::registerEmail(const QString &email, const QString &captcha, const QString &password,
                                    const QString &userName)
{
    m_impl->registerEmail(email, captcha, password, userName);
}

void OskLoginManager::requestEmailRegCaptcha(const QString &email)
{
    m_impl->requestEmailRegCaptcha(email);
}

void OskLoginManager::refreshUserProfile()
{
    m_impl->refreshUserProfile();
}

void OskLoginManager::logout()
{
    m_impl->logout();
}

VelmoraAccountEnums::LoginState OskLoginManager::loginState() const
{
    return m_impl->loginState();
}

// Like the other string getters, this returns a reference into the live account record. It is
// valid while the manager exists, but its text changes with the next login, refresh or logout, so
// copy it to keep an old value.
const QString &OskLoginManager::uid() const
{
    return m_impl->data().uid;
}

const QString &OskLoginManager::userName() const
{
    return m_impl->data().userName;
}

const QString &OskLoginManager::telephone() const
{
    return m_impl->data().telephone;
}

const QString &OskLoginManager::email() const
{
    return m_impl->data().email;
}

const QString &OskLoginManager::token() const
{
    return m_impl->data().token;
}

const QString &OskLoginManager::mqttClientId() const
{
    return m_impl->data().mqttClientId;
}

const QString &OskLoginManager::teamCode() const
{
    return m_impl->data().teamCode;
}

const QString &OskLoginManager::signature() const
{
    return m_impl->data().signature;
}

const QString &OskLoginManager::avatar() const
{
    return m_impl->data().avatar;
}

const QString &OskLoginManager::teamName() const
{
    return m_impl->data().teamName;
}

VelmoraAccountEnums::TeamType OskLoginManager::teamType() const
{
    return m_impl->data().teamType;
}

VelmoraAccountEnums::TeamMemberRole OskLoginManager::teamMemberRole() const
{
    return m_impl->data().teamMemberRole;
}
