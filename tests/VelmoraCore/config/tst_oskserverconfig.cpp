#include "VelmoraCore/config/OskServerConfig.h"

#include "tests/support/LogCapture.h"

#include <QHostAddress>
#include <QSettings>
#include <QTest>
#include <QUrl>

#include <thread>

namespace {
// Stands in for the program's next start, reading the configuration anew.
class FreshServerConfig : public OskServerConfig
{
public:
    FreshServerConfig() = default;
};

QSettings storeSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tamr"), QStringLiteral("Velmora"));
}
} // namespace

class TestOskServerConfig : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void shippedDefaults();
    void settingsOverrideDefaults();
    void emptyValueIsPassedOn();
    void passwordNeverLogged();
    void singletonFromTwoThreads();
};

void TestOskServerConfig::init()
{
    QSettings store = storeSettings();
    store.clear();
    store.sync();
}

void TestOskServerConfig::shippedDefaults()
{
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

    QCOMPARE(config.mqttUserName(), QStringLiteral("/jfq-jfhjisd:isygqx"));
    QCOMPARE(config.mqttPassword(), QStringLiteral("rovore"));

    // Defaults are not written into the user's store.
    QVERIFY(storeSettings().allKeys().isEmpty());
}

void TestOskServerConfig::settingsOverrideDefaults()
{
    {
        QSettings store = storeSettings();
        store.setValue(OskServerConfig::kKeyBackendBaseUrl, "http://127.0.0.1:8080/app");
        store.setValue(OskServerConfig::kKeyMqttBrokerUri, "tcp://127.0.0.1:18830");
        store.setValue(OskServerConfig::kKeyMqttUserName, "/vhost:station");
        store.setValue(OskServerConfig::kKeyMqttPassword, "other-pass");
    }
    FreshServerConfig config;
    QCOMPARE(config.backendBaseUrl(), QStringLiteral("http://127.0.0.1:8080/app"));
    QCOMPARE(config.mqttBrokerUri(), QStringLiteral("tcp://127.0.0.1:18830"));
    QCOMPARE(config.mqttUserName(), QStringLiteral("/vhost:station"));
    QCOMPARE(config.mqttPassword(), QStringLiteral("other-pass"));

    // Read once when made: a later change waits for the next start.
    {
        QSettings store = storeSettings();
        store.setValue(OskServerConfig::kKeyMqttBrokerUri, "tcp://127.0.0.2:1883");
    }
    QCOMPARE(config.mqttBrokerUri(), QStringLiteral("tcp://127.0.0.1:18830"));
}

void TestOskServerConfig::emptyValueIsPassedOn()
{
    {
        QSettings store = storeSettings();
        store.setValue(OskServerConfig::kKeyMqttBrokerUri, QString());
    }
    FreshServerConfig config;
    QCOMPARE(config.mqttBrokerUri(), QString());
    QCOMPARE(config.mqttPassword(), QStringLiteral("rovore"));
}

void TestOskServerConfig::passwordNeverLogged()
{
    {
        QSettings store = storeSettings();
        store.setValue(OskServerConfig::kKeyMqttBrokerUri, "tcp://station:uri-secret@127.0.0.1:1883");
        store.setValue(OskServerConfig::kKeyMqttPassword, "pass-secret");
    }
    QStringList lines;
    {
        LogCapture log;
        FreshServerConfig config;
        QCOMPARE(config.mqttPassword(), QStringLiteral("pass-secret"));
        lines = log.texts();
    }
    QVERIFY(!lines.isEmpty());
    for (const QString &line : lines) {
        QVERIFY2(!line.contains(QLatin1String("secret")), qPrintable(line));
    }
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

QTEST_GUILESS_MAIN(TestOskServerConfig)
#include "tst_oskserverconfig.moc"
