// The main control screen's signal hub: its two presentation flags (the dashboard flag asks only
// on a change, the cluster flag every time), and the operations that only pass a request on.
#include "app/mainctrl/RynMainCtrlViewController.h"

#include <QSignalSpy>
#include <QtTest>

#include <functional>

using Hub = RynMainCtrlViewController;

// Lets a std::function be stored in a QVariant, which the "act" data columns and QFETCH need.
Q_DECLARE_METATYPE(std::function<void(Hub &)>)

class TestRynMainCtrlViewController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dashboardFlagAsksOnlyOnChange_data();
    void dashboardFlagAsksOnlyOnChange();
    void clusterFlagAsksEveryTime();
    void operationsPassRequestsOn_data();
    void operationsPassRequestsOn();
    void zoneSelectionPassesThroughUnchanged();
};

void TestRynMainCtrlViewController::initTestCase()
{
    // QSignalSpy stores arguments as QVariants, so the vector type carried by nfzZonesSelected
    // must be registered before a spy is attached to that signal.
    qRegisterMetaType<std::vector<qint64>>();
}

void TestRynMainCtrlViewController::dashboardFlagAsksOnlyOnChange_data()
{
    // Columns: the calls to make on a new hub, the values requested in order, and the flag's final
    // value.
    QTest::addColumn<std::function<void(Hub &)>>("act");
    QTest::addColumn<QList<bool>>("asked");
    QTest::addColumn<bool>("flag");
    QTest::newRow("true at start asks nothing")
        << std::function<void(Hub &)>([](Hub &h) { h.setDataDashboardVisible(true); }) << QList<bool>{} << true;
    // The first call changes true to false and asks; the second finds false already set and stays
    // quiet.
    QTest::newRow("false twice asks once") << std::function<void(Hub &)>([](Hub &h) {
        h.setDataDashboardVisible(false);
        h.hideDataDashboard();
    }) << QList<bool>{false} << false;
    QTest::newRow("hide then show") << std::function<void(Hub &)>([](Hub &h) {
        h.hideDataDashboard();
        h.showDataDashboard();
    }) << QList<bool>{false, true} << true;
    // Proves that the silent setter really stores its value: had the flag stayed true, the show
    // call would be no change and would ask nothing.
    QTest::newRow("silent false, then show asks") << std::function<void(Hub &)>([](Hub &h) {
        h.setDataDashboardVisibleSilently(false);
        h.showDataDashboard();
    }) << QList<bool>{true} << true;
    QTest::newRow("silent change asks nothing")
        << std::function<void(Hub &)>([](Hub &h) { h.setDataDashboardVisibleSilently(false); }) << QList<bool>{}
        << false;
}

void TestRynMainCtrlViewController::dashboardFlagAsksOnlyOnChange()
{
    QFETCH(std::function<void(Hub &)>, act);
    QFETCH(QList<bool>, asked);
    QFETCH(bool, flag);
    Hub hub;
    QVERIFY(hub.isDataDashboardVisible());
    // Attached before act() runs, so the first request is recorded too.
    QSignalSpy spy(&hub, &Hub::dataDashboardVisibilityRequested);
    act(hub);
    // Comparing the whole list checks the number, the order and the values of the requests at
    // once.
    QList<bool> got;
    for (const QList<QVariant> &args : spy)
        got << args.at(0).toBool();
    QCOMPARE(got, asked);
    QCOMPARE(hub.isDataDashboardVisible(), flag);
    // The two flags are independent: changing the dashboard must leave the cluster panel hidden.
    QVERIFY(!hub.isClusterDataPanelVisible());
}

void TestRynMainCtrlViewController::clusterFlagAsksEveryTime()
{
    Hub hub;
    QVERIFY(!hub.isClusterDataPanelVisible());
    QSignalSpy spy(&hub, &Hub::clusterDataPanelToggleRequested);
    // The flag is already false, so both calls repeat the current value and each must still emit.
    hub.setClusterDataPanelVisible(false);
    hub.setClusterDataPanelVisible(false);
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(1).at(0).toBool(), false);
    hub.setClusterDataPanelVisible(true);
    QVERIFY(hub.isClusterDataPanelVisible());
    QCOMPARE(spy.size(), 3);
    QCOMPARE(spy.at(2).at(0).toBool(), true);
    QVERIFY(hub.isDataDashboardVisible());
}

