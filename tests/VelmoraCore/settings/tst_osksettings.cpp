/*
 * Tests the settings object against real files: defaults, setter limits, what survives a restart,
 * the device id, and what happens when the store cannot be read or written. A setter changes the
 * value in memory and leaves the save to a posted event, so a test delivers posted events or calls
 * sync() before it trusts the file. A restart is played by a second settings object over the same
 * store. Both stores are emptied before every test, because they share one configuration folder.
 * The failure tests swap the file for something else, limit its size or fill the disk, then check
 * that the old content survives.
 */
#include "VelmoraCore/settings/OskSettings.h"

#include "tests/support/FifoWatchdog.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SmallTmpfs.h"
#include "tests/support/StateFileReplacement.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <functional>
#include <memory>
#include <thread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Stands in for the program's next start: a settings object of its own over the same store.
class FreshSettings : public OskSettings
{
public:
    // Each test builds its own object, because the instance from getInstance() lives on and would
    // carry values from one test into the next.
    FreshSettings() = default;
};

// The scope and both names must match the store the settings object opens, or the tests would look
// at a different file. QSettings cannot be copied, so the return relies on the object being built
// directly in the caller.
QSettings storeSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tamr"), QStringLiteral("Velmora"));
}

// The store as its file holds it once the deferred save has run.
QSettings savedStore()
{
    // The save is a posted event, and the test slots run without returning to the event loop.
    // Without this call the reader could look before the change was written.
    QCoreApplication::sendPostedEvents();
    return storeSettings();
}

QSettings deviceIdStore()
{
    // These are the names that initTestCase() gives the application object, so the id written by
    // the application's own store is found here.
    return QSettings(QStringLiteral("Brenvik"), QStringLiteral("Osk"));
}

// One cached setting: how to set it, read it back, and the signal it announces a change with.
struct CachedSetting
{
    // Every value travels as an int so that one test body can drive them all. Booleans and enums
    // are converted inside the lambdas.
    std::function<void(OskSettings &, int)> set;
    std::function<int(const OskSettings &)> get;
    // Signature text as made by SIGNAL(), which lets signals with int, bool and enum arguments
    // share one field. Null means that no signal is checked for the setting.
    const char *signal = nullptr;
};

// Keyed by the name the value has in the store, so the same string finds the accessors and checks
// the saved file. The table is built on the first call and then shared, which is why it is handed
// out as const.
const QHash<QString, CachedSetting> &cachedSettings()
{
    static const QHash<QString, CachedSetting> table{
        {"tele/teleReqInterval",
         {[](OskSettings &s, int v) { s.setTeleReqInterval(v); },
          [](const OskSettings &s) { return s.getTeleReqInterval(); }, SIGNAL(teleReqIntervalChanged(int))}},
        {"track/refreshInterval",
         {[](OskSettings &s, int v) { s.setTrackRefreshInterval(v); },
          [](const OskSettings &s) { return s.getTrackRefreshInterval(); }, SIGNAL(trackRefreshIntervalChanged(int))}},
        {"cluster/maxClusterCount",
         {[](OskSettings &s, int v) { s.setMaxClusterCount(v); },
          [](const OskSettings &s) { return s.maxClusterCount(); }, SIGNAL(maxClusterCountChanged(int))}},
        {"map/sceneRangeType",
         {[](OskSettings &s, int v) { s.setMapSceneRangeType(v); },
          [](const OskSettings &s) { return s.mapSceneRangeType(); }, SIGNAL(mapSceneRangeTypeChanged(int))}},
        {"map/providerType",
         {[](OskSettings &s, int v) { s.setMapProviderType(v); },
          [](const OskSettings &s) { return s.mapProviderType(); }, SIGNAL(mapProviderTypeChanged(int))}},
        {"mainctrl/controlDisplayMode",
         {[](OskSettings &s, int v) { s.setControlDisplayMode(static_cast<OskControlDisplayMode>(v)); },
          [](const OskSettings &s) { return static_cast<int>(s.controlDisplayMode()); },
          SIGNAL(controlDisplayModeChanged(OskControlDisplayMode))}},
        {"wp/dispRelationDataInMap",
         {[](OskSettings &s, int v) { s.setDisplayWayPointRelationDataInMapEnabled(v != 0); },
          [](const OskSettings &s) { return int(s.displayWayPointRelationDataInMapEnabled()); },
          SIGNAL(displayWayPointRelationDataInMapEnabledChanged(bool))}},
        {"params/managerPlotsPanelExpanded",
         {[](OskSettings &s, int v) { s.setParamsManagerPlotsPanelExpanded(v != 0); },
          [](const OskSettings &s) { return int(s.paramsManagerPlotsPanelExpanded()); }, nullptr}},
        {"telemetryTcpForward/enabled",
         {[](OskSettings &s, int v) { s.setTelemetryTcpForwardEnabled(v != 0); },
          [](const OskSettings &s) { return int(s.telemetryTcpForwardEnabled()); }, nullptr}},
        {"telemetryTcpForward/port",
         {[](OskSettings &s, int v) { s.setTelemetryTcpForwardPort(v); },
          [](const OskSettings &s) { return s.telemetryTcpForwardPort(); }, nullptr}},
        {"telemetryTcpForward/maxClients",
         {[](OskSettings &s, int v) { s.setTelemetryTcpForwardMaxClients(v); },
          [](const OskSettings &s) { return s.telemetryTcpForwardMaxClients(); }, nullptr}},
        {"telemetryTcpForward/format",
         {[](OskSettings &s, int v) { s.setTelemetryTcpForwardFormat(static_cast<TelemetryTcpForwardFormat>(v)); },
          [](const OskSettings &s) { return static_cast<int>(s.telemetryTcpForwardFormat()); }, nullptr}},
    };
    return table;
}
} // namespace

class TestOskSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // QTest calls this before every test function and again before each data row, so a row never
    // sees what the row before it stored.
    void init();

    void freshInstallationDefaults();
    void valuesBeforeInit();
    void setterRules_data();
    void setterRules();
    void styleRules();
    void initTakesStoredValuesAsTheyAre();
    void secondInitChangesNothing();
    void valuesPersistAcrossRestart();
    void firmwareTimeouts_data();
    void firmwareTimeouts();
    void firmwareTimeoutSettersIgnoreShortValues();
    void firmwareLastSelectDir();
    void deviceUniqueId_data();
    void deviceUniqueId();
    void generatedDeviceIdIsStable();
    void subPathInAppCache();
    void subPathBeforeInitCreatesNothing();
    void genericValues();
    void storeFileIsOwnerOnly_data();
    void storeFileIsOwnerOnly();
    void storePathThatIsNoFile_data();
    void storePathThatIsNoFile();
    void storeOverItsCap_data();
    void storeOverItsCap();
    void scratchStoreNeverReportsSaved();
    void storeReplacedWhileRunning_data();
    void storeReplacedWhileRunning();
    void failedWriteKeepsTheFile();
    void fullDiskKeepsEveryKey();
    void singletonFromTwoThreads();

private:
    std::unique_ptr<FreshSettings> makeInitialised();

    // Replaced for every test. Assigning a new folder destroys the old QTemporaryDir, which
    // deletes its directory.
    std::unique_ptr<QTemporaryDir> m_cacheDir;
    std::unique_ptr<QTemporaryDir> m_userDir;
};

void TestOskSettings::initTestCase()
{
    // The device id lives in the application's own store, named as the application object names it.
    QCoreApplication::setOrganizationName(QStringLiteral("Brenvik"));
    // Both names must be set before the first device id is asked for, since a QSettings made
    // without names takes them from the application object.
    QCoreApplication::setApplicationName(QStringLiteral("Osk"));
}

void TestOskSettings::init()
{
    QSettings store = storeSettings();
    store.clear();
    // sync() writes the empty state out now instead of when the object goes away, so the test
    // starts from a cleared file.
    store.sync();
    QSettings ids = deviceIdStore();
    ids.clear();
    ids.sync();
    m_cacheDir = std::make_unique<QTemporaryDir>();
    m_userDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_cacheDir->isValid());
    QVERIFY(m_userDir->isValid());
}

// The object reads the store as it is at this moment. A test that needs certain stored values has
// to write them first.
std::unique_ptr<FreshSettings> TestOskSettings::makeInitialised()
{
    auto settings = std::make_unique<FreshSettings>();
    settings->init(m_cacheDir->path(), m_userDir->path());
    return settings;
}

void TestOskSettings::freshInstallationDefaults()
{
    auto settings = makeInitialised();
    QCOMPARE(settings->appCachePath(), m_cacheDir->path());
    QCOMPARE(settings->userDataPath(), m_userDir->path());
    QCOMPARE(settings->getStyle(), QStringLiteral("dark"));
    QCOMPARE(settings->getTeleReqInterval(), 200);
    QCOMPARE(settings->displayWayPointRelationDataInMapEnabled(), false);
    QCOMPARE(settings->mapSceneRangeType(), 1);
    QCOMPARE(settings->mapProviderType(), 0);
    QCOMPARE(settings->getTrackRefreshInterval(), 500);
    QCOMPARE(settings->maxClusterCount(), 6);
    QCOMPARE(settings->controlDisplayMode(), OskControlDisplayMode::Single);
    QCOMPARE(settings->paramsManagerPlotsPanelExpanded(), false);
    QCOMPARE(settings->telemetryTcpForwardEnabled(), false);
    QCOMPARE(settings->telemetryTcpForwardPort(), 45678);
    QCOMPARE(settings->telemetryTcpForwardMaxClients(), 5);
    QCOMPARE(settings->telemetryTcpForwardFormat(), TelemetryTcpForwardFormat::RawEb90);
    QCOMPARE(settings->firmwareUpdateFirmInfoTimeoutMs(), 10000);
    QCOMPARE(settings->firmwareUpdateResetCommandTimeoutMs(), 2000);
    QCOMPARE(settings->firmwareUpdateLastSelectDir(), QDir::homePath());
    QCOMPARE(int(OskSettings::getSystemType()), 1);

    // Reading defaults writes nothing back.
    settings->sync();
    // The store was cleared before the test, so a key found here could only come from a default
    // being written back. On failure the message lists the keys.
    QVERIFY2(storeSettings().allKeys().isEmpty(), qPrintable(storeSettings().allKeys().join(',')));
}

void TestOskSettings::valuesBeforeInit()
{
    // No init() here: the style is still empty and the request interval 0, while the other numbers
    // already hold the defaults that init() would otherwise give them.
    FreshSettings settings;
    QCOMPARE(settings.getStyle(), QString());
    QCOMPARE(settings.getTeleReqInterval(), 0);
    QCOMPARE(settings.mapSceneRangeType(), 1);
    QCOMPARE(settings.getTrackRefreshInterval(), 500);
    QCOMPARE(settings.maxClusterCount(), 6);
    QCOMPARE(settings.telemetryTcpForwardPort(), 45678);
    QCOMPARE(settings.telemetryTcpForwardMaxClients(), 5);
    QCOMPARE(settings.appCachePath(), QString());
}

