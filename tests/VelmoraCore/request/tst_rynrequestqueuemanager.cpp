/*
 * Drives a request queue through a fake vehicle whose sends, time-outs and acknowledgement
 * counters can be read back, and checks when a request is resent, delivered, timed out or dropped.
 * A test puts requests in through sendRequest and hands replies straight to
 * handleRynPFrameReceived in its own thread, so the outcome can be read as soon as the call
 * returns. Resends after a missing answer come from the queue's own thread instead, and tests of
 * those use short waits and poll for the result. Where that thread has to be caught in the middle
 * of a send, a SendGate holds it: wait for entered, act, then release proceed.
 */
#include "FakeQueueVehicle.h"
#include "VelmoraVehicleSim/FramePayload.h"
#include "tests/support/LetGo.h"

#include <QSemaphore>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace QueueFrames;

namespace {

// The sender that reply() uses unless told otherwise; kVehicle + 1 serves as a foreign sender.
constexpr quint8 kVehicle = 3;
constexpr quint32 kNoSweep = 60000; // long enough that the sweep never steps in
// Scheduling delays of a loaded machine running the whole suite under the sanitizers.
constexpr qint64 kLoadSlackMs = 750;

// One emission of rynPFrameReceived. The request is null when the frame answered nothing in the
// queue, and the shared pointers keep both objects readable after the queue has let them go.
struct Delivery
{
    std::shared_ptr<_RynPFrame_t> frame;
    std::shared_ptr<RynCmdRequestMessage> request;
};

// Returns a list that belongs to context: it is freed when context is destroyed, so the caller
// neither deletes it nor reads it after that. A signal emitted in the thread context lives in is
// recorded before the emitting call returns, while one from another thread would wait for the
// event loop.
QList<Delivery> *recordDeliveries(RynRequestQueueManager *queue, QObject *context)
{
    auto *deliveries = new QList<Delivery>;
    QObject::connect(queue, &RynRequestQueueManager::rynPFrameReceived, context,
                     [deliveries](std::shared_ptr<_RynPFrame_t> frame, KovAbstractLink *,
                                  std::shared_ptr<RynCmdRequestMessage> request) {
                         deliveries->append({frame, request});
                     });
    // Connected without a receiver object, so the list is freed directly in whichever thread
    // destroys context.
    QObject::connect(context, &QObject::destroyed, [deliveries] { delete deliveries; });
    return deliveries;
}

// Builds the frame that answers a request. It matches only if the sequence number, the message id
// and the sender all agree with the pending request.
std::shared_ptr<_RynPFrame_t> reply(quint8 seq, quint8 msgId, const QByteArray &payload, quint8 sender = kVehicle)
{
    return frame(sender, 0x81, seq, msgId, payload);
}

} // namespace

// Each test creates a vehicle and queue of its own, so no pending request or counter carries over
// from one to the next.
class TestRynRequestQueueManager : public QObject
{
    Q_OBJECT

private slots:
    void unansweredRequestIsSentThreeTimesThenTimesOut();
    void judgesAcknowledgements_data();
    void judgesAcknowledgements();
    void matchesBySequenceNumberAndSender();
    void walksChildRequestsOneByOne();
    void failingChildEndsTheRequest();
    void ignoredMessageIds_data();
    void ignoredMessageIds();
    void unsolicitedFinalAcknowledgement();
    void refusesWhatItCannotQueue();
    void zeroTimeoutWaitsUntilAnswered();
    void waitRunsFromTheEndOfASlowSend();
    void ownerLettingGoEndsTheVehicleAtOnce();
    void sweepResendsWithoutHoldingTheQueue();
    void stopDoesNotWaitForEveryResend();
    void removedRequestEndsWithoutATrace();
    void statisticsCountOnlyWhatLeft_data();
    void statisticsCountOnlyWhatLeft();
};

