#include "tests/VelmoraCore/vehicle/VehicleTestStation.h"
#include "tests/support/LogCapture.h"
#include "VelmoraVehicleSim/SimVehicle.h"

#include "VelmoraCore/link/LinkManager.h"
#include "VelmoraCore/protocol/RynFrameRouter.h"
#include "VelmoraCore/protocol/VelmoraProtocolProcesser.h"
#include "VelmoraCore/request/RynRequestQueueManager.h"
#include "VelmoraProtocol/frame/RynPFrame.h"

#include <QHostAddress>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace {

// A sender on 127.0.0.1.
KovDatagramSource loopbackSource(quint16 port)
{
    return {QHostAddress(QHostAddress::LocalHost).toIPv4Address(), port};
}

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
    void batchesKeepOrderPerVehicle_data();
    void batchesKeepOrderPerVehicle();
    void destroyedMidBatchIsNeverCalled();
    void frameInHandOutlivesNestedLoopsAndTheRouter();
    void eachVehicleQueueGetsOnlyItsOwnFrames();
    void heartbeatsReachTheVehicleManagerOnce();
    void longBatchGoesOverSeveralTurnsInOrder();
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
    QVERIFY(router.registerReceiver(2, &two,
                                    [&](const std::shared_ptr<_RynPFrame_t> &, KovAbstractLink *) { ++replaced; }));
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
    QCOMPARE(
        log.count("<FrameRouter> registerReceiver refused: called outside the router's thread", spdlog::level::err), 1);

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
    QVERIFY(router.registerReceiver(
        7, doomed, [doomed, &doomedCalls](const std::shared_ptr<_RynPFrame_t> &frame, KovAbstractLink *link) {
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
                SimVehicle::packFrame(sender, VelmoraProtocolProcesser::kStationId, quint8(i), 0x21,
                                      QByteArray(30, 'x')),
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

void TestRynFrameRouter::batchesKeepOrderPerVehicle_data()
{
    QTest::addColumn<bool>("datagrams");
    QTest::newRow("serial stream, frames split over chunks") << false;
    QTest::newRow("one datagram per frame") << true;
}

void TestRynFrameRouter::batchesKeepOrderPerVehicle()
{
    QFETCH(bool, datagrams);

    // Heartbeats, telemetry (which may wait in the link thread) and replies (which may not) of
    // three vehicles, enough of them for batches of every kind: cut short by their size, handed
    // over when the link thread waits, and at the end of the wait for company.
    constexpr int kFrames = int(VelmoraProtocolProcesser::kMaxPendingFrames) * 3 / 2;
    const quint8 kinds[] = {0x00, 0x21, 0x22, 0x84, 0x26, 0x2F, 0x00, 0x81, 0x25};
    QByteArray stream;
    QList<QByteArray> frames;
    QMap<int, QStringList> expected; // per vehicle: what its receiver and the listener saw, in order
    for (int i = 0; i < kFrames; ++i) {
        const quint8 sender = quint8(1 + (i * 7 / 5) % 3);
        const quint8 msgId = kinds[(i / 3) % std::size(kinds)];
        const quint8 seq = quint8(i);
        frames << SimVehicle::packFrame(sender, VelmoraProtocolProcesser::kStationId, seq, msgId,
                                        QByteArray(msgId == 0x00 ? 0 : 20 + i % 40, char(i)));
        stream += frames.last();
        if (msgId == 0x00)
            expected[sender] << QStringLiteral("heartbeat");
        expected[sender] << QString::number(seq);
    }

    LinkManager manager;
    RynFrameRouter *router = manager.frameRouter();
    QMap<int, QStringList> seen;
    std::vector<std::unique_ptr<Receiver>> receivers;
    for (int id = 1; id <= 3; ++id) {
        receivers.push_back(std::make_unique<Receiver>());
        QVERIFY(router->registerReceiver(id, receivers.back().get(),
                                         [&seen](const std::shared_ptr<_RynPFrame_t> &frame, KovAbstractLink *) {
                                             seen[frame->tx_id] << QString::number(frame->seq);
                                         }));
    }
    QObject listener;
    QStringList addresses;
    QVERIFY(
        router->setHeartbeatListener(&listener, [&](int vehicleId, KovAbstractLink *, const KovDatagramSource &source) {
            seen[vehicleId] << QStringLiteral("heartbeat");
            addresses << source.toString();
        }));

    // A link thread with an event loop, fed in several pieces the way reads come.
    QThread linkThread;
    QObject linkContext;
    linkContext.moveToThread(&linkThread);
    linkThread.start();
    VelmoraProtocolProcesser *processer = manager.rynProtoProcesser();
    const int pieces = 10;
    for (int piece = 0; piece < pieces; ++piece) {
        QMetaObject::invokeMethod(
            &linkContext,
            [&, piece] {
                if (datagrams) {
                    for (int i = piece * kFrames / pieces; i < (piece + 1) * kFrames / pieces; ++i)
                        processer->handleUdpLinkData(loopbackSource(quint16(30000 + frames.at(i).at(2))), frames.at(i),
                                                     nullptr);
                } else {
                    const qsizetype from = piece * stream.size() / pieces;
                    const qsizetype to = (piece + 1) * stream.size() / pieces;
                    for (qsizetype at = from; at < to; at += 97)
                        processer->handleSerialLinkData(stream.mid(at, qMin<qsizetype>(97, to - at)), nullptr);
                }
            },
            Qt::QueuedConnection);
    }
    const auto total = [&seen] {
        int count = 0;
        for (const QStringList &each : seen)
            count += int(each.size());
        return count;
    };
    int expectedTotal = 0;
    for (const QStringList &each : expected)
        expectedTotal += int(each.size());
    QTRY_COMPARE_WITH_TIMEOUT(total(), expectedTotal, 10000);
    linkThread.quit();
    QVERIFY(linkThread.wait(10000));

    for (int id = 1; id <= 3; ++id)
        QCOMPARE(seen.value(id), expected.value(id));
    // Each heartbeat carries the address of its own datagram; a serial link has none.
    QCOMPARE(addresses.size(), expectedTotal - kFrames);
    int heartbeat = 0;
    for (const QByteArray &frame : frames) {
        if (quint8(frame.at(5)) != 0x00)
            continue;
        const QString address = datagrams ? QStringLiteral("127.0.0.1:%1").arg(30000 + frame.at(2)) : QString();
        QCOMPARE(addresses.at(heartbeat++), address);
    }
}

void TestRynFrameRouter::destroyedMidBatchIsNeverCalled()
{
    LinkManager manager;
    RynFrameRouter *router = manager.frameRouter();
    Receiver first;
    auto *second = new Receiver;
    auto *listener = new QObject;
    int secondCalls = 0;
    int listenerCalls = 0;
    // Both handlers reach into their objects: a call after the delete would stop the sanitizer build.
    QVERIFY(router->registerReceiver(7, &first, &Receiver::take));
    for (int id : {7, 8}) {
        QVERIFY(router->registerReceiver(
            id, second, [second, &secondCalls](const std::shared_ptr<_RynPFrame_t> &frame, KovAbstractLink *link) {
                ++secondCalls;
                second->take(frame, link);
            }));
    }
    QVERIFY(router->setHeartbeatListener(listener,
                                         [listener, &listenerCalls](int, KovAbstractLink *, const KovDatagramSource &) {
                                             ++listenerCalls;
                                             listener->setObjectName(QStringLiteral("called"));
                                         }));
    // The first receiver's first frame takes the others down, before their turn on that frame.
    first.onFrame = [&] {
        first.onFrame = nullptr;
        delete second;
        delete listener;
    };

    // Cut in a thread without an event loop, so the four frames cross over as one batch.
    const QByteArray chunk =
        SimVehicle::packFrame(7, VelmoraProtocolProcesser::kStationId, 1, 0x21, QByteArray(30, 'a'))
        + SimVehicle::packFrame(8, VelmoraProtocolProcesser::kStationId, 2, 0x00, {})
        + SimVehicle::packFrame(7, VelmoraProtocolProcesser::kStationId, 3, 0x84, QByteArray(1, 0))
        + SimVehicle::packFrame(8, VelmoraProtocolProcesser::kStationId, 4, 0x22, QByteArray(60, 'b'));
    QueuedCallCounter queued;
    std::thread link([&] { manager.rynProtoProcesser()->handleSerialLinkData(chunk, nullptr); });
    link.join();
    QTRY_COMPARE_WITH_TIMEOUT(first.got.size(), 2, 10000);

    QCOMPARE(queued.toRouter, 1);
    QCOMPARE(first.got, (QStringList{"7:1", "7:3"}));
    QCOMPARE(secondCalls, 0);
    QCOMPARE(listenerCalls, 0);
    QVERIFY(!router->heartbeatListener());
    QCOMPARE(router->receivers(8), QList<QObject *>{});
    QCOMPARE(router->unroutedCount(), quint64(2)); // vehicle 8 had nobody left
}

void TestRynFrameRouter::frameInHandOutlivesNestedLoopsAndTheRouter()
{
    // The router fills one frame object over and over while receivers let it go. A handler still
    // holding it by reference must see it unchanged when a nested loop delivers more frames, and
    // when the handler ends the link manager that owns the router.
    auto manager = std::make_unique<LinkManager>();
    RynFrameRouter *router = manager->frameRouter();
    const auto post = [&manager](quint8 seq, const QByteArray &payload) {
        const QByteArray frame = SimVehicle::packFrame(7, VelmoraProtocolProcesser::kStationId, seq, 0x21, payload);
        // A thread without an event loop hands each chunk over at once.
        std::thread link([&] { manager->rynProtoProcesser()->handleSerialLinkData(frame, nullptr); });
        link.join();
    };
    const auto text = [](const _RynPFrame_t &frame) {
        return QStringLiteral("%1:%2").arg(frame.seq).arg(
            QString::fromLatin1(reinterpret_cast<const char *>(frame.data.data()), frame.len));
    };
    QStringList seen;
    // The handler registered goes with the router; the handling itself lives on here.
    std::function<void(const std::shared_ptr<_RynPFrame_t> &)> handle;
    Receiver receiver;
    QVERIFY(router->registerReceiver(
        7, &receiver, [&handle](const std::shared_ptr<_RynPFrame_t> &frame, KovAbstractLink *) { handle(frame); }));
    handle = [&](const std::shared_ptr<_RynPFrame_t> &frame) {
        const QString before = text(*frame);
        seen << before;
        if (frame->seq == 1) {
            post(2, "second");
            QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 3, 10000); // delivered by a nested loop
        } else if (frame->seq == 3) {
            manager.reset();
        }
        seen << QStringLiteral("after ") + text(*frame);
        QCOMPARE(text(*frame), before);
    };

    post(1, "first");
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 4, 10000);
    post(3, "third");
    QTRY_VERIFY_WITH_TIMEOUT(!manager, 10000);
    QCOMPARE(seen, (QStringList{"1:first", "2:second", "after 2:second", "after 1:first", "3:third", "after 3:third"}));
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
        vehicles.push_back(station.join(*sims.back()));
        QVERIFY(vehicles.back());
    }

    // Each vehicle's request queue is a receiver of its id (its telemetry controller is the other).
    // Whatever a simulator sends (the heartbeat that made it known, answers to telemetry polls, the
    // rounds below) reaches its own queue and no other; the rounds differ in size per vehicle so
    // that a frame counted for the wrong one shows.
    QList<RynRequestQueueManager *> queues;
    for (const auto &sim : sims) {
        const QList<QObject *> receivers = router->receivers(sim->vehicleId());
        QCOMPARE(receivers.size(), 2);
        queues << qobject_cast<RynRequestQueueManager *>(receivers.first());
        QVERIFY(queues.last());
    }

    const auto sentByAll = [&sims] {
        int total = 0;
        for (const auto &sim : sims)
            total += sim->sentFrameCount();
        return total;
    };
    QueuedCallCounter queued;
    const int sentBefore = sentByAll();
    for (int i = 0; i < kVehicles; ++i) {
        for (int round = 0; round <= 2 * i; ++round)
            sims.at(i)->sendTelemetryRound();
    }
    for (int i = 0; i < kVehicles; ++i) {
        QVERIFY(sims.at(i)->sentFrameCount() >= 1 + (2 * i + 1) * int(SimVehicle::telemetryMsgIds().size()));
        QTRY_COMPARE_WITH_TIMEOUT(router->deliveredCount(sims.at(i)->vehicleId(), queues.at(i)),
                                  quint64(sims.at(i)->sentFrameCount()), 10000);
    }
    const int sent = sentByAll() - sentBefore;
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

void TestRynFrameRouter::heartbeatsReachTheVehicleManagerOnce()
{
    LogCapture log;
    TestStation station;
    QVERIFY(station.openUdp());
    // Connected the old way as well: subscribing undoes it, so no heartbeat counts twice.
    connect(station.linkManager->rynProtoProcesser(), &VelmoraProtocolProcesser::rynHeartbeatFrameReceived,
            station.vehicles.get(), &MultiVehicleManager::processRynHeartbeatFrame);
    station.vehicles->subscribeHeartbeats(station.linkManager.get());
    RynFrameRouter *router = station.linkManager->frameRouter();
    QCOMPARE(router->heartbeatListener(), static_cast<QObject *>(station.vehicles.get()));
    // Someone else listening to the processor still hears every heartbeat.
    std::atomic_int signalled{0};
    connect(
        station.linkManager->rynProtoProcesser(), &VelmoraProtocolProcesser::rynHeartbeatFrameReceived, this,
        [&signalled](int, KovAbstractLink *, const QString &) { ++signalled; }, Qt::DirectConnection);

    const std::string joinedLine = "<MultiVehicleMgr> heartbeat: new vehicle (no existing id), id=21";
    const std::string existingLine = "<MultiVehicleMgr> heartbeat: existing vehicleId=21";
    SimVehicle sim(21);
    QVERIFY2(station.startSim(sim), qPrintable(sim.errorString()));
    QSignalSpy joined(station.vehicles.get(), &MultiVehicleManager::vehicleJoined);
    sim.sendHeartbeat();
    QVERIFY(joined.wait(10000));
    const auto vehicle = station.vehicles->findVehicleControllerById(21);
    QVERIFY(vehicle);
    auto *queue = qobject_cast<RynRequestQueueManager *>(router->receivers(21).value(0));
    QVERIFY(queue);
    // The vehicle made for a heartbeat gets that heartbeat as its first frame.
    QTRY_COMPARE_WITH_TIMEOUT(router->deliveredCount(21, queue), quint64(1), 10000);
    QCOMPARE(log.count(joinedLine, spdlog::level::info), 1);
    QCOMPARE(log.count(existingLine, spdlog::level::debug), 0);

    // Known from now on; a restarted vehicle answering from another port is followed there once
    // the old port has fallen silent; until then its heartbeats claim the id but are not its frames.
    const QString firstAddress = vehicle->address();
    sim.stop();
    SimVehicle restarted(21);
    QVERIFY2(station.startSim(restarted), qPrintable(restarted.errorString()));
    for (int i = 0; i < 3; ++i)
        restarted.sendHeartbeat();
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->address() != firstAddress, 10000);
    QVERIFY(vehicle->address().startsWith(QStringLiteral("127.0.0.1:")));
    QCOMPARE(router->deliveredCount(21, queue), quint64(1));
    restarted.sendHeartbeat();
    QTRY_COMPARE_WITH_TIMEOUT(router->deliveredCount(21, queue), quint64(2), 10000);
    QCOMPARE(log.count(existingLine, spdlog::level::debug), 1);
    QCOMPARE(joined.size(), 1);
    QCOMPARE(log.count(joinedLine, spdlog::level::info), 1);
    QCOMPARE(station.vehicles->vehicleList().size(), 1);
    QCOMPARE(signalled.load(), 5);
}

