#include "KovCore/link/KovUdpReadPacer.h"

#include "UdpPacingFigures.h"

#include <QtTest>

#include <chrono>

using namespace std::chrono;
using namespace UdpPacingFigures;
using TimePoint = KovUdpReadPacer::TimePoint;

namespace {

// Ten datagrams a millisecond on a large buffer, each read as it comes, until the pacer offers a
// wait (the first window closes); now ends where it did.
KovUdpReadPacer::Wait untilWaitOffered(KovUdpReadPacer &pacer, qint64 &now)
{
    KovUdpReadPacer::Wait wait;
    for (; now < 20000; now += 100) {
        wait = pacer.announced(at(now), false, [] { return 20 * kStockBuffer; });
        if (wait)
            break;
        pacer.took(1);
    }
    return wait;
}

} // namespace

class TestKovUdpReadPacer : public QObject
{
    Q_OBJECT
private slots:
    void refusedWaitReadsAsTheyComeAndOffersAgain();
    void unknownQueueKeepsTheWait();
};

void TestKovUdpReadPacer::refusedWaitReadsAsTheyComeAndOffersAgain()
{
    // Dense traffic on a large buffer: the pacer asks for a wait, which the link refuses while it
    // awaits a reply, and asks again at the next datagram.
    KovUdpReadPacer pacer;
    pacer.restart(at(0));
    const auto buffer = [] { return 20 * kStockBuffer; };
    qint64 now = 0;
    const KovUdpReadPacer::Wait wait = untilWaitOffered(pacer, now);
    QCOMPARE(wait, KovUdpReadPacer::Wait(KovUdpReadPacer::kMinPace));
    pacer.waitRefused(at(now));
    QVERIFY(!pacer.waiting());
    QCOMPARE(pacer.announced(at(now + 100), false, buffer), KovUdpReadPacer::Wait(KovUdpReadPacer::kMinPace));
    // A pass that left more waiting is finished first.
    QCOMPARE(pacer.announced(at(now + 200), true, buffer), KovUdpReadPacer::Wait());

    // Refused after a wait that found the traffic still dense: the next datagram may wait again.
    now += 200;
    pacer.waitBegan(at(now));
    now += 1000;
    pacer.waitEnded(at(now), 10.0 * kChargeBytes, 20.0 * kStockBuffer);
    pacer.took(10);
    const auto next = pacer.drained(at(now));
    QCOMPARE(next, KovUdpReadPacer::Wait(milliseconds(2)));
    pacer.waitRefused(at(now));
    QVERIFY(!pacer.waiting());
    QCOMPARE(pacer.announced(at(now + 100), false, buffer), KovUdpReadPacer::Wait(milliseconds(2)));
}

void TestKovUdpReadPacer::unknownQueueKeepsTheWait()
{
    // When the kernel's count cannot be read the wait stays as it was, and the traffic is taken
    // as still dense.
    KovUdpReadPacer pacer;
    pacer.restart(at(0));
    qint64 now = 0;
    const KovUdpReadPacer::Wait wait = untilWaitOffered(pacer, now);
    QVERIFY(wait);
    pacer.waitBegan(at(now));
    pacer.waitEnded(at(now + 1000), std::nullopt, 0);
    QCOMPARE(pacer.drained(at(now + 1000)), KovUdpReadPacer::Wait(KovUdpReadPacer::kMinPace));
    QVERIFY(pacer.waiting());
}

QTEST_GUILESS_MAIN(TestKovUdpReadPacer)
#include "tst_kovudpreadpacer.moc"