void TestOskSettings::setterRules_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("accepted");

    // Each range is probed on both sides of its limits, for example 49 and 50, then 1000 and 1001.
    // An accepted value must differ from the default, because the test needs to see a change.
    QTest::newRow("interval 49 too short") << "tele/teleReqInterval" << 49 << false;
    QTest::newRow("interval 50 lowest") << "tele/teleReqInterval" << 50 << true;
    QTest::newRow("interval 1000 highest") << "tele/teleReqInterval" << 1000 << true;
    QTest::newRow("interval 1001 too long") << "tele/teleReqInterval" << 1001 << false;
    QTest::newRow("track 199 too short") << "track/refreshInterval" << 199 << false;
    QTest::newRow("track 200 lowest") << "track/refreshInterval" << 200 << true;
    // Far above the other interval's maximum of 1000, to show that the two intervals do not share
    // an upper limit.
    QTest::newRow("track has no upper bound") << "track/refreshInterval" << 600000 << true;
    QTest::newRow("cluster 0") << "cluster/maxClusterCount" << 0 << false;
    QTest::newRow("cluster 1") << "cluster/maxClusterCount" << 1 << true;
    QTest::newRow("cluster 255") << "cluster/maxClusterCount" << 255 << true;
    QTest::newRow("cluster 256") << "cluster/maxClusterCount" << 256 << false;
    QTest::newRow("port 1023 privileged") << "telemetryTcpForward/port" << 1023 << false;
    QTest::newRow("port 1024") << "telemetryTcpForward/port" << 1024 << true;
    QTest::newRow("port 65535") << "telemetryTcpForward/port" << 65535 << true;
    QTest::newRow("port 65536") << "telemetryTcpForward/port" << 65536 << false;
    QTest::newRow("clients 0") << "telemetryTcpForward/maxClients" << 0 << false;
    QTest::newRow("clients 1") << "telemetryTcpForward/maxClients" << 1 << true;
    QTest::newRow("clients 100") << "telemetryTcpForward/maxClients" << 100 << true;
    QTest::newRow("clients 101") << "telemetryTcpForward/maxClients" << 101 << false;
    // Accepted although negative: the scene range is stored without a check, and so is the forward
    // format 3 below.
    QTest::newRow("scene range takes any") << "map/sceneRangeType" << -7 << true;
    QTest::newRow("provider amap") << "map/providerType" << 1 << true;
    QTest::newRow("display mode cluster") << "mainctrl/controlDisplayMode" << 1 << true;
    QTest::newRow("forward format any") << "telemetryTcpForward/format" << 3 << true;
    QTest::newRow("waypoint relation on") << "wp/dispRelationDataInMap" << 1 << true;
    QTest::newRow("plots panel expanded") << "params/managerPlotsPanelExpanded" << 1 << true;
    QTest::newRow("forwarding on") << "telemetryTcpForward/enabled" << 1 << true;
}

void TestOskSettings::setterRules()
{
    QFETCH(QString, key);
    QFETCH(int, value);
    QFETCH(bool, accepted);

    auto settings = makeInitialised();
    // value() returns a copy, and binding it to a const reference keeps that copy alive to the end
    // of the function. A key missing from the table gives an empty entry, which the next line
    // catches.
    const CachedSetting &entry = cachedSettings().value(key);
    QVERIFY(entry.set);
    const int before = entry.get(*settings);
    // A row whose value equals the default would prove nothing, since the setter would see no
    // change.
    QVERIFY(before != value);

    std::unique_ptr<QSignalSpy> spy;
    if (entry.signal) {
        spy = std::make_unique<QSignalSpy>(settings.get(), entry.signal);
        QVERIFY(spy->isValid());
    }

    entry.set(*settings, value);
    // A refused value must leave the old one in place and not be pulled to the nearest limit: 1001
    // keeps 200 and does not become 1000.
    QCOMPARE(entry.get(*settings), accepted ? value : before);
    // The store began empty, so the key is there exactly when the setter accepted the value.
    QCOMPARE(savedStore().contains(key), accepted);
    if (accepted) {
        // What the next start reads back.
        QCOMPARE(entry.get(*makeInitialised()), value);
    }
    if (spy) {
        // The spy counts from before the first call, so the total is 1 for an accepted value and 0
        // for a refused one.
        QCOMPARE(spy->count(), accepted ? 1 : 0);
        if (accepted) {
            QCOMPARE(spy->at(0).at(0).toInt(), value);
        }
    }

    // The same value again is no change: nothing emitted.
    entry.set(*settings, value);
    // The total must not have moved: still 1 after an accepted value was set twice, still 0 after
    // a refused one.
    if (spy) {
        QCOMPARE(spy->count(), accepted ? 1 : 0);
    }
}

void TestOskSettings::styleRules()
{
    {
        // The inner block ends the writer's life before the settings object starts, and its
        // destructor writes the value out.
        QSettings store = storeSettings();
        store.setValue("ui/style", "light");
    }
    auto settings = makeInitialised();
    // A stored style other than the known one is read as empty. The setter is different: given the
    // same "light" below, it ignores the call and keeps "dark".
    QCOMPARE(settings->getStyle(), QString());

    settings->setStyle(QStringLiteral("dark"));
    QCOMPARE(settings->getStyle(), QStringLiteral("dark"));
    QCOMPARE(savedStore().value("ui/style").toString(), QStringLiteral("dark"));

    settings->setStyle(QStringLiteral("light"));
    QCOMPARE(settings->getStyle(), QStringLiteral("dark"));
    QCOMPARE(savedStore().value("ui/style").toString(), QStringLiteral("dark"));

    // The empty style is a valid choice, so it replaces "dark" both in memory and in the store.
    settings->setStyle(QString());
    QCOMPARE(settings->getStyle(), QString());
    QCOMPARE(savedStore().value("ui/style").toString(), QString());
}

void TestOskSettings::initTakesStoredValuesAsTheyAre()
{
    {
        QSettings store = storeSettings();
        // 20 is below the setter's minimum of 50 and port 80 is below 1024, yet init() takes both,
        // since the limits belong to the setters. The text "many" converts to 0.
        store.setValue("tele/teleReqInterval", 20);
        store.setValue("cluster/maxClusterCount", "many");
        store.setValue("telemetryTcpForward/port", 80);
        store.setValue("mainctrl/controlDisplayMode", 1);
    }
    auto settings = makeInitialised();
    QCOMPARE(settings->getTeleReqInterval(), 20);
    QCOMPARE(settings->maxClusterCount(), 0);
    QCOMPARE(settings->telemetryTcpForwardPort(), 80);
    QCOMPARE(settings->controlDisplayMode(), OskControlDisplayMode::Cluster);
}

