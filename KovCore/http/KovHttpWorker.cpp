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

// Whether a reply kept in memory holds fewer bytes than it announced. Qt reports a reply whose
// connection closed in the middle of the body as finished without error when it sees the close
// before it looks for the missing bytes; such a body must not be taken as the whole answer.
bool bodyCutShort(QNetworkReply *netReply, qint64 received)
{
    if (netReply->operation() == QNetworkAccessManager::HeadOperation)
        return false;
    const QVariant announced = netReply->header(QNetworkRequest::ContentLengthHeader);
    if (!announced.isValid())
        return false;
    // A compressed body is announced by its compressed length; Qt hands it out unpacked.
    const QByteArray encoding = netReply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return false;
    return received < announced.toLongLong();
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
    return !value.contains(QLatin1Char('"')) && !value.contains(QLatin1Char('\r')) && !value.contains(QLatin1Char('\n'));
}

bool partsAreSendable(const KovHttpRequest &request)
{
    for (const auto &part : request.httpParts()) {
        if (part && !(isSafeDispositionValue(part->name()) && isSafeDispositionValue(part->fileName())))
            return false;
    }
    return true;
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
    const auto running = m_runningRequests;
    m_runningRequests.clear();
    for (auto it = running.cbegin(); it != running.cend(); ++it) {
        QNetworkReply *netReply = it.key();
        disconnect(netReply, nullptr, this, nullptr);
        const DownloadAttempt attempt = m_downloadFiles.take(netReply);
        if (attempt.file) {
            attempt.file->close();
            if (!it.value()->breakpointTransEnabled())
                QFile::remove(it.value()->downloadTempFilePath());
        }
        netReply->abort();
    }
    m_downloadFiles.clear();
    m_replies.clear();
    m_refusedReplies.clear();
    m_bodies.clear();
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
    spdlog::log(routine(m_routineLogQuiet, spdlog::level::debug),
                "<http> worker({}) append request(id = {})", addr(this), request->id());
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
    spdlog::log(routine(m_routineLogQuiet, spdlog::level::debug),
                "<http> worker({}) handle new request", addr(this));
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
    const int method = static_cast<int>(request->method());
    if (method < static_cast<int>(KovHttpMethod::HEAD) || method > static_cast<int>(KovHttpMethod::DELETE)) {
        // Never sent, but never lost either: the caller hears of it, and the queue moves on.
        spdlog::error("<http> worker({}) request(id = {}) has unknown method {}, not sent, url: {}", addr(this),
                      request->id(), method, text(KovHttpLogRedact::url(request->url())));
        finishUnsent(request, KovHttpLibCode::NotSent);
        startNextRequest();
        return;
    }

    if (request->operPurpose() == KovHttpOperPurpose::UploadFile && !partsAreSendable(*request)) {
        spdlog::error("<http> worker({}) request(id = {}) has a part name or file name with a quote or line break, "
                      "not sent, url: {}",
                      addr(this), request->id(), text(KovHttpLogRedact::url(request->url())));
        finishUnsent(request, KovHttpLibCode::BadPart);
        startNextRequest();
        return;
    }

    QUrl url(request->url(), QUrl::TolerantMode);
    const KovHttpParamsList params = request->paramsList();
    if (!params.isEmpty()) {
        QUrlQuery query(url);
        for (const auto &param : params)
            query.addQueryItem(param.first, QString::fromLatin1(QUrl::toPercentEncoding(param.second)));
        url.setQuery(query);
    }

    QNetworkRequest netRequest(url);
    netRequest.setRawHeader("Connection", "Keep-Alive");

    QHttpMultiPart *multiPart = nullptr;
    int deadlineMs = 0;
    switch (request->operPurpose()) {
    case KovHttpOperPurpose::UploadFile:
        multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const auto &part : request->httpParts()) {
            if (!part)
                continue;
            QHttpPart httpPart;
            if (!part->contentType().isEmpty())
                httpPart.setHeader(QNetworkRequest::ContentTypeHeader, part->contentType());
            httpPart.setHeader(QNetworkRequest::ContentDispositionHeader,
                               QStringLiteral("form-data; name=\"%1\";filename=\"%2\";").arg(part->name(), part->fileName()));
            const auto &headers = part->headersRef();
            for (auto it = headers.cbegin(); it != headers.cend(); ++it)
                httpPart.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
            httpPart.setBody(part->bodyRef());
            multiPart->append(httpPart);
        }
        break;
    case KovHttpOperPurpose::NormalRequest:
        netRequest.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json; charset=utf-8"));
        deadlineMs = request->attemptTransferTimeoutMs();
        netRequest.setTransferTimeout(deadlineMs);
        if (deadlineMs <= 0)
            deadlineMs = KovHttpRequest::kDefaultTransferTimeoutMs;  // what the access manager applies then
        break;
    case KovHttpOperPurpose::DownloadFile:
        if (request->breakpointTransEnabled())
            prepareResume(request);
        break;
    }

