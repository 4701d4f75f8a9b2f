#include "tests/VelmoraCore/vehicle/VehicleTestStation.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SimVehicle.h"

#include "VelmoraCore/link/LinkManager.h"
#include "VelmoraCore/protocol/RynFrameRouter.h"
#include "VelmoraCore/protocol/VelmoraProtocolProcesser.h"
#include "VelmoraCore/request/RynRequestQueueManager.h"
#include "VelmoraProtocol/frame/RynPFrame.h"

#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>
#include <thread>

namespace {

std::shared_ptr<_RynPFrame_t> frameFrom(quint8 sender, quint8 seq)
{
    auto frame = std::make_shared<_RynPFrame_t>();
    frame->tx_id = sender;
    frame->rx_id = VelmoraProtocolProcesser::kStationId;
    frame->seq = seq;
    frame->msg_id = 0x26;
    return frame;
}

// A receiver that writes down what reached it: "sender:seq" per frame, and the thread it ran in.
class Receiver : public QObject
{
public:
    void take(std::shared_ptr<_RynPFrame_t> frame, KovAbstractLink *)
    {
        got.append(QStringLiteral("%1:%2").arg(frame->tx_id).arg(frame->seq));
        if (QThread::currentThread() != thread())
            ++foreignThreadCalls;
        // A copy, as the callback may replace itself.
        if (const auto callback = onFrame)
            callback();
    }

    QStringList got;
    int foreignThreadCalls = 0;
    std::function<void()> onFrame;
};

// Counts the queued calls that reach objects of the GUI thread, by receiver class.
class QueuedCallCounter : public QObject
{
public:
    QueuedCallCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~QueuedCallCounter() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MetaCall) {
            if (qobject_cast<RynRequestQueueManager *>(watched))
                ++toQueues;
            else if (qobject_cast<RynFrameRouter *>(watched))
                ++toRouter;
        }
        return false;
    }

    int toQueues = 0;
    int toRouter = 0;
};

} // namespace

class TestRynFrameRouter : public QObject
{
    Q_OBJECT

private slots:
    void routesBySenderInOrder();
    void refusesWhatItCannotRoute();
    void destroyedReceiverIsNeverCalled();
    void changesDuringDelivery();
    void linkThreadFramesArriveInGuiThread();
    void eachVehicleQueueGetsOnlyItsOwnFrames();
};

void TestRynFrameRouter::routesBySenderInOrder()
{
    RynFrameRouter router;
    Receiver one;
    Receiver two;
    Receiver alsoTwo;
    QVERIFY(router.registerReceiver(1, &one, &Receiver::take));
    QVERIFY(router.registerReceiver(2, &two, &Receiver::take));
    QVERIFY(router.registerReceiver(2, &alsoTwo, &Receiver::take));
    QVERIFY(router.registerReceiver(0, &one, &Receiver::take)); // one receiver, two vehicles

    QStringList order;
    two.onFrame = [&] { order << "two"; };
    alsoTwo.onFrame = [&] { order << "alsoTwo"; };

    const quint8 senders[] = {1, 2, 3, 1, 0, 2, 2, 3, 1};
    quint8 seq = 0;
    for (quint8 sender : senders)
        router.routeFrame(frameFrom(sender, seq++), nullptr);

    QCOMPARE(one.got, (QStringList{"1:0", "1:3", "0:4", "1:8"}));
    QCOMPARE(two.got, (QStringList{"2:1", "2:5", "2:6"}));
    QCOMPARE(alsoTwo.got, two.got);
    QCOMPARE(order, (QStringList{"two", "alsoTwo", "two", "alsoTwo", "two", "alsoTwo"}));
    QCOMPARE(router.deliveredCount(1, &one), quint64(3));
    QCOMPARE(router.deliveredCount(0, &one), quint64(1));
    QCOMPARE(router.deliveredCount(2, &alsoTwo), quint64(3));
    QCOMPARE(router.deliveredCount(3, &one), quint64(0));
    QCOMPARE(router.unroutedCount(), quint64(2));
    QCOMPARE(router.receivers(2), (QList<QObject *>{&two, &alsoTwo}));

    // Registering again replaces the handler instead of adding a second delivery.
    int replaced = 0;
    QVERIFY(router.registerReceiver(2, &two, [&](const std::shared_ptr<_RynPFrame_t> &, KovAbstractLink *) { ++replaced; }));
    router.unregisterReceiver(2, &alsoTwo);
    router.unregisterReceiver(&one);
    router.routeFrame(frameFrom(2, 20), nullptr);
    router.routeFrame(frameFrom(1, 21), nullptr);
    QCOMPARE(replaced, 1);
    QCOMPARE(two.got.size(), 3);
    QCOMPARE(alsoTwo.got.size(), 3);
    QCOMPARE(one.got.size(), 4);
    QCOMPARE(router.receivers(2), QList<QObject *>{&two});
    QVERIFY(router.receivers(1).isEmpty());
}