void TestRynRequestQueueManager::unansweredRequestIsSentThreeTimesThenTimesOut()
{
    // The one test of the queue that waits out the real figures.
    auto vehicle = FakeQueueVehicle::create(kVehicle, RynRequestTimings{}.checkPeriodMs);
    auto *deliveries = recordDeliveries(vehicle->queue(), vehicle.get());
    // The last two arguments are the wait in milliseconds and the number of resends: one send plus
    // two resends, then a time-out when the third wait is over.
    const auto land = request(kVehicle, 5, 0x84, RynCmdAckCheckMode::ResultCode, 0, 0, 2000, 2);

    QVERIFY(vehicle->sendRequest(land));
    QTRY_COMPARE_WITH_TIMEOUT(vehicle->timedOutCount(), 1, 15000);

    const auto sent = vehicle->sent();
    QCOMPARE(sent.size(), 3);
    // A resend repeats the original frame byte for byte, so the receiver sees the same sequence
    // number again.
    for (const auto &s : sent)
        QCOMPARE(sendBytes(s.frame), sendBytes(land->frame()));
    // The first send is left out because only the resends must come from the queue's thread.
    QVERIFY(sent.at(1).fromQueueThread && sent.at(2).fromQueueThread);

    // Each wait runs from the moment the previous send was over and ends at the first sweep after
    // the 2000 ms: 6.0 to 7.5 s in all.
    for (int i = 1; i < sent.size(); ++i) {
        // The 500 ms above the wait leave room for the next sweep to come round. Three waits of
        // 2000 to 2500 ms give the 6000 to 7500 ms checked for the total.
        const qint64 gap = sent.at(i).atMs - sent.at(i - 1).endMs;
        QVERIFY2(gap >= 2000 && gap <= 2500 + kLoadSlackMs, qPrintable(QString::number(gap)));
    }
    const qint64 total = vehicle->timedOut().first().atMs - sent.first().atMs;
    QVERIFY2(total >= 6000 && total <= 7500 + kLoadSlackMs, qPrintable(QString::number(total)));

    QCOMPARE(vehicle->timedOut().first().request, land);
    // The counters follow the request, not its sends: three sends without an answer are one
    // expected and one lost.
    QCOMPARE(vehicle->ackExpected.load(), 1);
    QCOMPARE(vehicle->ackLost.load(), 1);
    QCOMPARE(vehicle->ackReceived.load(), 0);
    QVERIFY(deliveries->isEmpty());
    QCOMPARE(vehicle->queue()->pendingCount(), 0);
}

// Mode 0 takes any reply, mode 1 wants expectedLength bytes, mode 2 wants a first byte of 0, and 9
// is a value the queue has no rule for. The sends column includes the first send, and two resends
// are allowed, so it can reach 3 at most.
void TestRynRequestQueueManager::judgesAcknowledgements_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("expectedLength");
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<int>("sends");
    QTest::addColumn<bool>("delivered");
    QTest::addColumn<QByteArray>("deliveredPayload");

    // The length is given because a string constructor without it would stop at the zero byte and
    // make an empty array.
    const QByteArray ok("\x00", 1);
    const QByteArray refused("\x01", 1);
    const QByteArray short40(40, '\x02');
    const QByteArray full48(48, '\x03');

    QTest::newRow("result 0 accepted at once") << 2 << 0 << QList<QByteArray>{ok} << 1 << true << ok;
    QTest::newRow("result 1 resent, then 0 accepted") << 2 << 0 << QList<QByteArray>{refused, ok} << 2 << true << ok;
    // With both resends used up, the third refusal is not swallowed: it goes to the receiver as it
    // is, who has to look at the payload to tell it from a success.
    QTest::newRow("third refusal delivered after two resends")
        << 2 << 0 << QList<QByteArray>{refused, refused, refused} << 3 << true << refused;
    QTest::newRow("40 of 48 bytes resent, then 48 accepted")
        << 1 << 48 << QList<QByteArray>{short40, full48} << 2 << true << full48;
    QTest::newRow("short reply delivered after two resends")
        << 1 << 48 << QList<QByteArray>{short40, short40, short40} << 3 << true << short40;
    QTest::newRow("any reply accepted") << 0 << 0 << QList<QByteArray>{refused} << 1 << true << refused;
    // An empty payload holds no result byte, so it is treated like a refusal: one resend goes out
    // and the request stays pending.
    QTest::newRow("reply without payload is no result 0")
        << 2 << 0 << QList<QByteArray>{QByteArray()} << 2 << false << QByteArray();
    QTest::newRow("unknown rule accepts nothing") << 9 << 0 << QList<QByteArray>{ok} << 2 << false << QByteArray();
}

