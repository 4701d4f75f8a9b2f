/*
 * Gives every instance the one registered time-out type, so a receiver can recognise it through
 * eventType().
 */
#include "VelmoraCore/request/RynCmdTimeoutEvent.h"

#include "VelmoraCore/request/RynCmdRequestMessage.h"

#include "KovCore/task/KovEventTypes.h"

RynCmdTimeoutEvent::RynCmdTimeoutEvent() : QEvent(eventType()) {}

RynCmdTimeoutEvent::~RynCmdTimeoutEvent() = default;

QEvent::Type RynCmdTimeoutEvent::eventType()
{
    return KovEventTypes::requestTimeout();
}
