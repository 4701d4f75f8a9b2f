/*
 * Checks the settings objects of serial and UDP links: the values they start with, the key text
 * that linkKey builds from them, and copyFrom, which takes over the settings of an object of the
 * same kind and ignores another kind or null. Nothing is opened here, so the tests need neither a
 * device nor a network.
 */
#include "KovCore/link/KovSerialPortLinkConfig.h"
#include "KovCore/link/KovUdpSocketLinkConfig.h"

#include <QtTest>

class TestKovLinkConfig : public QObject
{
    Q_OBJECT

private slots:
    void serialDefaultsAndKey();
    void serialCopyFromTakesEverySetting();
    void serialBaudrateList();
    void udpDefaultsAndKey_data();
    void udpDefaultsAndKey();
    void udpCopyFromTakesEverySetting();
    void copyFromAnotherKindChangesNothing();
};

void TestKovLinkConfig::serialDefaultsAndKey()
{
    KovSerialPortLinkConfig config;
    QCOMPARE(config.linkType(), KovLinkAbstractConfig::SerialPort);
    // The number is checked besides the name, so renumbering or reordering the enum makes this
    // fail.
    QCOMPARE(int(config.linkType()), 1);
    QCOMPARE(config.portName(), QString());
    QCOMPARE(config.baundrate(), 115200);
    QCOMPARE(config.dataBits(), 8);
    QCOMPARE(config.flowControl(), 0);
    QCOMPARE(config.parity(), 0);
    QCOMPARE(config.stopBits(), 1);

    config.setPortName(QStringLiteral("COM3"));
    KovSerialPortLinkConfig other;
    other.setPortName(QStringLiteral("COM3"));
    other.setBaudrate(9600);
    QCOMPARE(config.linkKey(), QStringLiteral("serial:COM3"));
    // Only the port name goes into the key. One object has the default 115200 and the other 9600,
    // yet both give serial:COM3, so settings for the same device count as the same link.
    QCOMPARE(other.linkKey(), config.linkKey());
}

void TestKovLinkConfig::serialCopyFromTakesEverySetting()
{
    KovSerialPortLinkConfig from;
    from.setPortName(QStringLiteral("/dev/ttyUSB1"));
    // These values all differ from the defaults (115200, 8, 0, 0, 1), so a setting that copyFrom
    // left out would still show its default in the target and fail the comparison.
    from.setBaudrate(921600);
    from.setDataBits(7);
    from.setFlowControl(1);
    from.setParity(2);
    from.setStopBits(2);
    KovSerialPortLinkConfig to;
    to.copyFrom(&from);
    QCOMPARE(to.portName(), from.portName());
    QCOMPARE(to.baundrate(), 921600);
    QCOMPARE(to.dataBits(), 7);
    QCOMPARE(to.flowControl(), 1);
    QCOMPARE(to.parity(), 2);
    QCOMPARE(to.stopBits(), 2);
}

void TestKovLinkConfig::serialBaudrateList()
{
    const QList<unsigned int> expected{9600,   14400,  19200,  38400,  43000,  56000,  57600,   76800,  115200,
                                       128000, 230400, 256000, 460800, 512000, 921600, 1000000, 1382400};
    QCOMPARE(KovSerialPortLinkConfig::supportBaudrateList(), expected);
    // Equal addresses show that both calls return a reference to one list and that no new list is
    // built per call.
    QCOMPARE(&KovSerialPortLinkConfig::supportBaudrateList(), &KovSerialPortLinkConfig::supportBaudrateList());
}

void TestKovLinkConfig::udpDefaultsAndKey_data()
{
    QTest::addColumn<int>("sendPort");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("group");
    // The receive port is 14550 for every row while the send port, mode and group vary, so all
    // rows expect the same key.
    QTest::newRow("same ports") << 14550 << 0 << QString();
    QTest::newRow("other send port") << 9000 << 0 << QString();
    QTest::newRow("multicast with a group") << 14550 << 1 << QStringLiteral("239.1.1.1");
}

void TestKovLinkConfig::udpDefaultsAndKey()
{
    QFETCH(int, sendPort);
    QFETCH(int, mode);
    QFETCH(QString, group);
    // The send port comes first, the receive port second. Only the row with 9000 can reveal a
    // swap, because the others use 14550 for both.
    KovUdpSocketLinkConfig config(quint16(sendPort), 14550);
    QCOMPARE(config.linkType(), KovLinkAbstractConfig::UdpSocket);
    QCOMPARE(int(config.linkType()), 3);
    QCOMPARE(config.sendPort(), quint16(sendPort));
    QCOMPARE(config.recvPort(), quint16(14550));
    QCOMPARE(config.deviceRecvPort(), quint16(0));
    QCOMPARE(config.broadcastAddress(), QStringLiteral("255.255.255.255"));
    QCOMPARE(config.linkMode(), KovUdpSocketLinkConfig::Unicast);
    QCOMPARE(config.multicastGroupAddress(), QString());

    // The defaults are compared above, before these setters replace them. The key is then still
    // udp:14550, so mode and group have no part in it, and the 9000 row shows the same for the
    // send port.
    config.setLinkMode(KovUdpSocketLinkConfig::UdpLinkMode(mode));
    config.setMulticastGroupAddress(group);
    QCOMPARE(config.linkKey(), QStringLiteral("udp:14550"));
}

void TestKovLinkConfig::udpCopyFromTakesEverySetting()
{
    KovUdpSocketLinkConfig from(14551, 14550);
    from.setDeviceRecvPort(14560);
    from.setBroadcastAddress(QStringLiteral("192.168.1.255"));
    from.setLinkMode(KovUdpSocketLinkConfig::Multicast);
    from.setMulticastGroupAddress(QStringLiteral("239.255.0.1"));
    // The target starts with other ports, so both must be overwritten. Its key follows the receive
    // port, from udp:9012 to udp:14550.
    KovUdpSocketLinkConfig to(9000, 9012);
    to.copyFrom(&from);
    QCOMPARE(to.sendPort(), quint16(14551));
    QCOMPARE(to.recvPort(), quint16(14550));
    QCOMPARE(to.deviceRecvPort(), quint16(14560));
    QCOMPARE(to.broadcastAddress(), QStringLiteral("192.168.1.255"));
    QCOMPARE(to.linkMode(), KovUdpSocketLinkConfig::Multicast);
    QCOMPARE(to.multicastGroupAddress(), QStringLiteral("239.255.0.1"));
    QCOMPARE(to.linkKey(), QStringLiteral("udp:14550"));
}

void TestKovLinkConfig::copyFromAnotherKindChangesNothing()
{
    KovUdpSocketLinkConfig udp(1, 2);
    KovSerialPortLinkConfig serial;
    serial.setPortName(QStringLiteral("COM7"));
    // Another kind and a null pointer are both accepted and change nothing. COM7 is not the
    // default name, so a reset to defaults would be noticed as well.
    serial.copyFrom(&udp);
    serial.copyFrom(nullptr);
    QCOMPARE(serial.portName(), QStringLiteral("COM7"));
    udp.copyFrom(&serial);
    QCOMPARE(udp.recvPort(), quint16(2));
}

QTEST_GUILESS_MAIN(TestKovLinkConfig)
#include "tst_kovlinkconfig.moc"
