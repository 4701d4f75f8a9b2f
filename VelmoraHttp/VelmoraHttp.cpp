/*
 * Turns each backend operation into a queued HTTP request and its answer into a call of the
 * caller's callback. An operation chooses a manager, a path and a body or query; send() then has
 * createRequest() assemble URL, headers and reply handler and hands the result to the manager.
 * Identity headers are read while the request is built, so a later login change shows only in
 * requests built after it. Answers come back through processHttpReplyCallback(), where the HTTP
 * status and the library code can overrule the business code in the JSON.
 */
#include "VelmoraHttp/VelmoraHttp.h"

#include "VelmoraHttp/OskAbstractRequestDefaultDataQuery.h"
#include "VelmoraHttp/VelmoraHttpReqs.h"

#include "KovCore/http/KovHttpManager.h"
#include "KovCore/http/KovHttpRequest.h"

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

// Compact, keys in byte order (the library's map), non-ASCII as raw UTF-8. Bytes that are no
// valid UTF-8 are replaced rather than failing the call.
QByteArray toBody(const json &object)
{
    // An indent of -1 gives the single-line form, and false keeps non-ASCII characters unescaped.
    // The library's default handler, strict, would throw on invalid UTF-8.
    const std::string text = object.dump(-1, ' ', false, json::error_handler_t::replace);
    // This constructor copies the bytes, which it must, since text ends with the function.
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// The network layer drops a header whose value is null; an empty value must still be sent.
QString headerValue(const QString &value)
{
    // Qt tells null from empty: QString() is null, while a string built from a literal is not,
    // even at length 0.
    return value.isNull() ? QString(QLatin1String("")) : value;
}

// An unset value becomes JSON null, so the key stays in the body instead of disappearing.
json optionalInt(const std::optional<std::int32_t> &value)
{
    return value ? json(*value) : json(nullptr);
}

json toJson(const AddUserVehicleReq &request)
{
    return json{{"vehicleCode", request.vehicleCode},
                {"vehicleLocalId", optionalInt(request.vehicleLocalId)},
                {"name", request.name},
                {"captcha", request.captcha}};
}

json toJson(const UpdateUserVehicleReq &request)
{
    return json{{"vehicleCode", request.vehicleCode},
                {"vehicleLocalId", optionalInt(request.vehicleLocalId)},
                {"name", request.name}};
}

json toJson(const DeleteUserVehicleReq &request)
{
    // The double braces matter even for one field: the inner pair is a key and its value, the
    // outer one the object. With single braces the library would build an array of two strings.
    return json{{"vehicleCode", request.vehicleCode}};
}

json toJson(const GenerateVehicleCodeReq &request)
{
    return json{{"type", request.type},
                {"supplierCode", request.supplierCode},
                {"vehicleType", request.vehicleType},
                {"vehicleSymbol", request.vehicleSymbol},
                {"hardwareVersion", request.hardwareVersion},
                {"makeYear", request.makeYear},
                {"makeMonth", request.makeMonth}};
}

} // namespace

VelmoraHttp::VelmoraHttp(const QString &baseUrl, QObject *parent)
    : QObject(parent)
    , m_baseUrl(baseUrl)
    , m_httpMgr(std::make_unique<KovHttpManager>(1))
    , m_secondHttpMgr(std::make_unique<KovHttpManager>(1))
{
    // The limit is set on each manager separately, so a full first manager takes no slots from the
    // second.
    m_httpMgr->setConcurrentPerIns(kConcurrentPerLane);
    m_secondHttpMgr->setConcurrentPerIns(kConcurrentPerLane);
}

VelmoraHttp::~VelmoraHttp()
{
    // Resetting the weak pointer gives up only this reference; the source belongs to the
    // application. The managers then go in reverse order of construction, while m_baseUrl still
    // exists.
    m_defaultDataQuery.reset();
    m_secondHttpMgr.reset();
    m_httpMgr.reset();
}

void VelmoraHttp::start()
{
    m_httpMgr->start();
    m_secondHttpMgr->start();
}

void VelmoraHttp::stop()
{
    m_httpMgr->stop();
    m_secondHttpMgr->stop();
}

void VelmoraHttp::setRequestDefaultDataQuery(const std::shared_ptr<OskAbstractRequestDefaultDataQuery> &query)
{
    // The caller has to keep its own shared pointer, as this assignment does not extend the
    // source's life. Passing an empty pointer clears the source for requests built from then on.
    m_defaultDataQuery = query;
}

void VelmoraHttp::activateVehicleMqtt(const std::string &vehicleCode, ReplyCallback callback)
{
    send(m_secondHttpMgr.get(), KovHttpMethod::POST, "/vehicle/activate-mqtt", {},
         toBody(json{{"vehicleCode", vehicleCode}}), std::move(callback));
}

