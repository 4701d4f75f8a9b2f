/*
 * Checks that an IPv4 address with a port turns into text and back without loss, that any text of
 * another form gives the unknown source, and that equality tells sources apart. The first two
 * checks are driven by rows: Qt Test runs the function with the _data suffix first, then the test
 * once for each row.
 */
#include "KovCore/link/KovDatagramSource.h"

#include <QtTest>

class TestKovDatagramSource : public QObject
{
    Q_OBJECT

private slots:
    void textForm_data();
    void textForm();
    void otherTextsNameNoSource_data();
    void otherTextsNameNoSource();
    void noSourceDiffersFromAnyOther();
};

void TestKovDatagramSource::textForm_data()
{
    QTest::addColumn<quint32>("ipv4");
    QTest::addColumn<quint16>("port");
    QTest::addColumn<QString>("text");
    // The address is one number with the first octet in the top byte: 0x7f000001 splits into 0x7f,
    // 0, 0 and 1, which is 127.0.0.1.
    QTest::newRow("loopback") << quint32(0x7f000001) << quint16(14551) << QStringLiteral("127.0.0.1:14551");
    QTest::newRow("extremes") << quint32(0xffffffff) << quint16(65535) << QStringLiteral("255.255.255.255:65535");
    QTest::newRow("zeros") << quint32(0) << quint16(0) << QStringLiteral("0.0.0.0:0");
}

void TestKovDatagramSource::textForm()
{
    QFETCH(quint32, ipv4);
    QFETCH(quint16, port);
    QFETCH(QString, text);
    const KovDatagramSource source(ipv4, port);
    QCOMPARE(source.toString(), text);
    QVERIFY(KovDatagramSource::fromString(text) == source);
}

void TestKovDatagramSource::otherTextsNameNoSource_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("no port") << QStringLiteral("127.0.0.1");
    QTest::newRow("empty port") << QStringLiteral("127.0.0.1:");
    // 65536 is one more than a quint16 holds; a parser that narrowed it silently would accept it
    // as port 0.
    QTest::newRow("port too large") << QStringLiteral("127.0.0.1:65536");
    QTest::newRow("octet too large") << QStringLiteral("127.0.0.256:1");
    QTest::newRow("a name") << QStringLiteral("vehicle:14550");
    QTest::newRow("IPv6") << QStringLiteral("::1:14550");
}

void TestKovDatagramSource::otherTextsNameNoSource()
{
    QFETCH(QString, text);
    const KovDatagramSource source = KovDatagramSource::fromString(text);
    QVERIFY(!source.known);
    QCOMPARE(source.toString(), QString());
}

void TestKovDatagramSource::noSourceDiffersFromAnyOther()
{
    // A stream's bytes have no sender; that never matches a datagram's, not even one from 0.0.0.0:0.
    QVERIFY(KovDatagramSource() != KovDatagramSource(0, 0));
    QVERIFY(KovDatagramSource() == KovDatagramSource());
    // A difference in the port alone or in the address alone is enough to make two sources
    // unequal.
    QVERIFY(KovDatagramSource(0x7f000001, 1) != KovDatagramSource(0x7f000001, 2));
    QVERIFY(KovDatagramSource(0x7f000001, 1) != KovDatagramSource(0x7f000002, 1));
}

QTEST_APPLESS_MAIN(TestKovDatagramSource)
#include "tst_kovdatagramsource.moc"
