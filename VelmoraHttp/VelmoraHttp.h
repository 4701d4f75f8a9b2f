#pragma once

#include "VelmoraHttp/VelmoraHttpGlobal.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <string>
#include <utility>

class KovHttpManager;
class KovHttpRequest;
class OskAbstractRequestDefaultDataQuery;
enum class KovHttpMethod : qint32;
struct AddUserVehicleReq;
struct DeleteUserVehicleReq;
struct GenerateVehicleCodeReq;
struct UpdateUserVehicleReq;
struct UserVehicleListReq;

// Result codes the client itself gives in place of the backend's business code.
namespace VelmoraHttpCode {
enum : int {
    HttpFailed = -1, // an HTTP status other than 200
    NoAnswer = 0,    // no (complete) HTTP answer, or a 200 body that is no JSON object
    Success = 200,
    BadEnvelope = 404, // a 200 JSON object without an integer "code"
};
}

// Client of the maker's backend REST service: one operation per backend call. Each builds its
// JSON body or query, adds the identity headers and runs on one of two request managers of one
// lane each: vehicle activation, code generation and event reports have the second to themselves,
// so they keep flowing while account and list calls fill the first.
//
// Created, started, stopped and called in one thread (the GUI thread); every reply callback runs
// there, at most once.
class VELMORAHTTP_EXPORT VelmoraHttp : public QObject
{
    Q_OBJECT
public:
    // code: the business code (VelmoraHttpCode); data: the envelope's "data", never null;
    // httpStatus: of the last attempt, 0 without an answer; libCode: the network layer's error.
    using ReplyCallback =
        std::function<void(int code, const std::shared_ptr<nlohmann::json> &data, int httpStatus, int libCode)>;

    static constexpr qint16 kConcurrentPerLane = 6;
    static constexpr qint16 kMaxRetryCount = 2;

    explicit VelmoraHttp(const QString &baseUrl, QObject *parent = nullptr);
    ~VelmoraHttp() override;

    void start();
    void stop();

    // Held weakly: once the source is gone, requests go without identity headers.
    void setRequestDefaultDataQuery(const std::shared_ptr<OskAbstractRequestDefaultDataQuery> &query);

    void activateVehicleMqtt(const std::string &vehicleCode, ReplyCallback callback);
    void addUserVehicle(const AddUserVehicleReq &request, ReplyCallback callback);
    void deleteUserVehicle(const DeleteUserVehicleReq &request, ReplyCallback callback);
    void fetchAllNoFlyZones(ReplyCallback callback);
    void generateVehicleCode(const GenerateVehicleCodeReq &request, ReplyCallback callback);
    void getUserVehicleList(const UserVehicleListReq &request, ReplyCallback callback);
    // password: the digest the login manager makes; sent as it is.
    void loginPassword(const std::string &account, const std::string &password, int teamType, ReplyCallback callback);
    void refreshToken(ReplyCallback callback);
    void refreshUserProfile(const std::string &uid, ReplyCallback callback);
    void registerEmail(const std::string &email, const std::string &captcha, const std::string &password,
                       const std::string &username, ReplyCallback callback);
    void reportSoftDevice(const std::string &deviceId, const std::string &system, ReplyCallback callback);
    void reportUavEvent(int eventId, long long localCreateTime, const std::string &details, ReplyCallback callback);
    // usage: "register" or "associate-vehicle".
    void requestEmailCaptcha(const std::string &email, const std::string &usage, ReplyCallback callback);
    void updateUserVehicle(const UpdateUserVehicleReq &request, ReplyCallback callback);

    // How every answer reaches its callback: the business code and "data" taken from the reply the
    // network layer decoded. Depends on nothing but its arguments.
    static void processHttpReplyCallback(int httpStatus, const std::shared_ptr<nlohmann::json> &reply, int libCode,
                                         const std::shared_ptr<KovHttpRequest> &request, const ReplyCallback &callback);

private:
    using QueryList = QList<QPair<QString, QString>>;

    QString baseUrl() const;
    std::shared_ptr<KovHttpRequest> createRequest(KovHttpMethod method, const QString &url, const QueryList &query,
                                                  const QByteArray &body, short maxRetryCount, ReplyCallback callback);
    void fillDefaultHeaders(QMap<QString, QString> &headers) const;
    void send(KovHttpManager *manager, KovHttpMethod method, const char *path, const QueryList &query,
              const QByteArray &body, ReplyCallback callback);

    static std::pair<int, std::shared_ptr<nlohmann::json>>
    parseFromReplyJson(const std::shared_ptr<nlohmann::json> &reply);

    const QString m_baseUrl;
    std::unique_ptr<KovHttpManager> m_httpMgr;       // every call but the three below
    std::unique_ptr<KovHttpManager> m_secondHttpMgr; // activation, code generation, event reports
    std::weak_ptr<OskAbstractRequestDefaultDataQuery> m_defaultDataQuery;
};
