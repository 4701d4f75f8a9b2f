#include "VelmoraCore/settings/OskSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include "KovCore/util/KovInputLimits.h"
#include "KovCore/util/KovLogText.h"
#include "KovCore/util/KovWholeFile.h"

#include <spdlog/spdlog.h>

#include <functional>
#include <memory>

#include <cerrno>
#include <sys/stat.h>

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

QString userStorePath(const QString &organization, const QString &application)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return application.isEmpty()
               ? folder + QLatin1Char('/') + organization + QStringLiteral(".conf")
               : folder + QLatin1Char('/') + organization + QLatin1Char('/') + application + QStringLiteral(".conf");
}

// QSettings reads its files as it is made, with a plain blocking open, and parses them whole on the
// calling thread: a pipe or device at one of the user's paths would hold the GUI thread for ever,
// and a huge file for seconds (and be rewritten whole). Those paths are checked first.
bool userStoreFilesUsable(const QString &organization, const QString &application)
{
    QStringList paths{userStorePath(organization, QString())};
    if (!application.isEmpty())
        paths.prepend(userStorePath(organization, application));
    for (const QString &path : std::as_const(paths)) {
        if (!KovInputLimits::isRegularOrMissing(path)) {
            spdlog::error(
                "<OskSettings> {} is not a regular file; settings are not read from it and not saved this run",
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

// Where the private copies of the stores live: a folder only this user can enter, gone with the
// run. The store holds the broker password, so the copies go to the user's runtime folder, which
// the system clears at logout, rather than to a temporary folder a crash would leave them in.
QString privateFolder()
{
    static QTemporaryDir folder([] {
        QString parent = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (parent.isEmpty())
            parent = QDir::tempPath();
        return parent + QStringLiteral("/velmora-settings-XXXXXX");
    }());
    return folder.isValid() ? folder.path() : QString();
}

// Empty when there is no private folder: a copy then fails to be made rather than landing in "/".
QString privateFilePath(const QString &stem)
{
    const QString folder = privateFolder();
    if (folder.isEmpty())
        return {};
    return folder + QLatin1Char('/') + stem + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".conf");
}

// The real store file is never handed to QSettings: it reads and writes whatever the path holds,
// follows a link onto a device and replaces it, and opens a pipe with a blocking open. The store
// is parsed and written through a private copy instead, and the real path only ever sees a checked
// read of a regular file and an atomic replacement of one.
//
// Empty bytes and true for a path that holds nothing; false with the reason for anything but a
// regular file within the cap, which is left unopened.
bool readStoreBytes(const QString &path, QByteArray *bytes, QString *error)
{
    bytes->clear();
    struct stat link
    {};
    if (::lstat(QFile::encodeName(path).constData(), &link) != 0) {
        if (errno == ENOENT)
            return true;
        *error = qt_error_string(errno);
        return false;
    }
    // A link must lead to a regular file: through a dangling one, the write would make a file
    // wherever it points.
    struct stat target
    {};
    if (::stat(QFile::encodeName(path).constData(), &target) != 0 || !S_ISREG(target.st_mode)) {
        *error = QStringLiteral("not a regular file");
        return false;
    }
    const KovInputLimits::ReadResult read = KovInputLimits::readRegularFile(path, OskSettings::kMaxStoreFileBytes);
    if (read.error == KovInputLimits::ReadError::TooLarge) {
        *error = QStringLiteral("holds more than %1 bytes").arg(OskSettings::kMaxStoreFileBytes);
        return false;
    }
    if (!read.ok()) {
        *error = KovInputLimits::readErrorString(read);
        return false;
    }
    *bytes = read.data;
    return true;
}

// A store parsed from bytes, in a private file of its own; none when the copy could not be made
// whole (a store parsed from part of it would lose the rest at its next save).
std::unique_ptr<QSettings> privateStore(const QString &file, const QByteArray &bytes, QString *error,
                                        QObject *parent = nullptr)
{
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || out.write(bytes) != bytes.size() || !out.flush()) {
        *error = QStringLiteral("no private copy: %1").arg(out.errorString());
        out.close();
        QFile::remove(file);
        return nullptr;
    }
    out.close();
    return std::make_unique<QSettings>(file, QSettings::IniFormat, parent);
}

// Replaces the store file at path with bytes, atomically: a crash or a full disk leaves the old
// file or the new one, never an empty or cut one. Only a regular file (or nothing) is replaced,
// also when the path changed while the bytes were written; the file is readable by its owner only.
bool writeStoreBytes(const QString &path, const QByteArray &bytes, QString *error)
{
    if (bytes.size() > OskSettings::kMaxStoreFileBytes) {
        // The next start would refuse it, and with it everything the user set.
        *error = QStringLiteral("the settings would take %1 bytes, more than %2")
                     .arg(bytes.size())
                     .arg(OskSettings::kMaxStoreFileBytes);
        return false;
    }
    const QFileInfo info(path);
    const QString target = info.isSymLink() ? info.canonicalFilePath() : path;
    if (target.isEmpty() || !KovInputLimits::isRegularOrMissing(target)) {
        *error = QStringLiteral("not a regular file");
        return false;
    }
    QDir().mkpath(QFileInfo(target).absolutePath());
    const KovWholeFile::Result written = KovWholeFile::replace(target, bytes, KovWholeFile::Access::OwnerOnly);
    if (!written.ok()) {
        *error = written.errorString;
        return false;
    }
    return true;
}

// Applies the changes to what the file at path holds now, and writes the result back: what
// another program stored since keeps, as it would with QSettings' own merging.
bool mergeIntoStoreFile(const QString &path, const std::function<void(QSettings &)> &apply, QString *error)
{
    QByteArray current;
    if (!readStoreBytes(path, &current, error))
        return false;
    const QString scratchFile = privateFilePath(QStringLiteral("merge"));
    const auto removeScratch = qScopeGuard([&] { QFile::remove(scratchFile); });
    QByteArray merged;
    {
        const std::unique_ptr<QSettings> store = privateStore(scratchFile, current, error);
        if (!store)
            return false;
        apply(*store);
        store->sync();
        if (store->status() == QSettings::AccessError) {
            *error = QStringLiteral("the settings cannot be written to a private copy");
            return false;
        }
    }
    QFile in(scratchFile);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = in.errorString();
        return false;
    }
    merged = in.readAll();
    return writeStoreBytes(path, merged, error);
}

// The user's store, or, when its files cannot be used, one in a private folder that lasts for
// this run: the station starts with its defaults and leaves whatever is at the real path alone.
QSettings *openUserStore(QObject *parent, bool &scratch)
{
    const QString organization = QString::fromLatin1(kOrganization);
    const QString application = QString::fromLatin1(kApplication);
    scratch = !userStoreFilesUsable(organization, application);
    QByteArray bytes;
    if (!scratch) {
        const QString path = userStorePath(organization, application);
        QString error;
        if (!readStoreBytes(path, &bytes, &error)) {
            spdlog::error("<OskSettings> {}: {}; settings are not read from it and not saved this run",
                          path.toStdString(), error.toStdString());
            scratch = true;
        }
    }
    // A file of its own for each store, so none starts with what an earlier one set.
    QString error;
    std::unique_ptr<QSettings> store = privateStore(privateFilePath(application), bytes, &error, parent);
    if (!store) {
        spdlog::error("<OskSettings> settings cannot be kept: {}; this run uses the defaults and saves nothing",
                      error.toStdString());
        scratch = true;
        store = privateStore(privateFilePath(application), QByteArray(), &error, parent);
    }
    // Without even an empty private file, the settings live in memory only.
    return store ? store.release() : new QSettings(privateFilePath(application), QSettings::IniFormat, parent);
}

// Takes a new value; false, with nothing changed, when it is the value already held.
template <class T>
bool takeIfChanged(T &held, const T &value)
{
    if (value == held) {
        return false;
    }
    held = value;
    return true;
}
} // namespace

