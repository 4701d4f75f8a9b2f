#include "KovCore/http/KovHttpWorker.h"

#include "KovCore/http/KovHttp.h"
#include "KovCore/http/KovHttpLogRedact.h"
#include "KovCore/http/KovHttpPart.h"
#include "KovCore/http/KovHttpReply.h"
#include "KovCore/util/KovInputLimits.h"
#include "KovCore/util/KovLogText.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHttpMultiPart>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

#if QT_CONFIG(ssl)
#include <QSslCertificate>
#endif

#include <spdlog/spdlog.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// How far a reply reads ahead of the worker. Without a bound Qt's network thread hands the whole
// body over before the worker sees any of it: a reply without a length would be held in full.
constexpr qint64 kReplyReadBufferBytes = 1024 * 1024;

// Qt's network thread takes a reply's read-ahead only once the reply's request has gone to it. A
// request with a body, and every hop of a redirect, go there later, from the lane's event loop,
// and a read-ahead set before that never reaches the network thread: it then reads as fast as the
// peer sends, whether or not the worker gets its turn. Set again from the lane's queue, right
// behind the step that sends the request, the read-ahead reaches the network thread before any
// of the answer is read.
void bindReadAhead(QNetworkReply *netReply)
{
    netReply->setReadBufferSize(kReplyReadBufferBytes);
    QMetaObject::invokeMethod(
        netReply, [netReply] { netReply->setReadBufferSize(kReplyReadBufferBytes); }, Qt::QueuedConnection);
}

// The length the answer on the reply announced for itself; -1 when it announced none. Qt joins a
// header that the reply already holds to the new value with ", ": when it sends a redirect's hop
// a second time on a kept-alive connection, that hop's answer lands on the reply after Qt cleared
// it for the next hop, and the final answer then reads "Content-Length: 0, 600". The answer's own
// value is the one joined last; Qt's parsed header gives up on the list and reads it as absent.
qint64 announcedLength(const QNetworkReply *netReply)
{
    const QByteArray raw = netReply->rawHeader("Content-Length");
    if (raw.isEmpty())
        return -1;
    bool ok = false;
    const qint64 length = raw.mid(raw.lastIndexOf(',') + 1).trimmed().toLongLong(&ok);
    return ok && length >= 0 ? length : -1;
}

// Whether a reply kept in memory holds fewer bytes than it announced. Qt reports a reply whose
// connection closed in the middle of the body as finished without error when it sees the close
// before it looks for the missing bytes; such a body must not be taken as the whole answer.
bool bodyCutShort(QNetworkReply *netReply, qint64 received)
{
    if (netReply->operation() == QNetworkAccessManager::HeadOperation)
        return false;
    const qint64 announced = announcedLength(netReply);
    if (announced < 0)
        return false;
    // A compressed body is announced by its compressed length; Qt hands it out unpacked.
    const QByteArray encoding = netReply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return false;
    return received < announced;
}

// The library code a hop from one address to the next is refused with, as Qt's own policy refuses
// it; 0 when it may be followed.
int redirectRefusal(const QUrl &from, const QUrl &to, int followed, const QNetworkRequest &sent)
{
    if (followed >= sent.maximumRedirectsAllowed())
        return QNetworkReply::TooManyRedirectsError;
    const QString scheme = to.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QNetworkReply::ProtocolUnknownError;
    if (from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && scheme == QLatin1String("http"))
        return QNetworkReply::InsecureRedirectError;
    return 0;
}

// The level of a routine line (one per request or attempt) on a lane that may be quiet.
spdlog::level::level_enum routine(bool quiet, spdlog::level::level_enum level)
{
    return quiet ? spdlog::level::trace : level;
}

quint64 nowMs()
{
    return static_cast<quint64>(QDateTime::currentMSecsSinceEpoch());
}

const void *addr(const void *p)
{
    return p;
}

// For log lines: what it carries may come from outside.
std::string text(const QString &s)
{
    return KovLogText::escaped(s);
}