void VelmoraHttp::addUserVehicle(const AddUserVehicleReq &request, ReplyCallback callback)
{
    send(m_httpMgr.get(), KovHttpMethod::POST, "/user-vehicle/add", {}, toBody(toJson(request)), std::move(callback));
}

void VelmoraHttp::deleteUserVehicle(const DeleteUserVehicleReq &request, ReplyCallback callback)
{
    send(m_httpMgr.get(), KovHttpMethod::POST, "/user-vehicle/delete", {}, toBody(toJson(request)),
         std::move(callback));
}

void VelmoraHttp::fetchAllNoFlyZones(ReplyCallback callback)
{
    send(m_httpMgr.get(), KovHttpMethod::GET, "/no-fly-zone/sync", {}, QByteArray(), std::move(callback));
}

void VelmoraHttp::generateVehicleCode(const GenerateVehicleCodeReq &request, ReplyCallback callback)
{
    send(m_secondHttpMgr.get(), KovHttpMethod::POST, "/vehicle/generate-code", {}, toBody(toJson(request)),
         std::move(callback));
}

void VelmoraHttp::getUserVehicleList(const UserVehicleListReq &request, ReplyCallback callback)
{
    // Both numbers travel as decimal text in the query, exactly as the caller gave them; page 2
    // with size 20 becomes page=2 and pageSize=20.
    const QueryList query{{QStringLiteral("page"), QString::number(request.page)},
                          {QStringLiteral("pageSize"), QString::number(request.pageSize)}};
    send(m_httpMgr.get(), KovHttpMethod::GET, "/user-vehicle/list", query, QByteArray(), std::move(callback));
}

void VelmoraHttp::loginPassword(const std::string &account, const std::string &password, int teamType,
                                ReplyCallback callback)
{
    send(m_httpMgr.get(), KovHttpMethod::POST, "/account/login", {},
         toBody(json{{"account", account}, {"password", password}, {"teamType", teamType}}), std::move(callback));
}

void VelmoraHttp::refreshToken(ReplyCallback callback)
{
    // The call carries neither query nor body, so only the identity headers tell the backend whose
    // token is meant. The data source must therefore be set and alive when this is called.
    send(m_httpMgr.get(), KovHttpMethod::POST, "/account/refresh-token", {}, QByteArray(), std::move(callback));
}

void VelmoraHttp::refreshUserProfile(const std::string &uid, ReplyCallback callback)
{
    // This uid comes from the argument, whereas the uid header comes from the data source; the two
    // are not compared here.
    const QueryList query{{QStringLiteral("uid"), QString::fromStdString(uid)}};
    send(m_httpMgr.get(), KovHttpMethod::GET, "/account/user-profile", query, QByteArray(), std::move(callback));
}

void VelmoraHttp::registerEmail(const std::string &email, const std::string &captcha, const std::string &password,
                                const std::string &username, ReplyCallback callback)
{
    // The order written here is not the order sent: the library sorts the keys, giving captcha,
    // email, password, username.
    send(m_httpMgr.get(), KovHttpMethod::POST, "/account/register-email", {},
         toBody(json{{"email", email}, {"captcha", captcha}, {"username", username}, {"password", password}}),
         std::move(callback));
}

void VelmoraHttp::reportSoftDevice(const std::string &deviceId, const std::string &system, ReplyCallback callback)
{
    // systemType is fixed at 1 in this body, independently of the systemType header, which the
    // data source supplies.
    send(m_httpMgr.get(), KovHttpMethod::POST, "/soft-device/report", {},
         toBody(json{{"deviceId", deviceId}, {"system", system}, {"systemType", 1}}), std::move(callback));
}

void VelmoraHttp::reportUavEvent(int eventId, long long localCreateTime, const std::string &details,
                                 ReplyCallback callback)
{
    // localCreateTime goes out as a JSON integer with its full 64-bit value, in whatever unit the
    // caller uses.
    send(m_secondHttpMgr.get(), KovHttpMethod::POST, "/uav/event/report", {},
         toBody(json{{"eventId", eventId}, {"localCreateTime", localCreateTime}, {"details", details}}),
         std::move(callback));
}

void VelmoraHttp::requestEmailCaptcha(const std::string &email, const std::string &usage, ReplyCallback callback)
{
    send(m_httpMgr.get(), KovHttpMethod::POST, "/captcha/email", {}, toBody(json{{"email", email}, {"usage", usage}}),
         std::move(callback));
}

void VelmoraHttp::updateUserVehicle(const UpdateUserVehicleReq &request, ReplyCallback callback)
{
    send(m_httpMgr.get(), KovHttpMethod::POST, "/user-vehicle/update", {}, toBody(toJson(request)),
         std::move(callback));
}

QString VelmoraHttp::baseUrl() const
{
    return m_baseUrl;
}