void TestOskSettings::secondInitChangesNothing()
{
    auto settings = makeInitialised();
    {
        // Changes the store behind the running object. If the second init() read the store again,
        // the interval would become 700 and not stay 200.
        QSettings store = storeSettings();
        store.setValue("tele/teleReqInterval", 700);
    }
    QTemporaryDir otherCache;
    settings->init(otherCache.path(), otherCache.path());
    QCOMPARE(settings->appCachePath(), m_cacheDir->path());
    QCOMPARE(settings->userDataPath(), m_userDir->path());
    QCOMPARE(settings->getTeleReqInterval(), 200);
}

void TestOskSettings::valuesPersistAcrossRestart()
{
    {
        auto settings = makeInitialised();
        settings->setTeleReqInterval(300);
        settings->setMaxClusterCount(12);
        settings->setControlDisplayMode(OskControlDisplayMode::Cluster);
        settings->setTelemetryTcpForwardEnabled(true);
        settings->setTelemetryTcpForwardPort(40000);
        settings->setStyle(QString());
        // sync() must report success, because the raw read of the file below depends on the data
        // having left memory.
        QVERIFY(settings->sync());
    }

    // On disk, not only in this process's cache of the file.
    QFile file(storeSettings().fileName());
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QByteArray onDisk = file.readAll();
    QVERIFY2(onDisk.contains("teleReqInterval=300"), onDisk.constData());
    QVERIFY2(onDisk.contains("port=40000"), onDisk.constData());

    auto restarted = makeInitialised();
    QCOMPARE(restarted->getTeleReqInterval(), 300);
    QCOMPARE(restarted->maxClusterCount(), 12);
    QCOMPARE(restarted->controlDisplayMode(), OskControlDisplayMode::Cluster);
    QCOMPARE(restarted->telemetryTcpForwardEnabled(), true);
    QCOMPARE(restarted->telemetryTcpForwardPort(), 40000);
    QCOMPARE(restarted->getStyle(), QString());
}

// The getters judge the stored value when they read it: under 1000, or not a number, means the
// default. So 999 gives 10000 for the firmware info and 2000 for the reset, while the text 4500
// counts as a number.
void TestOskSettings::firmwareTimeouts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("expected");

    QTest::newRow("firm info unset") << "firmware/firmInfoTimeoutMs" << QVariant() << 10000;
    QTest::newRow("firm info 999") << "firmware/firmInfoTimeoutMs" << QVariant(999) << 10000;
    QTest::newRow("firm info 1000") << "firmware/firmInfoTimeoutMs" << QVariant(1000) << 1000;
    QTest::newRow("firm info not a number") << "firmware/firmInfoTimeoutMs" << QVariant("soon") << 10000;
    QTest::newRow("firm info number text") << "firmware/firmInfoTimeoutMs" << QVariant("4500") << 4500;
    QTest::newRow("reset unset") << "firmware/resetCommandTimeoutMs" << QVariant() << 2000;
    QTest::newRow("reset 999") << "firmware/resetCommandTimeoutMs" << QVariant(999) << 2000;
    QTest::newRow("reset 30000") << "firmware/resetCommandTimeoutMs" << QVariant(30000) << 30000;
}

void TestOskSettings::firmwareTimeouts()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(int, expected);

    auto settings = makeInitialised();
    // The value goes in through the generic setValue(), which does not apply the dedicated
    // setter's minimum. That is how 999 gets into the store at all. An invalid QVariant stands for
    // a missing key.
    if (stored.isValid()) {
        settings->setValue(key, stored);
    }
    const int actual = key.endsWith("firmInfoTimeoutMs") ? settings->firmwareUpdateFirmInfoTimeoutMs()
                                                         : settings->firmwareUpdateResetCommandTimeoutMs();
    QCOMPARE(actual, expected);
}

void TestOskSettings::firmwareTimeoutSettersIgnoreShortValues()
{
    auto settings = makeInitialised();
    // Values under 1000 are dropped without a trace: 500 and 999 must leave no key behind, and the
    // lowest accepted value, 1000, is tried afterwards.
    settings->setFirmwareUpdateResetCommandTimeoutMs(500);
    settings->setFirmwareUpdateFirmInfoTimeoutMs(999);
    QVERIFY(!storeSettings().contains("firmware/resetCommandTimeoutMs"));
    QVERIFY(!storeSettings().contains("firmware/firmInfoTimeoutMs"));

    settings->setFirmwareUpdateResetCommandTimeoutMs(1000);
    settings->setFirmwareUpdateFirmInfoTimeoutMs(15000);
    QCOMPARE(settings->firmwareUpdateResetCommandTimeoutMs(), 1000);
    QCOMPARE(settings->firmwareUpdateFirmInfoTimeoutMs(), 15000);
}

void TestOskSettings::firmwareLastSelectDir()
{
    auto settings = makeInitialised();
    QTemporaryDir chosen;
    settings->setFirmwareUpdateLastSelectDir(chosen.path());
    QCOMPARE(settings->firmwareUpdateLastSelectDir(), chosen.path());

    // An empty path is ignored and the folder chosen before stays.
    settings->setFirmwareUpdateLastSelectDir(QString());
    QCOMPARE(settings->firmwareUpdateLastSelectDir(), chosen.path());

    // The folder is checked each time it is asked for, so one deleted after it was chosen falls
    // back to the home folder, even though the stored value is unchanged.
    QVERIFY(chosen.remove());
    QCOMPARE(settings->firmwareUpdateLastSelectDir(), QDir::homePath());

    // A file is no folder to open a file dialog in.
    const QString file = m_userDir->filePath("firmware.bin");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    settings->setFirmwareUpdateLastSelectDir(file);
    QCOMPARE(settings->firmwareUpdateLastSelectDir(), QDir::homePath());
}

