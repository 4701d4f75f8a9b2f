/*
 * Carries MQTT notifications from the calling thread to the thread the receiver lives in. Each
 * process function copies its text into a heap event of its own type and posts it to this object;
 * customEvent() later recognises the type and calls the matching handle function. All posts use
 * one priority, so a message posted before a disconnect is also handled before it.
 */
#include "KovCore/mqtt/KovMqttMessageReceiver.h"

#include "KovCore/task/KovEventTypes.h"
#include "KovCore/util/KovInputLimits.h"
#include "KovCore/util/KovLogText.h"

#include <QCoreApplication>

#include <spdlog/spdlog.h>

#include <utility>

// The event owns its text, because the caller's string may be gone by the time the event is
// handled.
KovMqttConnectEvent::KovMqttConnectEvent(std::string cause) : KovMqttEvent(eventType()), m_cause(std::move(cause)) {}

QEvent::Type KovMqttConnectEvent::eventType()
{
    return KovEventTypes::mqttConnect();
}

KovMqttDisconnectEvent::KovMqttDisconnectEvent(std::string cause) : KovMqttEvent(eventType()), m_cause(std::move(cause))
{}

QEvent::Type KovMqttDisconnectEvent::eventType()
{
    return KovEventTypes::mqttDisconnect();
}

KovMqttMessageEvent::KovMqttMessageEvent(std::string topic, std::string payload)
    : KovMqttEvent(eventType())
    , m_topic(std::move(topic))
    , m_payload(std::move(payload))
{}

QEvent::Type KovMqttMessageEvent::eventType()
{
    return KovEventTypes::mqttMessage();
}

KovMqttMessageReceiver::KovMqttMessageReceiver(QObject *parent) : QObject(parent) {}

KovMqttMessageReceiver::~KovMqttMessageReceiver() = default;

void KovMqttMessageReceiver::processConnected(const std::string &cause)
{
    // postEvent() takes ownership of the event, so it must come from new and must not be touched
    // or deleted afterwards.
    QCoreApplication::postEvent(this, new KovMqttConnectEvent(cause), Qt::NormalEventPriority);
}

void KovMqttMessageReceiver::processDisconnected(const std::string &cause)
{
    QCoreApplication::postEvent(this, new KovMqttDisconnectEvent(cause), Qt::NormalEventPriority);
}

void KovMqttMessageReceiver::processMessage(const std::string &topic, const std::string &payload)
{
    // Dropped here, in the library's thread: an oversized payload is never copied into an event
    // nor parsed in the receiver's thread.
    if (static_cast<qint64>(payload.size()) > KovInputLimits::kMaxMqttPayloadBytes) {
        // exchange() returns the former value, so just one call logs even when several threads get
        // here together.
        if (!m_oversizeLogged.exchange(true))
            spdlog::warn("<mqtt> <receiver> Dropped a payload of {} bytes on topic {}, more than {} (further "
                         "oversized payloads are dropped without a line)",
                         payload.size(), KovLogText::escaped(topic), KovInputLimits::kMaxMqttPayloadBytes);
        return;
    }
    QCoreApplication::postEvent(this, new KovMqttMessageEvent(topic, payload), Qt::NormalEventPriority);
}

// The type number alone decides the cast, so no other event class may use these numbers. The
// handlers get references into the event, which Qt deletes after delivery: a handler must copy
// what it wants to keep.
void KovMqttMessageReceiver::customEvent(QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == KovMqttConnectEvent::eventType()) {
        handleConnected(static_cast<KovMqttConnectEvent *>(event)->cause());
    } else if (type == KovMqttDisconnectEvent::eventType()) {
        handleDisconnected(static_cast<KovMqttDisconnectEvent *>(event)->cause());
    } else if (type == KovMqttMessageEvent::eventType()) {
        auto *message = static_cast<KovMqttMessageEvent *>(event);
        handleMessageArrived(message->topic(), message->payload());
    } else {
        QObject::customEvent(event);
    }
}