OskSettings::OskSettings(QObject *parent)
    : QObject(parent)
    , m_settings(openUserStore(this, m_scratch))
    // Changes made in one go are saved together, once control is back in the event loop.
    , m_saveTurn(
          KovTurnBatch::Mode::Queued, [this](KovTurnBatch::Turn &) { save(); }, this)
{
    const QString organization = QString::fromLatin1(kOrganization);
    m_storePath = userStorePath(organization, QString::fromLatin1(kApplication));
    if (!m_scratch) {
        makeOwnerOnly(m_storePath);
        // What the organisation's file and the system's files hold shows where the user's file has
        // nothing, as Qt's own fallbacks do. They are read once, here, and never written.
        auto *organizationStore =
            new QSettings(QSettings::NativeFormat, QSettings::UserScope, organization, QString(), this);
        organizationStore->setFallbacksEnabled(false);
        m_fallbacks.append(organizationStore);
        m_fallbacks.append(new QSettings(QSettings::NativeFormat, QSettings::SystemScope, organization,
                                         QString::fromLatin1(kApplication), this));
    }
    // A first call off the GUI thread must not leave the store tied to a thread that ends.
    QCoreApplication *app = QCoreApplication::instance();
    if (app && thread() != app->thread()) {
        moveToThread(app->thread());
    }
}

