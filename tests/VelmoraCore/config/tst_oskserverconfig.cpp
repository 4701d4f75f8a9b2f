#include "VelmoraCore/config/OskServerConfig.h"
#include "VelmoraCore/settings/OskSettings.h"

#include "tests/support/FifoWatchdog.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHttpServer.h"

#include "VelmoraMaps/download/DownloadController.h"
#include "VelmoraMaps/tile/TileInfo.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <thread>

namespace {
// Stands in for the program's next start, reading the configuration anew: from the file shipped
// beside the program, or from the given one.
class FreshServerConfig : public OskServerConfig
{
public:
    FreshServerConfig() = default;
    explicit FreshServerConfig(const QString &configFilePath) : OskServerConfig(configFilePath, nullptr) {}
};

// The shipped MQTT user name and password, known here only by their SHA-256, so that this program
// holds them no more than any other built file may.
const QByteArray kShippedUserNameSha256("e4b7477ef3a8e66eab4c1866598fceda60b6accd9d780b5a02be4a86d7266dfe");
const QByteArray kShippedPasswordSha256("d920ec8b931a596ec9edcaa25926b0fb4a22e90f33726c4024a2d86776d3510f");

QByteArray sha256(const QString &text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex();
}

QSettings storeSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tamr"), QStringLiteral("Velmora"));
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QByteArray configJson(const QString &backend, const QString &broker, const QString &user, const QString &password)
{
    return QJsonDocument(QJsonObject{{"backendBaseUrl", backend},
                                     {"mqttBrokerUri", broker},
                                     {"mqttUserName", user},
                                     {"mqttPassword", password}})
        .toJson();
}

// Built libraries and programs: ELF files and static archives.
bool isBinary(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(8);
    return head.startsWith("\x7f"
                           "ELF")
           || head.startsWith("!<arch>\n");
}

QByteArray utf16le(const QString &text)
{
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xff));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}
} // namespace

class TestOskServerConfig : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void shippedConfiguration();
    void valuesFromFile();
    void settingsOverrideFile();
    void emptyValueIsPassedOn();
    void unusableFile_data();
    void unusableFile();
    void passwordNeverLogged();
    void tileHosts_data();
    void tileHosts();
    void tileHostsReachALocalTileServer();
    void noCredentialInBuiltFiles();
    void singletonFromTwoThreads();

private:
    QTemporaryDir m_dir;
};

void TestOskServerConfig::init()
{
    QSettings store = storeSettings();
    store.clear();
    store.sync();
    // The running station reads its file once; what it holds goes the same way.
    OskSettings::getInstance()->removeValue(QStringLiteral("server"));
    OskSettings::getInstance()->removeValue(QStringLiteral("map"));
}

void TestOskServerConfig::shippedConfiguration()
{
    // The file the build put beside this program, as it is put beside the station.
    QVERIFY(QFile::exists(OskServerConfig::defaultConfigFilePath()));
    FreshServerConfig config;

    const QUrl backend(config.backendBaseUrl());
    QVERIFY2(backend.isValid(), qPrintable(config.backendBaseUrl()));
    QCOMPARE(backend.scheme(), QStringLiteral("http"));
    QVERIFY(!backend.host().isEmpty());
    QCOMPARE(backend.port(), -1);
    QCOMPARE(backend.path(), QStringLiteral("/app"));
    QVERIFY(!config.backendBaseUrl().endsWith('/'));

    const QUrl broker(config.mqttBrokerUri());
    QCOMPARE(broker.scheme(), QStringLiteral("tcp"));
    QCOMPARE(broker.port(), 1883);
    QCOMPARE(QHostAddress(broker.host()).protocol(), QAbstractSocket::IPv4Protocol);

    QCOMPARE(sha256(config.mqttUserName()), kShippedUserNameSha256);
    QCOMPARE(sha256(config.mqttPassword()), kShippedPasswordSha256);

    // The file's values are not written into the user's store.
    QVERIFY(storeSettings().allKeys().isEmpty());
}