void TestRynFrameRouter::longBatchGoesOverSeveralTurnsInOrder()
{
    LinkManager manager;
    RynFrameRouter *router = manager.frameRouter();
    Receiver receiver;
    QVERIFY(router->registerReceiver(7, &receiver, &Receiver::take));
    QObject listener;
    QStringList heard;
    QVERIFY(
        router->setHeartbeatListener(&listener, [&heard](int id, KovAbstractLink *, const KovDatagramSource &source) {
            heard << QStringLiteral("%1@%2").arg(id).arg(source.toString());
        }));
    // Every frame costs its receiver a while, so the one batch of the datagram takes many times
    // the time a drain may keep the thread.
    receiver.onFrame = [] { QThread::usleep(200); };
    constexpr int kFrames = 256;
    QByteArray datagram;
    QStringList expected;
    for (int i = 0; i < kFrames; ++i) {
        datagram +=
            SimVehicle::packFrame(7, VelmoraProtocolProcesser::kStationId, quint8(i), 0x26, QByteArray(20, 'c'));
        expected << QStringLiteral("7:%1").arg(i);
        if (i % 16 == 0)
            datagram += SimVehicle::packFrame(9, VelmoraProtocolProcesser::kStationId, quint8(i), 0x00, {});
    }
    const QString address = QStringLiteral("127.0.0.1:14551");

    QueuedCallCounter queued;
    std::thread link([&] { manager.rynProtoProcesser()->handleUdpLinkData(loopbackSource(14551), datagram, nullptr); });
    link.join();
    QTRY_COMPARE_WITH_TIMEOUT(receiver.got.size(), kFrames, 20000);
    QCOMPARE(receiver.got, expected);
    QCOMPARE(heard, QStringList(kFrames / 16, QStringLiteral("9@") + address));
    // The rest of a batch waits behind the thread's other events instead of holding them up.
    QVERIFY2(queued.toRouter >= 4, qPrintable(QStringLiteral("%1 drains").arg(queued.toRouter)));
}

QTEST_GUILESS_MAIN(TestRynFrameRouter)
#include "tst_rynframerouter.moc"
