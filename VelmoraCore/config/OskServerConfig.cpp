#include "VelmoraCore/config/OskServerConfig.h"

#include "VelmoraCore/settings/OskSettings.h"

#include "KovCore/mqtt/KovMqttClient.h"
#include "KovCore/util/KovInputLimits.h"
#include "KovCore/util/KovLogText.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <spdlog/spdlog.h>

const QString OskServerConfig::kConfigFileName = QStringLiteral("VelmoraServer.json");
const QString OskServerConfig::kKeyBackendBaseUrl = QStringLiteral("server/backendBaseUrl");
const QString OskServerConfig::kKeyMqttBrokerUri = QStringLiteral("server/mqttBrokerUri");
const QString OskServerConfig::kKeyMqttUserName = QStringLiteral("server/mqttUserName");
const QString OskServerConfig::kKeyMqttPassword = QStringLiteral("server/mqttPassword");
const QString OskServerConfig::kKeyTileHostsGroup = QStringLiteral("map/tileHosts/");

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
    const KovInputLimits::ReadResult read = KovInputLimits::readRegularFile(path, kMaxConfigFileBytes);
    switch (read.error) {
    case KovInputLimits::ReadError::None: break;
    case KovInputLimits::ReadError::Missing:
        spdlog::warn("<ServerConfig> configuration file missing: {}", path.toStdString());
        return {};
    case KovInputLimits::ReadError::TooLarge:
        spdlog::warn("<ServerConfig> configuration file too large (over {} bytes), ignored: {}", kMaxConfigFileBytes,
                     path.toStdString());
        return {};
    default:
        spdlog::warn("<ServerConfig> configuration file unreadable: {}, error: {}", path.toStdString(),
                     KovInputLimits::readErrorText(read.error));
        return {};
    }
    if (!KovInputLimits::jsonDepthWithin(read.data)) {
        spdlog::warn("<ServerConfig> configuration file nests deeper than {} levels, ignored: {}",
                     KovInputLimits::kMaxJsonDepth, path.toStdString());
        return {};
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(read.data, &error);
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
            spdlog::warn("<ServerConfig> \"{}\" of {} is not a string, ignored", member.toStdString(),
                         path.toStdString());
    }
    return settings->getValue(key, fromFile).toString();
}

// Each host from the key "map/tileHosts/<name>" when present, else from the file's "tileHosts"
// object, else the built-in one. MapTileHosts::setCurrent puts the default back for anything that
// is not a plain host.
MapTileHosts readTileHosts(OskSettings *settings, const QJsonObject &file, const QString &path)
{
    QJsonObject fromFile;
    const QJsonValue group = file.value(QStringLiteral("tileHosts"));
    if (group.isObject())
        fromFile = group.toObject();
    else if (!group.isUndefined())
        spdlog::warn("<ServerConfig> \"tileHosts\" of {} is not an object, ignored", path.toStdString());

    MapTileHosts hosts = MapTileHosts::defaults();
    const auto read = [&](const char *name, QString &host) {
        const QJsonValue value = fromFile.value(QLatin1String(name));
        if (value.isString())
            host = value.toString();
        else if (!value.isUndefined())
            spdlog::warn("<ServerConfig> \"tileHosts.{}\" of {} is not a string, ignored", name, path.toStdString());
        host = settings->getValue(OskServerConfig::kKeyTileHostsGroup + QLatin1String(name), host).toString();
    };
    read("baiduSatellite", hosts.baiduSatellite);
    read("baiduMap", hosts.baiduMap);
    read("baiduRoadOverlay", hosts.baiduRoadOverlay);
    read("amapSatellite", hosts.amapSatellite);
    read("amapMap", hosts.amapMap);
    read("reachability", hosts.reachability);
    return hosts;
}

} // namespace

OskServerConfig::OskServerConfig(QObject *parent) : OskServerConfig(defaultConfigFilePath(), parent) {}

OskServerConfig::OskServerConfig(const QString &configFilePath, QObject *parent) : QObject(parent)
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
    MapTileHosts::setCurrent(readTileHosts(settings, file, configFilePath));
    m_tileHosts = MapTileHosts::current();

    // The password never reaches the log; the broker URI might carry one in its user-info part.
    spdlog::info("<ServerConfig> backend: {}, mqtt broker: {}, mqtt user: {}, tile hosts: {} {} {} {} {}, "
                 "reachability host: {}",
                 KovLogText::escaped(m_backendBaseUrl),
                 KovLogText::escaped(KovMqttClient::uriForLog(m_mqttBrokerUri.toStdString())),
                 KovLogText::escaped(m_mqttUserName), m_tileHosts.baiduSatellite.toStdString(),
                 m_tileHosts.baiduMap.toStdString(), m_tileHosts.baiduRoadOverlay.toStdString(),
                 m_tileHosts.amapSatellite.toStdString(), m_tileHosts.amapMap.toStdString(),
                 m_tileHosts.reachability.toStdString());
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
