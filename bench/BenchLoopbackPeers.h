#pragma once

// Where a benchmark's station looks for its peers: the backend, the broker, the map's tile hosts
// and the reachability host all on a closed loopback port, so nothing answers and nothing leaves
// the machine. Written before the application object or the server configuration reads them.
// `Store` is the settings store or a QSettings of the same organisation and name.

#include <QString>
#include <QVariant>

template <class Store>
void pointStationPeersAtLoopback(Store &store)
{
    const QString closed = QStringLiteral("127.0.0.1:9");
    store.setValue(QStringLiteral("server/backendBaseUrl"), QString(QStringLiteral("http://") + closed));
    store.setValue(QStringLiteral("server/mqttBrokerUri"), QString(QStringLiteral("tcp://") + closed));
    for (const char *name : {"baiduSatellite", "baiduMap", "baiduRoadOverlay", "amapSatellite", "amapMap"})
        store.setValue(QStringLiteral("map/tileHosts/") + QLatin1String(name), closed);
    store.setValue(QStringLiteral("map/tileHosts/reachability"), QStringLiteral("127.0.0.1"));
}