OskSettings::~OskSettings()
{
    // What the deferred save did not get to yet; the logger may be gone by now, so nothing is said.
    if (!m_pending.isEmpty() && !m_scratch) {
        QString error;
        mergeIntoStoreFile(
            m_storePath, [this](QSettings &store) { applyPending(store); }, &error);
    }
}

OskSettings *OskSettings::getInstance()
{
    // Destroyed at exit, so what is still unsaved is written even without an event loop.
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
    const QString style = getValue(kKeyStyle, kDefaultStyle).toString();
    m_style = m_validStyles.contains(style) ? style : QString();

    // Stored values are taken as they are; the setter rules guard only new values.
    m_teleReqInterval = getValue(kKeyTeleReqInterval, kDefaultTeleReqInterval).toInt();
    m_dispWayPointRelationData = getValue(kKeyDispWayPointRelation, kDefaultDispWayPointRelation).toBool();
    m_mapSceneRangeType = getValue(kKeyMapSceneRangeType, kDefaultMapSceneRangeType).toInt();
    m_mapProviderType = getValue(kKeyMapProviderType, kDefaultMapProviderType).toInt();
    m_trackRefreshInterval = getValue(kKeyTrackRefreshInterval, kDefaultTrackRefreshInterval).toInt();
    m_maxClusterCount = getValue(kKeyMaxClusterCount, kDefaultMaxClusterCount).toInt();
    m_controlDisplayMode = getValue(kKeyControlDisplayMode, kDefaultControlDisplayMode).toInt();
    m_paramsPlotsPanelExpanded = getValue(kKeyParamsPlotsPanelExpanded, kDefaultParamsPlotsPanelExpanded).toBool();
    m_teleTcpForwardEnabled = getValue(kKeyTeleTcpForwardEnabled, kDefaultTeleTcpForwardEnabled).toBool();
    m_teleTcpForwardPort = getValue(kKeyTeleTcpForwardPort, kDefaultTeleTcpForwardPort).toInt();
    m_teleTcpForwardMaxClients = getValue(kKeyTeleTcpForwardMaxClients, kDefaultTeleTcpForwardMaxClients).toInt();
    m_teleTcpForwardFormat = getValue(kKeyTeleTcpForwardFormat, kDefaultTeleTcpForwardFormat).toInt();

    m_initialized = true;
}

QVariant OskSettings::getValue(const QString &key, const QVariant &defaultValue) const
{
    if (m_settings->contains(key))
        return m_settings->value(key);
    for (const QSettings *fallback : m_fallbacks) {
        if (fallback->contains(key))
            return fallback->value(key);
    }
    return defaultValue;
}

void OskSettings::setValue(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
    m_pending.append({key, value});
    m_saveTurn.mark();
}

void OskSettings::removeValue(const QString &key)
{
    m_settings->remove(key);
    m_pending.append({key, std::nullopt});
    m_saveTurn.mark();
}