void TestRynFrameRouter::refusesWhatItCannotRoute()
{
    LogCapture log;
    RynFrameRouter router;
    Receiver receiver;
    const auto handler = [](const std::shared_ptr<_RynPFrame_t> &, KovAbstractLink *) {};
    QVERIFY(!router.registerReceiver(-1, &receiver, handler)); // a remote vehicle has no sender id
    QVERIFY(!router.registerReceiver(256, &receiver, handler));
    QVERIFY(!router.registerReceiver(1, nullptr, handler));
    QVERIFY(!router.registerReceiver(1, &receiver, RynFrameRouter::FrameHandler()));

    // Handlers run in the router's thread, so a receiver of another thread is turned away.
    QThread elsewhere;
    Receiver foreign;
    foreign.moveToThread(&elsewhere);
    QVERIFY(!router.registerReceiver(1, &foreign, handler));

    // The registry belongs to the GUI thread; another thread is turned away, not raced with.
    bool fromThread = true;
    std::thread other([&] { fromThread = router.registerReceiver(1, &receiver, handler); });
    other.join();
    QVERIFY(!fromThread);
    QVERIFY(router.receivers(1).isEmpty());
    QCOMPARE(log.count("<FrameRouter> registerReceiver refused: called outside the router's thread",
                       spdlog::level::err), 1);

    router.routeFrame(nullptr, nullptr);
    QCOMPARE(router.unroutedCount(), quint64(0));
}

void TestRynFrameRouter::destroyedReceiverIsNeverCalled()
{
    RynFrameRouter router;
    Receiver survivor;
    auto *doomed = new Receiver;
    int doomedCalls = 0;
    // The handler reaches into the receiver: were it called after the delete, the sanitizer build
    // would stop on the use after free.
    QVERIFY(router.registerReceiver(7, doomed, [doomed, &doomedCalls](const std::shared_ptr<_RynPFrame_t> &frame,
                                                                     KovAbstractLink *link) {
        ++doomedCalls;
        doomed->take(frame, link);
    }));
    QVERIFY(router.registerReceiver(7, &survivor, &Receiver::take));
    router.routeFrame(frameFrom(7, 1), nullptr);
    delete doomed;
    router.routeFrame(frameFrom(7, 2), nullptr);

    QCOMPARE(doomedCalls, 1);
    QCOMPARE(survivor.got, (QStringList{"7:1", "7:2"}));
    QCOMPARE(router.receivers(7), QList<QObject *>{&survivor});
}

void TestRynFrameRouter::changesDuringDelivery()
{
    RynFrameRouter router;
    Receiver leaver;
    Receiver victim;
    Receiver late;
    auto *deleted = new Receiver;
    QVERIFY(router.registerReceiver(4, &leaver, &Receiver::take));
    QVERIFY(router.registerReceiver(4, &victim, &Receiver::take));
    QVERIFY(router.registerReceiver(4, deleted, &Receiver::take));

    // On its first frame the leaver unregisters itself and the victim, deletes a receiver that
    // comes after it and registers a newcomer; it also re-registers itself for another vehicle.
    leaver.onFrame = [&] {
        leaver.onFrame = nullptr;
        router.unregisterReceiver(4, &leaver);
        router.unregisterReceiver(4, &victim);
        delete deleted;
        deleted = nullptr;
        QVERIFY(router.registerReceiver(4, &late, &Receiver::take));
        QVERIFY(router.registerReceiver(5, &leaver, &Receiver::take));
    };
    router.routeFrame(frameFrom(4, 1), nullptr);
    router.routeFrame(frameFrom(4, 2), nullptr);
    router.routeFrame(frameFrom(5, 3), nullptr);

    QCOMPARE(leaver.got, (QStringList{"4:1", "5:3"}));
    QVERIFY(victim.got.isEmpty());
    QCOMPARE(late.got, QStringList{"4:2"});
    QCOMPARE(router.receivers(4), QList<QObject *>{&late});

    // A handler that starts a nested delivery (a modal loop) sees the same rules.
    Receiver outer;
    Receiver inner;
    outer.onFrame = [&] {
        outer.onFrame = nullptr;
        router.unregisterReceiver(6, &inner);
        router.routeFrame(frameFrom(6, 11), nullptr);
    };
    QVERIFY(router.registerReceiver(6, &outer, &Receiver::take));
    QVERIFY(router.registerReceiver(6, &inner, &Receiver::take));
    router.routeFrame(frameFrom(6, 10), nullptr);
    QCOMPARE(outer.got, (QStringList{"6:10", "6:11"}));
    QVERIFY(inner.got.isEmpty());
}