void TestOskSettings::deviceUniqueId_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected"); // empty: a fresh UUID is expected

    QTest::newRow("none stored") << QString() << QString();
    QTest::newRow("plain kept") << "3f2504e0-4f89-11d3-9a0c-0305e82c3301"
                                << "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
    // Braces go only as a pair. One brace alone is taken as part of the id, as the next two rows
    // show.
    QTest::newRow("braces dropped") << "{3f2504e0-4f89-11d3-9a0c-0305e82c3301}"
                                    << "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
    QTest::newRow("open brace only kept") << "{abc"
                                          << "{abc";
    QTest::newRow("close brace only kept") << "abc}"
                                           << "abc}";
    // Dropping the pair leaves nothing, and an empty id counts as none, so a new one is made.
    QTest::newRow("bare braces replaced") << "{}" << QString();
}

void TestOskSettings::deviceUniqueId()
{
    QFETCH(QString, stored);
    QFETCH(QString, expected);

    // A null string means that the key is not written at all, which is the case of a first start.
    if (!stored.isNull()) {
        QSettings ids = deviceIdStore();
        ids.setValue("devUniqueId", stored);
    }
    const QString id = OskSettings::getDeviceUniqueId();
    if (expected.isEmpty()) {
        // Five groups of 8, 4, 4, 4 and 12 lower-case hex digits, without braces.
        static const QRegularExpression uuid("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
        QVERIFY2(uuid.match(id).hasMatch(), qPrintable(id));
    } else {
        QCOMPARE(id, expected);
    }
    // The id in its final form is also what the store holds, so a braced id has been rewritten
    // there without its braces. The station's own store must not receive it.
    QCOMPARE(deviceIdStore().value("devUniqueId").toString(), id);
    QVERIFY(!storeSettings().contains("devUniqueId"));
}

void TestOskSettings::generatedDeviceIdIsStable()
{
    // The store is empty at this point, so the first call makes the id and the second must find it
    // again and not make another.
    const QString first = OskSettings::getDeviceUniqueId();
    QCOMPARE(OskSettings::getDeviceUniqueId(), first);
}

void TestOskSettings::subPathInAppCache()
{
    auto settings = makeInitialised();
    const QString expected = m_cacheDir->path() + "/configs/customFields";

    // The flag decides whether the folder is created. With false the path is worked out and
    // nothing appears on disk.
    QCOMPARE(settings->getSubPathInAppCache("configs/customFields", false), expected);
    QVERIFY(!QDir(expected).exists());
    QCOMPARE(settings->getSubPathInAppCache("configs/customFields", true), expected);
    QVERIFY(QDir(expected).exists());

    // The sub path is joined as given, leading slash included.
    QCOMPARE(settings->getSubPathInAppCache("/configs", false), m_cacheDir->path() + "//configs");
    QCOMPARE(settings->getFlightRouteCachePath(true), m_cacheDir->path() + "/missions/routes");
    QVERIFY(QDir(m_cacheDir->path() + "/missions/routes").exists());
}

void TestOskSettings::subPathBeforeInitCreatesNothing()
{
    FreshSettings settings;
    // A random name makes sure that no folder of that name exists beforehand, so finding one could
    // only mean that the call made it.
    const QString sub = "velmora-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString path = settings.getSubPathInAppCache(sub, true);
    // With no cache folder set, the joined path starts at the file system root. The call still
    // returns it, but must not create it even though creation was asked for.
    QCOMPARE(path, "/" + sub);
    QVERIFY(!QDir(path).exists());
}

void TestOskSettings::genericValues()
{
    auto settings = makeInitialised();
    // The key is missing, so the second argument comes back. After the write below, the stored 1
    // wins over the same fallback 3.
    QCOMPARE(settings->getValue("connect/type", 3).toInt(), 3);
    settings->setValue("connect/type", 1);
    settings->setValue("connect/serial/portname", "/dev/ttyUSB0");
    QCOMPARE(settings->getValue("connect/type", 3).toInt(), 1);
    QCOMPARE(settings->getValue("connect/serial/portname").toString(), QStringLiteral("/dev/ttyUSB0"));

    // Removing a name removes the whole group below it: connect/type goes, and so does
    // connect/serial/portname one level deeper.
    settings->removeValue("connect");
    QVERIFY(!settings->getValue("connect/type").isValid());
    QVERIFY(!settings->getValue("connect/serial/portname").isValid());
}

void TestOskSettings::storePathThatIsNoFile_data()
{
    QTest::addColumn<QString>("file"); // under the user's configuration folder
    QTest::newRow("the station's store") << "Tamr/Velmora.conf";
    // QSettings also looks in the organisation-wide file for keys missing from the application's
    // own one, so that path can hold up a start just as well.
    QTest::newRow("the organisation's fallback") << "Tamr.conf";
    QTest::newRow("the device id store") << "Brenvik/Osk.conf";
}

void TestOskSettings::storePathThatIsNoFile()
{
    QFETCH(QString, file);
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + '/' + file;
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    // The setup slot may have left a regular file at this path, and it has to go before the FIFO
    // can take its place.
    QFile::remove(path);
    QVERIFY(FifoWatchdog::make(path));
    // Runs also when a check returns early. A FIFO left behind would get in the way of later tests
    // that use the same path.
    const auto removeFifo = qScopeGuard([&] { QFile::remove(path); });

    {
        // Start-up, a change, the sync at the end and the device id: none may open the FIFO.
        FifoWatchdog watchdog(path);
        FreshSettings settings;
        settings.init(m_cacheDir->path(), m_userDir->path());
        // Picks a value that differs from the current one, 600 if it is 500 and otherwise 500, so
        // that the setter has a real change to save.
        settings.setTeleReqInterval(settings.getTeleReqInterval() == 500 ? 600 : 500);
        QVERIFY(settings.getTeleReqInterval() == 500 || settings.getTeleReqInterval() == 600);
        // The sync concerns the station's store and its fallback. When the FIFO replaces the
        // device id file, the station's store is still intact, so no failure is demanded.
        if (file.startsWith(QLatin1String("Tamr")))
            QVERIFY(!settings.sync());
        QVERIFY(!OskSettings::getDeviceUniqueId().isEmpty());
        QVERIFY(!watchdog.fired());
    }
    struct stat info
    {};
    // The path must still be a FIFO at the end: the saves may neither open it nor put a regular
    // file in its place.
    QVERIFY(::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode));
}

