#include "VelmoraCore/settings/OskSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include "KovCore/util/KovInputLimits.h"

#include <spdlog/spdlog.h>

namespace {
const char *const kOrganization = "Tamr";
const char *const kApplication = "Velmora";

const QString kKeyStyle = QStringLiteral("ui/style");
const QString kKeyTeleReqInterval = QStringLiteral("tele/teleReqInterval");
const QString kKeyDispWayPointRelation = QStringLiteral("wp/dispRelationDataInMap");
const QString kKeyMapSceneRangeType = QStringLiteral("map/sceneRangeType");
const QString kKeyMapProviderType = QStringLiteral("map/providerType");
const QString kKeyTrackRefreshInterval = QStringLiteral("track/refreshInterval");
const QString kKeyMaxClusterCount = QStringLiteral("cluster/maxClusterCount");
const QString kKeyControlDisplayMode = QStringLiteral("mainctrl/controlDisplayMode");
const QString kKeyParamsPlotsPanelExpanded = QStringLiteral("params/managerPlotsPanelExpanded");
const QString kKeyTeleTcpForwardEnabled = QStringLiteral("telemetryTcpForward/enabled");
const QString kKeyTeleTcpForwardPort = QStringLiteral("telemetryTcpForward/port");
const QString kKeyTeleTcpForwardMaxClients = QStringLiteral("telemetryTcpForward/maxClients");
const QString kKeyTeleTcpForwardFormat = QStringLiteral("telemetryTcpForward/format");
const QString kKeyFirmInfoTimeout = QStringLiteral("firmware/firmInfoTimeoutMs");
const QString kKeyResetCommandTimeout = QStringLiteral("firmware/resetCommandTimeoutMs");
const QString kKeyFirmwareLastSelectDir = QStringLiteral("firmware/lastSelectDir");
const QString kKeyDeviceUniqueId = QStringLiteral("devUniqueId");

const QString kDefaultStyle = QStringLiteral("dark");
constexpr int kDefaultTeleReqInterval = 200;
constexpr bool kDefaultDispWayPointRelation = false;
constexpr int kDefaultMapSceneRangeType = 1;
constexpr int kDefaultMapProviderType = 0;
constexpr int kDefaultTrackRefreshInterval = 500;
constexpr int kDefaultMaxClusterCount = 6;
constexpr int kDefaultControlDisplayMode = 0;
constexpr bool kDefaultParamsPlotsPanelExpanded = false;
constexpr bool kDefaultTeleTcpForwardEnabled = false;
constexpr int kDefaultTeleTcpForwardPort = 45678;
constexpr int kDefaultTeleTcpForwardMaxClients = 5;
constexpr int kDefaultTeleTcpForwardFormat = 0;
constexpr int kDefaultFirmInfoTimeoutMs = 10000;
constexpr int kDefaultResetCommandTimeoutMs = 2000;
constexpr int kMinFirmwareTimeoutMs = 1000;

// The store holds the MQTT password ("server/mqttPassword"), so only its owner may read it. Qt
// rewrites the file through a temporary one that takes over the permissions of the file it replaces,
// so a file made owner-only here stays so.
void makeOwnerOnly(const QString &path)
{
    if (path.isEmpty()) {
        return;
    }
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile file(path);
    if (!file.exists()) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Made empty with its final permissions, so there is no moment in which others could read it.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly) && !file.exists()) {
            spdlog::warn("<OskSettings> cannot create the settings file {}: {}", path.toStdString(),
                         file.errorString().toStdString());
        }
        return;
    }
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if ((file.permissions() & others) && !file.setPermissions(ownerOnly)) {
        spdlog::warn("<OskSettings> cannot make the settings file owner-only {}: {}", path.toStdString(),
                     file.errorString().toStdString());
    }
}