void TestOskServerConfig::valuesFromFile()
{
    const QString path = m_dir.filePath("server.json");
    QVERIFY(writeFile(path, configJson("http://backend.test/app", "tcp://192.0.2.7:1883", "/vh:station", "file-pw")));

    FreshServerConfig config(path);
    QCOMPARE(config.backendBaseUrl(), QStringLiteral("http://backend.test/app"));
    QCOMPARE(config.mqttBrokerUri(), QStringLiteral("tcp://192.0.2.7:1883"));
    QCOMPARE(config.mqttUserName(), QStringLiteral("/vh:station"));
    QCOMPARE(config.mqttPassword(), QStringLiteral("file-pw"));
}

void TestOskServerConfig::settingsOverrideFile()
{
    const QString path = m_dir.filePath("server.json");
    QVERIFY(writeFile(path, configJson("http://backend.test/app", "tcp://192.0.2.7:1883", "/vh:station", "file-pw")));
    {
        OskSettings *store = OskSettings::getInstance();
        store->setValue(OskServerConfig::kKeyMqttBrokerUri, "tcp://127.0.0.1:18830");
        store->setValue(OskServerConfig::kKeyMqttPassword, "other-pass");
    }
    FreshServerConfig config(path);
    QCOMPARE(config.backendBaseUrl(), QStringLiteral("http://backend.test/app"));
    QCOMPARE(config.mqttBrokerUri(), QStringLiteral("tcp://127.0.0.1:18830"));
    QCOMPARE(config.mqttUserName(), QStringLiteral("/vh:station"));
    QCOMPARE(config.mqttPassword(), QStringLiteral("other-pass"));

    // Read once when made: a later change waits for the next start.
    {
        OskSettings *store = OskSettings::getInstance();
        store->setValue(OskServerConfig::kKeyMqttBrokerUri, "tcp://127.0.0.2:1883");
    }
    QVERIFY(writeFile(path, configJson("http://changed.test/app", "", "", "")));
    QCOMPARE(config.mqttBrokerUri(), QStringLiteral("tcp://127.0.0.1:18830"));
    QCOMPARE(config.backendBaseUrl(), QStringLiteral("http://backend.test/app"));
}

void TestOskServerConfig::emptyValueIsPassedOn()
{
    const QString path = m_dir.filePath("server.json");
    QVERIFY(writeFile(path, configJson("http://backend.test/app", "tcp://192.0.2.7:1883", "/vh:station", "file-pw")));
    {
        OskSettings *store = OskSettings::getInstance();
        store->setValue(OskServerConfig::kKeyMqttBrokerUri, QString());
    }
    FreshServerConfig config(path);
    QCOMPARE(config.mqttBrokerUri(), QString());
    QCOMPARE(config.mqttPassword(), QStringLiteral("file-pw"));
}

void TestOskServerConfig::unusableFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<bool>("backendKept");

    QTest::newRow("missing") << "missing" << QByteArray() << "configuration file missing" << false;
    // A folder in the file's place: unreadable whoever runs the test.
    QTest::newRow("unreadable") << "folder" << QByteArray() << "configuration file unreadable" << false;
    // Opening a FIFO waits for a writer: start-up would hang for ever.
    QTest::newRow("fifo") << "fifo" << QByteArray() << "configuration file unreadable" << false;
    QTest::newRow("broken json") << "file" << QByteArray(R"({"mqttPassword":"pw-in-broken-file",)")
                                 << "configuration file is not a JSON object" << false;
    QTest::newRow("json array") << "file" << QByteArray(R"(["pw-in-array"])")
                                << "configuration file is not a JSON object" << false;
    QTest::newRow("too large") << "file"
                               << QByteArray(R"({"mqttPassword":"pw-in-large-file"})") + QByteArray(70000, ' ')
                               << "configuration file too large" << false;
    QTest::newRow("password not a string")
        << "file" << QByteArray(R"({"backendBaseUrl":"http://backend.test/app","mqttPassword":7})")
        << "\"mqttPassword\" of " << true;
}

