#include "KovCore/http/KovHttp.h"
#include "KovCore/mqtt/KovMqttMessageReceiver.h"
#include "KovCore/task/KovEventTypes.h"
#include "KovCore/task/KovMainThreadExecEvent.h"

#include <QCoreApplication>
#include <QSet>
#include <QTest>

class TestKovEventTypes : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void distinctStableAndInOrder();
    void eventClassesUseTheRegistry();

private:
    int m_firstOwnRegistration = 0;
};

void TestKovEventTypes::initTestCase()
{
    // Before anything here has asked for one of the types: they were taken when KovCore loaded,
    // so a number registered now comes after (below) all of them.
    m_firstOwnRegistration = QEvent::registerEventType();
}

void TestKovEventTypes::distinctStableAndInOrder()
{
    QList<int> types;
    for (int kind = 0; kind < KovEventTypes::KindCount; ++kind)
        types << KovEventTypes::type(static_cast<KovEventTypes::Kind>(kind));

    QCOMPARE(QSet<int>(types.cbegin(), types.cend()).size(), int(KovEventTypes::KindCount));
    for (int i = 0; i < types.size(); ++i) {
        QVERIFY(types[i] >= QEvent::User && types[i] <= QEvent::MaxUser);
        QVERIFY2(types[i] > m_firstOwnRegistration, qPrintable(QString::number(types[i])));
        // Qt hands out free user types from the top down; one registration after the other in the
        // documented order gives consecutive numbers in that order.
        QCOMPARE(types[i], types[0] - i);
        QCOMPARE(int(KovEventTypes::type(static_cast<KovEventTypes::Kind>(i))), types[i]);
    }
    QCOMPARE(int(KovEventTypes::type(KovEventTypes::KindCount)), int(QEvent::None));
}

void TestKovEventTypes::eventClassesUseTheRegistry()
{
    QCOMPARE(KovHttpReplyEvent::eventType(), KovEventTypes::httpReply());
    QCOMPARE(KovMqttConnectEvent::eventType(), KovEventTypes::mqttConnect());
    QCOMPARE(KovMqttDisconnectEvent::eventType(), KovEventTypes::mqttDisconnect());
    QCOMPARE(KovMqttMessageEvent::eventType(), KovEventTypes::mqttMessage());
    QCOMPARE(KovMainThreadExecEvent::customEventType(), KovEventTypes::mainThreadExec());
    QCOMPARE(KovMainThreadExecEvent::MainThreadExecEvent, KovEventTypes::mainThreadExec());
}

QTEST_GUILESS_MAIN(TestKovEventTypes)
#include "tst_koveventtypes.moc"