// QSettings reads its files as it is made, with a plain blocking open, and parses them whole on the
// calling thread: a pipe or device at one of the user's paths would hold the GUI thread for ever,
// and a huge file for seconds (and be rewritten whole). Those paths are checked first.
bool userStoreFilesUsable(const QString &organization, const QString &application)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QStringList paths{folder + QLatin1Char('/') + organization + QStringLiteral(".conf")};
    if (!application.isEmpty())
        paths.prepend(folder + QLatin1Char('/') + organization + QLatin1Char('/') + application + QStringLiteral(".conf"));
    for (const QString &path : std::as_const(paths)) {
        if (!KovInputLimits::isRegularOrMissing(path)) {
            spdlog::error("<OskSettings> {} is not a regular file; settings are not read from it and not saved this run",
                          path.toStdString());
            return false;
        }
        const qint64 size = QFileInfo(path).size();
        if (size > OskSettings::kMaxStoreFileBytes) {
            spdlog::error("<OskSettings> {} holds {} bytes, more than {}; settings are not read from it and not saved "
                          "this run",
                          path.toStdString(), size, OskSettings::kMaxStoreFileBytes);
            return false;
        }
    }
    return true;
}

// The user's store, or, when its files cannot be used, one in a private folder that lasts for
// this run: the station starts with its defaults and leaves whatever is at the real path alone.
QSettings *openUserStore(QObject *parent, bool &scratch)
{
    const QString organization = QString::fromLatin1(kOrganization);
    const QString application = QString::fromLatin1(kApplication);
    scratch = !userStoreFilesUsable(organization, application);
    if (!scratch)
        return new QSettings(QSettings::NativeFormat, QSettings::UserScope, organization, application, parent);
    // A file of its own for each store, so none starts with what an earlier one set.
    static QTemporaryDir scratchDir;
    const QString name = application + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".conf");
    return new QSettings(scratchDir.filePath(name), QSettings::IniFormat, parent);
}

// Holds and stores a new value; false, with nothing written, when it is the value already held.
template <class T>
bool storeIfChanged(QSettings &settings, const QString &key, T &held, const T &value)
{
    if (value == held) {
        return false;
    }
    held = value;
    settings.setValue(key, value);
    return true;
}

// A firmware time-out below the minimum is refused here, as it is ignored on reading.
void storeTimeoutMs(QSettings &settings, const QString &key, int timeoutMs)
{
    if (timeoutMs >= kMinFirmwareTimeoutMs) {
        settings.setValue(key, timeoutMs);
    }
}
} // namespace

OskSettings::OskSettings(QObject *parent)
    : QObject(parent)
    , m_settings(openUserStore(this, m_scratch))
{
    // A first call off the GUI thread must not leave the store tied to a thread that ends.
    QCoreApplication *app = QCoreApplication::instance();
    if (app && thread() != app->thread()) {
        moveToThread(app->thread());
    }
    makeOwnerOnly(m_settings->fileName());
}

OskSettings::~OskSettings() = default;

OskSettings *OskSettings::getInstance()
{
    // Destroyed at exit, so the store is flushed by QSettings' destructor even without an event loop.
    static OskSettings instance;
    return &instance;
}

void OskSettings::init(const QString &appCachePath, const QString &userDataPath)
{
    if (m_initialized) {
        return;
    }
    m_appCachePath = appCachePath;
    m_userDataPath = userDataPath;

    // An unknown stored style falls back to the plain look, not to the default one.
    const QString style = m_settings->value(kKeyStyle, kDefaultStyle).toString();
    m_style = m_validStyles.contains(style) ? style : QString();

    // Stored values are taken as they are; the setter rules guard only new values.
    m_teleReqInterval = m_settings->value(kKeyTeleReqInterval, kDefaultTeleReqInterval).toInt();
    m_dispWayPointRelationData = m_settings->value(kKeyDispWayPointRelation, kDefaultDispWayPointRelation).toBool();
    m_mapSceneRangeType = m_settings->value(kKeyMapSceneRangeType, kDefaultMapSceneRangeType).toInt();
    m_mapProviderType = m_settings->value(kKeyMapProviderType, kDefaultMapProviderType).toInt();
    m_trackRefreshInterval = m_settings->value(kKeyTrackRefreshInterval, kDefaultTrackRefreshInterval).toInt();
    m_maxClusterCount = m_settings->value(kKeyMaxClusterCount, kDefaultMaxClusterCount).toInt();
    m_controlDisplayMode = m_settings->value(kKeyControlDisplayMode, kDefaultControlDisplayMode).toInt();
    m_paramsPlotsPanelExpanded = m_settings->value(kKeyParamsPlotsPanelExpanded, kDefaultParamsPlotsPanelExpanded).toBool();
    m_teleTcpForwardEnabled = m_settings->value(kKeyTeleTcpForwardEnabled, kDefaultTeleTcpForwardEnabled).toBool();
    m_teleTcpForwardPort = m_settings->value(kKeyTeleTcpForwardPort, kDefaultTeleTcpForwardPort).toInt();
    m_teleTcpForwardMaxClients = m_settings->value(kKeyTeleTcpForwardMaxClients, kDefaultTeleTcpForwardMaxClients).toInt();
    m_teleTcpForwardFormat = m_settings->value(kKeyTeleTcpForwardFormat, kDefaultTeleTcpForwardFormat).toInt();

    m_initialized = true;
}