void VelmoraHttp::send(KovHttpManager *manager, KovHttpMethod method, const char *path, const QueryList &query,
                       const QByteArray &body, ReplyCallback callback)
{
    // Base and path are joined without any normalising. The paths start with a slash, so a base
    // that ends in one would give a double slash, as in //account/login.
    manager->appendRequest(
        createRequest(method, baseUrl() + QLatin1String(path), query, body, kMaxRetryCount, std::move(callback)));
}

std::shared_ptr<KovHttpRequest> VelmoraHttp::createRequest(KovHttpMethod method, const QString &url,
                                                           const QueryList &query, const QByteArray &body,
                                                           short maxRetryCount, ReplyCallback callback)
{
    auto request = std::make_shared<KovHttpRequest>();
    request->setMaxRetryCount(maxRetryCount);
    QMap<QString, QString> headers;
    // The map has to be filled before setupData() receives it; without a data source it stays
    // empty and the request is still built.
    fillDefaultHeaders(headers);
    request->setupData(method, url, query, headers, body);
    // Only the callback is held: a reply never needs the client, which may already be gone.
    request->setJsonReplyCbFunc([callback = std::move(callback)](int httpStatus, std::shared_ptr<nlohmann::json> reply,
                                                                 int libCode, std::shared_ptr<KovHttpRequest> req) {
        processHttpReplyCallback(httpStatus, reply, libCode, req, callback);
    });
    return request;
}

void VelmoraHttp::fillDefaultHeaders(QMap<QString, QString> &headers) const
{
    // lock() takes a temporary share, so the source cannot be destroyed between the reads below,
    // even if its owner lets go meanwhile.
    const std::shared_ptr<OskAbstractRequestDefaultDataQuery> query = m_defaultDataQuery.lock();
    if (!query)
        return;
    headers.insert(QStringLiteral("uid"), headerValue(query->uid()));
    headers.insert(QStringLiteral("deviceId"), headerValue(query->deviceId()));
    headers.insert(QStringLiteral("systemType"), QString::number(query->systemType()));
    headers.insert(QStringLiteral("X-Token"), headerValue(query->token()));
    headers.insert(QStringLiteral("Team-Code"), headerValue(query->teamCode()));
}

std::pair<int, std::shared_ptr<nlohmann::json>>
VelmoraHttp::parseFromReplyJson(const std::shared_ptr<nlohmann::json> &reply)
{
    // These defaults are the result for a missing reply and for JSON that is not an object, such
    // as an array.
    int code = VelmoraHttpCode::NoAnswer;
    auto data = std::make_shared<json>(json::object());
    if (!reply || !reply->is_object())
        return {code, data};

    const auto codeIt = reply->find("code");
    // The test holds for signed and unsigned integers alike. The parser stores 200 as unsigned and
    // -5 as signed, hence the two reads. A text "200" or a float 200.0 fails it and yields
    // BadEnvelope.
    if (codeIt != reply->end() && codeIt->is_number_integer())
        code = codeIt->is_number_unsigned() ? static_cast<int>(codeIt->get<std::uint64_t>())
                                            : static_cast<int>(codeIt->get<std::int64_t>());
    else
        code = VelmoraHttpCode::BadEnvelope;

    const auto dataIt = reply->find("data");
    // The value is copied whatever its JSON type. The pointer is never null, but the value behind
    // it may be JSON null or an array, so a callback must check the type before reading members. A
    // missing key leaves the empty object, and a bad "code" does not stop "data" from being passed
    // on.
    if (dataIt != reply->end())
        *data = *dataIt;
    return {code, data};
}

// The envelope is parsed first and then corrected by the transport result. Status 200 with library
// code 0 keeps the parsed code; status 500 with {"code": 1001} gives HttpFailed, and status 0
// gives NoAnswer.
void VelmoraHttp::processHttpReplyCallback(int httpStatus, const std::shared_ptr<nlohmann::json> &reply, int libCode,
                                           const std::shared_ptr<KovHttpRequest> &request,
                                           const ReplyCallback &callback)
{
    Q_UNUSED(request)
    auto [code, data] = parseFromReplyJson(reply);
    if (httpStatus == 200 && libCode != 0) {
        // The status line came but the body broke off: no answer, not a malformed one.
        code = VelmoraHttpCode::NoAnswer;
        // Anything already taken from the incomplete body is dropped, so the callback gets an
        // empty object with NoAnswer.
        data = std::make_shared<json>(json::object());
    } else if (httpStatus != 200) {
        // Only the code is replaced here: if an error answer carried "data", the callback still
        // receives it beside HttpFailed.
        code = httpStatus == 0 ? VelmoraHttpCode::NoAnswer : VelmoraHttpCode::HttpFailed;
    }
    // A caller may pass an empty callback to ignore the answer; calling an empty std::function
    // would throw.
    if (callback)
        callback(code, data, httpStatus, libCode);
}
