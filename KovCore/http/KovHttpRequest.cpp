/*
 * Fills a request and answers what the worker asks between attempts: how long to wait, whether to
 * try again, where a download collects its bytes. The purpose is fixed at construction, and the
 * upload and download setups change nothing when it does not match. The worker raises the retry
 * count after a failed attempt, and the time-out and retry rules read it. Only the two cancel
 * flags are atomic, so the rest must be set before the request is appended.
 */
#include "KovCore/http/KovHttpRequest.h"

#include "KovCore/http/KovHttpPart.h"

#include <spdlog/spdlog.h>

KovHttpRequest::KovHttpRequest() = default;

KovHttpRequest::KovHttpRequest(KovHttpOperPurpose purpose) : m_operPurpose(purpose) {}

KovHttpRequest::~KovHttpRequest() = default;

void KovHttpRequest::setupData(KovHttpMethod method, const QString &url, const KovHttpParamsList &params,
                               const QMap<QString, QString> &headers, const QByteArray &data)
{
    m_method = method;
    m_url = url;
    m_paramsList = params;
    m_headers = headers;
    m_data = data;
}

void KovHttpRequest::setupData(KovHttpMethod method, const QString &url, const QString &paramsText,
                               const QMap<QString, QString> &headers, const QByteArray &data)
{
    m_method = method;
    m_url = url;
    // Pieces that are not exactly "key=value" are skipped; the list grows across calls on purpose.
    const QStringList pieces = paramsText.split(QLatin1Char('&'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    for (const QString &piece : pieces) {
        const QStringList fields = piece.split(QLatin1Char('='), Qt::KeepEmptyParts, Qt::CaseSensitive);
        // "a=1&b=&c&d=2=3" adds (a, 1) and (b, empty); c has one field and d three. Values are
        // stored as written and percent-encoded when the URL is built, so they should come in
        // unencoded.
        if (fields.size() == 2)
            m_paramsList.append(qMakePair(fields.at(0), fields.at(1)));
    }
    m_headers = headers;
    m_data = data;
}

void KovHttpRequest::setupData(const QString &url, const KovHttpParamsList &params,
                               const QMap<QString, QString> &headers, const KovHttpPartList &parts)
{
    // The caller learns of a mismatch only from the log; all fields keep their earlier values.
    if (m_operPurpose != KovHttpOperPurpose::UploadFile) {
        spdlog::error("setupData not effect, because request purpose is not KovHttpOperPurpose::UploadFile");
        return;
    }
    // The worker attaches the parts only to a POST.
    m_method = KovHttpMethod::POST;
    m_url = url;
    m_paramsList = params;
    m_headers = headers;
    // Copies the list but shares the parts, which the lane thread reads again on each attempt;
    // leave them unchanged after appending.
    m_httpParts = parts;
}

void KovHttpRequest::setupDataForDownload(KovHttpMethod method, const QString &url, const KovHttpParamsList &params,
                                          const QMap<QString, QString> &headers, const QString &filePath)
{
    if (m_operPurpose != KovHttpOperPurpose::DownloadFile) {
        spdlog::error("setupData not effect, because request purpose is not KovHttpOperPurpose::DownloadFile");
        return;
    }
    m_method = method;
    m_url = url;
    m_paramsList = params;
    m_headers = headers;
    m_downloadFilePath = filePath;
}

void KovHttpRequest::setupDataForDownloadImage(KovHttpMethod method, const QString &url,
                                               const KovHttpParamsList &params, const QMap<QString, QString> &headers,
                                               KovHttpImageCacheFlags flags, const QString &filePath)
{
    // Checked here too, because the return inside setupDataForDownload would not keep the flags
    // from being set below.
    if (m_operPurpose != KovHttpOperPurpose::DownloadFile) {
        spdlog::error("setupData not effect, because request purpose is not KovHttpOperPurpose::DownloadFile");
        return;
    }
    setupDataForDownload(method, url, params, headers, filePath);
    // Without any flag, isDownloadImage() stays false.
    m_imageCacheFlags = flags;
}

void KovHttpRequest::setUrl(const QString &url)
{
    if (m_url != url)
        m_url = url;
}

void KovHttpRequest::setParamsList(KovHttpParamsList params)
{
    if (m_paramsList != params)
        m_paramsList = std::move(params);
}

void KovHttpRequest::mergeHeaders(const QMap<QString, QString> &headers)
{
    // Replaces values of keys already present and keeps the others, where setHeaders drops the old
    // map.
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        m_headers.insert(it.key(), it.value());
}

QString KovHttpRequest::downloadTempFilePath() const
{
    // "/tmp/a.zip" gives "/tmp/a.zip.Dpf". arg() works on the suffix alone, so a "%1" in the path
    // is left as it is.
    return m_downloadFilePath + QStringLiteral(".%1").arg(QStringLiteral("Dpf"));
}

void KovHttpRequest::setRetryStrategy(KovHttpRetryStrategy strategy, qint32 intervalStep)
{
    m_retryStrategy = strategy;
    m_intervalStep = intervalStep;
}

qint32 KovHttpRequest::attemptTransferTimeoutMs() const
{
    qint32 timeout = m_transferTimeoutMs;
    // The first attempt has count 0 and gets the plain time-out.
    if (m_retryStrategy == KovHttpRetryStrategy::SteppedTimeout)
        timeout = m_transferTimeoutMs + m_currentRetryCount * m_intervalStep;
    // Replaces the stepped value when the base is below the default. Base 5000, step 2000 and
    // three retries give 5000, 7000, 9000 and then 16000.
    if (m_maxRetryCount > 0 && m_currentRetryCount == m_maxRetryCount
        && m_transferTimeoutMs < kDefaultTransferTimeoutMs)
        timeout = kDefaultTransferTimeoutMs;
    return timeout;
}

bool KovHttpRequest::canRetry() const
{
    // The maximum counts retries, not attempts: 2 allows three sends, 0 just one. The cancel test
    // keeps an aborted attempt from being sent again.
    return m_maxRetryCount > 0 && m_currentRetryCount < m_maxRetryCount && !canceled();
}

void KovHttpRequest::setCanceled(bool canceled, bool discardLocalCache)
{
    // Atomic because a cancel may come from any thread while the lane thread reads the flags.
    m_canceled.store(canceled);
    m_discardLocalCacheWhenCanceled.store(discardLocalCache);
}