bool OskSettings::save()
{
    m_saveTurn.unmark();
    // The scratch store goes with the run; the real file may be fine by now, but it holds nothing
    // of what was set.
    if (m_scratch) {
        m_lastSaveError = QStringLiteral("the settings file could not be used at start, so nothing is saved this run");
        return false;
    }
    QString error;
    if (!mergeIntoStoreFile(
            m_storePath, [this](QSettings &store) { applyPending(store); }, &error)) {
        // Kept for the next save: the values stay in use and are written once the file can be.
        spdlog::error("<OskSettings> settings not saved to {}: {}", KovLogText::escaped(m_storePath),
                      KovLogText::escaped(error));
        m_lastSaveError = error;
        return false;
    }
    m_pending.clear();
    m_lastSaveError.clear();
    return true;
}

void OskSettings::applyPending(QSettings &store) const
{
    for (const Change &change : m_pending) {
        if (change.value)
            store.setValue(change.key, *change.value);
        else
            store.remove(change.key);
    }
}

bool OskSettings::sync()
{
    return save();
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
    const QString path = userStorePath(QCoreApplication::organizationName(), QCoreApplication::applicationName());
    QByteArray bytes;
    QString error;
    if (!userStoreFilesUsable(QCoreApplication::organizationName(), QCoreApplication::applicationName())
        || !readStoreBytes(path, &bytes, &error)) {
        if (!error.isEmpty())
            spdlog::error("<OskSettings> the device id cannot be read from {}: {}", path.toStdString(),
                          error.toStdString());
        unstoredId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        return unstoredId;
    }
    const QString copy = privateFilePath(QStringLiteral("device"));
    QString id;
    {
        const std::unique_ptr<QSettings> store = privateStore(copy, bytes, &error);
        if (store)
            id = store->value(kKeyDeviceUniqueId, QString()).toString();
    }
    if (!error.isEmpty()) {
        spdlog::error("<OskSettings> the device id cannot be read from {}: {}", path.toStdString(),
                      error.toStdString());
        unstoredId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        return unstoredId;
    }
    QFile::remove(copy);
    bool changed = false;
    if (id.size() >= 2 && id.startsWith(QLatin1Char('{')) && id.endsWith(QLatin1Char('}'))) {
        id = id.mid(1, id.size() - 2);
        // A bare "{}" leaves nothing usable; it is replaced by a fresh id below.
        changed = !id.isEmpty();
    }
    if (id.isEmpty()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        changed = true;
    }
    if (changed
        && !mergeIntoStoreFile(
            path, [&id](QSettings &store) { store.setValue(kKeyDeviceUniqueId, id); }, &error)) {
        spdlog::error("<OskSettings> the device id cannot be stored in {}: {}; this run keeps one id",
                      KovLogText::escaped(path), KovLogText::escaped(error));
        unstoredId = id;
    }
    return id;
}

OskSettingsEnums::SystemType OskSettings::getSystemType()
{
    return OskSettingsEnums::SystemType::Desktop;
}

template <class T>
bool OskSettings::storeIfChanged(const QString &key, T &held, const T &value)
{
    if (!takeIfChanged(held, value))
        return false;
    setValue(key, value);
    return true;
}

void OskSettings::setStyle(const QString &style)
{
    if (!m_validStyles.contains(style)) {
        return;
    }
    storeIfChanged(kKeyStyle, m_style, style);
}

void OskSettings::setTeleReqInterval(int intervalMs)
{
    if (intervalMs < 50 || intervalMs > 1000) {
        return;
    }
    if (storeIfChanged(kKeyTeleReqInterval, m_teleReqInterval, intervalMs)) {
        emit teleReqIntervalChanged(intervalMs);
    }
}

void OskSettings::setDisplayWayPointRelationDataInMapEnabled(bool enabled)
{
    if (storeIfChanged(kKeyDispWayPointRelation, m_dispWayPointRelationData, enabled)) {
        emit displayWayPointRelationDataInMapEnabledChanged(enabled);
    }
}