void TestRynRequestQueueManager::judgesAcknowledgements()
{
    QFETCH(int, mode);
    QFETCH(int, expectedLength);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(int, sends);
    QFETCH(bool, delivered);
    QFETCH(QByteArray, deliveredPayload);

    auto vehicle = FakeQueueVehicle::create(kVehicle);
    auto *deliveries = recordDeliveries(vehicle->queue(), vehicle.get());
    // The wait of a minute keeps the sweep out, so sentCount moves only through the replies handed
    // in below.
    const auto req = request(kVehicle, 9, 0x01, RynCmdAckCheckMode(mode), quint8(expectedLength), 0, kNoSweep, 2);
    QVERIFY(vehicle->sendRequest(req));

    for (const QByteArray &payload : replies)
        vehicle->queue()->handleRynPFrameReceived(reply(9, 0x01, payload), nullptr);

    QCOMPARE(vehicle->sentCount(), sends);
    for (const auto &s : vehicle->sent())
        QCOMPARE(s.frame->seq, quint8(9)); // a resend is the same frame, same sequence number
    QCOMPARE(deliveries->size(), delivered ? 1 : 0);
    // A request whose reply was turned down stays in the queue, waiting for the answer to its
    // resend.
    QCOMPARE(vehicle->queue()->pendingCount(), delivered ? 0 : 1);
    if (delivered) {
        QCOMPARE(deliveries->first().request, req);
        QCOMPARE(payloadOf(*deliveries->first().frame), deliveredPayload);
    }
    // Resends count nothing: one expected, one received.
    QCOMPARE(vehicle->ackExpected.load(), 1);
    // This holds for the undelivered rows too, and for three refusals in a row: the first matching
    // reply counts as received whatever the verdict, and later ones add nothing.
    QCOMPARE(vehicle->ackReceived.load(), 1);
}

// Both requests carry message id 0x84, so only the sequence number tells their replies apart.
void TestRynRequestQueueManager::matchesBySequenceNumberAndSender()
{
    auto vehicle = FakeQueueVehicle::create(kVehicle);
    auto *deliveries = recordDeliveries(vehicle->queue(), vehicle.get());
    const auto first = request(kVehicle, 10, 0x84, RynCmdAckCheckMode::ResultCode, 0, 0, kNoSweep, 2);
    const auto second = request(kVehicle, 11, 0x84, RynCmdAckCheckMode::ResultCode, 0, 0, kNoSweep, 2);
    QVERIFY(vehicle->sendRequest(first));
    QVERIFY(vehicle->sendRequest(second));

    const QByteArray ok("\x00", 1);
    // Each of these three misses on one point alone: sequence number 12 is not pending, id 0x85 is
    // not the one request 10 sent, and the last comes from another sender. None may disturb the
    // two waiting requests.
    vehicle->queue()->handleRynPFrameReceived(reply(12, 0x84, ok), nullptr);
    vehicle->queue()->handleRynPFrameReceived(reply(10, 0x85, ok), nullptr);
    vehicle->queue()->handleRynPFrameReceived(reply(10, 0x84, ok, kVehicle + 1), nullptr);
    QVERIFY(deliveries->isEmpty());
    QCOMPARE(vehicle->queue()->pendingCount(), 2);

    // Answered in reverse order, to show that a reply is looked up in the whole queue and not
    // compared with its head only. Deliveries follow the order of the replies.
    vehicle->queue()->handleRynPFrameReceived(reply(11, 0x84, ok), nullptr);
    vehicle->queue()->handleRynPFrameReceived(reply(10, 0x84, ok), nullptr);
    QCOMPARE(deliveries->size(), 2);
    QCOMPARE(deliveries->at(0).request, second);
    QCOMPARE(deliveries->at(1).request, first);

    // A late duplicate finds nothing.
    vehicle->queue()->handleRynPFrameReceived(reply(10, 0x84, ok), nullptr);
    QCOMPARE(deliveries->size(), 2);
    QCOMPARE(vehicle->sentCount(), 2);
}