QVariant OskSettings::getValue(const QString &key, const QVariant &defaultValue) const
{
    return m_settings->value(key, defaultValue);
}

void OskSettings::setValue(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
}

void OskSettings::removeValue(const QString &key)
{
    m_settings->remove(key);
}

bool OskSettings::sync()
{
    // The scratch store goes with the run; the real file may be fine by now, but it holds nothing
    // of what was set.
    if (m_scratch)
        return false;
    // Syncing merges with the file first: a pipe or a huge file put there since the start would
    // hold the caller.
    if (!userStoreFilesUsable(QString::fromLatin1(kOrganization), QString::fromLatin1(kApplication)))
        return false;
    m_settings->sync();
    QSettings probe(QSettings::NativeFormat, QSettings::UserScope,
                    QString::fromLatin1(kOrganization), QString::fromLatin1(kApplication));
    return probe.isWritable();
}

QString OskSettings::getSubPathInAppCache(const QString &subPath, bool create) const
{
    const QString path = m_appCachePath + QLatin1Char('/') + subPath;
    if (create && !QDir(path).exists()) {
        // Before init the path hangs off the filesystem root; making folders there is never wanted.
        if (!m_initialized) {
            spdlog::warn("<OskSettings> cache folder not set yet, not creating: {}", path.toStdString());
        } else {
            QDir().mkpath(path);
        }
    }
    return path;
}

QString OskSettings::getFlightRouteCachePath(bool create) const
{
    return getSubPathInAppCache(QStringLiteral("missions/routes"), create);
}

QString OskSettings::getDeviceUniqueId()
{
    // The backend knows the station by this id: once the run has handed out one it could not
    // store, it keeps to that one rather than appearing as a new device on every call.
    static QMutex mutex;
    static QString unstoredId;
    QMutexLocker lock(&mutex);
    if (!unstoredId.isEmpty())
        return unstoredId;
    if (!userStoreFilesUsable(QCoreApplication::organizationName(), QCoreApplication::applicationName())) {
        unstoredId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        return unstoredId;
    }
    QSettings appSettings(QCoreApplication::organizationName(), QCoreApplication::applicationName());
    QString id = appSettings.value(kKeyDeviceUniqueId, QString()).toString();
    if (id.size() >= 2 && id.startsWith(QLatin1Char('{')) && id.endsWith(QLatin1Char('}'))) {
        id = id.mid(1, id.size() - 2);
        // A bare "{}" leaves nothing usable; it is replaced by a fresh id below.
        if (!id.isEmpty()) {
            appSettings.setValue(kKeyDeviceUniqueId, id);
        }
    }
    if (id.isEmpty()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        appSettings.setValue(kKeyDeviceUniqueId, id);
        appSettings.sync();
        if (appSettings.status() != QSettings::NoError) {
            spdlog::error("<OskSettings> the device id cannot be stored in {}; this run keeps one id",
                          appSettings.fileName().toStdString());
            unstoredId = id;
        }
    }
    return id;
}

OskSettingsEnums::SystemType OskSettings::getSystemType()
{
    return OskSettingsEnums::SystemType::Desktop;
}

void OskSettings::setStyle(const QString &style)
{
    if (!m_validStyles.contains(style)) {
        return;
    }
    storeIfChanged(*m_settings, kKeyStyle, m_style, style);
}

void OskSettings::setTeleReqInterval(int intervalMs)
{
    if (intervalMs < 50 || intervalMs > 1000) {
        return;
    }
    if (storeIfChanged(*m_settings, kKeyTeleReqInterval, m_teleReqInterval, intervalMs)) {
        emit teleReqIntervalChanged(intervalMs);
    }
}

void OskSettings::setDisplayWayPointRelationDataInMapEnabled(bool enabled)
{
    if (storeIfChanged(*m_settings, kKeyDispWayPointRelation, m_dispWayPointRelationData, enabled)) {
        emit displayWayPointRelationDataInMapEnabledChanged(enabled);
    }
}