void OskSettings::setMapSceneRangeType(int type)
{
    if (storeIfChanged(kKeyMapSceneRangeType, m_mapSceneRangeType, type)) {
        emit mapSceneRangeTypeChanged(type);
    }
}

void OskSettings::setMapProviderType(int type)
{
    if (storeIfChanged(kKeyMapProviderType, m_mapProviderType, type)) {
        emit mapProviderTypeChanged(type);
    }
}

void OskSettings::setTrackRefreshInterval(int intervalMs)
{
    if (intervalMs < 200) {
        return;
    }
    if (storeIfChanged(kKeyTrackRefreshInterval, m_trackRefreshInterval, intervalMs)) {
        emit trackRefreshIntervalChanged(intervalMs);
    }
}

void OskSettings::setMaxClusterCount(int count)
{
    if (count < 1 || count > 255) {
        return;
    }
    if (storeIfChanged(kKeyMaxClusterCount, m_maxClusterCount, count)) {
        emit maxClusterCountChanged(count);
    }
}

void OskSettings::setControlDisplayMode(OskControlDisplayMode mode)
{
    const qint32 value = static_cast<qint32>(mode);
    if (storeIfChanged(kKeyControlDisplayMode, m_controlDisplayMode, value)) {
        emit controlDisplayModeChanged(mode);
    }
}

void OskSettings::setParamsManagerPlotsPanelExpanded(bool expanded)
{
    storeIfChanged(kKeyParamsPlotsPanelExpanded, m_paramsPlotsPanelExpanded, expanded);
}

void OskSettings::setTelemetryTcpForwardEnabled(bool enabled)
{
    storeIfChanged(kKeyTeleTcpForwardEnabled, m_teleTcpForwardEnabled, enabled);
}

void OskSettings::setTelemetryTcpForwardPort(int port)
{
    if (port < 1024 || port > 65535) {
        return;
    }
    storeIfChanged(kKeyTeleTcpForwardPort, m_teleTcpForwardPort, port);
}

void OskSettings::setTelemetryTcpForwardMaxClients(int maxClients)
{
    if (maxClients < 1 || maxClients > 100) {
        return;
    }
    storeIfChanged(kKeyTeleTcpForwardMaxClients, m_teleTcpForwardMaxClients, maxClients);
}

void OskSettings::setTelemetryTcpForwardFormat(TelemetryTcpForwardFormat format)
{
    const qint32 value = static_cast<qint32>(format);
    storeIfChanged(kKeyTeleTcpForwardFormat, m_teleTcpForwardFormat, value);
}

// A firmware time-out below the minimum is refused here, as it is ignored on reading.
void OskSettings::storeTimeoutMs(const QString &key, int timeoutMs)
{
    if (timeoutMs >= kMinFirmwareTimeoutMs) {
        setValue(key, timeoutMs);
    }
}

int OskSettings::readTimeoutMs(const QString &key, int fallbackMs) const
{
    bool ok = false;
    const int value = getValue(key).toInt(&ok);
    return (ok && value >= kMinFirmwareTimeoutMs) ? value : fallbackMs;
}

int OskSettings::firmwareUpdateFirmInfoTimeoutMs() const
{
    return readTimeoutMs(kKeyFirmInfoTimeout, kDefaultFirmInfoTimeoutMs);
}

void OskSettings::setFirmwareUpdateFirmInfoTimeoutMs(int timeoutMs)
{
    storeTimeoutMs(kKeyFirmInfoTimeout, timeoutMs);
}

int OskSettings::firmwareUpdateResetCommandTimeoutMs() const
{
    return readTimeoutMs(kKeyResetCommandTimeout, kDefaultResetCommandTimeoutMs);
}

void OskSettings::setFirmwareUpdateResetCommandTimeoutMs(int timeoutMs)
{
    storeTimeoutMs(kKeyResetCommandTimeout, timeoutMs);
}

QString OskSettings::firmwareUpdateLastSelectDir() const
{
    const QString dir = getValue(kKeyFirmwareLastSelectDir).toString();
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
    setValue(kKeyFirmwareLastSelectDir, dir);
}
