#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraMaps/provider/MapTileHosts.h"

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
//
// The map's tile hosts and the host whose look-up tells that downloads can start come the same
// way: the file's object "tileHosts" (members "baiduSatellite", "baiduMap", "baiduRoadOverlay",
// "amapSatellite", "amapMap", "reachability"), overridden by the keys "map/tileHosts/<member>",
// with the built-in hosts where neither has a usable one. They take effect as the object is made,
// so an operator can point the map at a mirror or a local tile server.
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
    MapTileHosts tileHosts() const { return m_tileHosts; }

    // The shipped configuration file: "VelmoraServer.json" in the program's folder.
    static QString defaultConfigFilePath();

    static const QString kConfigFileName;
    static const QString kKeyBackendBaseUrl;
    static const QString kKeyMqttBrokerUri;
    static const QString kKeyMqttUserName;
    static const QString kKeyMqttPassword;
    static const QString kKeyTileHostsGroup; // "map/tileHosts/", followed by the member name

protected:
    // Only the singleton (and tests standing in for a restarted program) make one.
    explicit OskServerConfig(QObject *parent = nullptr);
    OskServerConfig(const QString &configFilePath, QObject *parent);

private:
    QString m_backendBaseUrl;
    QString m_mqttBrokerUri;
    QString m_mqttUserName;
    QString m_mqttPassword;
    MapTileHosts m_tileHosts;
};
