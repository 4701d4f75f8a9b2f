#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/app/OskEventReporter.h"

#include <QObject>

#include <memory>

class VelmoraHttp;

// Sends each reported vehicle event to the backend on the client's second request manager and
// logs a report that failed; nothing else ever hears of it. GUI thread.
class VELMORACORE_EXPORT OskEventReportController : public QObject, public OskEventReporter
{
    Q_OBJECT
public:
    explicit OskEventReportController(const std::shared_ptr<VelmoraHttp> &http, QObject *parent = nullptr);
    ~OskEventReportController() override;

    void reportUavEvent(int eventId, long long localCreateTime, const std::string &details) override;

private:
    std::shared_ptr<VelmoraHttp> m_http;
};