void TestOskSettings::storeOverItsCap_data()
{
    QTest::addColumn<QString>("file"); // under the user's configuration folder
    QTest::addColumn<qint64>("size");
    // The smallest size that is refused: the cap is 1048576 bytes, so this is 1048577.
    const qint64 justOver = OskSettings::kMaxStoreFileBytes + 1;
    QTest::newRow("the station's store, 60 MB") << "Tamr/Velmora.conf" << qint64(60) * 1024 * 1024;
    QTest::newRow("the station's store, one byte over") << "Tamr/Velmora.conf" << justOver;
    QTest::newRow("the organisation's fallback") << "Tamr.conf" << justOver;
    QTest::newRow("the device id store") << "Brenvik/Osk.conf" << justOver;
}

// A store past its cap is treated like one that is no file: not read (a 60 MB store held the start
// for seconds), not rewritten, saving says so, and the run keeps one device id.
void TestOskSettings::storeOverItsCap()
{
    QFETCH(QString, file);
    QFETCH(qint64, size);
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + '/' + file;
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    // Well-formed all the way, so only its size can keep it from being read.
    QByteArray bytes("[General]\ndevUniqueId=stored-device-id\n[tele]\nteleReqInterval=777\n[pad]\n");
    // The ten digits after the k are replaced by a counter, which gives every line its own key
    // while the length stays at 68 bytes.
    const QByteArray line("k0000000000=padding-padding-padding-padding-padding-padding-padding\n");
    bytes.reserve(size);
    // Stops when one more whole line would pass the wanted size. For 1048577 bytes, the 72 bytes
    // at the start and 15419 lines of 68 bytes come to 1048564.
    for (qint64 n = 0; bytes.size() + line.size() <= size; ++n) {
        QByteArray numbered = line;
        numbered.replace(1, 10, QByteArray::number(n).rightJustified(10, '0'));
        bytes += numbered;
    }
    // Fills what is left, 13 bytes in that example, so that the file has exactly the size asked
    // for.
    bytes += QByteArray(size - bytes.size(), '#');
    QCOMPARE(qint64(bytes.size()), size);
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(out.write(bytes), qint64(bytes.size()));
    }
    const auto removeFile = qScopeGuard([&] { QFile::remove(path); });
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    const QDateTime modified = QFileInfo(path).lastModified();
    // True for the station's store and its organisation-wide fallback, which must both send the
    // run to a scratch store. The device id file has no such effect on the settings.
    const bool stationStore = file.startsWith(QLatin1String("Tamr"));

    LogCapture log;
    {
        QElapsedTimer start;
        start.start();
        FreshSettings settings;
        settings.init(m_cacheDir->path(), m_userDir->path());
        // Checking a size costs nothing; reading 60 MB took seconds. Room for a loaded sanitizer run.
        QVERIFY2(start.elapsed() < 1000, qPrintable(QString::number(start.elapsed())));
        QCOMPARE(log.count(QStringLiteral("<OskSettings> %1 holds %2 bytes, more than 1048576; settings are not read "
                                          "from it and not saved this run")
                               .arg(path)
                               .arg(size),
                           spdlog::level::err),
                 stationStore ? 1 : 0);
        QCOMPARE(settings.isScratchStore(), stationStore);
        // The file says 777, so the default 200 shows that it was not read.
        QCOMPARE(settings.getTeleReqInterval(), 200);

        settings.setTeleReqInterval(500);
        settings.setValue("connect/type", 1);
        // The values set in this run still work from memory, even where the sync below must fail.
        QCOMPARE(settings.getTeleReqInterval(), 500);
        QCOMPARE(settings.getValue("connect/type").toInt(), 1);
        if (stationStore)
            QVERIFY(!settings.sync());

        const QString id = OskSettings::getDeviceUniqueId();
        QVERIFY(!id.isEmpty());
        // An id that cannot be saved must still not change between calls, or the station would
        // show up under several ids in one run.
        QCOMPARE(OskSettings::getDeviceUniqueId(), id);
        QCOMPARE(OskSettings::getDeviceUniqueId(), id);
        if (!stationStore)
            QVERIFY(id != QLatin1String("stored-device-id"));
    }
    // Left as it was, also after the store's end, when Qt would write back what changed.
    QFile in(path);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.size(), size);
    // The same bytes and the same modification time: the time alone would miss a rewrite within
    // its resolution, and the digest alone would miss a rewrite with equal content.
    QCOMPARE(QCryptographicHash::hash(in.readAll(), QCryptographicHash::Sha256), digest);
    QCOMPARE(QFileInfo(path).lastModified(), modified);
}

