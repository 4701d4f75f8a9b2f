#include "VelmoraCore/config/OskServerConfig.h"

#include "VelmoraCore/settings/OskSettings.h"

#include "KovCore/mqtt/KovMqttClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <spdlog/spdlog.h>

const QString OskServerConfig::kConfigFileName = QStringLiteral("VelmoraServer.json");
const QString OskServerConfig::kKeyBackendBaseUrl = QStringLiteral("server/backendBaseUrl");
const QString OskServerConfig::kKeyMqttBrokerUri = QStringLiteral("server/mqttBrokerUri");
const QString OskServerConfig::kKeyMqttUserName = QStringLiteral("server/mqttUserName");
const QString OskServerConfig::kKeyMqttPassword = QStringLiteral("server/mqttPassword");

namespace {

// Larger than any real configuration by far; a bigger file is not ours.
constexpr qint64 kMaxConfigFileBytes = 64 * 1024;

// The file's members, one per settings key; the member name is the key without "server/".
QString memberName(const QString &key)
{
    return key.mid(key.indexOf(QLatin1Char('/')) + 1);
}

// The deployment file as a JSON object; an empty object, with a log line that names the file and
// the reason but never its content, when it cannot be used.
QJsonObject readConfigFile(const QString &path)
{
    if (path.isEmpty()) {
        spdlog::warn("<ServerConfig> no program folder to find the configuration file in");
        return {};
    }
    QFile file(path);
    if (!file.exists()) {
        spdlog::warn("<ServerConfig> configuration file missing: {}", path.toStdString());
        return {};
    }
    if (file.size() > kMaxConfigFileBytes) {
        spdlog::warn("<ServerConfig> configuration file too large ({} bytes), ignored: {}", file.size(), path.toStdString());
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        spdlog::warn("<ServerConfig> configuration file unreadable: {}, error: {}", path.toStdString(),
                     file.errorString().toStdString());
        return {};
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        spdlog::warn("<ServerConfig> configuration file is not a JSON object: {}, error: {} at offset {}",
                     path.toStdString(), error.errorString().toStdString(), error.offset);
        return {};
    }
    return doc.object();
}

// The settings store's value when the key is present (an empty one included), else the file's.
QString configValue(OskSettings *settings, const QString &key, const QJsonObject &file, const QString &path)
{
    const QString member = memberName(key);
    QString fromFile;
    if (file.contains(member)) {
        const QJsonValue value = file.value(member);
        if (value.isString())
            fromFile = value.toString();
        else
            spdlog::warn("<ServerConfig> \"{}\" of {} is not a string, ignored", member.toStdString(), path.toStdString());
    }
    return settings->getValue(key, fromFile).toString();
}

} // namespace

OskServerConfig::OskServerConfig(QObject *parent)
    : OskServerConfig(defaultConfigFilePath(), parent)
{
}

OskServerConfig::OskServerConfig(const QString &configFilePath, QObject *parent)
    : QObject(parent)
{
    // A first call off the GUI thread must not leave the object tied to a thread that ends.
    QCoreApplication *app = QCoreApplication::instance();
    if (app && thread() != app->thread()) {
        moveToThread(app->thread());
    }

    const QJsonObject file = readConfigFile(configFilePath);
    OskSettings *settings = OskSettings::getInstance();
    m_backendBaseUrl = configValue(settings, kKeyBackendBaseUrl, file, configFilePath);
    m_mqttBrokerUri = configValue(settings, kKeyMqttBrokerUri, file, configFilePath);
    m_mqttUserName = configValue(settings, kKeyMqttUserName, file, configFilePath);
    m_mqttPassword = configValue(settings, kKeyMqttPassword, file, configFilePath);

    // The password never reaches the log; the broker URI might carry one in its user-info part.
    spdlog::info("<ServerConfig> backend: {}, mqtt broker: {}, mqtt user: {}",
                 m_backendBaseUrl.toStdString(), KovMqttClient::uriForLog(m_mqttBrokerUri.toStdString()),
                 m_mqttUserName.toStdString());
}

OskServerConfig::~OskServerConfig() = default;

OskServerConfig *OskServerConfig::getInstance()
{
    static OskServerConfig instance;
    return &instance;
}

QString OskServerConfig::defaultConfigFilePath()
{
    // Without an application object there is no program folder, and the working folder is nobody's
    // to trust: the file then counts as missing.
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (dir.isEmpty())
        return QString();
    return QDir(dir).filePath(kConfigFileName);
}
