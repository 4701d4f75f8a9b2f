#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QObject>
#include <QString>

// Where the station reaches its cloud side: the backend API and the MQTT broker with its
// credentials. Read once from the settings store ("server/..." keys) when the object is made and
// never changed while the program runs; a key that is absent yields the shipped default.
class VELMORACORE_EXPORT OskServerConfig : public QObject
{
    Q_OBJECT
public:
    static OskServerConfig *getInstance();
    ~OskServerConfig() override;

    QString backendBaseUrl() const { return m_backendBaseUrl; }
    QString mqttBrokerUri() const { return m_mqttBrokerUri; }
    QString mqttUserName() const { return m_mqttUserName; }
    QString mqttPassword() const { return m_mqttPassword; }

    static const QString kKeyBackendBaseUrl;
    static const QString kKeyMqttBrokerUri;
    static const QString kKeyMqttUserName;
    static const QString kKeyMqttPassword;

protected:
    // Only the singleton (and tests standing in for a restarted program) make one.
    explicit OskServerConfig(QObject *parent = nullptr);

private:
    QString m_backendBaseUrl;
    QString m_mqttBrokerUri;
    QString m_mqttUserName;
    QString m_mqttPassword;
};