// Once the run has gone to a scratch store, what it sets is lost at exit, whatever the real path
// holds by the time it saves.
void TestOskSettings::scratchStoreNeverReportsSaved()
{
    const QString path = storeSettings().fileName();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile::remove(path);
    QVERIFY(FifoWatchdog::make(path));
    {
        FifoWatchdog watchdog(path);
        FreshSettings settings;
        settings.init(m_cacheDir->path(), m_userDir->path());
        QVERIFY(settings.isScratchStore());
        // Clears the path so that a save to it could now succeed. sync() must fail all the same,
        // because the values live in the scratch store.
        QVERIFY(QFile::remove(path));
        settings.setValue("connect/type", 1);
        QVERIFY(!settings.sync());
        QVERIFY(!watchdog.fired());
    }
    // Asked after the settings object is gone, so a write made while it was being destroyed would
    // be seen as well.
    QVERIFY(!storeSettings().contains("connect/type"));
}

// An unreadable file gives an empty array, whereas an empty file still gives a digest. A caller
// therefore checks that its first digest is not empty, or two failed reads would compare as equal.
QByteArray fileDigest(const QString &path)
{
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(in.readAll(), QCryptographicHash::Sha256)
                                        : QByteArray();
}

void TestOskSettings::storeReplacedWhileRunning_data()
{
    StateFileReplacement::addData(StateFileReplacement::Fifo | StateFileReplacement::DeviceLink
                                  | StateFileReplacement::Oversized);
}

// The file is checked at every save, not only at start: whatever is put at the path while the
// station runs is neither opened, nor replaced, nor written through, and each save says it failed.
// Once a regular file is back, the changes made meanwhile are saved with the next save.
void TestOskSettings::storeReplacedWhileRunning()
{
    QFETCH(QString, replacement);
    const QString path = storeSettings().fileName();
    {
        // Makes sure that a regular file exists when the settings object starts, so the run begins
        // on the real store and not on a scratch one.
        QSettings store = storeSettings();
        store.setValue("ui/style", "dark");
    }
    QVERIFY(QFile::exists(path));

    LogCapture log;
    auto settings = makeInitialised();
    QVERIFY(!settings->isScratchStore());
    // The cap is passed along because one of the kinds is a file that is too big.
    StateFileReplacement replaced(path, replacement, OskSettings::kMaxStoreFileBytes);
    if (!replaced.plant())
        return;
    const QString reason = replaced.reason();
    const QString line = QStringLiteral("<OskSettings> settings not saved to %1: %2").arg(path, reason);

    QElapsedTimer timer;
    timer.start();
    settings->setTeleReqInterval(750);
    settings->setValue("connect/type", 1);
    QCoreApplication::sendPostedEvents(); // the deferred save
    // Counted before sync(), so that the two saves can be told apart: one line from the deferred
    // save, then a second from sync(), two in all.
    const int deferredLines = log.count(line, spdlog::level::err);
    const bool synced = settings->sync();
    const qint64 elapsed = timer.elapsed();

    // An empty text means that nothing touched what was put at the path.
    const QString changed = replaced.changed();
    QVERIFY2(changed.isEmpty(), qPrintable(changed));
    QVERIFY2(elapsed < 1000, qPrintable(QString::number(elapsed)));
    QVERIFY(!synced);
    QCOMPARE(settings->lastSaveError(), reason);
    QCOMPARE(deferredLines, 1);
    QCOMPARE(log.count(line, spdlog::level::err), 2);
    // A failed save must not take the changes back: they stay in use and wait for the next save.
    QCOMPARE(settings->getTeleReqInterval(), 750);
    QCOMPARE(settings->getValue("connect/type").toInt(), 1);

    // A plain file again: what was kept meanwhile is saved, over what the file holds by then.
    QVERIFY(replaced.takeAway());
    {
        // Another writer adds a key to the restored file. The save after it must merge its own
        // changes into that content and not overwrite the whole file from memory.
        QSettings store = storeSettings();
        store.setValue("server/mqttUserName", "someone");
    }
    QVERIFY(settings->sync());
    QVERIFY(settings->lastSaveError().isEmpty());
    QSettings reread = storeSettings();
    QCOMPARE(reread.value("tele/teleReqInterval").toInt(), 750);
    QCOMPARE(reread.value("connect/type").toInt(), 1);
    QCOMPARE(reread.value("server/mqttUserName").toString(), QStringLiteral("someone"));
}

// A write the system refuses (a full disk; here the file size limit, which fails the same write
// calls) is reported, and the file keeps what it held: never half a store.
void TestOskSettings::failedWriteKeepsTheFile()
{
    const QString path = storeSettings().fileName();
    auto settings = makeInitialised();
    // 48 KiB of padding makes the store larger than the 16 KiB limit set below, so writing it out
    // again is bound to fail.
    settings->setValue("pad/value", QString(48 * 1024, QLatin1Char('x')));
    QVERIFY(settings->sync());
    const QByteArray digest = fileDigest(path);
    QVERIFY(!digest.isEmpty());

    LogCapture log;
    {
        rlimit previous{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        // By default this signal ends the process. Ignored, the write call returns an error
        // instead, so this must happen before the limit is lowered.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = previous;
        // Only the soft limit is lowered. The hard one stays, so the old value can be put back
        // without special rights.
        small.rlim_cur = 16 * 1024;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // Leaving the block restores both the limit and the handler, also when a check in it
        // returns early. The steps after the block need to write files again.
        const auto restore = qScopeGuard([&] {
            ::setrlimit(RLIMIT_FSIZE, &previous);
            std::signal(SIGXFSZ, oldHandler);
        });
        settings->setValue("connect/type", 1);
        QVERIFY(!settings->sync());
    }
    QVERIFY(!settings->lastSaveError().isEmpty());
    QCOMPARE(log.count(QStringLiteral("<OskSettings> settings not saved to %1: ").arg(path), spdlog::level::err), 1);
    // The digest was taken before the failed save, so equality means that the old store is still
    // complete, padding included.
    QCOMPARE(fileDigest(path), digest);
    // No temporary file left beside it.
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QFileInfo(path).fileName()});

    // Nothing is set again here. The change from the failed attempt is still pending and goes out
    // as soon as writing works.
    QVERIFY(settings->sync());
    QCOMPARE(storeSettings().value("connect/type").toInt(), 1);
}

