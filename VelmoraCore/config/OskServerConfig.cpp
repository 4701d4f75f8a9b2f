#include "VelmoraCore/config/OskServerConfig.h"

#include "VelmoraCore/settings/OskSettings.h"

#include <QCoreApplication>
#include <QUrl>

#include <spdlog/spdlog.h>

const QString OskServerConfig::kKeyBackendBaseUrl = QStringLiteral("server/backendBaseUrl");
const QString OskServerConfig::kKeyMqttBrokerUri = QStringLiteral("server/mqttBrokerUri");
const QString OskServerConfig::kKeyMqttUserName = QStringLiteral("server/mqttUserName");
const QString OskServerConfig::kKeyMqttPassword = QStringLiteral("server/mqttPassword");

namespace {
// Shipped deployment: plain HTTP and plain MQTT, as the backend and the broker speak them.
// A deployment points the station elsewhere through the "server/..." settings.
const char *const kDefaultBackendBaseUrl = "http://api.velmora.example/app";
const char *const kDefaultMqttBrokerUri = "tcp://203.0.113.10:1883";
const char *const kDefaultMqttUserName = "/jfq-jfhjisd:isygqx";
const char *const kDefaultMqttPassword = "rovore";
} // namespace

OskServerConfig::OskServerConfig(QObject *parent)
    : QObject(parent)
{
    // A first call off the GUI thread must not leave the object tied to a thread that ends.
    QCoreApplication *app = QCoreApplication::instance();
    if (app && thread() != app->thread()) {
        moveToThread(app->thread());
    }

    OskSettings *settings = OskSettings::getInstance();
    m_backendBaseUrl = settings->getValue(kKeyBackendBaseUrl, QString::fromLatin1(kDefaultBackendBaseUrl)).toString();
    m_mqttBrokerUri = settings->getValue(kKeyMqttBrokerUri, QString::fromLatin1(kDefaultMqttBrokerUri)).toString();
    m_mqttUserName = settings->getValue(kKeyMqttUserName, QString::fromLatin1(kDefaultMqttUserName)).toString();
    m_mqttPassword = settings->getValue(kKeyMqttPassword, QString::fromLatin1(kDefaultMqttPassword)).toString();

    // The password never reaches the log; the broker URI might carry one in its user-info part.
    spdlog::info("<ServerConfig> backend: {}, mqtt broker: {}, mqtt user: {}",
                 m_backendBaseUrl.toStdString(),
                 QUrl(m_mqttBrokerUri).toDisplayString(QUrl::RemovePassword).toStdString(),
                 m_mqttUserName.toStdString());
}

OskServerConfig::~OskServerConfig() = default;

OskServerConfig *OskServerConfig::getInstance()
{
    static OskServerConfig instance;
    return &instance;
}