// Names go into the quoted Content-Disposition values as they are, so a quote or a line break
// would end the value or the header and let the caller's text write headers of its own.
bool isSafeDispositionValue(const QString &value)
{
    return !value.contains(QLatin1Char('"')) && !value.contains(QLatin1Char('\r'))
           && !value.contains(QLatin1Char('\n'));
}

bool partsAreSendable(const KovHttpRequest &request)
{
    for (const auto &part : request.httpParts()) {
        if (part && !(isSafeDispositionValue(part->name()) && isSafeDispositionValue(part->fileName())))
            return false;
    }
    return true;
}

QUrl requestUrl(const KovHttpRequest &request)
{
    QUrl url(request.url(), QUrl::TolerantMode);
    const KovHttpParamsList params = request.paramsList();
    if (!params.isEmpty()) {
        QUrlQuery query(url);
        for (const auto &param : params)
            query.addQueryItem(param.first, QString::fromLatin1(QUrl::toPercentEncoding(param.second)));
        url.setQuery(query);
    }
    return url;
}

std::unique_ptr<QHttpMultiPart> buildMultiPart(const KovHttpRequest &request)
{
    auto multiPart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    for (const auto &part : request.httpParts()) {
        if (!part)
            continue;
        QHttpPart httpPart;
        if (!part->contentType().isEmpty())
            httpPart.setHeader(QNetworkRequest::ContentTypeHeader, part->contentType());
        httpPart.setHeader(
            QNetworkRequest::ContentDispositionHeader,
            QStringLiteral("form-data; name=\"%1\";filename=\"%2\";").arg(part->name(), part->fileName()));
        const auto &headers = part->headersRef();
        for (auto it = headers.cbegin(); it != headers.cend(); ++it)
            httpPart.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
        httpPart.setBody(part->bodyRef());
        multiPart->append(httpPart);
    }
    return multiPart;
}

void setRequestHeaders(QNetworkRequest &netRequest, const KovHttpRequest &request)
{
    const QMap<QString, QString> headers = request.headers();
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        netRequest.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
        const spdlog::level::level_enum level =
            it.key() == QLatin1String("requestId") ? spdlog::level::debug : spdlog::level::trace;
        if (spdlog::should_log(level))
            spdlog::log(level, "http request(id = {}) header key : {}, header value : {}", request.id(), text(it.key()),
                        text(KovHttpLogRedact::headerValue(it.key(), it.value())));
    }
}

} // namespace

KovHttpWorker::KovHttpWorker(KovHttp *lane, QObject *parent)
    : QObject(parent)
    , m_lane(lane)
    , m_accessManager(new QNetworkAccessManager(this))
{
    m_accessManager->setProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
    m_accessManager->setTransferTimeout(KovHttpRequest::kDefaultTransferTimeoutMs);
#if QT_CONFIG(ssl)
    m_sslConfiguration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    m_sslConfiguration.setProtocol(QSsl::TlsV1_2OrLater);
#endif
    connect(this, &KovHttpWorker::newReqAppendedNotifyPrivate, this, &KovHttpWorker::handleNewReqAppendedNotify,
            Qt::QueuedConnection);
    connect(this, &KovHttpWorker::reqCanceledNotifyPrivate, this, &KovHttpWorker::handleReqCanceledNotify,
            Qt::QueuedConnection);
    connect(m_accessManager, &QNetworkAccessManager::finished, this, &KovHttpWorker::handleReplyFinished);
    spdlog::debug("<http> worker({}) init worker", addr(this));
}

KovHttpWorker::~KovHttpWorker()
{
    clearPendingRequests();
    // Requests still in flight end here without callbacks. Their replies must not call back into a
    // worker that is half gone, and a partial file that nobody can resume is only litter.
    disconnect(m_accessManager, nullptr, this, nullptr);
    QMap<QNetworkReply *, Attempt> running;
    running.swap(m_attempts);
    for (const Attempt &attempt : std::as_const(running)) {
        disconnect(attempt.netReply, nullptr, this, nullptr);
        if (attempt.file) {
            attempt.file->close();
            if (!attempt.request->breakpointTransEnabled())
                QFile::remove(attempt.request->downloadTempFilePath());
        }
        attempt.netReply->abort();
    }
}