// A request with children never sends its own frame. The children go out in the order they were
// added, each one only after the previous one was accepted, and the receiver hears of the whole
// once.
void TestRynRequestQueueManager::walksChildRequestsOneByOne()
{
    auto vehicle = FakeQueueVehicle::create(kVehicle);
    auto *deliveries = recordDeliveries(vehicle->queue(), vehicle.get());
    // The parent shares sequence number 20 and id 0x42 with its first part but is built without
    // that part's payload, so comparing bytes shows which of the two was sent.
    auto upload = request(kVehicle, 20, 0x42, RynCmdAckCheckMode::ResultCode, 0, 0, kNoSweep, 2);
    QList<std::shared_ptr<RynCmdRequestMessage>> parts{
        request(kVehicle, 20, 0x42, RynCmdAckCheckMode::ResultCode, 0, 0, kNoSweep, 2, QByteArray(4, '\x01')),
        request(kVehicle, 21, 0x43, RynCmdAckCheckMode::ResultCode, 0, 0, kNoSweep, 2, QByteArray(25, '\x02')),
        request(kVehicle, 22, 0x43, RynCmdAckCheckMode::ResultCode, 0, 0, kNoSweep, 2, QByteArray(25, '\x03')),
    };
    for (const auto &part : parts)
        upload->addChildRequest(part);

    QVERIFY(vehicle->sendRequest(upload));
    QCOMPARE(sendBytes(vehicle->sent().last().frame), sendBytes(parts.at(0)->frame()));

    const QByteArray ok("\x00", 1);
    vehicle->queue()->handleRynPFrameReceived(reply(20, 0x42, ok), nullptr);
    QCOMPARE(vehicle->sentCount(), 2);
    QCOMPARE(sendBytes(vehicle->sent().last().frame), sendBytes(parts.at(1)->frame()));
    vehicle->queue()->handleRynPFrameReceived(reply(21, 0x43, ok), nullptr);
    QCOMPARE(vehicle->sentCount(), 3);
    QCOMPARE(sendBytes(vehicle->sent().last().frame), sendBytes(parts.at(2)->frame()));
    // The first two acceptances only move the request on to its next part; nothing is reported for
    // them.
    QVERIFY(deliveries->isEmpty());

    vehicle->queue()->handleRynPFrameReceived(reply(22, 0x43, ok), nullptr);
    QCOMPARE(deliveries->size(), 1);
    // The delivery names the parent, together with the frame that answered the last part.
    QCOMPARE(deliveries->first().request, upload);
    QCOMPARE(deliveries->first().frame->seq, quint8(22));
    QCOMPARE(vehicle->queue()->pendingCount(), 0);
    // Here each part is counted separately, as each one is a frame that wants its own answer.
    QCOMPARE(vehicle->ackExpected.load(), 3);
    QCOMPARE(vehicle->ackReceived.load(), 3);
}

// No resends are allowed, so the first refusal of a part is final. It ends the parent as well,
// which is delivered with the refusing frame.
void TestRynRequestQueueManager::failingChildEndsTheRequest()
{
    auto vehicle = FakeQueueVehicle::create(kVehicle);
    auto *deliveries = recordDeliveries(vehicle->queue(), vehicle.get());
    auto upload = request(kVehicle, 30, 0x10, RynCmdAckCheckMode::ResultCode, 0, 0, kNoSweep, 0);
    upload->addChildRequest(request(kVehicle, 30, 0x10, RynCmdAckCheckMode::ResultCode, 0, 0, kNoSweep, 0));
    upload->addChildRequest(request(kVehicle, 31, 0x11, RynCmdAckCheckMode::ResultCode, 3, 0, kNoSweep, 0));
    upload->addChildRequest(request(kVehicle, 32, 0x12, RynCmdAckCheckMode::ResultCode, 0, 0, kNoSweep, 0));
    QVERIFY(vehicle->sendRequest(upload));

    vehicle->queue()->handleRynPFrameReceived(reply(30, 0x10, QByteArray(1, '\x00')), nullptr);
    // The length is the 3 bytes this part expects, so the refusal can only come from the first
    // byte, 4 instead of 0.
    vehicle->queue()->handleRynPFrameReceived(reply(31, 0x11, QByteArray("\x04\x00\x00", 3)), nullptr);

    QCOMPARE(deliveries->size(), 1);
    QCOMPARE(deliveries->first().request, upload);
    QCOMPARE(payloadOf(*deliveries->first().frame).at(0), '\x04');
    QCOMPARE(vehicle->sentCount(), 2); // the third part never left
    QCOMPARE(vehicle->queue()->pendingCount(), 0);
}

void TestRynRequestQueueManager::ignoredMessageIds_data()
{
    QTest::addColumn<int>("msgId");
    QTest::addColumn<bool>("matched");
    // These ids are passed over before any lookup, even if a request with the same id and sequence
    // number is waiting. 0x26, just past the run from 0x21 to 0x25, is the counter-example.
    for (int id : {0x00, 0x21, 0x22, 0x23, 0x24, 0x25, 0x2F})
        QTest::addRow("0x%02x never an acknowledgement", id) << id << false;
    QTest::newRow("0x26 looked up like a reply") << 0x26 << true;
}

