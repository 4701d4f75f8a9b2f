/*
 * Stores the outcome of a request and later hands it to the request's callbacks. setRawData or
 * setDownloadResult must fill the codes first, since invokeCallbacks only passes on what is
 * stored. JSON is parsed while filling, so that work stays out of the thread that runs the
 * callbacks.
 */
#include "KovCore/http/KovHttpReply.h"

#include "KovCore/http/KovHttpLogRedact.h"
#include "KovCore/http/KovHttpRequest.h"
#include "KovCore/util/KovInputLimits.h"
#include "KovCore/util/KovLogText.h"

#include <QImage>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

KovHttpReply::KovHttpReply(const std::shared_ptr<KovHttpRequest> &request) : m_request(request) {}

KovHttpReply::~KovHttpReply() = default;

void KovHttpReply::setRawData(int statusCode, const QByteArray &data, int libCode)
{
    m_statusCode = statusCode;
    m_data = data;
    m_libCode = libCode;

    if (!m_request || !m_request->jsonReplyCbFunc())
        return;

    // Any other outcome, a 206 included, gives the JSON callback an empty object even if the body
    // holds JSON.
    if (libCode == 0 && statusCode == 200) {
        // Whoever reads the value copies and walks it a level per stack frame, so a body past
        // the nesting limit fails here like one that is no JSON at all.
        std::string error;
        // Cleared so that the pointer test below tells whether this parse succeeded.
        m_json.reset();
        if (!KovInputLimits::jsonDepthWithin(data)) {
            error = "nested deeper than " + std::to_string(KovInputLimits::kMaxJsonDepth) + " levels";
        } else {
            try {
                m_json = std::make_shared<nlohmann::json>(
                    nlohmann::json::parse(data.constBegin(), data.constEnd(), nullptr, true, false));
            } catch (const nlohmann::json::exception &e) {
                error = e.what();
            }
        }
        // Tests the pointer, not the value: a body of "null" parses and is kept as JSON null.
        if (!m_json) {
            spdlog::warn("[{}] parse http resp json error: {}, data: {}", "KovHttpReply::setRawData", error,
                         KovLogText::escaped(KovHttpLogRedact::body(data)));
            // The codes stay 200 and 0, so the callback sees the failure only as an empty object.
            m_json = std::make_shared<nlohmann::json>(nlohmann::json::object());
        }
    } else {
        m_json = std::make_shared<nlohmann::json>(nlohmann::json::object());
    }
}

void KovHttpReply::setDownloadResult(int statusCode, int libCode, const std::shared_ptr<QImage> &image)
{
    m_statusCode = statusCode;
    m_libCode = libCode;
    m_image = image;
}

void KovHttpReply::setContentLength(qint64 n)
{
    // A negative length means unknown and leaves the earlier value.
    if (n >= 0)
        m_contentLength = n;
}

void KovHttpReply::invokeCallbacks()
{
    if (!m_request)
        return;

    // Runs besides the callbacks below, not instead of them.
    if (auto raw = m_request->rawDataReplyCbFunc())
        raw(m_statusCode, m_data, m_libCode);

    if (auto json = m_request->jsonReplyCbFunc()) {
        json(m_statusCode, m_json, m_libCode, m_request);
        // A JSON callback ends the dispatch, so the download callbacks never run beside it.
        return;
    }

    if (m_request->operPurpose() != KovHttpOperPurpose::DownloadFile)
        return;
    // With both download callbacks set, only the file one runs.
    if (auto file = m_request->downloadFileReplyCbFunc())
        file(m_statusCode, m_libCode);
    else if (auto image = m_request->downloadImageReplyCbFunc())
        image(m_statusCode, m_libCode, m_image);
}