void OskSettings::setMapSceneRangeType(int type)
{
    if (storeIfChanged(*m_settings, kKeyMapSceneRangeType, m_mapSceneRangeType, type)) {
        emit mapSceneRangeTypeChanged(type);
    }
}

void OskSettings::setMapProviderType(int type)
{
    if (storeIfChanged(*m_settings, kKeyMapProviderType, m_mapProviderType, type)) {
        emit mapProviderTypeChanged(type);
    }
}

void OskSettings::setTrackRefreshInterval(int intervalMs)
{
    if (intervalMs < 200) {
        return;
    }
    if (storeIfChanged(*m_settings, kKeyTrackRefreshInterval, m_trackRefreshInterval, intervalMs)) {
        emit trackRefreshIntervalChanged(intervalMs);
    }
}

void OskSettings::setMaxClusterCount(int count)
{
    if (count < 1 || count > 255) {
        return;
    }
    if (storeIfChanged(*m_settings, kKeyMaxClusterCount, m_maxClusterCount, count)) {
        emit maxClusterCountChanged(count);
    }
}

void OskSettings::setControlDisplayMode(OskControlDisplayMode mode)
{
    const qint32 value = static_cast<qint32>(mode);
    if (storeIfChanged(*m_settings, kKeyControlDisplayMode, m_controlDisplayMode, value)) {
        emit controlDisplayModeChanged(mode);
    }
}

void OskSettings::setParamsManagerPlotsPanelExpanded(bool expanded)
{
    storeIfChanged(*m_settings, kKeyParamsPlotsPanelExpanded, m_paramsPlotsPanelExpanded, expanded);
}

void OskSettings::setTelemetryTcpForwardEnabled(bool enabled)
{
    storeIfChanged(*m_settings, kKeyTeleTcpForwardEnabled, m_teleTcpForwardEnabled, enabled);
}

void OskSettings::setTelemetryTcpForwardPort(int port)
{
    if (port < 1024 || port > 65535) {
        return;
    }
    storeIfChanged(*m_settings, kKeyTeleTcpForwardPort, m_teleTcpForwardPort, port);
}

void OskSettings::setTelemetryTcpForwardMaxClients(int maxClients)
{
    if (maxClients < 1 || maxClients > 100) {
        return;
    }
    storeIfChanged(*m_settings, kKeyTeleTcpForwardMaxClients, m_teleTcpForwardMaxClients, maxClients);
}

void OskSettings::setTelemetryTcpForwardFormat(TelemetryTcpForwardFormat format)
{
    const qint32 value = static_cast<qint32>(format);
    storeIfChanged(*m_settings, kKeyTeleTcpForwardFormat, m_teleTcpForwardFormat, value);
}

int OskSettings::readTimeoutMs(const QString &key, int fallbackMs) const
{
    bool ok = false;
    const int value = m_settings->value(key).toInt(&ok);
    return (ok && value >= kMinFirmwareTimeoutMs) ? value : fallbackMs;
}

int OskSettings::firmwareUpdateFirmInfoTimeoutMs() const
{
    return readTimeoutMs(kKeyFirmInfoTimeout, kDefaultFirmInfoTimeoutMs);
}

void OskSettings::setFirmwareUpdateFirmInfoTimeoutMs(int timeoutMs)
{
    storeTimeoutMs(*m_settings, kKeyFirmInfoTimeout, timeoutMs);
}

int OskSettings::firmwareUpdateResetCommandTimeoutMs() const
{
    return readTimeoutMs(kKeyResetCommandTimeout, kDefaultResetCommandTimeoutMs);
}

void OskSettings::setFirmwareUpdateResetCommandTimeoutMs(int timeoutMs)
{
    storeTimeoutMs(*m_settings, kKeyResetCommandTimeout, timeoutMs);
}

QString OskSettings::firmwareUpdateLastSelectDir() const
{
    const QString dir = m_settings->value(kKeyFirmwareLastSelectDir).toString();
    if (!dir.isEmpty() && QFileInfo(dir).isDir()) {
        return dir;
    }
    return QDir::homePath();
}

void OskSettings::setFirmwareUpdateLastSelectDir(const QString &dir)
{
    if (dir.isEmpty()) {
        return;
    }
    m_settings->setValue(kKeyFirmwareLastSelectDir, dir);
}