// The request accepts any reply, so if a frame is not delivered, its message id is the only
// reason.
void TestRynRequestQueueManager::ignoredMessageIds()
{
    QFETCH(int, msgId);
    QFETCH(bool, matched);

    auto vehicle = FakeQueueVehicle::create(kVehicle);
    auto *deliveries = recordDeliveries(vehicle->queue(), vehicle.get());
    // A request whose id and sequence number a telemetry frame happens to share.
    QVERIFY(vehicle->sendRequest(request(kVehicle, 7, quint8(msgId), RynCmdAckCheckMode::Any, 0, 0, kNoSweep, 0)));

    vehicle->queue()->handleRynPFrameReceived(reply(7, quint8(msgId), QByteArray(30, '\x00')), nullptr);
    QCOMPARE(deliveries->size(), matched ? 1 : 0);

    // The set can be replaced: with it emptied, the same frame is an acknowledgement.
    vehicle->queue()->setIgnoredMsgIds({});
    vehicle->queue()->handleRynPFrameReceived(reply(7, quint8(msgId), QByteArray(30, '\x00')), nullptr);
    // Both kinds of row end at one delivery. For an ignored id this is the first; for 0x26 the
    // request was already answered above, so the second frame finds nothing.
    QCOMPARE(deliveries->size(), 1);
}

// A frame that answers no request is dropped for id 0x84 but passed on for 0xA4, with a null
// request. Receivers of rynPFrameReceived therefore have to check the request before using it.
void TestRynRequestQueueManager::unsolicitedFinalAcknowledgement()
{
    auto vehicle = FakeQueueVehicle::create(kVehicle);
    auto *deliveries = recordDeliveries(vehicle->queue(), vehicle.get());

    vehicle->queue()->handleRynPFrameReceived(reply(40, 0x84, QByteArray(1, '\x00')), nullptr);
    QVERIFY(deliveries->isEmpty());

    vehicle->queue()->handleRynPFrameReceived(reply(41, 0xA4, QByteArray(1, '\x00')), nullptr);
    QCOMPARE(deliveries->size(), 1);
    QVERIFY(!deliveries->first().request);
    QCOMPARE(deliveries->first().frame->msg_id, quint8(0xA4));
}

void TestRynRequestQueueManager::refusesWhatItCannotQueue()
{
    auto vehicle = FakeQueueVehicle::create(kVehicle);
    const auto req = request(kVehicle, 50, 0x81, RynCmdAckCheckMode::ResultCode, 0, 0, kNoSweep, 2);

    // appendRequest only queues. That is why sentCount is still 0 further down although this
    // request was taken.
    QVERIFY(vehicle->queue()->appendRequest(req, vehicle->target()));
    // The same object cannot be queued twice, and a null request is turned away; neither changes
    // the pending count.
    QVERIFY(!vehicle->queue()->appendRequest(req, vehicle->target()));
    QVERIFY(!vehicle->queue()->appendRequest(nullptr, vehicle->target()));
    QCOMPARE(vehicle->queue()->pendingCount(), 1);

    vehicle->queue()->stop();
    // A short wait without resends, so that once the queue runs again a single time-out shows its
    // sweeps are back.
    const auto late = request(kVehicle, 51, 0x81, RynCmdAckCheckMode::ResultCode, 0, 0, 100, 0);
    QVERIFY(!vehicle->sendRequest(late));
    QCOMPARE(vehicle->sentCount(), 0); // a refused request is not sent as if it were queued
    // Stopping keeps what was queued: the request appended before stop() is still there.
    QCOMPARE(vehicle->queue()->pendingCount(), 1);

    // A stopped queue starts again.
    vehicle->queue()->start();
    // The earlier refusal has left the request usable, so the very same object is accepted now.
    QVERIFY(vehicle->sendRequest(late));
    QTRY_COMPARE_WITH_TIMEOUT(vehicle->timedOutCount(), 1, 10000);
}

void TestRynRequestQueueManager::zeroTimeoutWaitsUntilAnswered()
{
    auto vehicle = FakeQueueVehicle::create(kVehicle);
    auto *deliveries = recordDeliveries(vehicle->queue(), vehicle.get());
    // A wait of 0 means no deadline at all, not one that is due at once, so the two resends are
    // never used.
    const auto patient = request(kVehicle, 60, 0x09, RynCmdAckCheckMode::ResultCode, 0, 0, 0, 2);
    const auto marker = request(kVehicle, 61, 0x82, RynCmdAckCheckMode::ResultCode, 0, 0, 200, 0);
    QVERIFY(vehicle->sendRequest(patient));
    QVERIFY(vehicle->sendRequest(marker));

    // The marker's time-out proves sweeps have passed over the patient request.
    QTRY_COMPARE_WITH_TIMEOUT(vehicle->timedOutCount(), 1, 10000);
    QCOMPARE(vehicle->timedOut().first().request, marker);
    // One send for each request: the sweep has not resent the patient one.
    QCOMPARE(vehicle->sentCount(), 2);
    QCOMPARE(vehicle->queue()->pendingCount(), 1);

    vehicle->queue()->handleRynPFrameReceived(reply(60, 0x09, QByteArray(1, '\x00')), nullptr);
    QCOMPARE(deliveries->size(), 1);
    QCOMPARE(deliveries->first().request, patient);
}