// A store of a few hundred bytes, far below the 16 KiB QSaveFile buffers, on a disk with no room
// left: every save says so, the file keeps every key it had, and the changes stay in use until
// there is room again.
void TestOskSettings::fullDiskKeepsEveryKey()
{
    const QString path = storeSettings().fileName();
    // Mounted over the store's own folder before the settings object exists, so the store is
    // created on the small disk.
    SmallTmpfs disk(QFileInfo(path).absolutePath(), 8192);
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("no tmpfs: ") + disk.errorString()));
    auto settings = makeInitialised();
    settings->setValue("connect/type", 3);
    settings->setValue("server/mqttUserName", QStringLiteral("someone"));
    settings->setValue("map/providerType", 2);
    QVERIFY(settings->sync());
    const QByteArray digest = fileDigest(path);
    // The whole store fits into a write buffer, so a full disk is not noticed while writing but
    // when the buffer is flushed. That late error must be reported too.
    QVERIFY(QFileInfo(path).size() > 0 && QFileInfo(path).size() < 1024);
    const QString filler = disk.fill();
    QVERIFY(!filler.isEmpty());

    LogCapture log;
    // The saved error is the system's own text, so the expected text is taken from the same source
    // and does not depend on the language.
    const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
    settings->setValue("connect/type", 1);
    QVERIFY(!settings->sync());
    QCOMPARE(settings->lastSaveError(), noSpace);
    // A second change with its own failed save: the log must hold one line for each, two in all.
    settings->setValue("connect/udp/port", 14550);
    QVERIFY(!settings->sync());
    QCOMPARE(
        log.count(QStringLiteral("<OskSettings> settings not saved to %1: %2").arg(path, noSpace), spdlog::level::err),
        2);
    QCOMPARE(fileDigest(path), digest);
    QCOMPARE(settings->getValue("connect/type").toInt(), 1);
    {
        // A start now finds every key of the last save.
        FreshSettings restarted;
        // The file still holds the 3 of the last good save, while the running object already uses
        // 1. The second object sees the file's value without init(), because getValue() reads the
        // store directly.
        QCOMPARE(restarted.getValue("connect/type").toInt(), 3);
        QCOMPARE(restarted.getValue("server/mqttUserName").toString(), QStringLiteral("someone"));
        QCOMPARE(restarted.getValue("map/providerType").toInt(), 2);
    }

    QVERIFY(QFile::remove(filler));
    QVERIFY(settings->sync());
    FreshSettings restarted;
    // Both changes made while the disk was full arrive with one save, next to the keys that were
    // never touched.
    QCOMPARE(restarted.getValue("connect/type").toInt(), 1);
    QCOMPARE(restarted.getValue("connect/udp/port").toInt(), 14550);
    QCOMPARE(restarted.getValue("server/mqttUserName").toString(), QStringLiteral("someone"));
    // With the filler gone, the store must be alone in the folder, so no temporary file from the
    // failed saves remains.
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});
}

void TestOskSettings::singletonFromTwoThreads()
{
    OskSettings *a = nullptr;
    OskSettings *b = nullptr;
    std::thread ta([&a] { a = OskSettings::getInstance(); });
    std::thread tb([&b] { b = OskSettings::getInstance(); });
    // The main thread waits here, so making the instance must not need that thread to handle an
    // event, or this would hang.
    ta.join();
    tb.join();
    QVERIFY(a != nullptr);
    QCOMPARE(a, b);
    QCOMPARE(OskSettings::getInstance(), a);
    // Made off the GUI thread, it still lives there.
    QCOMPARE(a->thread(), QThread::currentThread());
}

void TestOskSettings::storeFileIsOwnerOnly_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("made by the store") << false;
    QTest::newRow("left readable by all") << true;
}

void TestOskSettings::storeFileIsOwnerOnly()
{
    QFETCH(bool, existing);
    // Owner, group and others; the "user" flags only mirror the owner's for the file's owner.
    const QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                          | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Read and write for the owner and nothing else, 0600 in the usual notation.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

    const QString path = storeSettings().fileName();
    QFile::remove(path);
    if (existing) {
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[server]\nmqttUserName=stored-user\nmqttPassword=stored-pass\n");
        file.close();
        // 0644, readable by group and others, which the settings object has to narrow.
        QVERIFY(file.setPermissions(ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    }

    // Constructing the object is enough: the file exists with narrow rights right after it, before
    // init() or any write.
    FreshSettings settings;
    QVERIFY(QFile::exists(path));
    // The mask leaves out the "user" flags, which Qt also sets for the person running the test and
    // which would make the comparison fail.
    QCOMPARE(QFile::permissions(path) & mode, ownerOnly);
    if (existing)
        QCOMPARE(settings.getValue("server/mqttPassword").toString(), QStringLiteral("stored-pass"));

    // Every later write of the store keeps it so.
    settings.setValue("server/mqttPassword", "new-pass");
    QVERIFY(settings.sync());
    // A save through a new file put in place of the old one does not inherit its rights by itself,
    // so they are checked again after the write.
    QCOMPARE(QFile::permissions(path) & mode, ownerOnly);
    QSettings reread = storeSettings();
    QCOMPARE(reread.value("server/mqttPassword").toString(), QStringLiteral("new-pass"));
    // Changing one key must keep the other one from the old file. Without an old file there is no
    // user name, and the null text stands for that.
    QCOMPARE(reread.value("server/mqttUserName").toString(), existing ? QStringLiteral("stored-user") : QString());
}

QTEST_GUILESS_MAIN(TestOskSettings)
#include "tst_osksettings.moc"