#if QT_CONFIG(ssl)
    netRequest.setSslConfiguration(m_sslConfiguration);
#endif

    if (spdlog::should_log(routine(m_routineLogQuiet, spdlog::level::info))) {
        const std::string urlText = text(KovHttpLogRedact::url(url.toString(QUrl::FullyEncoded)));
        if (request->data().isEmpty())
            spdlog::log(routine(m_routineLogQuiet, spdlog::level::info),
                        "[{}] <http> worker({}) start http request(id = {}, times = {}): {}", "KovHttpWorker::sendRequest",
                        addr(this), request->id(), request->currentRetryCount(), urlText);
        else
            spdlog::log(routine(m_routineLogQuiet, spdlog::level::info),
                        "[{}] <http> worker({}) start http request(id = {}, times = {}): {}, data: {}",
                        "KovHttpWorker::sendRequest", addr(this), request->id(), request->currentRetryCount(), urlText,
                        text(KovHttpLogRedact::body(request->data())));
    }

    const QMap<QString, QString> headers = request->headers();
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        netRequest.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
        const spdlog::level::level_enum level =
            it.key() == QLatin1String("requestId") ? spdlog::level::debug : spdlog::level::trace;
        if (spdlog::should_log(level))
            spdlog::log(level, "http request(id = {}) header key : {}, header value : {}", request->id(), text(it.key()),
                        text(KovHttpLogRedact::headerValue(it.key(), it.value())));
    }

    request->setStartReqTime(nowMs());

    QNetworkReply *netReply = nullptr;
    switch (request->method()) {
    case KovHttpMethod::HEAD:
        netReply = m_accessManager->head(netRequest);
        break;
    case KovHttpMethod::GET:
        netReply = m_accessManager->get(netRequest);
        break;
    case KovHttpMethod::PUT:
        netReply = m_accessManager->put(netRequest, request->data());
        break;
    case KovHttpMethod::POST:
        if (multiPart) {
            netReply = m_accessManager->post(netRequest, multiPart);
            if (netReply) {
                multiPart->setParent(netReply);
                multiPart = nullptr;
            }
        } else {
            netReply = m_accessManager->post(netRequest, request->data());
        }
        break;
    case KovHttpMethod::DELETE:
        netReply = m_accessManager->deleteResource(netRequest);
        break;
    }
    delete multiPart;

    if (netReply) {
        bindReadAhead(netReply);
        // Qt sends a redirect's next request from the queue as well, with a read-ahead of its own.
        connect(netReply, &QNetworkReply::redirected, netReply, [netReply] { bindReadAhead(netReply); });
        m_runningRequests.insert(netReply, request);
        connect(netReply, &QNetworkReply::downloadProgress, this,
                [this, netReply](qint64 received, qint64 total) { handleReplyDownloadProgress(netReply, received, total); });
        connect(netReply, &QNetworkReply::readyRead, this, &KovHttpWorker::handleReplyReadyRead);
        connect(netReply, &QNetworkReply::metaDataChanged, this,
                [this, netReply] { handleReplyMetaDataChanged(netReply); });
        if (deadlineMs > 0)
            armDeadline(netReply, request, deadlineMs);
    }
    spdlog::log(routine(m_routineLogQuiet, spdlog::level::debug),
                "running http req size = {}", runningCount());
}