void TestRynRequestQueueManager::waitRunsFromTheEndOfASlowSend()
{
    // A resend that takes long (a busy link thread) must not eat into the wait for its answer.
    constexpr quint32 kTimeoutMs = 100;
    auto vehicle = FakeQueueVehicle::create(kVehicle);
    QThread *gui = QThread::currentThread();
    // Only sends from the queue's thread are slow: 150 ms against a wait of 100 ms. If the wait
    // ran from the start of a send, it would be over before the send was, and the next sweep would
    // resend at once.
    vehicle->transport = [gui](const std::shared_ptr<_RynPFrame_t> &) {
        if (QThread::currentThread() != gui)
            QThread::msleep(kTimeoutMs + 50);
        return true;
    };
    QVERIFY(vehicle->sendRequest(request(kVehicle, 65, 0x84, RynCmdAckCheckMode::ResultCode, 0, 0, kTimeoutMs, 2)));
    QTRY_COMPARE_WITH_TIMEOUT(vehicle->timedOutCount(), 1, 10000);

    const auto sent = vehicle->sent();
    QCOMPARE(sent.size(), 3);
    for (int i = 1; i < sent.size(); ++i) {
        const qint64 wait = sent.at(i).atMs - sent.at(i - 1).endMs;
        QVERIFY2(wait >= qint64(kTimeoutMs), qPrintable(QString::number(wait)));
    }
    // The last wait, the one that ends in the time-out, has to be as long as those before a
    // resend.
    QVERIFY(vehicle->timedOut().first().atMs - sent.last().endMs >= qint64(kTimeoutMs));
}

void TestRynRequestQueueManager::ownerLettingGoEndsTheVehicleAtOnce()
{
    // The queue's thread is in the middle of a resend when the owner lets go. The vehicle must end
    // right there, in the owner's thread, the resend finishing first; kept alive by anything the
    // queue's thread left behind, it would go on sending and reporting without an owner.
    auto vehicle = FakeQueueVehicle::create(kVehicle);
    // Shared with the hook, so the gate stays valid in the queue's thread whatever happens to the
    // vehicle.
    auto gate = std::make_shared<SendGate>();
    vehicle->queueThreadSendHook = [gate] { gate->pass(); };
    QThread *destroyedIn = nullptr;
    vehicle->onDestroyed = [&destroyedIn] { destroyedIn = QThread::currentThread(); };
    QVERIFY(vehicle->sendRequest(request(kVehicle, 70, 0x83, RynCmdAckCheckMode::ResultCode, 0, 0, 100, 1)));
    // From here on the resend is known to be under way. Letting go earlier could end the vehicle
    // before the queue's thread had started sending.
    QVERIFY(gate->entered.tryAcquire(1, 10000));

    // The lambda opens the gate. The vehicle's end has to wait for the held resend, so without it
    // neither side could go on.
    QVERIFY(endsWhenLetGo(vehicle, [gate] { gate->proceed.release(); }));
    QVERIFY(gate->done.load()); // the resend under way finished first
    QCOMPARE(destroyedIn, QThread::currentThread());
}

void TestRynRequestQueueManager::sweepResendsWithoutHoldingTheQueue()
{
    // A resend can wait seconds for a busy link thread. Replies and new requests, which come in
    // the GUI thread, must not wait for it.
    auto vehicle = FakeQueueVehicle::create(kVehicle);
    auto *deliveries = recordDeliveries(vehicle->queue(), vehicle.get());
    auto gate = std::make_shared<SendGate>();
    vehicle->queueThreadSendHook = [gate] { gate->pass(); };
    // Falls due after 100 ms and is then held in the gate; request 81 has a long wait, so only its
    // reply can end it.
    QVERIFY(vehicle->sendRequest(request(kVehicle, 80, 0x83, RynCmdAckCheckMode::ResultCode, 0, 0, 100, 1)));
    const auto answered = request(kVehicle, 81, 0x84, RynCmdAckCheckMode::ResultCode, 0, 0, kNoSweep, 2);
    QVERIFY(vehicle->sendRequest(answered));
    QVERIFY(gate->entered.tryAcquire(1, 10000)); // the sweep is in the middle of its resend

    vehicle->queue()->handleRynPFrameReceived(reply(81, 0x84, QByteArray(1, '\x00')), nullptr);
    QVERIFY(vehicle->sendRequest(request(kVehicle, 82, 0x85, RynCmdAckCheckMode::ResultCode, 0, 0, kNoSweep, 2)));
    // Read before the gate is opened: still false means that both calls above came back during the
    // held send. The gate is released before the check, because a failing QVERIFY2 leaves the
    // function at once and would leave the queue's thread stuck.
    const bool stillSending = !gate->done.load();
    gate->proceed.release();

    QVERIFY2(stillSending, "the reply waited for the sweep's send");
    QCOMPARE(deliveries->size(), 1);
    QCOMPARE(deliveries->first().request, answered);
}

