/*
 * Passes a reported vehicle event straight to the backend client and reads the answer only to log
 * a failure at debug level.
 */
#include "VelmoraCore/app/OskEventReportController.h"

#include "VelmoraHttp/VelmoraHttp.h"

#include <spdlog/spdlog.h>

OskEventReportController::OskEventReportController(const std::shared_ptr<VelmoraHttp> &http, QObject *parent)
    : QObject(parent)
    , m_http(http)
{}

OskEventReportController::~OskEventReportController() = default;

void OskEventReportController::reportUavEvent(int eventId, long long localCreateTime, const std::string &details)
{
    if (!m_http)
        return;
    // The callback captures the event id by value and not this object, so an answer may arrive
    // after the controller is gone.
    m_http->reportUavEvent(eventId, localCreateTime, details,
                           [eventId](int code, const std::shared_ptr<nlohmann::json> &, int, int) {
                               if (code != VelmoraHttpCode::Success)
                                   spdlog::debug("<EventReport> report event({}) failed, code:{}", eventId, code);
                           });
}