void KovHttpWorker::armDeadline(QNetworkReply *netReply, const std::shared_ptr<KovHttpRequest> &request, int timeoutMs)
{
    // A child of the reply, so it goes with it; a reply that finished first is no longer running.
    auto *deadline = new QTimer(netReply);
    deadline->setSingleShot(true);
    // A coarse timer may fire up to 5 % early, and the attempt is owed its whole time-out.
    deadline->setTimerType(Qt::PreciseTimer);
    const qint64 id = request->id();
    connect(deadline, &QTimer::timeout, this, [this, netReply, id, timeoutMs] {
        if (!m_runningRequests.contains(netReply))
            return;
        spdlog::warn("<http> worker({}) request(id = {}) not finished within its transfer time-out of {} ms, aborted",
                     addr(this), id, timeoutMs);
        netReply->abort();
    });
    deadline->start(timeoutMs);
}

bool KovHttpWorker::keepsBodyInMemory(QNetworkReply *netReply, const KovHttpRequest &request) const
{
    if (request.operPurpose() != KovHttpOperPurpose::DownloadFile)
        return true;
    const auto attempt = m_downloadFiles.constFind(netReply);
    if (attempt != m_downloadFiles.cend())
        return attempt->mode == WriteMode::Skip;
    // A download that writes no file never gets an attempt entry.
    const KovHttpImageCacheFlags flags = request.imageCacheFlags();
    return flags != KovHttpImageCacheFlags() && !flags.testFlag(KovHttpImageCacheFlag::CacheToFile);
}

bool KovHttpWorker::bodyPastCap(qint64 size, const KovHttpRequest &request) const
{
    const qint64 cap = request.operPurpose() == KovHttpOperPurpose::DownloadFile ? KovInputLimits::kMaxInMemoryDownloadBytes
                                                                                  : KovInputLimits::kMaxReplyBodyBytes;
    if (size <= cap)
        return false;
    spdlog::warn("<http> worker({}) request(id = {}) reply body of {} bytes or more is past the cap of {} bytes, "
                 "cut off, url: {}",
                 addr(this), request.id(), size, cap, text(KovHttpLogRedact::url(request.url())));
    return true;
}

