#pragma once

#include "KovCore/KovCoreGlobal.h"

#include <QEvent>
#include <QObject>

#include <atomic>
#include <string>

class KovMqttProcessor;

// Events that carry the MQTT library's notifications into the receiver's thread. Their types come
// from KovEventTypes, so every receiver in the process agrees on the numbers.
class KOVCORE_EXPORT KovMqttEvent : public QEvent
{
public:
    explicit KovMqttEvent(QEvent::Type type) : QEvent(type) {}
};

class KOVCORE_EXPORT KovMqttConnectEvent : public KovMqttEvent
{
public:
    explicit KovMqttConnectEvent(std::string cause);

    static QEvent::Type eventType();
    const std::string &cause() const { return m_cause; }

private:
    std::string m_cause;
};

class KOVCORE_EXPORT KovMqttDisconnectEvent : public KovMqttEvent
{
public:
    explicit KovMqttDisconnectEvent(std::string cause);

    static QEvent::Type eventType();
    const std::string &cause() const { return m_cause; }

private:
    std::string m_cause;
};

class KOVCORE_EXPORT KovMqttMessageEvent : public KovMqttEvent
{
public:
    KovMqttMessageEvent(std::string topic, std::string payload);

    static QEvent::Type eventType();
    const std::string &topic() const { return m_topic; }
    const std::string &payload() const { return m_payload; }

private:
    std::string m_topic;
    std::string m_payload;
};

// Base of the objects that handle MQTT notifications. The process* functions may be called from
// any thread (the MQTT library calls them on its own); the handle* functions run only in the
// thread this object lives in, which must run an event loop. Notifications keep the order in
// which the library delivered them.
class KOVCORE_EXPORT KovMqttMessageReceiver : public QObject
{
    Q_OBJECT
public:
    explicit KovMqttMessageReceiver(QObject *parent = nullptr);
    ~KovMqttMessageReceiver() override;

    virtual void handleConnected(const std::string &cause) = 0;
    virtual void handleDisconnected(const std::string &cause) = 0;
    virtual void handleMessageArrived(const std::string &topic, const std::string &payload) = 0;

protected:
    void processConnected(const std::string &cause);
    void processDisconnected(const std::string &cause);
    void processMessage(const std::string &topic, const std::string &payload);

    void customEvent(QEvent *event) override;

private:
    friend class KovMqttProcessor;

    std::atomic<bool> m_oversizeLogged{false};
};
