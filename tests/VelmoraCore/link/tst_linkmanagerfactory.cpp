/*
 * Checks the process-wide registry of link managers: creation by key, lookup by key or by link,
 * the active manager and its change signal, and removal. Creating a manager under a new key
 * registers it and makes it active, whereas removing one takes it out of the registry but leaves
 * it active. Because the tests share the single factory instance, cleanup() empties it after each
 * of them. No link is opened here; the links serve as lookup handles and as holders of settings.
 */
#include "tests/support/LogCapture.h"

#include "KovCore/link/KovSerialPortLink.h"
#include "KovCore/link/KovSerialPortLinkConfig.h"
#include "KovCore/link/KovUdpSocketLink.h"
#include "KovCore/link/KovUdpSocketLinkConfig.h"
#include "VelmoraCore/link/LinkManager.h"
#include "VelmoraCore/link/LinkManagerFactory.h"

#include <QSignalSpy>
#include <QtTest>

class TestLinkManagerFactory : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void createsOneManagerPerKey();
    void findsManagers();
    void activeManager();
    void removalKeepsTheActiveManager();
    void settingsKeysAreNotRegistryKeys();

private:
    LinkManagerFactory &factory() { return LinkManagerFactory::getInstance(); }
};

// QtTest calls this after every test function. Removing the managers does not clear the active
// one, so that is reset separately; otherwise the next test would begin with a manager from this
// one.
void TestLinkManagerFactory::cleanup()
{
    // The registry is process-wide; every test starts from an empty one.
    for (const auto &manager : factory().allLinkManagers())
        factory().removeLinkManager(manager);
    factory().setActiveLinkManager(nullptr);
}

void TestLinkManagerFactory::createsOneManagerPerKey()
{
    LogCapture log;
    QVERIFY(!factory().createLinkManager(QString()));
    QCOMPARE(log.count("<LinkMgrFactory> createLinkManager: linkMgrKey is empty", spdlog::level::warn), 1);

    // The keys run against the creation order: b-key is made first, so a list sorted by key has to
    // return the second manager first.
    const auto a = factory().createLinkManager(QStringLiteral("b-key"));
    const auto again = factory().createLinkManager(QStringLiteral("b-key"));
    const auto b = factory().createLinkManager(QStringLiteral("a-key"));
    QVERIFY(a && b);
    QCOMPARE(again, a);
    QVERIFY(a != b);
    // Key order, not creation order.
    QCOMPARE(factory().allLinkManagers(), (QList<std::shared_ptr<LinkManager>>{b, a}));
    QVERIFY(!factory().hasAnyOpenLink());
    QVERIFY(a->serialportLink() && a->udpSocketLink() && a->rynProtoProcesser());
    QCOMPARE(LinkManagerFactory::rynLocalLinkMgrKey(), QStringLiteral("ryn-local-link-key"));
}

void TestLinkManagerFactory::findsManagers()
{
    const auto a = factory().createLinkManager(QStringLiteral("a"));
    const auto b = factory().createLinkManager(QStringLiteral("b"));
    // Has links of its own but was not made by the factory, so a lookup by one of its links must
    // find nothing.
    LinkManager unregistered;

    QCOMPARE(factory().findLinkManager(QStringLiteral("b")), b);
    QVERIFY(!factory().findLinkManager(QString()));
    QVERIFY(!factory().findLinkManager(QStringLiteral("c")));
    QCOMPARE(factory().findLinkManager(b->serialportLink()), b);
    QCOMPARE(factory().findLinkManager(a->udpSocketLink()), a);
    QVERIFY(!factory().findLinkManager(static_cast<KovAbstractLink *>(nullptr)));
    QVERIFY(!factory().findLinkManager(unregistered.udpSocketLink()));

    // A manager knows both of its own links and no one else's; a null pointer counts as not found.
    QVERIFY(a->hasLink(a->serialportLink()) && a->hasLink(a->udpSocketLink()));
    QVERIFY(!a->hasLink(b->udpSocketLink()) && !a->hasLink(nullptr));
}

void TestLinkManagerFactory::activeManager()
{
    // Running count of the signal: 1 and 2 for the two new keys, still 2 for the known key, 3 for
    // the switch back to first, 4 for null.
    QSignalSpy changed(&factory(), &LinkManagerFactory::acvtiveLinkManagerChanged);
    const auto first = factory().createLinkManager(QStringLiteral("first"));
    QCOMPARE(factory().activeLinkMgr(), first);
    const auto second = factory().createLinkManager(QStringLiteral("second"));
    QCOMPARE(factory().activeLinkMgr(), second);
    factory().createLinkManager(QStringLiteral("first")); // known key: nothing changes
    QCOMPARE(factory().activeLinkMgr(), second);
    QCOMPARE(changed.size(), 2);

    factory().setActiveLinkManager(first);
    // Setting the manager that is already active emits nothing, so two calls add only one signal.
    factory().setActiveLinkManager(first);
    QCOMPARE(factory().activeLinkMgr(), first);
    QCOMPARE(changed.size(), 3);
    QCOMPARE(changed.last().first().value<std::shared_ptr<LinkManager>>(), first);

    factory().setActiveLinkManager(nullptr);
    QVERIFY(!factory().activeLinkMgr());
    QCOMPARE(changed.size(), 4);
}

void TestLinkManagerFactory::removalKeepsTheActiveManager()
{
    const auto a = factory().createLinkManager(QStringLiteral("a"));
    const auto b = factory().createLinkManager(QStringLiteral("b"));

    factory().removeLinkManager(QStringLiteral("a"));
    QVERIFY(!factory().findLinkManager(QStringLiteral("a")));
    // b is the active manager here. It leaves the registry, yet the factory goes on returning it
    // as active until another is set.
    factory().removeLinkManager(b);
    QVERIFY(factory().allLinkManagers().isEmpty());
    QCOMPARE(factory().activeLinkMgr(), b);
    // An unknown key and a null pointer must both be accepted quietly; reaching the end of the
    // test is the check.
    factory().removeLinkManager(QStringLiteral("never there"));
    factory().removeLinkManager(std::shared_ptr<LinkManager>());
}

void TestLinkManagerFactory::settingsKeysAreNotRegistryKeys()
{
    const auto manager = factory().createLinkManager(LinkManagerFactory::rynLocalLinkMgrKey());
    auto serial = std::make_shared<KovSerialPortLinkConfig>();
    serial->setPortName(QStringLiteral("COM3"));
    // Both ports are 14550 and the link key names the port once. The scheme prefix keeps UDP keys
    // apart from serial ones.
    auto udp = std::make_shared<KovUdpSocketLinkConfig>(14550, 14550);
    QCOMPARE(serial->linkKey(), QStringLiteral("serial:COM3"));
    QCOMPARE(udp->linkKey(), QStringLiteral("udp:14550"));

    manager->setSerialPortLinkConfig(serial);
    manager->setUdpSocketLinkConfig(udp);
    // Compares pointers: the link holds the very config object it was given, not a copy. The cast
    // only gives both sides the same type.
    QCOMPARE(manager->serialportLink()->linkConfig(), std::static_pointer_cast<KovLinkAbstractConfig>(serial));
    // The manager stays registered under the key it was created with, so giving its links settings
    // neither adds an entry nor renames one.
    QCOMPARE(factory().allLinkManagers().size(), 1);
    QVERIFY(!factory().findLinkManager(serial->linkKey()));
    QVERIFY(!factory().findLinkManager(udp->linkKey()));
}

QTEST_GUILESS_MAIN(TestLinkManagerFactory)
#include "tst_linkmanagerfactory.moc"
