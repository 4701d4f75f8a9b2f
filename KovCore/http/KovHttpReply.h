/*
 * Carries a request's result from the worker to the callbacks. The worker fills a reply through
 * setRawData or, for a download, setDownloadResult, and posts it to the lane object;
 * invokeCallbacks then reads it there. There is no lock, so the worker must finish writing before
 * it posts. The shared request pointer keeps the callbacks alive as long as the reply.
 */
#pragma once

#include "KovCore/KovCoreGlobal.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <memory>

class KovHttpRequest;
class QImage;

// The result of one finished request. Filled in the lane thread, then handed over inside a posted
// KovHttpReplyEvent; from then on only the lane object's thread touches it and runs the callbacks.
class KOVCORE_EXPORT KovHttpReply
{
public:
    explicit KovHttpReply(const std::shared_ptr<KovHttpRequest> &request);
    ~KovHttpReply();

    KovHttpReply(const KovHttpReply &) = delete;
    KovHttpReply &operator=(const KovHttpReply &) = delete;

    void setRawData(int statusCode, const QByteArray &data, int libCode);
    void setDownloadResult(int statusCode, int libCode, const std::shared_ptr<QImage> &image);

    std::shared_ptr<KovHttpRequest> request() const { return m_request; }
    QByteArray data() const { return m_data; }
    int statusCode() const { return m_statusCode; }
    int libCode() const { return m_libCode; }
    // Null until setRawData has run for a request with a JSON callback.
    std::shared_ptr<nlohmann::json> json() const { return m_json; }
    std::shared_ptr<QImage> image() const { return m_image; }

    void setHeaders(const QMap<QString, QString> &headers) { m_headers = headers; }
    QMap<QString, QString> headers() const { return m_headers; }
    bool headersEmpty() const { return m_headers.isEmpty(); }

    void setContentLength(qint64 n);
    // Counts the whole file for a resumed download: 400 bytes already there plus 200 announced
    // give 600.
    qint64 contentLength() const { return m_contentLength; }
    // An announced length of 0 counts as none here, though contentLength() then returns 0 and not
    // -1.
    bool hasContentLength() const { return m_contentLength > 0; }

    void setCanceled(bool canceled) { m_canceled = canceled; }
    bool canceled() const { return m_canceled; }
    void setDownloadedFileSize(qint64 size) { m_downloadedFileSize = size; }
    qint64 downloadedFileSize() const { return m_downloadedFileSize; }

    void invokeCallbacks();

private:
    std::shared_ptr<KovHttpRequest> m_request;
    QByteArray m_data;
    // Both codes start at -1, meaning not filled yet; a request that was never sent reports status
    // 0.
    int m_statusCode = -1;
    int m_libCode = -1;
    std::shared_ptr<nlohmann::json> m_json;
    std::shared_ptr<QImage> m_image;
    qint64 m_contentLength = -1;
    QMap<QString, QString> m_headers;
    bool m_canceled = false;
    qint64 m_downloadedFileSize = 0;
};
