#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QEvent>

#include <memory>

class RynCmdRequestMessage;

// Carries a timed-out request from the request-queue thread to its vehicle in the GUI thread.
// The event type is KovEventTypes::requestTimeout(), registered with the process's other custom
// event types.
class VELMORACORE_EXPORT RynCmdTimeoutEvent : public QEvent
{
public:
    RynCmdTimeoutEvent();
    ~RynCmdTimeoutEvent() override;

    static QEvent::Type eventType();

    const std::shared_ptr<RynCmdRequestMessage> &request() const { return m_request; }
    void setRequest(const std::shared_ptr<RynCmdRequestMessage> &request) { m_request = request; }

private:
    std::shared_ptr<RynCmdRequestMessage> m_request;
};
