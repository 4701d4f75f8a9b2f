#pragma once

#include "KovCore/KovCoreGlobal.h"

#include <QByteArray>
#include <QFlags>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <functional>
#include <memory>

class KovHttpPart;
class QImage;

enum class KovHttpMethod : qint32 {
    HEAD = 1,
    GET = 2,
    PUT = 3,
    POST = 4,
    DELETE = 5,
};

enum class KovHttpOperPurpose : qint32 {
    NormalRequest = 1,
    UploadFile = 2,
    DownloadFile = 3,
};

enum class KovHttpRetryStrategy : qint32 {
    FixedTimeout = 0,
    SteppedTimeout = 1,
};

enum class KovHttpImageCacheFlag : qint32 {
    CacheInMemory = 0x1,
    CacheToFile = 0x2,
};
Q_DECLARE_FLAGS(KovHttpImageCacheFlags, KovHttpImageCacheFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(KovHttpImageCacheFlags)

// Library codes of the client itself, reported where the network library's error number goes.
struct KOVCORE_EXPORT KovHttpLibCode
{
    static constexpr int NoError = 0;
    // The request never went out: the manager was stopped, or its method is not one we can send.
    static constexpr int NotSent = -2;
    // A download's local file could not be written, verified or moved to its target.
    static constexpr int FileError = -3;
    // An upload part's name or file name holds a quote or a line break, which would break out of
    // its Content-Disposition header; nothing was sent.
    static constexpr int BadPart = -4;
    // The reply body (announced or received) passed the cap on a reply that is no download; the
    // transfer was cut off and the request is not retried, since the same answer would come again.
    static constexpr int BodyTooLarge = -5;
};

class KovHttpRequest;
using KovHttpParamsList = QList<QPair<QString, QString>>;
using KovHttpPartList = QList<std::shared_ptr<KovHttpPart>>;

using KovHttpJsonReplyCbFunc = std::function<void(int httpStatus, std::shared_ptr<nlohmann::json> json, int libCode,
                                                  std::shared_ptr<KovHttpRequest> request)>;
using KovHttpRawDataReplyCbFunc = std::function<void(int httpStatus, const QByteArray &body, int libCode)>;
using KovHttpErrorCbFunc =
    std::function<void(const QString &message, const QString &url, int httpStatus, quint64 timeMs)>;
using KovHttpLongTimeCbFunc = std::function<void(const QString &url, int elapsedMs)>;
using KovHttpDownloadFileReplyCbFunc = std::function<void(int httpStatus, int libCode)>;
using KovHttpDownloadFileProgressCbFunc = std::function<void(qint64 received, qint64 total)>;
using KovHttpDownloadImageReplyCbFunc = std::function<void(int httpStatus, int libCode, std::shared_ptr<QImage> image)>;

// One HTTP exchange. The caller fills it and appends it to a KovHttpManager once; from then on the
// lane thread writes the bookkeeping fields (id, times, retry count, downloaded size) and the
// caller's thread only reads them in the reply callbacks. The error, long-time and progress
// callbacks run in the lane thread; the reply callbacks in the thread that created the manager.
class KOVCORE_EXPORT KovHttpRequest
{
public:
    KovHttpRequest();
    explicit KovHttpRequest(KovHttpOperPurpose purpose);
    ~KovHttpRequest();

    KovHttpRequest(const KovHttpRequest &) = delete;
    KovHttpRequest &operator=(const KovHttpRequest &) = delete;

    void setupData(KovHttpMethod method, const QString &url, const KovHttpParamsList &params,
                   const QMap<QString, QString> &headers, const QByteArray &data);
    void setupData(KovHttpMethod method, const QString &url, const QString &paramsText,
                   const QMap<QString, QString> &headers, const QByteArray &data);
    // Upload form. A part whose name or file name holds a quote or a line break is never sent: the
    // request ends with HTTP status 0 and KovHttpLibCode::BadPart.
    void setupData(const QString &url, const KovHttpParamsList &params, const QMap<QString, QString> &headers,
                   const KovHttpPartList &parts);
    void setupDataForDownload(KovHttpMethod method, const QString &url, const KovHttpParamsList &params,
                              const QMap<QString, QString> &headers, const QString &filePath);
    void setupDataForDownloadImage(KovHttpMethod method, const QString &url, const KovHttpParamsList &params,
                                   const QMap<QString, QString> &headers, KovHttpImageCacheFlags flags,
                                   const QString &filePath);

    // The parameters join the URL only when the lane sends the request.
    QString completeUrl() const { return m_url; }

    void setUrl(const QString &url);
    QString url() const { return m_url; }
    void setMethod(KovHttpMethod method) { m_method = method; }
    KovHttpMethod method() const { return m_method; }
    void setData(const QByteArray &data) { m_data = data; }
    QByteArray data() const { return m_data; }
    void setParamsList(KovHttpParamsList params);
    KovHttpParamsList paramsList() const { return m_paramsList; }
    void setHeaders(const QMap<QString, QString> &headers) { m_headers = headers; }
    QMap<QString, QString> headers() const { return m_headers; }
    void setHeader(const QString &key, const QString &value) { m_headers.insert(key, value); }
    void mergeHeaders(const QMap<QString, QString> &headers);

    KovHttpPartList httpParts() const { return m_httpParts; }
    KovHttpOperPurpose operPurpose() const { return m_operPurpose; }
    QString downloadFilePath() const { return m_downloadFilePath; }
    // Where a download collects its bytes until it is complete: the target path with ".Dpf".
    QString downloadTempFilePath() const;

    void setId(qint64 id) { m_id = id; }
    qint64 id() const { return m_id; }
    void setHttpIdx(qint32 idx) { m_httpIdx = idx; }
    qint32 httpIdx() const { return m_httpIdx; }
    void setExpectTime(quint32 ms) { m_expectTime = ms; }
    quint32 expectTime() const { return m_expectTime; }
    void setTransferTimeoutMs(qint32 ms) { m_transferTimeoutMs = ms; }
    qint32 transferTimeoutMs() const { return m_transferTimeoutMs; }
    void setMaxRetryCount(qint16 count) { m_maxRetryCount = count; }
    qint16 maxRetryCount() const { return m_maxRetryCount; }
    void setCurrentRetryCount(qint16 count) { m_currentRetryCount = count; }
    qint16 currentRetryCount() const { return m_currentRetryCount; }
    void setRetryStrategy(KovHttpRetryStrategy strategy, qint32 intervalStep);
    KovHttpRetryStrategy retryStrategy() const { return m_retryStrategy; }
    qint32 intervalStep() const { return m_intervalStep; }
    void setStartReqTime(quint64 ms) { m_startReqTime = ms; }
    quint64 startReqTime() const { return m_startReqTime; }
    void setRecvRespTime(quint64 ms) { m_recvRespTime = ms; }
    quint64 recvRespTime() const { return m_recvRespTime; }
    KovHttpImageCacheFlags imageCacheFlags() const { return m_imageCacheFlags; }
    bool isDownloadImage() const { return m_imageCacheFlags != KovHttpImageCacheFlags(); }
    void setBreakpointTransEnabled(bool enabled) { m_breakpointTransEnabled = enabled; }
    bool breakpointTransEnabled() const { return m_breakpointTransEnabled; }
    void setReplyHeadersEnabled(bool enabled) { m_replyHeadersEnabled = enabled; }
    bool replyHeadersEnabled() const { return m_replyHeadersEnabled; }
    bool canceled() const { return m_canceled.load(); }
    bool discardLocalCacheWhenCanceled() const { return m_discardLocalCacheWhenCanceled.load(); }

    // Transfer time-out of the coming attempt of an ordinary request: grows by the interval step
    // per retry, and the last allowed attempt gets at least the library default.
    qint32 attemptTransferTimeoutMs() const;
    bool canRetry() const;

    void setJsonReplyCbFunc(KovHttpJsonReplyCbFunc func) { m_jsonReplyCbFunc = std::move(func); }
    KovHttpJsonReplyCbFunc jsonReplyCbFunc() const { return m_jsonReplyCbFunc; }
    void setRawDataReplyCbFunc(KovHttpRawDataReplyCbFunc func) { m_rawDataReplyCbFunc = std::move(func); }
    KovHttpRawDataReplyCbFunc rawDataReplyCbFunc() const { return m_rawDataReplyCbFunc; }
    void setErrorCbFunc(KovHttpErrorCbFunc func) { m_errorCbFunc = std::move(func); }
    KovHttpErrorCbFunc errorCbFunc() const { return m_errorCbFunc; }
    void setLongTimeCbFunc(KovHttpLongTimeCbFunc func) { m_longTimeCbFunc = std::move(func); }
    KovHttpLongTimeCbFunc longTimeCbFunc() const { return m_longTimeCbFunc; }
    void setDownloadFileReplyCbFunc(KovHttpDownloadFileReplyCbFunc func)
    {
        m_downloadFileReplyCbFunc = std::move(func);
    }
    KovHttpDownloadFileReplyCbFunc downloadFileReplyCbFunc() const { return m_downloadFileReplyCbFunc; }
    void setDownloadFileProgressCbFunc(KovHttpDownloadFileProgressCbFunc func)
    {
        m_downloadFileProgressCbFunc = std::move(func);
    }
    KovHttpDownloadFileProgressCbFunc downloadFileProgressCbFunc() const { return m_downloadFileProgressCbFunc; }
    void setDownloadImageReplyCbFunc(KovHttpDownloadImageReplyCbFunc func)
    {
        m_downloadImageReplyCbFunc = std::move(func);
    }
    KovHttpDownloadImageReplyCbFunc downloadImageReplyCbFunc() const { return m_downloadImageReplyCbFunc; }

    static constexpr qint32 kDefaultTransferTimeoutMs = 16000;
    static constexpr quint32 kDefaultExpectTimeMs = 3000;

protected:
    friend class KovHttp;
    friend class KovHttpWorker;

    void setCanceled(bool canceled, bool discardLocalCache);
    void setDownloadedFileSize(qint64 size) { m_downloadedFileSize = size; }
    qint64 downloadedFileSize() const { return m_downloadedFileSize; }

private:
    KovHttpMethod m_method = KovHttpMethod::GET;
    QString m_url;
    KovHttpParamsList m_paramsList;
    QMap<QString, QString> m_headers;
    QByteArray m_data;
    qint64 m_id = 0;
    KovHttpJsonReplyCbFunc m_jsonReplyCbFunc;
    KovHttpRawDataReplyCbFunc m_rawDataReplyCbFunc;
    qint16 m_maxRetryCount = 0;
    qint16 m_currentRetryCount = 0;
    quint64 m_startReqTime = 0;
    quint64 m_recvRespTime = 0;
    KovHttpErrorCbFunc m_errorCbFunc;
    KovHttpLongTimeCbFunc m_longTimeCbFunc;
    quint32 m_expectTime = kDefaultExpectTimeMs;
    KovHttpPartList m_httpParts;
    KovHttpOperPurpose m_operPurpose = KovHttpOperPurpose::NormalRequest;
    KovHttpDownloadFileReplyCbFunc m_downloadFileReplyCbFunc;
    QString m_downloadFilePath;
    KovHttpDownloadFileProgressCbFunc m_downloadFileProgressCbFunc;
    std::atomic<bool> m_canceled{false};
    qint32 m_transferTimeoutMs = kDefaultTransferTimeoutMs;
    KovHttpRetryStrategy m_retryStrategy = KovHttpRetryStrategy::FixedTimeout;
    qint32 m_intervalStep = 0;
    qint32 m_httpIdx = 0;
    KovHttpImageCacheFlags m_imageCacheFlags;
    KovHttpDownloadImageReplyCbFunc m_downloadImageReplyCbFunc;
    bool m_breakpointTransEnabled = false;
    bool m_replyHeadersEnabled = false;
    std::atomic<bool> m_discardLocalCacheWhenCanceled{true};
    qint64 m_downloadedFileSize = 0;
};