void TestRynRequestQueueManager::stopDoesNotWaitForEveryResend()
{
    auto vehicle = FakeQueueVehicle::create(kVehicle);
    auto gate = std::make_shared<SendGate>();
    vehicle->queueThreadSendHook = [gate] { gate->pass(); };
    // Both fall due in the same sweep.
    QVERIFY(vehicle->sendRequest(request(kVehicle, 90, 0x83, RynCmdAckCheckMode::ResultCode, 0, 0, 100, 1)));
    QVERIFY(vehicle->sendRequest(request(kVehicle, 91, 0x84, RynCmdAckCheckMode::ResultCode, 0, 0, 100, 1)));
    QVERIFY(gate->entered.tryAcquire(1, 10000));

    // The slow send ends only once stop() has begun.
    RynRequestQueueManager *queue = vehicle->queue();
    // stop() occupies this thread, so another one has to open the gate. It waits until the queue
    // no longer reports running; opening earlier could let the second resend out before the stop
    // was noticed.
    std::thread releaser([gate, queue] {
        while (queue->isRunning())
            std::this_thread::yield();
        gate->proceed.release();
    });
    queue->stop();
    releaser.join();

    int queueThreadSends = 0;
    for (const auto &s : vehicle->sent())
        queueThreadSends += s.fromQueueThread ? 1 : 0;
    // The held resend is completed, and the other one, due in the same sweep, is given up.
    QCOMPARE(queueThreadSends, 1);
}

void TestRynRequestQueueManager::removedRequestEndsWithoutATrace()
{
    auto vehicle = FakeQueueVehicle::create(kVehicle);
    auto *deliveries = recordDeliveries(vehicle->queue(), vehicle.get());
    auto upload = request(kVehicle, 100, 0x10, RynCmdAckCheckMode::ResultCode, 0, 0, 100, 2);
    upload->addChildRequest(request(kVehicle, 100, 0x10, RynCmdAckCheckMode::ResultCode, 0, 0, 100, 2));
    upload->addChildRequest(request(kVehicle, 101, 0x11, RynCmdAckCheckMode::ResultCode, 3, 0, 100, 2));
    QVERIFY(vehicle->sendRequest(upload));
    // Accepting the first part sends the second, so the parent is removed while one of its parts
    // is out and unanswered.
    vehicle->queue()->handleRynPFrameReceived(reply(100, 0x10, QByteArray(1, '\x00')), nullptr);
    QCOMPARE(vehicle->sentCount(), 2);

    QVERIFY(vehicle->queue()->removeRequest(upload));
    // The second removal finds nothing and says so.
    QVERIFY(!vehicle->queue()->removeRequest(upload));
    QCOMPARE(vehicle->queue()->pendingCount(), 0);
    // Its answer matches nothing, and no sweep resends or times it out.
    vehicle->queue()->handleRynPFrameReceived(reply(101, 0x11, QByteArray("\x00\x00\x00", 3)), nullptr);
    // Four times the 100 ms wait, long enough for a resend to show up if the request were still
    // watched.
    QTest::qWait(400);
    QCOMPARE(vehicle->sentCount(), 2);
    QCOMPARE(vehicle->timedOutCount(), 0);
    QVERIFY(deliveries->isEmpty());

    // A resend the sweep decided on before the removal is dropped as well.
    auto gate = std::make_shared<SendGate>();
    vehicle->queueThreadSendHook = [gate] { gate->pass(); };
    // Queued ahead of request 111, so its resend is the one that reaches the gate and keeps the
    // other waiting.
    QVERIFY(vehicle->sendRequest(request(kVehicle, 110, 0x83, RynCmdAckCheckMode::ResultCode, 0, 0, 100, 1)));
    const auto abandoned = request(kVehicle, 111, 0x84, RynCmdAckCheckMode::ResultCode, 0, 0, 100, 1);
    QVERIFY(vehicle->sendRequest(abandoned));
    QVERIFY(gate->entered.tryAcquire(1, 10000)); // both fell due; the first resend is held
    QVERIFY(vehicle->queue()->removeRequest(abandoned));
    gate->proceed.release();
    QTRY_COMPARE(vehicle->timedOutCount(), 1);
    int abandonedSends = 0;
    for (const auto &s : vehicle->sent())
        abandonedSends += s.frame->seq == 111 ? 1 : 0;
    // The one send is the first, made by sendRequest; the resend that was already due never left.
    QCOMPARE(abandonedSends, 1);
    QCOMPARE(vehicle->timedOut().first().request->seq(), quint8(110));
}