void KovHttpWorker::setCaCertificatesPath(const QString &path)
{
    m_caCertificatesPath = path;
    if (path.isEmpty())
        return;
#if QT_CONFIG(ssl)
    const QList<QSslCertificate> certs =
        QSslCertificate::fromPath(path, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
    QList<QSslCertificate> cas = m_sslConfiguration.caCertificates();
    cas += certs;
    m_sslConfiguration.setCaCertificates(cas);
#endif
}

void KovHttpWorker::appendRequest(const std::shared_ptr<KovHttpRequest> &request)
{
    if (!request)
        return;
    spdlog::log(routine(m_routineLogQuiet, spdlog::level::debug), "<http> worker({}) append request(id = {})",
                addr(this), request->id());
    {
        QMutexLocker locker(&m_queueMutex);
        m_pendingRequests.append(request);
    }
    emit newReqAppendedNotifyPrivate();
}

void KovHttpWorker::cancelRequest(const std::shared_ptr<KovHttpRequest> &request)
{
    {
        QMutexLocker locker(&m_queueMutex);
        if (m_pendingRequests.removeOne(request))
            return;
    }
    emit reqCanceledNotifyPrivate(request);
}

int KovHttpWorker::clearPendingRequests()
{
    QMutexLocker locker(&m_queueMutex);
    const int count = static_cast<int>(m_pendingRequests.size());
    m_pendingRequests.clear();
    return count;
}

void KovHttpWorker::handleNewReqAppendedNotify()
{
    spdlog::log(routine(m_routineLogQuiet, spdlog::level::debug), "<http> worker({}) handle new request", addr(this));
    if (runningCount() <= m_concurrentNum)
        startNextRequest();
    else
        spdlog::log(routine(m_routineLogQuiet, spdlog::level::debug),
                    "<http> worker({}) running queue is full, waiting for idle", addr(this));
}

void KovHttpWorker::startNextRequest()
{
    std::shared_ptr<KovHttpRequest> next;
    {
        QMutexLocker locker(&m_queueMutex);
        if (m_pendingRequests.isEmpty())
            return;
        while (!m_pendingRequests.isEmpty()) {
            std::shared_ptr<KovHttpRequest> request = m_pendingRequests.takeFirst();
            if (!request)
                continue;
            if (request->canceled()) {
                spdlog::log(routine(m_routineLogQuiet, spdlog::level::debug),
                            "<http> worker({}) request canceled by active, url: {}", addr(this),
                            text(KovHttpLogRedact::url(request->url())));
                continue;
            }
            next = std::move(request);
            break;
        }
    }
    if (next)
        sendRequest(next);
    else
        spdlog::warn("http request is null");
}

void KovHttpWorker::sendRequest(const std::shared_ptr<KovHttpRequest> &request)
{
    if (const int refusal = unsendableCode(*request)) {
        // Never sent, but never lost either: the caller hears of it, and the queue moves on.
        finishUnsent(request, refusal);
        startNextRequest();
        return;
    }

    const QUrl url = requestUrl(*request);
    QNetworkRequest netRequest(url);
    netRequest.setRawHeader("Connection", "Keep-Alive");
    if (request->method() == KovHttpMethod::GET || request->method() == KovHttpMethod::HEAD)
        netRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    std::unique_ptr<QHttpMultiPart> multiPart;
    int deadlineMs = 0;
    switch (request->operPurpose()) {
    case KovHttpOperPurpose::UploadFile: multiPart = buildMultiPart(*request); break;
    case KovHttpOperPurpose::NormalRequest:
        netRequest.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json; charset=utf-8"));
        deadlineMs = request->attemptTransferTimeoutMs();
        netRequest.setTransferTimeout(deadlineMs);
        if (deadlineMs <= 0)
            deadlineMs = KovHttpRequest::kDefaultTransferTimeoutMs; // what the access manager applies then
        break;
    case KovHttpOperPurpose::DownloadFile:
        if (request->breakpointTransEnabled())
            prepareResume(request);
        break;
    }

#if QT_CONFIG(ssl)
    netRequest.setSslConfiguration(m_sslConfiguration);
#endif
    logAttemptStart(*request, url);
    setRequestHeaders(netRequest, *request);

    request->setStartReqTime(nowMs());
    if (QNetworkReply *netReply = dispatch(netRequest, *request, std::move(multiPart)))
        trackAttempt(netReply, request, deadlineMs);
    spdlog::log(routine(m_routineLogQuiet, spdlog::level::debug), "running http req size = {}", runningCount());
}

int KovHttpWorker::unsendableCode(const KovHttpRequest &request) const
{
    const int method = static_cast<int>(request.method());
    if (method < static_cast<int>(KovHttpMethod::HEAD) || method > static_cast<int>(KovHttpMethod::DELETE)) {
        spdlog::error("<http> worker({}) request(id = {}) has unknown method {}, not sent, url: {}", addr(this),
                      request.id(), method, text(KovHttpLogRedact::url(request.url())));
        return KovHttpLibCode::NotSent;
    }
    if (request.operPurpose() == KovHttpOperPurpose::UploadFile && !partsAreSendable(request)) {
        spdlog::error("<http> worker({}) request(id = {}) has a part name or file name with a quote or line break, "
                      "not sent, url: {}",
                      addr(this), request.id(), text(KovHttpLogRedact::url(request.url())));
        return KovHttpLibCode::BadPart;
    }
    return 0;
}

void KovHttpWorker::logAttemptStart(const KovHttpRequest &request, const QUrl &url) const
{
    if (!spdlog::should_log(routine(m_routineLogQuiet, spdlog::level::info)))
        return;
    const std::string urlText = text(KovHttpLogRedact::url(url.toString(QUrl::FullyEncoded)));
    if (request.data().isEmpty())
        spdlog::log(routine(m_routineLogQuiet, spdlog::level::info),
                    "[{}] <http> worker({}) start http request(id = {}, times = {}): {}", "KovHttpWorker::sendRequest",
                    addr(this), request.id(), request.currentRetryCount(), urlText);
    else
        spdlog::log(routine(m_routineLogQuiet, spdlog::level::info),
                    "[{}] <http> worker({}) start http request(id = {}, times = {}): {}, data: {}",
                    "KovHttpWorker::sendRequest", addr(this), request.id(), request.currentRetryCount(), urlText,
                    text(KovHttpLogRedact::body(request.data())));
}

QNetworkReply *KovHttpWorker::dispatch(const QNetworkRequest &netRequest, const KovHttpRequest &request,
                                       std::unique_ptr<QHttpMultiPart> multiPart)
{
    switch (request.method()) {
    case KovHttpMethod::HEAD: return m_accessManager->head(netRequest);
    case KovHttpMethod::GET: return m_accessManager->get(netRequest);
    case KovHttpMethod::PUT: return m_accessManager->put(netRequest, request.data());
    case KovHttpMethod::POST:
        if (multiPart) {
            QNetworkReply *netReply = m_accessManager->post(netRequest, multiPart.get());
            // The reply reads the parts while it sends, so they live as long as it does.
            if (netReply)
                multiPart.release()->setParent(netReply);
            return netReply;
        }
        return m_accessManager->post(netRequest, request.data());
    case KovHttpMethod::DELETE: return m_accessManager->deleteResource(netRequest);
    }
    return nullptr;
}

void KovHttpWorker::trackAttempt(QNetworkReply *netReply, const std::shared_ptr<KovHttpRequest> &request,
                                 int deadlineMs)
{
    Attempt attempt;
    attempt.request = request;
    attempt.deadlineMs = deadlineMs;
    attempt.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    watchReply(netReply, std::move(attempt));
}

void KovHttpWorker::watchReply(QNetworkReply *netReply, Attempt attempt)
{
    bindReadAhead(netReply);
    // Qt follows the redirects of requests with a body itself and sends the next hop from the queue
    // as well, with a read-ahead of its own.
    connect(netReply, &QNetworkReply::redirected, netReply, [netReply] { bindReadAhead(netReply); });
    attempt.netReply = netReply;
    const Attempt &watched = m_attempts[netReply] = std::move(attempt);
    connect(netReply, &QNetworkReply::downloadProgress, this, [this, netReply](qint64 received, qint64 total) {
        handleReplyDownloadProgress(netReply, received, total);
    });
    connect(netReply, &QNetworkReply::readyRead, this, &KovHttpWorker::handleReplyReadyRead);
    connect(netReply, &QNetworkReply::metaDataChanged, this,
            [this, netReply] { handleReplyMetaDataChanged(netReply); });
    if (watched.deadlineMs > 0)
        armDeadline(netReply, watched);
}

void KovHttpWorker::armDeadline(QNetworkReply *netReply, const Attempt &attempt)
{
    // A child of the reply, so it goes with it; a reply that finished first is no longer running.
    auto *deadline = new QTimer(netReply);
    deadline->setSingleShot(true);
    // A coarse timer may fire up to 5 % early, and the attempt is owed its whole time-out.
    deadline->setTimerType(Qt::PreciseTimer);
    const qint64 id = attempt.request->id();
    const int timeoutMs = attempt.deadlineMs;
    connect(deadline, &QTimer::timeout, this, [this, netReply, id, timeoutMs] {
        if (!m_attempts.contains(netReply))
            return;
        spdlog::warn("<http> worker({}) request(id = {}) not finished within its transfer time-out of {} ms, aborted",
                     addr(this), id, timeoutMs);
        netReply->abort();
    });
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(attempt.deadline - std::chrono::steady_clock::now());
    deadline->start(int(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
}

bool KovHttpWorker::bodyPastCap(qint64 size, const KovHttpRequest &request) const
{
    const qint64 cap = request.operPurpose() == KovHttpOperPurpose::DownloadFile
                           ? KovInputLimits::kMaxInMemoryDownloadBytes
                           : KovInputLimits::kMaxReplyBodyBytes;
    if (size <= cap)
        return false;
    spdlog::warn("<http> worker({}) request(id = {}) reply body of {} bytes or more is past the cap of {} bytes, "
                 "cut off, url: {}",
                 addr(this), request.id(), size, cap, text(KovHttpLogRedact::url(request.url())));
    return true;
}

bool KovHttpWorker::takeArrivedBody(Attempt &attempt)
{
    QNetworkReply *netReply = attempt.netReply;
    const qint64 size = qMax(announcedLength(netReply), attempt.body.size() + netReply->bytesAvailable());
    if (!bodyPastCap(size, *attempt.request)) {
        attempt.body += netReply->readAll();
        return true;
    }
    attempt.body.clear();
    attempt.refusedCode = KovHttpLibCode::BodyTooLarge;
    // Finishes the reply at once, through handleReplyFinished.
    netReply->abort();
    return false;
}

void KovHttpWorker::retryRequest(const std::shared_ptr<KovHttpRequest> &request)
{
    // With nothing in flight no later result would ever pick the request up again.
    if (runningCount() < m_concurrentNum || runningCount() == 0) {
        sendRequest(request);
        return;
    }
    QMutexLocker locker(&m_queueMutex);
    m_pendingRequests.prepend(request);
}

void KovHttpWorker::handleReqCanceledNotify(std::shared_ptr<KovHttpRequest> req)
{
    if (!req)
        return;
    for (const Attempt &attempt : std::as_const(m_attempts)) {
        if (attempt.request == req) {
            // abort() finishes the reply at once, through handleReplyFinished.
            attempt.netReply->abort();
            return;
        }
    }
}

void KovHttpWorker::collectReplyInfo(QNetworkReply *netReply, const std::shared_ptr<KovHttpReply> &reply)
{
    if (!netReply || !reply) {
        spdlog::error("<Http> bad http reply, netReply:{}, reply:{}", addr(netReply), addr(reply.get()));
        return;
    }
    const std::shared_ptr<KovHttpRequest> request = reply->request();
    if (!request)
        return;
    const bool wantHeaders = request->replyHeadersEnabled();
    if (request->operPurpose() != KovHttpOperPurpose::DownloadFile && !wantHeaders)
        return;
    if (reply->contentLength() > 0 && !(wantHeaders && reply->headersEmpty()))
        return;

    // Of a resumed download the answer carries the rest of the file; the reply counts the whole.
    const qint64 announced = announcedLength(netReply);
    if (announced >= 0)
        reply->setContentLength(request->downloadedFileSize() + announced);
    if (!wantHeaders)
        return;
    QMap<QString, QString> headers;
    const auto pairs = netReply->rawHeaderPairs();
    for (const auto &pair : pairs)
        headers.insert(QString::fromUtf8(pair.first), QString::fromUtf8(pair.second));
    reply->setHeaders(headers);
}

void KovHttpWorker::handleReplyFinished(QNetworkReply *netReply)
{
    if (!netReply)
        return;
    const auto it = m_attempts.find(netReply);
    if (it == m_attempts.end()) {
        startNextRequest();
        return;
    }
    // Taken out first: a retry sends its next attempt while this one is still being handled.
    Attempt attempt = std::move(it.value());
    m_attempts.erase(it);
    // The body: what was taken while it arrived, then what the reply still holds (an aborted reply
    // is closed and has nothing left to read).
    if (netReply->isOpen())
        attempt.body += netReply->readAll();
    if (followRedirect(attempt))
        return;
    const QString urlText = netReply->request().url().toString();
    attempt.request->setRecvRespTime(nowMs());

    evaluateOutcome(attempt);
    const bool success = attempt.libCode == 0 && (attempt.statusCode == 200 || attempt.statusCode == 206);
    if (!success && attempt.refusedCode == 0 && attempt.request->canRetry())
        scheduleRetry(attempt, urlText);
    else
        reportResult(attempt, urlText);
}

// Qt 6.4, following a redirect itself, now and then sends the hop a second time on a kept-alive
// connection; the hop's second answer lands on the reply after the next hop has started, and the
// final answer's headers are joined to it ("Content-Length: 0, 600") or the final answer never
// reaches the reply, which then waits out its time-out. Each hop of a GET or HEAD is sent here on a
// reply of its own, as Qt would send it: the same request at the new address, the same method, at
// most its allowed number of hops, never from https to http.
bool KovHttpWorker::followRedirect(Attempt &attempt)
{
    QNetworkReply *netReply = attempt.netReply;
    if (attempt.refusedCode != 0 || netReply->error() != QNetworkReply::NoError || !answersWithHop(netReply))
        return false;
    const QNetworkRequest sent = netReply->request();
    const int status = netReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QUrl target =
        netReply->url().resolved(netReply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
    const KovHttpRequest &request = *attempt.request;
    const std::string targetText = text(KovHttpLogRedact::url(target.toString()));
    if (const int refusal = redirectRefusal(netReply->url(), target, attempt.redirects, sent)) {
        spdlog::warn("<http> worker({}) request(id = {}) redirect refused, lib code {}, to: {}", addr(this),
                     request.id(), refusal, targetText);
        attempt.refusedCode = refusal;
        return false;
    }
    QNetworkRequest next(sent);
    next.setUrl(target);
    QNetworkReply *nextReply =
        request.method() == KovHttpMethod::HEAD ? m_accessManager->head(next) : m_accessManager->get(next);
    if (!nextReply)
        return false;
    spdlog::log(routine(m_routineLogQuiet, spdlog::level::debug),
                "<http> worker({}) request(id = {}) redirected with status {} to {}", addr(this), request.id(), status,
                targetText);
    netReply->deleteLater();
    // The hop's own answer is no part of the result.
    attempt.body.clear();
    attempt.reply.reset();
    attempt.mode = WriteMode::Undecided;
    ++attempt.redirects;
    watchReply(nextReply, std::move(attempt));
    return true;
}

bool KovHttpWorker::answersWithHop(const QNetworkReply *netReply)
{
    if (netReply->request().attribute(QNetworkRequest::RedirectPolicyAttribute).toInt()
        != QNetworkRequest::ManualRedirectPolicy)
        return false;
    const int status = netReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool redirect =
        status == 301 || status == 302 || status == 303 || status == 305 || status == 307 || status == 308;
    return redirect && !netReply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl().isEmpty();
}

void KovHttpWorker::evaluateOutcome(Attempt &attempt)
{
    QNetworkReply *netReply = attempt.netReply;
    const KovHttpRequest &request = *attempt.request;
    if (attempt.refusedCode == 0 && keepsBodyInMemory(attempt) && bodyPastCap(attempt.body.size(), request))
        attempt.refusedCode = KovHttpLibCode::BodyTooLarge;
    if (attempt.refusedCode != 0)
        attempt.body.clear();
    attempt.statusCode = netReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    attempt.libCode = attempt.refusedCode != 0 ? attempt.refusedCode : static_cast<int>(netReply->error());
    if (attempt.libCode == 0 && request.operPurpose() != KovHttpOperPurpose::DownloadFile
        && (attempt.statusCode == 200 || attempt.statusCode == 206) && bodyCutShort(netReply, attempt.body.size())) {
        spdlog::warn("<http> worker({}) request(id = {}) connection closed before the whole body arrived, url: {}",
                     addr(this), request.id(), text(KovHttpLogRedact::url(request.url())));
        attempt.libCode = static_cast<int>(QNetworkReply::RemoteHostClosedError);
    }
}

void KovHttpWorker::scheduleRetry(Attempt &attempt, const QString &urlText)
{
    const quint64 failedAt = nowMs();
    const std::shared_ptr<KovHttpRequest> &request = attempt.request;
    spdlog::log(routine(m_routineLogQuiet, spdlog::level::debug),
                "[{}] worker({}) request result(id = {}, times = {}, statusCode = {}, libCode = {}), will retry",
                "KovHttpWorker::handleReplyFinished", addr(this), request->id(), request->currentRetryCount(),
                attempt.statusCode, attempt.libCode);
    request->setCurrentRetryCount(static_cast<qint16>(request->currentRetryCount() + 1));
    if (request->operPurpose() == KovHttpOperPurpose::DownloadFile)
        dropRetriedAttemptFile(attempt);
    attempt.netReply->deleteLater();
    retryRequest(request);
    if (const KovHttpErrorCbFunc errorCb = request->errorCbFunc())
        errorCb(QStringLiteral("http request failed, current retry times = %1").arg(request->currentRetryCount()),
                urlText, attempt.statusCode, failedAt);
}

const std::shared_ptr<KovHttpReply> &KovHttpWorker::replyOf(Attempt &attempt)
{
    if (!attempt.reply) {
        attempt.reply = std::make_shared<KovHttpReply>(attempt.request);
        if (attempt.request->operPurpose() == KovHttpOperPurpose::DownloadFile)
            attempt.reply->setDownloadedFileSize(attempt.request->downloadedFileSize());
    }
    return attempt.reply;
}

void KovHttpWorker::reportResult(Attempt &attempt, const QString &urlText)
{
    const std::shared_ptr<KovHttpRequest> &request = attempt.request;
    const std::shared_ptr<KovHttpReply> &reply = replyOf(attempt);
    collectReplyInfo(attempt.netReply, reply);

    const bool isDownload = request->operPurpose() == KovHttpOperPurpose::DownloadFile;
    DownloadResult download;
    if (isDownload)
        download = completeDownload(attempt);
    const QString xCache = QString::fromUtf8(attempt.netReply->rawHeader("x-cache"));
    attempt.netReply->deleteLater();
    if (attempt.refusedCode == KovHttpLibCode::BodyTooLarge) {
        // Behind the reply's own deletion, so its buffers are gone by then too.
        QMetaObject::invokeMethod(this, &KovHttpWorker::returnFreedMemory, Qt::QueuedConnection);
    }

    const int statusCode = attempt.statusCode;
    const int libCode = download.hasFileWritingErr ? KovHttpLibCode::FileError : attempt.libCode;
    spdlog::log(routine(m_routineLogQuiet, spdlog::level::debug), "[{}] request result headers : x-cache = {}",
                "KovHttpWorker::handleReplyFinished", text(xCache));
    if (isDownload) {
        spdlog::log(routine(m_routineLogQuiet, spdlog::level::info),
                    "[{}] worker({}) request result(id = {}, times = {}, statusCode = {}, libCode = {}, "
                    "hasFileWritingErr = {})",
                    "KovHttpWorker::handleReplyFinished", addr(this), request->id(), request->currentRetryCount(),
                    statusCode, libCode, download.hasFileWritingErr);
    } else if (spdlog::should_log(routine(m_routineLogQuiet, spdlog::level::info))) {
        spdlog::log(routine(m_routineLogQuiet, spdlog::level::info),
                    "[{}] worker({}) request result(id = {}, times = {}, statusCode = {}, libCode = {}): {}",
                    "KovHttpWorker::handleReplyFinished", addr(this), request->id(), request->currentRetryCount(),
                    statusCode, libCode, text(KovHttpLogRedact::body(attempt.body)));
    }

    int reportedStatus = statusCode;
    if (request->breakpointTransEnabled() && reportedStatus == 206)
        reportedStatus = 200;
    if (isDownload)
        reply->setDownloadResult(reportedStatus, libCode, download.image);
    else
        reply->setRawData(reportedStatus, attempt.body, libCode);
    postReply(reply);

    const quint64 cost = request->recvRespTime() - request->startReqTime();
    spdlog::log(routine(m_routineLogQuiet, spdlog::level::info),
                "process request(id = {}, times = {}) from send to recv cost time = {} ms", request->id(),
                request->currentRetryCount(), cost);
    if (cost > request->expectTime() && reportedStatus == 200) {
        if (const KovHttpLongTimeCbFunc longTimeCb = request->longTimeCbFunc())
            longTimeCb(urlText, static_cast<int>(cost));
    }

    startNextRequest();
}

void KovHttpWorker::returnFreedMemory()
{
#if defined(__GLIBC__)
    // A body cut off at its cap leaves tens of MiB free in the lane thread's arena, which glibc
    // keeps for later use; an answer that large is a peer's fault and rare, so it goes back now.
    malloc_trim(0);
#endif
}

void KovHttpWorker::postReply(const std::shared_ptr<KovHttpReply> &reply)
{
    QCoreApplication::postEvent(m_lane, new KovHttpReplyEvent(reply, KovHttpReplyEvent::eventType()),
                                Qt::NormalEventPriority);
}

void KovHttpWorker::finishUnsent(const std::shared_ptr<KovHttpRequest> &request, int libCode)
{
    auto reply = std::make_shared<KovHttpReply>(request);
    if (request->operPurpose() == KovHttpOperPurpose::DownloadFile)
        reply->setDownloadResult(0, libCode, nullptr);
    else
        reply->setRawData(0, QByteArray(), libCode);
    postReply(reply);
}

void KovHttpWorker::handleNetworkStateChanged(bool connected)
{
    if (!connected)
        return;
    spdlog::info("<http> worker({}) will clear connection cache for network state changed to true", addr(this));
    m_accessManager->clearConnectionCache();
    spdlog::info("<http> worker({}) cleared connection cache for network state changed to true", addr(this));
}
