// Arbitrary bytes as the station's settings and state files: the settings store ("Velmora.conf")
// read at start, the custom name caches ("*.gfn"), tile host settings, and the regular-file
// reader with its nesting check that every state file goes through. None may crash, hang or
// accept a value the setters would refuse to hand on as something else.

#include "VelmoraCore/customname/RynCustomNameFieldsConfig.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraCore/telemetry/RynCustomNameField.h"
#include "VelmoraMaps/provider/MapTileHosts.h"

#include "KovCore/util/KovInputLimits.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

void check(bool condition)
{
    if (!condition)
        abort();
}

class FreshSettings : public OskSettings
{
public:
    FreshSettings() = default;
};

QTemporaryDir *g_home = nullptr;
QString g_storePath;

bool writeWhole(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    spdlog::set_level(spdlog::level::off);
    static QCoreApplication app(*argc, *argv);
    g_home = new QTemporaryDir;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(g_home->path()));
    QDir().mkpath(g_home->path() + QStringLiteral("/Tamr"));
    g_storePath =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Tamr/Velmora.conf");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // The store as the next start reads it.
    if (writeWhole(g_storePath, bytes)) {
        FreshSettings settings;
        settings.init(g_home->path(), g_home->path());
        (void)settings.getStyle();
        (void)settings.getTeleReqInterval();
        (void)settings.mapProviderType();
        (void)settings.telemetryTcpForwardPort();
        check(settings.firmwareUpdateFirmInfoTimeoutMs() >= 1000);
        check(settings.firmwareUpdateResetCommandTimeoutMs() >= 1000);
        (void)settings.firmwareUpdateLastSelectDir();
    }

    // A custom name cache; whatever it held, the names stay a list of fields.
    RynCustomNameFieldsConfig names({std::make_shared<RynCustomNameField>(RynCustomNameField{"0", "res0", ""})});
    names.loadFromData(bytes);
    for (const auto &field : names.nameFields())
        check(field != nullptr);

    // Tile host settings: only a plain host may get through, anything else leaves the default.
    MapTileHosts hosts = MapTileHosts::defaults();
    hosts.baiduMap = QString::fromUtf8(bytes);
    hosts.reachability = QString::fromLatin1(bytes);
    MapTileHosts::setCurrent(hosts);
    const MapTileHosts current = MapTileHosts::current();
    check(MapTileHosts::isValidHost(current.baiduMap) && MapTileHosts::isValidHost(current.reachability));

    // The reader every state file goes through, with the nesting check that comes before parsing.
    const QString path = g_home->path() + QStringLiteral("/state.json");
    if (writeWhole(path, bytes)) {
        const KovInputLimits::ReadResult whole = KovInputLimits::readRegularFile(path, qint64(size));
        check(whole.ok() && whole.data == bytes);
        if (size > 0)
            check(KovInputLimits::readRegularFile(path, qint64(size) - 1).error == KovInputLimits::ReadError::TooLarge);
    }
    (void)KovInputLimits::jsonDepthWithin(bytes);
    return 0;
}