bool KovHttpWorker::takeArrivedBody(QNetworkReply *netReply, const KovHttpRequest &request)
{
    QByteArray &body = m_bodies[netReply];
    const QVariant announced = netReply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 size = qMax(announced.isValid() ? announced.toLongLong() : qint64(0), body.size() + netReply->bytesAvailable());
    if (!bodyPastCap(size, request)) {
        body += netReply->readAll();
        return true;
    }
    m_bodies.remove(netReply);
    m_refusedReplies.insert(netReply, KovHttpLibCode::BodyTooLarge);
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
    for (auto it = m_runningRequests.cbegin(); it != m_runningRequests.cend(); ++it) {
        if (it.value() == req) {
            // abort() finishes the reply at once, through handleReplyFinished.
            QNetworkReply *netReply = it.key();
            netReply->abort();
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

    QMap<QString, QString> headers;
    const auto pairs = netReply->rawHeaderPairs();
    for (const auto &pair : pairs) {
        if (wantHeaders)
            headers.insert(QString::fromUtf8(pair.first), QString::fromUtf8(pair.second));
        if (pair.first.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            reply->setContentLength(request->downloadedFileSize() + pair.second.trimmed().toLongLong());
            if (!wantHeaders)
                break;
        }
    }
    if (wantHeaders)
        reply->setHeaders(headers);
}

void KovHttpWorker::handleReplyFinished(QNetworkReply *netReply)
{
    if (!netReply)
        return;
    int refusedCode = m_refusedReplies.take(netReply);
    // The body: what was taken while it arrived, then what the reply still holds (an aborted reply
    // is closed and has nothing left to read).
    QByteArray body = m_bodies.take(netReply);
    if (netReply->isOpen())
        body += netReply->readAll();
    const QString urlText = netReply->request().url().toString();
    const auto requestIt = m_runningRequests.find(netReply);
    if (requestIt == m_runningRequests.end()) {
        startNextRequest();
        return;
    }
    const std::shared_ptr<KovHttpRequest> request = requestIt.value();
    std::shared_ptr<KovHttpReply> reply = m_replies.value(netReply);
    m_runningRequests.erase(requestIt);
    request->setRecvRespTime(nowMs());

    if (refusedCode == 0 && keepsBodyInMemory(netReply, *request) && bodyPastCap(body.size(), *request))
        refusedCode = KovHttpLibCode::BodyTooLarge;
    if (refusedCode != 0)
        body.clear();
    const bool isDownload = request->operPurpose() == KovHttpOperPurpose::DownloadFile;
    const int statusCode = netReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    int libCode = refusedCode != 0 ? refusedCode : static_cast<int>(netReply->error());
    if (libCode == 0 && !isDownload && (statusCode == 200 || statusCode == 206) && bodyCutShort(netReply, body.size())) {
        spdlog::warn("<http> worker({}) request(id = {}) connection closed before the whole body arrived, url: {}",
                     addr(this), request->id(), text(KovHttpLogRedact::url(request->url())));
        libCode = static_cast<int>(QNetworkReply::RemoteHostClosedError);
    }
    const QString xCache = QString::fromUtf8(netReply->rawHeader("x-cache"));
    const bool success = libCode == 0 && (statusCode == 200 || statusCode == 206);
    const quint64 finishedAt = nowMs();

    if (!success && refusedCode == 0 && request->canRetry()) {
        spdlog::log(routine(m_routineLogQuiet, spdlog::level::debug),
                    "[{}] worker({}) request result(id = {}, times = {}, statusCode = {}, libCode = {}), will retry",
                    "KovHttpWorker::handleReplyFinished", addr(this), request->id(), request->currentRetryCount(),
                    statusCode, libCode);
        request->setCurrentRetryCount(static_cast<qint16>(request->currentRetryCount() + 1));
        if (isDownload)
            dropRetriedAttemptFile(netReply, request, reply, statusCode);
        m_replies.remove(netReply);
        netReply->deleteLater();
        retryRequest(request);
        if (const KovHttpErrorCbFunc errorCb = request->errorCbFunc())
            errorCb(QStringLiteral("http request failed, current retry times = %1").arg(request->currentRetryCount()),
                    urlText, statusCode, finishedAt);
        return;
    }

    m_replies.remove(netReply);
    if (!reply) {
        reply = std::make_shared<KovHttpReply>(request);
        if (isDownload)
            reply->setDownloadedFileSize(request->downloadedFileSize());
    }
    collectReplyInfo(netReply, reply);

    bool hasFileWritingErr = false;
    std::shared_ptr<QImage> image;
    if (isDownload)
        completeDownload(netReply, request, reply, statusCode, libCode, body, hasFileWritingErr, image);
    netReply->deleteLater();
    if (refusedCode == KovHttpLibCode::BodyTooLarge) {
        // Behind the reply's own deletion, so its buffers are gone by then too.
        QMetaObject::invokeMethod(this, &KovHttpWorker::returnFreedMemory, Qt::QueuedConnection);
    }

    spdlog::log(routine(m_routineLogQuiet, spdlog::level::debug),
                "[{}] request result headers : x-cache = {}", "KovHttpWorker::handleReplyFinished", text(xCache));
    if (isDownload) {
        spdlog::log(routine(m_routineLogQuiet, spdlog::level::info),
                    "[{}] worker({}) request result(id = {}, times = {}, statusCode = {}, libCode = {}, hasFileWritingErr = {})",
                    "KovHttpWorker::handleReplyFinished", addr(this), request->id(), request->currentRetryCount(), statusCode,
                    hasFileWritingErr ? KovHttpLibCode::FileError : libCode, hasFileWritingErr);
    } else if (spdlog::should_log(routine(m_routineLogQuiet, spdlog::level::info))) {
        spdlog::log(routine(m_routineLogQuiet, spdlog::level::info),
                    "[{}] worker({}) request result(id = {}, times = {}, statusCode = {}, libCode = {}): {}",
                    "KovHttpWorker::handleReplyFinished", addr(this), request->id(), request->currentRetryCount(), statusCode,
                    libCode, text(KovHttpLogRedact::body(body)));
    }

    int reportedStatus = statusCode;
    if (request->breakpointTransEnabled() && reportedStatus == 206)
        reportedStatus = 200;
    if (isDownload)
        reply->setDownloadResult(reportedStatus, hasFileWritingErr ? KovHttpLibCode::FileError : libCode, image);
    else
        reply->setRawData(reportedStatus, body, libCode);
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
