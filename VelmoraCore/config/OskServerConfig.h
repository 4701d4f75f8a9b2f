#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QObject>
#include <QString>

// Where the station reaches its cloud side: the backend API and the MQTT broker with its
// credentials. Read once when the object is made and never changed while the program runs.
//
// The deployment's values come from the file "VelmoraServer.json" beside the program (a JSON object
// with the string members "backendBaseUrl", "mqttBrokerUri", "mqttUserName" and "mqttPassword"); a
// "server/..." key of the settings store, when present, wins over the file. No value is built into
// the binaries. A missing, unreadable or malformed file is logged (never with its content) and
// leaves the values it would have given empty: the station still starts, and the parts that need
// a value refuse to work without one (an empty broker URI keeps MQTT off).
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

    // The shipped configuration file: "VelmoraServer.json" in the program's folder.
    static QString defaultConfigFilePath();

    static const QString kConfigFileName;
    static const QString kKeyBackendBaseUrl;
    static const QString kKeyMqttBrokerUri;
    static const QString kKeyMqttUserName;
    static const QString kKeyMqttPassword;

protected:
    // Only the singleton (and tests standing in for a restarted program) make one.
    explicit OskServerConfig(QObject *parent = nullptr);
    OskServerConfig(const QString &configFilePath, QObject *parent);

private:
    QString m_backendBaseUrl;
    QString m_mqttBrokerUri;
    QString m_mqttUserName;
    QString m_mqttPassword;
};
