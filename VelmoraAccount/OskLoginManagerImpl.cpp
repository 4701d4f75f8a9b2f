/*
 * Carries out the login operations against VelmoraHttp and keeps the account record, the login
 * state and the archive file in step. Password login, registration and automatic login all end in
 * handleLoginReply, which stores the identity, writes the archive, announces the state and then
 * asks for the profile. Logout goes the other way: it clears the record and removes the archive
 * before it tells anyone. Receivers of the signals may delete the manager, so code that goes on
 * after an emit checks a QPointer first.
 */
#include "VelmoraAccount/OskLoginManagerImpl.h"

#include "VelmoraAccount/OskLoginManager.h"
#include "VelmoraAccount/VelmoraAccountData.h"

#include "VelmoraHttp/VelmoraHttp.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPointer>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>

namespace {

using json = nlohmann::json;

const char *const kArchiveFileName = "VelmoraAccount.data";

// Gives a null QString when data is no object, or when the member is missing or not a string. The
// type test must come before get, which throws on another type: {"uid": 5} reads as null here
// instead of ending the answer's handling.
QString stringField(const json &data, const char *key)
{
    if (!data.is_object())
        return QString();
    const auto it = data.find(key);
    if (it == data.end() || !it->is_string())
        return QString();
    return QString::fromStdString(it->get<std::string>());
}

// A token refresh answers with what changed: a member it leaves out keeps the value the station
// already holds, where a login answer describes a new identity as a whole.
void takeCarriedField(QString &field, const json &data, const char *key)
{
    if (!data.is_object())
        return;
    const auto it = data.find(key);
    if (it == data.end() || it->is_null())
        return;
    // A member that is present is taken as stringField reads it, so an empty string does replace
    // the held value; only a missing or null one keeps it.
    field = stringField(data, key);
}

// Falls back to defaultValue for a missing member and for whatever is not stored as an integer,
// such as "2", true or 2.0.
int intField(const json &data, const char *key, int defaultValue)
{
    if (!data.is_object())
        return defaultValue;
    const auto it = data.find(key);
    if (it == data.end() || !it->is_number_integer())
        return defaultValue;
    // The JSON parser stores 2 as unsigned and -1 as signed, so each is read through its own
    // 64-bit type before it is narrowed to int.
    return it->is_number_unsigned() ? static_cast<int>(it->get<std::uint64_t>())
                                    : static_cast<int>(it->get<std::int64_t>());
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace

OskLoginManagerImpl::OskLoginManagerImpl(const std::shared_ptr<VelmoraHttp> &http, OskLoginManager *facade,
                                         const QString &appDataPath)
    : QObject(facade)
    , m_http(http)
    , m_facade(facade)
    , m_data(std::make_shared<VelmoraAccountData>())
    , m_appDataPath(appDataPath)
{
    // A missing folder is only logged; the object is still usable, and reading the archive then
    // finds no stored login.
    if (!QDir(appDataPath).exists())
        spdlog::error("<Account> appDataPath not exist: {}", utf8(appDataPath));
    m_archive.setFilePath(utf8(appDataPath + QLatin1Char('/') + QLatin1String(kArchiveFileName)));
}

OskLoginManagerImpl::~OskLoginManagerImpl() = default;

QString OskLoginManagerImpl::passwordDigest(const QString &password)
{
    QByteArray hex = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex();
    // The characters of the lower-case hex text are reversed, not the bytes of the digest: a
    // digest that starts with "d4" ends in "4d".
    std::reverse(hex.begin(), hex.end());
    return QString::fromLatin1(hex);
}

void OskLoginManagerImpl::loginPassword(const QString &account, const QString &password,
                                        VelmoraAccountEnums::TeamType teamType)
{
    QPointer<OskLoginManagerImpl> self(this);
    m_http->loginPassword(utf8(account), utf8(passwordDigest(password)), static_cast<int>(teamType),
                          [self](int code, const std::shared_ptr<json> &data, int, int) {
                              if (self)
                                  self->handleLoginReply(LoginKind::Password, code, *data);
                          });
}

bool OskLoginManagerImpl::loginAutoIfNeed()
{
    // The stored uid, token and teamCode go straight into the live record, so they can be read
    // before the answer arrives. The login state does not change until handleLoginReply accepts
    // the refreshed token.
    if (!m_archive.unarchive(*m_data))
        return false;
    QPointer<OskLoginManagerImpl> self(this);
    m_http->refreshToken([self](int code, const std::shared_ptr<json> &data, int, int) {
        if (self)
            self->handleLoginReply(LoginKind::Auto, code, *data);
    });
    return true;
}

bool OskLoginManagerImpl::hasLoginHistory() const
{
    // Read into a throw-away record, so that asking does not alter the current account. Each call
    // reads the file again.
    VelmoraAccountData scratch;
    return m_archive.unarchive(scratch);
}

void OskLoginManagerImpl::registerEmail(const QString &email, const QString &captcha, const QString &password,
                                        const QString &userName)
{
    QPointer<OskLoginManagerImpl> self(this);
    m_http->registerEmail(utf8(email), utf8(captcha), utf8(passwordDigest(password)), utf8(userName),
                          [self](int code, const std::shared_ptr<json> &data, int, int) {
                              if (self)
                                  self->handleLoginReply(LoginKind::Register, code, *data);
                          });
}

void OskLoginManagerImpl::requestEmailRegCaptcha(const QString &email)
{
    QPointer<OskLoginManagerImpl> self(this);
    m_http->requestEmailCaptcha(utf8(email), "register", [self](int code, const std::shared_ptr<json> &, int, int) {
        if (!self)
            return;
        // NoAnswer is left out of the log here, but the signal below still reports it like the
        // other codes.
        if (code != VelmoraHttpCode::Success && code != VelmoraHttpCode::NoAnswer)
            spdlog::warn("<Login> get email reg captcha failed: {}", code);
        emit self->m_facade->emailRegCaptchaResp(code);
    });
}

// Asks for the profile of the uid held at the time of the call. A failed answer leaves the old
// profile in place; the signal is sent either way, after the fields are set, so a receiver reads
// the new values.
void OskLoginManagerImpl::refreshUserProfile()
{
    QPointer<OskLoginManagerImpl> self(this);
    m_http->refreshUserProfile(utf8(m_data->uid), [self](int code, const std::shared_ptr<json> &data, int, int) {
        if (!self)
            return;
        // Unlike a token refresh, a profile answer replaces the fields as a whole: a missing
        // string becomes null, a missing teamType becomes Personal (1) and a missing teamRole
        // becomes Member (100).
        if (code == VelmoraHttpCode::Success) {
            VelmoraAccountData &account = *self->m_data;
            account.userName = stringField(*data, "username");
            account.telephone = stringField(*data, "telephone");
            account.email = stringField(*data, "email");
            account.signature = stringField(*data, "signature");
            account.avatar = stringField(*data, "avatar");
            account.teamType =
                static_cast<VelmoraAccountEnums::TeamType>(intField(*data, "teamType", VelmoraAccountEnums::Personal));
            account.teamMemberRole = static_cast<VelmoraAccountEnums::TeamMemberRole>(
                intField(*data, "teamRole", VelmoraAccountEnums::Member));
            account.teamName = stringField(*data, "teamName");
        }
        emit self->m_facade->userProfileRefreshResp(code);
    });
}

// Works on local state alone and sends nothing to the backend. The record and the archive are
// cleared before the first signal, so receivers already see an empty account. logouted is emitted
// even when the state was Logouted before, in which case loginStateChanged is not.
void OskLoginManagerImpl::logout()
{
    m_data->reset();
    removeArchiveFile();
    QPointer<OskLoginManager> facade(m_facade);
    setLoginState(VelmoraAccountEnums::Logouted);
    if (facade)
        emit facade->logouted();
}

// The common end of password login, registration and token refresh. On failure the record, the
// archive and the state stay as they are and only the signal that matches kind is sent. On success
// the order is record, archive, state, answer, profile request, so that receivers of either signal
// can already read the new token.
void OskLoginManagerImpl::handleLoginReply(LoginKind kind, int code, const json &data)
{
    OskLoginManager *facade = m_facade;
    // Captures the facade and kind by value, so it does not reach through this object.
    auto respond = [facade, kind](int result) {
        switch (kind) {
        case LoginKind::Password: emit facade->passwordLoginResp(result); break;
        case LoginKind::Auto: emit facade->autoLoginResp(result); break;
        case LoginKind::Register: emit facade->emailRegisterResp(result); break;
        }
    };
    // An answer of 200 that carries no token logs nobody in, and must not replace the stored
    // login with empty strings: it is a malformed answer.
    const QString token = stringField(data, "token");
    if (code == VelmoraHttpCode::Success && token.isEmpty()) {
        spdlog::warn("<Login> login answer without a token, login kept as it was");
        code = VelmoraHttpCode::BadEnvelope;
    }
    if (code != VelmoraHttpCode::Success) {
        respond(code);
        return;
    }

    m_data->token = token;
    // An answer of {"token": "t2"} shows the difference: a refresh keeps uid, mqttClientId and
    // teamCode, while a password login or registration sets all three to null.
    if (kind == LoginKind::Auto) {
        // A token refresh keeps the team the stored login was made for.
        takeCarriedField(m_data->uid, data, "uid");
        takeCarriedField(m_data->mqttClientId, data, "mqttClientId");
    } else {
        m_data->uid = stringField(data, "uid");
        m_data->mqttClientId = stringField(data, "mqttClientId");
        m_data->teamCode = stringField(data, "teamCode");
    }
    // The login stands even when it cannot be kept; the archive says why.
    m_archive.archive(*m_data);
    // A receiver of the signals may delete the manager.
    QPointer<OskLoginManagerImpl> self(this);
    setLoginState(VelmoraAccountEnums::Logined);
    if (!self)
        return;
    respond(VelmoraHttpCode::Success);
    if (self)
        refreshUserProfile();
}

void OskLoginManagerImpl::setLoginState(VelmoraAccountEnums::LoginState state)
{
    // A repeated login in the Logined state therefore sends its answer signal but no
    // loginStateChanged.
    if (state == m_loginState)
        return;
    // Stored before the emit so that receivers read the new state; no member is touched after it,
    // since a receiver may delete this object.
    m_loginState = state;
    emit m_facade->loginStateChanged(state);
}

void OskLoginManagerImpl::removeArchiveFile()
{
    QFile file(QString::fromStdString(m_archive.filePath()));
    // No file counts as removed.
    if (!file.exists() || file.remove())
        return;
    // A stored login that cannot be removed must at least not log the next start in again.
    spdlog::warn("<Account> remove account archive failed: {}", file.errorString().toStdString());
    // Opening with Truncate cuts the file to zero bytes. unarchive accepts only a complete file,
    // so loginAutoIfNeed then finds no login.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.close();
}