// A request is expected from the first send the link accepts, and can be lost only if it was
// expected. In the row {true, false, true} the first part is sent and answered, the second is
// refused once and then leaves unanswered: 2 expected, 1 received, 1 lost.
void TestRynRequestQueueManager::statisticsCountOnlyWhatLeft_data()
{
    QTest::addColumn<QList<bool>>("linkAccepts"); // per send, in order; the last value holds on
    QTest::addColumn<bool>("twoParts");
    QTest::addColumn<bool>("answerFirstPart"); // once a send of it has reached the link
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("received");
    QTest::addColumn<int>("lost");

    QTest::newRow("nothing left the station: nothing expected, nothing lost")
        << QList<bool>{false} << false << false << 0 << 0 << 0;
    QTest::newRow("only a resend left: expected once, lost once")
        << QList<bool>{false, true} << false << false << 1 << 0 << 1;
    QTest::newRow("only a resend left, then answered") << QList<bool>{false, true} << false << true << 1 << 1 << 0;
    QTest::newRow("next part refused by the link, its resend lost")
        << QList<bool>{true, false, true} << true << true << 2 << 1 << 1;
    QTest::newRow("everything left, nothing answered") << QList<bool>{true} << false << false << 1 << 0 << 1;
}

void TestRynRequestQueueManager::statisticsCountOnlyWhatLeft()
{
    QFETCH(QList<bool>, linkAccepts);
    QFETCH(bool, twoParts);
    QFETCH(bool, answerFirstPart);
    QFETCH(int, expected);
    QFETCH(int, received);
    QFETCH(int, lost);

    auto vehicle = FakeQueueVehicle::create(kVehicle);
    auto *deliveries = recordDeliveries(vehicle->queue(), vehicle.get());
    // Atomic because the first send runs in this thread and the resends in the queue's.
    auto sends = std::make_shared<std::atomic_int>(0);
    vehicle->transport = [linkAccepts, sends](const std::shared_ptr<_RynPFrame_t> &) {
        const int n = sends->fetch_add(1);
        // Past the end the last entry is repeated: with {false, true} the sends 0, 1 and 2 give
        // false, true, true.
        return linkAccepts.at(qMin(n, int(linkAccepts.size()) - 1));
    };
    auto req = request(kVehicle, 100, 0x86, RynCmdAckCheckMode::ResultCode, 0, 0, 200, 2);
    if (twoParts) {
        req->addChildRequest(request(kVehicle, 100, 0x42, RynCmdAckCheckMode::ResultCode, 0, 0, 200, 2));
        req->addChildRequest(request(kVehicle, 101, 0x43, RynCmdAckCheckMode::ResultCode, 0, 0, 200, 2));
    }
    // With two parts the frame on the link is the first part's, so the answer needs its id 0x42
    // and not the parent's 0x86.
    const quint8 firstMsgId = twoParts ? 0x42 : 0x86;
    // The result is left unchecked, as some rows have the link refuse this very send.
    vehicle->sendRequest(req);

    if (answerFirstPart) {
        // An answer makes sense only after a frame has left. Where the first send is refused, this
        // waits for the resend.
        QTRY_VERIFY_WITH_TIMEOUT(vehicle->ackExpected.load() >= 1, 10000);
        vehicle->queue()->handleRynPFrameReceived(reply(100, firstMsgId, QByteArray(1, '\x00')), nullptr);
    }
    // A request ends in exactly one way, by time-out or by delivery, so the sum reaches 1 once the
    // counters are due to be read.
    QTRY_COMPARE_WITH_TIMEOUT(vehicle->timedOutCount() + int(deliveries->size()), 1, 15000);

    QCOMPARE(vehicle->ackExpected.load(), expected);
    QCOMPARE(vehicle->ackReceived.load(), received);
    QCOMPARE(vehicle->ackLost.load(), lost);
}

QTEST_GUILESS_MAIN(TestRynRequestQueueManager)
#include "tst_rynrequestqueuemanager.moc"