void TestRynMainCtrlViewController::operationsPassRequestsOn_data()
{
    // Columns: the call to make, the one signal it must emit, written with SIGNAL(), and that
    // signal's arguments. The test method looks the signal up by this text, so it must match the
    // normalized signature exactly.
    QTest::addColumn<std::function<void(Hub &)>>("act");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QVariantList>("arguments");
    using F = std::function<void(Hub &)>;
    QTest::newRow("locateVehicle") << F([](Hub &h) { h.locateVehicle(); })
                                   << QByteArray(SIGNAL(locateVehicleRequested())) << QVariantList{};
    // The signature is compared as Qt writes it, without a space after the comma.
    // clang-format off
    QTest::newRow("locateVehicleOnMap") << F([](Hub &h) { h.locateVehicleOnMap(30.5, 114.25); })
                                        << QByteArray(SIGNAL(vehicleLocateOnMapRequested(double,double)))
                                        << QVariantList{30.5, 114.25};
    // clang-format on
    QTest::newRow("locateHome") << F([](Hub &h) { h.locateHome(); }) << QByteArray(SIGNAL(locateHomeRequested()))
                                << QVariantList{};
    QTest::newRow("locateActiveRoute") << F([](Hub &h) { h.locateActiveRoute(); })
                                       << QByteArray(SIGNAL(locateActiveRouteRequested())) << QVariantList{};
    QTest::newRow("openSimpleDataPanel") << F([](Hub &h) { h.openSimpleDataPanel(); })
                                         << QByteArray(SIGNAL(openSimpleDataPanelRequested())) << QVariantList{};
    QTest::newRow("openMissionMgrPanel") << F([](Hub &h) { h.openMissionMgrPanel(); })
                                         << QByteArray(SIGNAL(openMissionMgrPanelRequested())) << QVariantList{};
    // The argument must arrive unchanged as an int.
    QTest::newRow("openCategoryTeleDataTableWidget")
        << F([](Hub &h) { h.openCategoryTeleDataTableWidget(0x2F); })
        << QByteArray(SIGNAL(openCategoryTeleDataTableWidgetRequested(int))) << QVariantList{0x2F};
    QTest::newRow("openCustomTeleDataListWidget")
        << F([](Hub &h) { h.openCustomTeleDataListWidget(); })
        << QByteArray(SIGNAL(openCustomTeleDataListWidgetRequested())) << QVariantList{};
    QTest::newRow("clearTrack") << F([](Hub &h) { h.clearTrack(); }) << QByteArray(SIGNAL(clearTrackRequested()))
                                << QVariantList{};
    QTest::newRow("setTrackEnabled false") << F([](Hub &h) { h.setTrackEnabled(false); })
                                           << QByteArray(SIGNAL(setTrackEnabledRequested(bool))) << QVariantList{false};
    QTest::newRow("openUavVideoGrid") << F([](Hub &h) { h.openUavVideoGrid(); })
                                      << QByteArray(SIGNAL(uavVideoGridOpenRequested())) << QVariantList{};
    // Entering and leaving share one signal; only the bool, true here and false in the next row,
    // tells them apart.
    QTest::newRow("enterNfzBoxSelectMode") << F([](Hub &h) { h.enterNfzBoxSelectMode(); })
                                           << QByteArray(SIGNAL(nfzBoxSelectModeRequested(bool))) << QVariantList{true};
    QTest::newRow("exitNfzBoxSelectMode") << F([](Hub &h) { h.exitNfzBoxSelectMode(); })
                                          << QByteArray(SIGNAL(nfzBoxSelectModeRequested(bool))) << QVariantList{false};
}

// Each operation emits its one signal, once, and nothing else; the flags stay as they were.
void TestRynMainCtrlViewController::operationsPassRequestsOn()
{
    QFETCH(std::function<void(Hub &)>, act);
    QFETCH(QByteArray, signal);
    QFETCH(QVariantList, arguments);
    Hub hub;
    // One spy for each signal of the hub, so that an unexpected emission is caught as well.
    // QSignalSpy cannot be copied, hence the pointers.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    const QMetaObject *meta = hub.metaObject();
    int expectedIndex = -1;
    // Starting at methodOffset() leaves out the signals inherited from QObject, such as
    // destroyed().
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal)
            continue;
        // SIGNAL() puts a "2" in front of the signature, so "locateVehicleRequested()" has to be
        // compared as "2locateVehicleRequested()".
        if ("2" + method.methodSignature() == signal)
            expectedIndex = int(spies.size());
        // The matching index was taken just before this append, so it is the position of this very
        // spy. It can differ from i, which also counts slots and other methods.
        spies.push_back(std::make_unique<QSignalSpy>(&hub, method));
    }
    // Still -1 if no signal has the row's signature. Stopping here keeps a mistyped row from using
    // -1 as an index below.
    QVERIFY(expectedIndex >= 0);
    act(hub);
    for (size_t i = 0; i < spies.size(); ++i)
        QCOMPARE(spies[i]->size(), int(i) == expectedIndex ? 1 : 0);
    // The loop above has already returned on a wrong count, so the expected spy holds exactly one
    // emission and first() is valid.
    QCOMPARE(spies[size_t(expectedIndex)]->first(), arguments);
    QVERIFY(!hub.isClusterDataPanelVisible());
    QVERIFY(hub.isDataDashboardVisible());
}

void TestRynMainCtrlViewController::zoneSelectionPassesThroughUnchanged()
{
    Hub hub;
    QSignalSpy spy(&hub, &Hub::nfzZonesSelected);
    // An empty selection is passed on too, not swallowed.
    hub.onMapNfzZonesSelected({}, 0, 0);
    // 9000000000 does not fit in 32 bits, so narrowing the ids anywhere on the way would show. The
    // counts 2 and 11 differ, so swapping them would show as well.
    hub.onMapNfzZonesSelected({7, 9000000000LL}, 2, 11);
    QCOMPARE(spy.size(), 2);
    QVERIFY(spy.at(0).at(0).value<std::vector<qint64>>().empty());
    QCOMPARE(spy.at(0).at(1).toInt(), 0);
    QCOMPARE(spy.at(1).at(0).value<std::vector<qint64>>(), (std::vector<qint64>{7, 9000000000LL}));
    QCOMPARE(spy.at(1).at(1).toInt(), 2);
    QCOMPARE(spy.at(1).at(2).toInt(), 11);
}

// The guiless main creates a QCoreApplication, so these tests need no display and must not create
// widgets.
QTEST_GUILESS_MAIN(TestRynMainCtrlViewController)
#include "tst_rynmainctrlviewcontroller.moc"