void TestOskServerConfig::unusableFile()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(QString, warning);
    QFETCH(bool, backendKept);

    const QString path = m_dir.filePath(QStringLiteral("server-%1.json").arg(QTest::currentDataTag()));
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    else if (kind == QLatin1String("fifo"))
        QVERIFY(FifoWatchdog::make(path));
    else if (kind == QLatin1String("file"))
        QVERIFY(writeFile(path, content));
    {
        // The user's own settings still reach the station.
        OskSettings *store = OskSettings::getInstance();
        store->setValue(OskServerConfig::kKeyMqttUserName, "/vh:from-settings");
    }

    QStringList lines;
    {
        FifoWatchdog watchdog(path);
        LogCapture log;
        FreshServerConfig config(path);
        QVERIFY(!watchdog.fired());
        QCOMPARE(config.backendBaseUrl(), backendKept ? QStringLiteral("http://backend.test/app") : QString());
        QCOMPARE(config.mqttBrokerUri(), QString());
        QCOMPARE(config.mqttPassword(), QString());
        QCOMPARE(config.mqttUserName(), QStringLiteral("/vh:from-settings"));
        QCOMPARE(log.count(warning, spdlog::level::warn), 1);
        QCOMPARE(log.count(path), 1);
        lines = log.texts();
    }
    for (const QString &line : lines)
        QVERIFY2(!line.contains(QLatin1String("pw-in")), qPrintable(line));
}

void TestOskServerConfig::tileHosts_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<QStringList>("expected"); // baiduMap, amapSatellite, reachability

    const MapTileHosts builtIn = MapTileHosts::defaults();
    const QByteArray mirror = R"({"tileHosts":{"baiduMap":"tiles.mirror.test:8080","reachability":"192.0.2.1"}})";
    QTest::newRow("built-in") << QByteArray("{}") << QVariantMap()
                              << QStringList{builtIn.baiduMap, builtIn.amapSatellite, builtIn.reachability};
    QTest::newRow("from the file") << mirror << QVariantMap()
                                   << QStringList{"tiles.mirror.test:8080", builtIn.amapSatellite, "192.0.2.1"};
    QTest::newRow("setting over the file")
        << mirror
        << QVariantMap{{"map/tileHosts/baiduMap", "127.0.0.1:8000"}, {"map/tileHosts/amapSatellite", "[::1]:81"}}
        << QStringList{"127.0.0.1:8000", "[::1]:81", "192.0.2.1"};
    QTest::newRow("not a host keeps the built-in one")
        << QByteArray(R"({"tileHosts":{"baiduMap":"x.test/evil?"}})")
        << QVariantMap{{"map/tileHosts/reachability", "user:pw@host.test"}}
        << QStringList{builtIn.baiduMap, builtIn.amapSatellite, builtIn.reachability};
    QTest::newRow("file group not an object")
        << QByteArray(R"({"tileHosts":"mirror.test"})") << QVariantMap()
        << QStringList{builtIn.baiduMap, builtIn.amapSatellite, builtIn.reachability};
}

void TestOskServerConfig::tileHosts()
{
    QFETCH(QByteArray, file);
    QFETCH(QVariantMap, settings);
    QFETCH(QStringList, expected);

    const QString path = m_dir.filePath("server.json");
    QVERIFY(writeFile(path, file));
    {
        OskSettings *store = OskSettings::getInstance();
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            store->setValue(it.key(), it.value());
    }
    FreshServerConfig config(path);
    const MapTileHosts hosts = config.tileHosts();
    QCOMPARE((QStringList{hosts.baiduMap, hosts.amapSatellite, hosts.reachability}), expected);
    // What the map uses from then on.
    const MapTileHosts current = MapTileHosts::current();
    QCOMPARE((QStringList{current.baiduMap, current.amapSatellite, current.reachability}), expected);
    MapTileHosts::setCurrent(MapTileHosts::defaults());
}

void TestOskServerConfig::tileHostsReachALocalTileServer()
{
    TestHttpServer tiles;
    QVERIFY(tiles.start());
    const QString tilePath = QStringLiteral("/it/u=x=3;y=4;z=15;v=009;type=sate&fm=46&udt=20170712");
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
    tiles.route("GET", tilePath, TestHttpServer::Response::withStatus(200, png));
    {
        OskSettings *store = OskSettings::getInstance();
        store->setValue(OskServerConfig::kKeyTileHostsGroup + "baiduSatellite",
                        QStringLiteral("127.0.0.1:%1").arg(tiles.port()));
        store->setValue(OskServerConfig::kKeyTileHostsGroup + "reachability", "localhost");
    }
    const QString path = m_dir.filePath("server.json");
    QVERIFY(writeFile(path, "{}"));
    FreshServerConfig config(path);

    DownloadController controller;
    controller.start();
    // Downloads start after a look-up of the configured host, not of a fixed public one.
    QTRY_VERIFY_WITH_TIMEOUT(controller.isOnline(), 15000);
    QSignalSpy done(&controller, &DownloadController::sign_downloadcontroller_updateTile);
    controller.slot_requestDownloadFile(7, 3, 4, 15, TILE_SATEMAP);
    QVERIFY(done.wait(15000));
    QCOMPARE(tiles.requestCount(tilePath), 1);
    QVERIFY(!QImage(done.first().at(1).toString()).isNull());
    MapTileHosts::setCurrent(MapTileHosts::defaults());
}

