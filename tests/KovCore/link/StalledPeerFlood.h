#pragma once

// What a stream link does for a peer that never reads: the sends it takes stay bounded, the ones
// past the bound are refused and said once, and sends go through again once the peer reads.

#include "KovCore/link/KovAbstractLink.h"
#include "KovCore/link/KovStreamSocketLinkWorker.h"

#include "tests/support/LogCapture.h"
#include "tests/support/NeverReadingPeer.h"
#include "tests/support/ProcessMemory.h"

#include <QElapsedTimer>
#include <QTest>

namespace StalledPeerFlood {

// Well past the cap: a link without one takes all of it.
constexpr qint64 kFloodBytes = 4 * KovStreamSocketLinkWorker::kMaxUnsentBytes;
// What the kernel may hold on the way (the link's send buffer and the peer's receive buffer).
constexpr qint64 kKernelSlackBytes = 8 * 1024 * 1024;

inline void check(KovAbstractLink &link, NeverReadingPeer &peer, const char *kind)
{
    LogCapture log;
    const QByteArray chunk(64 * 1024, 'v');
    const qint64 residentBefore = ProcessMemory::residentBytes();
    qint64 taken = 0;
    int refused = 0;
    for (qint64 offered = 0; offered < kFloodBytes; offered += chunk.size()) {
        // Bytes of their own, as frames are: a buffer shared by every send would hide the cost.
        QByteArray bytes = chunk;
        bytes[0] = char(offered >> 16);
        if (link.sendData(bytes))
            taken += chunk.size();
        else
            ++refused;
    }
    const qint64 residentAfter = ProcessMemory::residentBytes();
    qInfo("%s link, peer never reads: %lld of %lld bytes taken, %d sends refused, resident %lld -> %lld MiB", kind,
          taken, kFloodBytes, refused, residentBefore >> 20, residentAfter >> 20);
    QVERIFY2(refused > 0, "sends past the cap are refused");
    QVERIFY2(taken <= KovStreamSocketLinkWorker::kMaxUnsentBytes + kKernelSlackBytes,
             qPrintable(QString::number(taken)));
    const QString said = QStringLiteral("<Link> %1 peer does not take its bytes").arg(QLatin1String(kind));
    QCOMPARE(log.count(said), 1);

    // The peer reads again: once it has taken what waited, the link sends again and says so.
    QElapsedTimer timer;
    timer.start();
    qint64 received = 0;
    bool sent = false;
    while (!sent && timer.elapsed() < 30000) {
        received += peer.drain();
        QTest::qWait(5);
        sent = link.sendData("again");
    }
    QVERIFY(sent);
    QVERIFY(received > 0);
    QCOMPARE(log.count(QStringLiteral("<Link> %1 peer takes its bytes again").arg(QLatin1String(kind))), 1);
    QCOMPARE(log.count(said), 1);
}

} // namespace StalledPeerFlood
