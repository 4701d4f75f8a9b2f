#include "VelmoraCore/request/RynCmdTimeoutEvent.h"

#include "VelmoraCore/request/RynCmdRequestMessage.h"

namespace {
const QEvent::Type s_rynCmdTimeoutEventType = static_cast<QEvent::Type>(QEvent::registerEventType());
}

RynCmdTimeoutEvent::RynCmdTimeoutEvent() : QEvent(s_rynCmdTimeoutEventType) {}

RynCmdTimeoutEvent::~RynCmdTimeoutEvent() = default;

QEvent::Type RynCmdTimeoutEvent::eventType()
{
    return s_rynCmdTimeoutEventType;
}