void TestRynFrameRouter::linkThreadFramesArriveInGuiThread()
{
    LinkManager manager;
    Receiver one;
    Receiver two;
    QVERIFY(manager.frameRouter()->registerReceiver(1, &one, &Receiver::take));
    QVERIFY(manager.frameRouter()->registerReceiver(2, &two, &Receiver::take));

    // Fed the way the serial link's thread feeds it.
    constexpr int kFrames = 200;
    std::thread link([&] {
        for (int i = 0; i < kFrames; ++i) {
            const quint8 sender = i % 3 == 0 ? 2 : 1;
            manager.rynProtoProcesser()->handleSerialLinkData(
                SimVehicle::packFrame(sender, VelmoraProtocolProcesser::kStationId, quint8(i), 0x21, QByteArray(30, 'x')),
                nullptr);
        }
    });
    link.join();
    QTRY_COMPARE_WITH_TIMEOUT(one.got.size() + two.got.size(), kFrames, 10000);

    QStringList expectedOne;
    QStringList expectedTwo;
    for (int i = 0; i < kFrames; ++i)
        (i % 3 == 0 ? expectedTwo : expectedOne) << QStringLiteral("%1:%2").arg(i % 3 == 0 ? 2 : 1).arg(quint8(i));
    QCOMPARE(one.got, expectedOne);
    QCOMPARE(two.got, expectedTwo);
    QCOMPARE(one.foreignThreadCalls + two.foreignThreadCalls, 0);
}

void TestRynFrameRouter::eachVehicleQueueGetsOnlyItsOwnFrames()
{
    TestStation station;
    QVERIFY(station.openUdp());
    RynFrameRouter *router = station.linkManager->frameRouter();

    constexpr int kVehicles = 3;
    std::vector<std::unique_ptr<SimVehicle>> sims;
    std::vector<std::shared_ptr<VehicleController>> vehicles;
    for (int i = 0; i < kVehicles; ++i) {
        sims.push_back(std::make_unique<SimVehicle>(quint8(11 + i)));
        QVERIFY2(station.startSim(*sims.back()), qPrintable(sims.back()->errorString()));
        vehicles.push_back(station.discover(*sims.back()));
        QVERIFY(vehicles.back());
    }

    // Each vehicle's request queue is a receiver of its id (its telemetry controller is the other);
    // its count of calls starts with the heartbeat that made the vehicle known.
    QList<RynRequestQueueManager *> queues;
    for (const auto &sim : sims) {
        const QList<QObject *> receivers = router->receivers(sim->vehicleId());
        QCOMPARE(receivers.size(), 2);
        queues << qobject_cast<RynRequestQueueManager *>(receivers.first());
        QVERIFY(queues.last());
        QTRY_COMPARE_WITH_TIMEOUT(router->deliveredCount(sim->vehicleId(), queues.last()), quint64(1), 10000);
    }

    QueuedCallCounter queued;
    int sent = 0;
    for (int i = 0; i < kVehicles; ++i) {
        // Different amounts per vehicle, so that a frame counted for the wrong one shows.
        for (int round = 0; round <= 2 * i; ++round)
            sims.at(i)->sendTelemetryRound();
        sent += (2 * i + 1) * int(SimVehicle::telemetryMsgIds().size());
    }
    for (int i = 0; i < kVehicles; ++i) {
        const quint64 own = 1 + quint64(2 * i + 1) * SimVehicle::telemetryMsgIds().size();
        QTRY_COMPARE_WITH_TIMEOUT(router->deliveredCount(sims.at(i)->vehicleId(), queues.at(i)), own, 10000);
    }
    // At most one queued call per frame, to the router; none to the queues, whatever their number.
    QVERIFY(queued.toRouter >= 1 && queued.toRouter <= sent);
    QCOMPARE(queued.toQueues, 0);
    QCOMPARE(router->unroutedCount(), quint64(0));

    // The queues still match their own vehicle's acknowledgements.
    for (int i = 0; i < kVehicles; ++i) {
        ResponseRecorder responses(vehicles.at(i).get());
        runVehicleCmd(*vehicles.at(i), VehicleCmd::Land);
        QTRY_COMPARE_WITH_TIMEOUT(responses.responses.size(), 1, 10000);
        QCOMPARE(responses.responses.first().signal, QStringLiteral("landResp"));
        QCOMPARE(responses.responses.first().code, 0);
    }

    // A vehicle that goes takes its receiver with it.
    const quint8 firstId = sims.front()->vehicleId();
    station.vehicles->removeLocalVehicle(vehicles.front());
    vehicles.front().reset();
    QVERIFY(router->receivers(firstId).isEmpty());
}

QTEST_GUILESS_MAIN(TestRynFrameRouter)
#include "tst_rynframerouter.moc"