void TestOskServerConfig::passwordNeverLogged()
{
    const QString path = m_dir.filePath("server.json");
    QVERIFY(writeFile(path, configJson("http://backend.test/app", "tcp://station:file-uri-secret@192.0.2.7:1883",
                                       "/vh:station", "file-pass-secret")));
    QStringList lines;
    {
        LogCapture log;
        FreshServerConfig fromFile(path);
        QCOMPARE(fromFile.mqttPassword(), QStringLiteral("file-pass-secret"));
        {
            OskSettings *store = OskSettings::getInstance();
            store->setValue(OskServerConfig::kKeyMqttBrokerUri, "tcp://station:uri-secret@127.0.0.1:1883");
            store->setValue(OskServerConfig::kKeyMqttPassword, "pass-secret");
        }
        FreshServerConfig fromSettings(path);
        QCOMPARE(fromSettings.mqttPassword(), QStringLiteral("pass-secret"));
        lines = log.texts();
    }
    QCOMPARE(lines.size(), 2);
    for (const QString &line : lines) {
        QVERIFY2(!line.contains(QLatin1String("secret")), qPrintable(line));
        QVERIFY2(line.contains(QLatin1String("station:***@")), qPrintable(line));
    }
}

void TestOskServerConfig::noCredentialInBuiltFiles()
{
    // The shipped file tells what to look for; the programs and libraries must not know it.
    FreshServerConfig shipped;
    const QString user = shipped.mqttUserName();
    const QString password = shipped.mqttPassword();
    QCOMPARE(sha256(user), kShippedUserNameSha256);
    QCOMPARE(sha256(password), kShippedPasswordSha256);

    // As plain bytes (char literals) and as UTF-16 (QStringLiteral).
    const QList<QPair<QString, QByteArray>> needles{{"user name", user.toUtf8()},
                                                    {"user name (UTF-16)", utf16le(user)},
                                                    {"password", password.toUtf8()},
                                                    {"password (UTF-16)", utf16le(password)}};
    const QDir bin(QCoreApplication::applicationDirPath());
    QStringList scanned;
    QStringList found;
    for (const QString &folder : {bin.absolutePath(), bin.absoluteFilePath("../lib")}) {
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!isBinary(path))
                continue;
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            const uchar *data = file.map(0, file.size());
            QVERIFY2(data, qPrintable(path));
            const QByteArrayView bytes(reinterpret_cast<const char *>(data), file.size());
            for (const auto &needle : needles) {
                if (bytes.indexOf(needle.second) >= 0)
                    found << QStringLiteral("%1 in %2").arg(needle.first, path);
            }
            file.unmap(const_cast<uchar *>(data));
            scanned << QFileInfo(path).fileName();
        }
    }
    QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
    // The scan saw what matters: the library that reads the configuration, and this program.
    QVERIFY2(scanned.contains(QStringLiteral("libVelmoraCore.so")), qPrintable(scanned.join(' ')));
    QVERIFY2(scanned.contains(QFileInfo(QCoreApplication::applicationFilePath()).fileName()),
             qPrintable(scanned.join(' ')));
}

void TestOskServerConfig::singletonFromTwoThreads()
{
    OskServerConfig *a = nullptr;
    OskServerConfig *b = nullptr;
    std::thread ta([&a] { a = OskServerConfig::getInstance(); });
    std::thread tb([&b] { b = OskServerConfig::getInstance(); });
    ta.join();
    tb.join();
    QVERIFY(a != nullptr);
    QCOMPARE(a, b);
    QCOMPARE(OskServerConfig::getInstance(), a);
    QCOMPARE(a->thread(), QThread::currentThread());
}

QTEST_MAIN(TestOskServerConfig)
#include "tst_oskserverconfig.moc"
