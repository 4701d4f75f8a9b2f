#include "tests/support/LogCapture.h"
#include "VelmoraVehicleSim/SimVehicle.h"

#include "VelmoraProtocol/frame/RynPFrame.h"
#include "VelmoraProtocol/frame/RynProtoHelper.h"
#include "KovCore/link/KovUdpSocketLink.h"
#include "VelmoraCore/protocol/RynFrameRouter.h"
#include "VelmoraCore/protocol/VelmoraProtocolProcesser.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSemaphore>
#include <QtTest>

#include <atomic>
#include <random>
#include <thread>
#include <utility>

namespace {

// A sender on 127.0.0.1.
KovDatagramSource loopbackSource(quint16 port)
{
    return {QHostAddress(QHostAddress::LocalHost).toIPv4Address(), port};
}

const std::string kBadStart = "parse result RYNPROTO_PARSE_RESULT_MOH_NOT_MATCH";
const std::string kBadCrc = "parse result RYNPROTO_PARSE_RESULT_CRC_CHECK_ERR";
const QString kSuppressed = QStringLiteral("<Protocol> parse result warnings suppressed:");

QByteArray toStation(quint8 seq, quint8 msgId, const QByteArray &payload = {}, quint8 sender = 7)
{
    return SimVehicle::packFrame(sender, VelmoraProtocolProcesser::kStationId, seq, msgId, payload);
}

QByteArray filler(int size, char first = 'a')
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(first + i % 20);
    return bytes;
}

// Every dropped byte is reported: a line while the quota of the window lasts, else in the count
// of a summary line, written at the latest when the processor goes. The first drop always gets
// its line; a window that ends in the middle (a slow machine) only adds lines.
void verifyDropReport(const LogCapture &log, int badStarts, int badCrcs)
{
    const int startLines = log.count(kBadStart, spdlog::level::warn);
    const int crcLines = log.count(kBadCrc, spdlog::level::warn);
    qint64 suppressed = 0;
    static const QRegularExpression summary(QStringLiteral("suppressed: (\\d+) lines"));
    for (const QString &line : log.matching(kSuppressed))
        suppressed += summary.match(line).captured(1).toLongLong();

    QVERIFY(startLines <= badStarts);
    QVERIFY(crcLines <= badCrcs);
    QCOMPARE(startLines + crcLines + suppressed, qint64(badStarts) + badCrcs);
    QVERIFY(startLines + crcLines >= qMin(badStarts + badCrcs, RynParseWarningLimiter::kLinesPerWindow));
    if (badStarts + badCrcs <= RynParseWarningLimiter::kLinesPerWindow)
        QCOMPARE(log.count(kSuppressed), 0);
}

// What a processor announced, in order.
struct Recorder
{
    explicit Recorder(VelmoraProtocolProcesser &processer)
    {
        QObject::connect(&processer, &VelmoraProtocolProcesser::originPFrameDataReceived, &processer,
                         [this](std::shared_ptr<QByteArray> bytes, KovAbstractLink *) {
                             origins.append(*bytes);
                             events.append("origin");
                         });
        QObject::connect(&processer, &VelmoraProtocolProcesser::rynHeartbeatFrameReceived, &processer,
                         [this](int vehicleId, KovAbstractLink *, const QString &address) {
                             events.append(QStringLiteral("heartbeat %1 %2").arg(vehicleId).arg(address));
                         });
        QObject::connect(&processer, &VelmoraProtocolProcesser::rynPFrameReceived, &processer,
                         [this](std::shared_ptr<_RynPFrame_t> frame, KovAbstractLink *link) {
                             frames.append(frame);
                             links.append(link);
                             events.append(QStringLiteral("frame %1").arg(frame->msg_id));
                         });
        QObject::connect(&processer, &VelmoraProtocolProcesser::dataReceived, &processer,
                         [this](std::shared_ptr<QByteArray>, KovAbstractLink *) { ++chunks; });
    }

    QList<QByteArray> origins;
    QList<std::shared_ptr<_RynPFrame_t>> frames;
    QList<KovAbstractLink *> links;
    QStringList events;
    int chunks = 0;
};

} // namespace

class TestVelmoraProtocolProcesser : public QObject
{
    Q_OBJECT

private slots:
    void cutsFrames_data();
    void cutsFrames();
    void everyChunkBoundary();
    void damagedStreamCutAsTheCodecWalksIt();
    void heartbeatSignalsInOrder();
    void corruptedLengthDoesNotStall_data();
    void corruptedLengthDoesNotStall();
    void twoLinksFeedingAtOnce();
    void datagramsStandAlone_data();
    void datagramsStandAlone();
    void datagramDoesNotTouchTheSerialBuffer();
    void garbageFloodWritesFewLines();
    void dropsReportedPerChunk_data();
    void dropsReportedPerChunk();
    void fullBatchGoesAtTheWait_data();
    void fullBatchGoesAtTheWait();
    void keptFramesStayIntact_data();
    void keptFramesStayIntact();
};

void TestVelmoraProtocolProcesser::cutsFrames_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<int>>("framesAfterChunk");
    QTest::addColumn<QList<QByteArray>>("expectedFrames");
    // Dropped bytes, each of which would be worth one warning line; the lines written are capped.
    QTest::addColumn<int>("badStarts");
    QTest::addColumn<int>("badCrcs");

    const QByteArray land = toStation(5, 0x84);
    QTest::newRow("nine bytes wait, the tenth completes")
        << QList<QByteArray>{land.left(9), land.mid(9)} << QList<int>{0, 1} << QList<QByteArray>{land} << 0 << 0;

    const QByteArray ahrs = toStation(1, 0x21, filler(30));
    QTest::newRow("frame split over two chunks")
        << QList<QByteArray>{ahrs.left(17), ahrs.mid(17)} << QList<int>{0, 1} << QList<QByteArray>{ahrs} << 0 << 0;

    const QByteArray pos = toStation(2, 0x22, filler(60, 'A'));
    const QByteArray status = toStation(3, 0x25, filler(28, 'k'));
    QTest::newRow("two frames and the start of a third")
        << QList<QByteArray>{ahrs + pos + status.left(5), status.mid(5)} << QList<int>{2, 3}
        << QList<QByteArray>{ahrs, pos, status} << 0 << 0;

    // The rest of a held frame, then more than the longest frame can span, ending in a piece.
    QList<QByteArray> many{ahrs};
    for (int i = 0; i < 40; ++i)
        many << toStation(quint8(10 + i), 0x22, filler(60, char('A' + i % 20)));
    many << status;
    QByteArray longChunk;
    for (const QByteArray &frame : many)
        longChunk += frame;
    longChunk = longChunk.mid(17);
    longChunk.chop(status.size() - 5);
    QTest::newRow("a held frame completed by a chunk longer than any frame")
        << QList<QByteArray>{ahrs.left(17), longChunk, status.mid(5)} << QList<int>{0, 41, 42} << many << 0 << 0;

    QTest::newRow("three garbage bytes before a frame") << QList<QByteArray>{QByteArray("\x01\x02\x03", 3) + land}
                                                        << QList<int>{1} << QList<QByteArray>{land} << 3 << 0;

    QByteArray damaged = ahrs;
    damaged[12] = char(damaged[12] ^ 0x01);
    QTest::newRow("damaged frame then a good one")
        << QList<QByteArray>{damaged + pos} << QList<int>{1} << QList<QByteArray>{pos} << int(damaged.size() - 2) << 1;

    // The held header announces an empty frame, so the next chunk's first byte would complete it;
    // its CRC bytes are the start of a real frame, which needs the rest of the chunk.
    const QByteArray hidden = toStation(9, 0x21, filler(30));
    const QByteArray emptyHeader = toStation(8, 0x84).left(8);
    QTest::newRow("a frame starting in a damaged held frame")
        << QList<QByteArray>{emptyHeader + hidden.left(1), hidden.mid(1)} << QList<int>{0, 1}
        << QList<QByteArray>{hidden} << 6 << 1;

    const QByteArray foreign = SimVehicle::packFrame(7, 0x50, 9, 0x21, filler(30));
    QTest::newRow("frame for another receiver is consumed silently")
        << QList<QByteArray>{foreign + land} << QList<int>{1} << QList<QByteArray>{land} << 0 << 0;

    const QByteArray biggest = toStation(4, 0x11, filler(VelmoraProtocolProcesser::kMaxRecvPayloadLength));
    QTest::newRow("largest receivable frame waits for its rest")
        << QList<QByteArray>{biggest.left(1000), biggest.mid(1000)} << QList<int>{0, 1} << QList<QByteArray>{biggest}
        << 0 << 0;
}

void TestVelmoraProtocolProcesser::cutsFrames()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<int>, framesAfterChunk);
    QFETCH(QList<QByteArray>, expectedFrames);
    QFETCH(int, badStarts);
    QFETCH(int, badCrcs);

    LogCapture log;
    KovUdpSocketLink link;
    {
        VelmoraProtocolProcesser processer;
        Recorder recorder(processer);

        for (int i = 0; i < chunks.size(); ++i) {
            processer.handleSerialLinkData(chunks.at(i), &link);
            QCOMPARE(recorder.frames.size(), framesAfterChunk.at(i));
        }
        QCOMPARE(recorder.chunks, chunks.size());
        QCOMPARE(recorder.origins, expectedFrames);
        for (int i = 0; i < expectedFrames.size(); ++i) {
            QCOMPARE(recorder.frames.at(i)->msg_id, quint8(expectedFrames.at(i).at(5)));
            QCOMPARE(recorder.links.at(i), static_cast<KovAbstractLink *>(&link));
        }
    }
    verifyDropReport(log, badStarts, badCrcs);
}

void TestVelmoraProtocolProcesser::everyChunkBoundary()
{
    const QByteArray f1 = toStation(1, 0x00);
    const QByteArray f2 = toStation(2, 0x26, filler(98));
    const QByteArray other = SimVehicle::packFrame(3, 0x44, 3, 0x21, filler(30));
    const QByteArray f3 = toStation(4, 0x2F, filler(80, 'P'));
    const QByteArray stream = QByteArray("\x55\x00", 2) + f1 + f2 + other + f3;
    const QList<QByteArray> expected{f1, f2, f3};

    LogCapture log;
    for (int split = 0; split <= stream.size(); ++split) {
        VelmoraProtocolProcesser processer;
        Recorder recorder(processer);
        processer.handleSerialLinkData(stream.left(split), nullptr);
        processer.handleSerialLinkData(stream.mid(split), nullptr);
        QVERIFY2(recorder.origins == expected, qPrintable(QStringLiteral("split at %1").arg(split)));
    }

    VelmoraProtocolProcesser processer;
    Recorder recorder(processer);
    for (char byte : stream)
        processer.handleSerialLinkData(QByteArray(1, byte), nullptr);
    QCOMPARE(recorder.origins, expected);
}

// A long stream with frames for the station and others, garbage between them and damaged bytes
// (many of them start bytes, so that candidates are tried often), fed in chunks of random sizes:
// the processor finds what the codec finds walking the whole stream a byte at a time, and reports
// every byte it drops.
void TestVelmoraProtocolProcesser::damagedStreamCutAsTheCodecWalksIt()
{
    std::mt19937 random(20261217);
    const auto below = [&random](int bound) { return int(random() % unsigned(bound)); };
    QByteArray stream;
    for (int i = 0; i < 400; ++i) {
        const int garbage = below(4) == 0 ? below(40) : 0;
        for (int g = 0; g < garbage; ++g)
            stream += char(below(3) == 0 ? 0xEB : below(256));
        const quint8 receiver = below(5) == 0 ? 0x50 : VelmoraProtocolProcesser::kStationId;
        QByteArray frame = SimVehicle::packFrame(quint8(1 + below(9)), receiver, quint8(i), quint8(below(0x30)),
                                                 filler(below(90), char('a' + below(20))));
        if (below(6) == 0)
            frame[below(int(frame.size()))] = char(below(3) == 0 ? 0xEB : below(256));
        stream += frame;
    }

    QList<QByteArray> expected;
    int badStarts = 0;
    int badCrcs = 0;
    const auto *bytes = reinterpret_cast<const uint8_t *>(stream.constData());
    const auto size = uint32_t(stream.size());
    _RynPFrame_t frame;
    for (uint32_t at = 0; size - at >= RYNPROTO_FRAME_OVERHEAD;) {
        const uint8_t *head = bytes + at;
        const bool tooLong = head[0] == 0xEB && head[1] == 0x90
                             && (head[6] | (head[7] << 8)) > VelmoraProtocolProcesser::kMaxRecvPayloadLength;
        const uint16_t result =
            tooLong ? RYNPROTO_PARSE_RESULT_MOH_NOT_MATCH : RynProtoHelper::parseRynProtoFrame(head, size - at, frame);
        if (result == RYNPROTO_PARSE_RESULT_OK) {
            if (frame.rx_id == VelmoraProtocolProcesser::kStationId)
                expected << stream.mid(at, frame.len + RYNPROTO_FRAME_OVERHEAD);
            at += frame.len + RYNPROTO_FRAME_OVERHEAD;
        } else if (result == RYNPROTO_PARSE_RESULT_MOH_NOT_MATCH) {
            ++badStarts;
            at += 1;
        } else if (result == RYNPROTO_PARSE_RESULT_CRC_CHECK_ERR) {
            ++badCrcs;
            at += 2;
        } else {
            break; // the rest waits for bytes that never come
        }
    }
    QVERIFY(expected.size() > 250);
    QVERIFY(badStarts > 1000);
    QVERIFY(badCrcs > 10);

    LogCapture log;
    {
        VelmoraProtocolProcesser processer;
        Recorder recorder(processer);
        for (qsizetype at = 0; at < stream.size();) {
            const qsizetype piece = 1 + below(below(4) == 0 ? 3000 : 200);
            processer.handleSerialLinkData(stream.mid(at, piece), nullptr);
            at += piece;
        }
        QCOMPARE(recorder.origins, expected);
    }
    verifyDropReport(log, badStarts, badCrcs);
}

void TestVelmoraProtocolProcesser::heartbeatSignalsInOrder()
{
    VelmoraProtocolProcesser processer;
    Recorder recorder(processer);
    KovUdpSocketLink link;

    processer.handleUdpLinkData(loopbackSource(14551), toStation(0, 0x00, {}, 5), &link);

    QCOMPARE(recorder.events, (QStringList{"origin", "heartbeat 5 127.0.0.1:14551", "frame 0"}));
    QCOMPARE(recorder.frames.first()->tx_id, quint8(5));
}

void TestVelmoraProtocolProcesser::corruptedLengthDoesNotStall_data()
{
    QTest::addColumn<int>("corruptedLength");
    QTest::newRow("one past the largest payload") << VelmoraProtocolProcesser::kMaxRecvPayloadLength + 1;
    QTest::newRow("high byte hit") << 0x8000 + 28;
    QTest::newRow("all ones") << 0xFFFF;
}

void TestVelmoraProtocolProcesser::corruptedLengthDoesNotStall()
{
    QFETCH(int, corruptedLength);

    QByteArray corrupted = toStation(6, 0x25, filler(28));
    corrupted[6] = char(corruptedLength & 0xFF);
    corrupted[7] = char(corruptedLength >> 8);
    const QByteArray next1 = toStation(7, 0x21, filler(30));
    const QByteArray next2 = toStation(8, 0x00);

    LogCapture log;
    VelmoraProtocolProcesser processer;
    Recorder recorder(processer);
    processer.handleSerialLinkData(corrupted + next1 + next2, nullptr);

    // Without the cap the processor would wait for up to 64 KiB that never come.
    QCOMPARE(recorder.origins, (QList<QByteArray>{next1, next2}));
    QVERIFY(log.count(kBadStart, spdlog::level::warn) >= 1);
}

void TestVelmoraProtocolProcesser::twoLinksFeedingAtOnce()
{
    // A closing link's thread can still deliver while the next link starts delivering.
    constexpr int kFramesPerLink = 3000;
    VelmoraProtocolProcesser processer;
    std::atomic_int fromSerial{0};
    std::atomic_int fromUdp{0};
    connect(
        &processer, &VelmoraProtocolProcesser::rynPFrameReceived, this,
        [&](std::shared_ptr<_RynPFrame_t> frame, KovAbstractLink *) { (frame->tx_id == 1 ? fromSerial : fromUdp)++; },
        Qt::DirectConnection);

    LogCapture log;
    const QByteArray serialFrame = toStation(1, 0x22, filler(60), 1);
    const QByteArray udpFrame = toStation(1, 0x21, filler(30), 2);
    std::thread serial([&] {
        for (int i = 0; i < kFramesPerLink; ++i)
            processer.handleSerialLinkData(serialFrame, nullptr);
    });
    std::thread udp([&] {
        for (int i = 0; i < kFramesPerLink; ++i)
            processer.handleUdpLinkData(loopbackSource(1), udpFrame, nullptr);
    });
    serial.join();
    udp.join();

    QCOMPARE(fromSerial.load(), kFramesPerLink);
    QCOMPARE(fromUdp.load(), kFramesPerLink);
    QCOMPARE(log.count(kBadStart, spdlog::level::warn), 0);
    QCOMPARE(log.count(kBadCrc, spdlog::level::warn), 0);
}

void TestVelmoraProtocolProcesser::datagramsStandAlone_data()
{
    QTest::addColumn<QList<QByteArray>>("datagrams");
    QTest::addColumn<QList<QByteArray>>("expectedFrames");
    QTest::addColumn<int>("droppedBytes");

    const QByteArray heartbeat = toStation(1, 0x00, {}, 4);
    QByteArray hugeHeader = toStation(2, 0x11, {}, 3).left(RYNPROTO_FRAME_OVERHEAD);
    hugeHeader[6] = char(VelmoraProtocolProcesser::kMaxRecvPayloadLength & 0xFF);
    hugeHeader[7] = char(VelmoraProtocolProcesser::kMaxRecvPayloadLength >> 8);
    QTest::newRow("a short datagram announcing the largest payload holds nothing back")
        << QList<QByteArray>{hugeHeader, heartbeat} << QList<QByteArray>{heartbeat} << int(hugeHeader.size());

    // Joined, the tail of one sender's datagram and the head of another's make a frame that
    // neither sent.
    const QByteArray neverSent = toStation(9, 0x22, filler(60), 9);
    const QByteArray land = toStation(5, 0x84, QByteArray(1, '\0'), 3);
    QTest::newRow("the tail of one datagram is not joined to the head of the next")
        << QList<QByteArray>{land + neverSent.left(30), neverSent.mid(30) + heartbeat}
        << QList<QByteArray>{land, heartbeat} << int(neverSent.size());

    const QByteArray bogusHeader = QByteArray::fromHex("eb9003810021640000");
    QTest::newRow("a header longer than its datagram does not hide the frame behind it")
        << QList<QByteArray>{bogusHeader + land} << QList<QByteArray>{land} << int(bogusHeader.size());

    const QByteArray ahrs = toStation(1, 0x21, filler(30));
    const QByteArray pos = toStation(2, 0x22, filler(60, 'A'));
    QTest::newRow("frames with garbage between them in one datagram")
        << QList<QByteArray>{QByteArray("\x01\x02", 2) + ahrs + QByteArray("\x03", 1) + pos}
        << QList<QByteArray>{ahrs, pos} << 3;

    QTest::newRow("a frame split over two datagrams is dropped")
        << QList<QByteArray>{ahrs.left(17), ahrs.mid(17)} << QList<QByteArray>{} << int(ahrs.size());

    QTest::newRow("nine bytes left at the end are dropped, not kept")
        << QList<QByteArray>{pos + heartbeat.left(9), heartbeat.mid(9) + ahrs} << QList<QByteArray>{pos, ahrs}
        << int(heartbeat.size());
}

void TestVelmoraProtocolProcesser::datagramsStandAlone()
{
    QFETCH(QList<QByteArray>, datagrams);
    QFETCH(QList<QByteArray>, expectedFrames);
    QFETCH(int, droppedBytes);

    LogCapture log;
    {
        VelmoraProtocolProcesser processer;
        Recorder recorder(processer);
        for (int i = 0; i < datagrams.size(); ++i)
            processer.handleUdpLinkData(loopbackSource(quint16(20000 + i)), datagrams.at(i), nullptr);
        QCOMPARE(recorder.chunks, datagrams.size());
        QCOMPARE(recorder.origins, expectedFrames);
    }
    verifyDropReport(log, droppedBytes, 0);
}

void TestVelmoraProtocolProcesser::datagramDoesNotTouchTheSerialBuffer()
{
    // Serial stays a byte stream; a datagram in between neither completes nor breaks its frame.
    const QByteArray serialFrame = toStation(1, 0x22, filler(60), 1);
    const QByteArray datagramFrame = toStation(1, 0x21, filler(30), 2);
    VelmoraProtocolProcesser processer;
    Recorder recorder(processer);

    processer.handleSerialLinkData(serialFrame.left(25), nullptr);
    processer.handleUdpLinkData(loopbackSource(1), datagramFrame, nullptr);
    QCOMPARE(recorder.origins, QList<QByteArray>{datagramFrame});
    processer.handleSerialLinkData(serialFrame.mid(25), nullptr);
    QCOMPARE(recorder.origins, (QList<QByteArray>{datagramFrame, serialFrame}));
}

void TestVelmoraProtocolProcesser::garbageFloodWritesFewLines()
{
    // Damaged frames back to back: each costs one checksum warning and one start-byte warning for
    // each of its other 38 bytes, about a line per byte in all.
    QByteArray damaged = toStation(1, 0x21, filler(30));
    damaged[12] = char(damaged[12] ^ 0x01);
    constexpr int kPerDatagram = 1600; // 64000 bytes, under the largest UDP payload
    constexpr int kDatagrams = 16;
    const QByteArray datagram = damaged.repeated(kPerDatagram);
    const QByteArray heartbeat = toStation(1, 0x00, {}, 4);
    const KovDatagramSource sender = loopbackSource(14551);
    const qint64 damagedFrames = 2 * kPerDatagram * kDatagrams; // over UDP and over serial

    LogCapture log;
    QElapsedTimer elapsed;
    elapsed.start();
    {
        VelmoraProtocolProcesser processer;
        Recorder recorder(processer);
        for (int i = 0; i < kDatagrams; ++i) {
            processer.handleUdpLinkData(sender, datagram, nullptr);
            for (qsizetype at = 0; at < datagram.size(); at += 4096)
                processer.handleSerialLinkData(datagram.mid(at, 4096), nullptr);
        }
        processer.handleSerialLinkData(heartbeat, nullptr);
        QCOMPARE(recorder.origins, QList<QByteArray>{heartbeat});

        // Clean traffic after the flood brings the held-back count out once its second is over.
        QTRY_VERIFY_WITH_TIMEOUT((processer.handleUdpLinkData(sender, heartbeat, nullptr), log.count(kSuppressed) > 0),
                                 10000);
    }
    const qint64 windows = elapsed.elapsed() / RynParseWarningLimiter::kWindowMs + 1;

    const qint64 warningLines = log.count(kBadStart) + log.count(kBadCrc);
    QVERIFY2(warningLines <= windows * RynParseWarningLimiter::kLinesPerWindow,
             qPrintable(QStringLiteral("%1 lines in %2 windows").arg(warningLines).arg(windows)));
    QVERIFY(log.count(kSuppressed) <= windows + 1);
    qint64 logBytes = 0;
    for (const QString &line : log.texts())
        logBytes += line.size();
    QVERIFY2(logBytes < 64 * 1024, qPrintable(QString::number(logBytes)));
    verifyDropReport(log, int(damagedFrames * (damaged.size() - 2)), int(damagedFrames));
}

void TestVelmoraProtocolProcesser::dropsReportedPerChunk_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<bool>("datagrams");
    QTest::addColumn<int>("badStarts");
    QTest::addColumn<int>("badCrcs");
    QTest::addColumn<QString>("firstLine"); // the kind dropped first gets the first line

    const QString start = QString::fromStdString(kBadStart);
    const QString crc = QString::fromStdString(kBadCrc);
    const QByteArray land = toStation(5, 0x84);
    QByteArray bad = land; // its checksum passed, its other eight bytes are passed over one by one
    bad[9] = char(bad[9] ^ 0x01);
    const QByteArray ahrs = toStation(1, 0x21, filler(30));

    QTest::newRow("a bad checksum, then its bytes") << QList<QByteArray>{bad + land} << false << 8 << 1 << crc;
    QTest::newRow("garbage, then a bad checksum")
        << QList<QByteArray>{QByteArray("\x01\x02", 2) + bad + land} << false << 10 << 1 << start;
    // The second chunk checks the held frame's checksum, the third drops the rest of it.
    QTest::newRow("both kinds, the held bytes of one chunk dropped by the next")
        << QList<QByteArray>{bad.left(5), bad.mid(5) + '\x01', bad + land} << false << 17 << 2 << crc;
    QTest::newRow("datagram: a frame, then a stray tail")
        << QList<QByteArray>{land + QByteArray("\x01\x02\x03", 3)} << true << 3 << 0 << start;
    QTest::newRow("datagram: a bad checksum, then a good frame")
        << QList<QByteArray>{bad + land} << true << 8 << 1 << crc;
    QTest::newRow("datagram: a frame cut short") << QList<QByteArray>{ahrs.left(20)} << true << 20 << 0 << start;
    QTest::newRow("datagrams: the quota spans them")
        << QList<QByteArray>{bad + land, QByteArray("\x01\x02", 2) + land, bad} << true << 18 << 2 << crc;
}

void TestVelmoraProtocolProcesser::dropsReportedPerChunk()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(bool, datagrams);
    QFETCH(int, badStarts);
    QFETCH(int, badCrcs);
    QFETCH(QString, firstLine);

    LogCapture log;
    {
        VelmoraProtocolProcesser processer;
        Recorder recorder(processer);
        for (const QByteArray &chunk : chunks) {
            if (datagrams)
                processer.handleUdpLinkData(loopbackSource(14551), chunk, nullptr);
            else
                processer.handleSerialLinkData(chunk, nullptr);
        }
    }
    verifyDropReport(log, badStarts, badCrcs);
    const QStringList lines = log.matching(QStringLiteral("parse result RYNPROTO_PARSE_RESULT_"));
    QVERIFY(!lines.isEmpty());
    QVERIFY2(lines.first().contains(firstLine), qPrintable(lines.first()));
}

void TestVelmoraProtocolProcesser::fullBatchGoesAtTheWait_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<bool>("held");
    QTest::newRow("one short of enough company waits for more")
        << int(VelmoraProtocolProcesser::kEnoughCompany) - 1 << true;
    QTest::newRow("enough company goes when the link thread waits")
        << int(VelmoraProtocolProcesser::kEnoughCompany) << false;
}

void TestVelmoraProtocolProcesser::fullBatchGoesAtTheWait()
{
    QFETCH(int, frames);
    QFETCH(bool, held);

    // Telemetry alone may wait in the link thread for more frames to share the GUI thread's
    // wake-up; a batch that is large already gains nothing from waiting.
    VelmoraProtocolProcesser processer;
    RynFrameRouter router;
    processer.setFrameRouter(&router);
    int delivered = 0;
    QElapsedTimer sinceCut;
    qint64 lastDeliveredMs = -1;
    QSemaphore allDelivered;
    // Waited for in an event loop that sleeps until the frames come: polling would add its own
    // sleeps to the figure.
    QEventLoop arrival;
    QVERIFY(router.registerReceiver(1, &router, [&](const std::shared_ptr<_RynPFrame_t> &, KovAbstractLink *) {
        if (++delivered == frames) {
            lastDeliveredMs = sinceCut.elapsed();
            allDelivered.release();
            arrival.quit();
        }
    }));
    QByteArray stream;
    for (int i = 0; i < frames; ++i)
        stream += toStation(quint8(i), 0x21, filler(30), 1);

    QThread linkThread;
    QObject linkContext;
    linkContext.moveToThread(&linkThread);
    linkThread.start();
    // A batch that goes at the wait is handed over while the link thread waits; a held one only
    // when the thread runs its hold timer. Keeping the thread busy once it has waited tells the two
    // apart however late a loaded machine wakes the GUI thread: only the first arrives meanwhile.
    std::atomic_bool arrivedWhileBusy{false};
    const int busyMs = held ? 500 : 10000;
    QMetaObject::invokeMethod(
        &linkContext,
        [&] {
            auto armed = std::make_shared<bool>(true);
            connect(
                QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &linkContext,
                [&, armed] {
                    if (!std::exchange(*armed, false))
                        return;
                    QMetaObject::invokeMethod(
                        &linkContext, [&] { arrivedWhileBusy = allDelivered.tryAcquire(1, busyMs); },
                        Qt::QueuedConnection);
                },
                Qt::DirectConnection);
            // The first chunk a thread cuts goes at once; the batch follows the thread from then on.
            processer.handleSerialLinkData(toStation(0, 0x21, filler(30), 2), nullptr);
            processer.handleSerialLinkData(stream, nullptr);
            sinceCut.start(); // the link thread's loop is about to wait
        },
        Qt::BlockingQueuedConnection);
    QTimer::singleShot(busyMs + 10000, &arrival, &QEventLoop::quit);
    if (delivered < frames)
        arrival.exec();
    QCOMPARE(delivered, frames);
    linkThread.quit();
    linkThread.wait();

    QCOMPARE(arrivedWhileBusy.load(), !held);
    if (held) {
        // Held until its timer, which the busy thread runs late: never before the hold's figure.
        const qint64 earliestHeld = VelmoraProtocolProcesser::kMaxWaitMs - VelmoraProtocolProcesser::kEarlyHandOverMs;
        QVERIFY2(lastDeliveredMs >= earliestHeld - 2, qPrintable(QString::number(lastDeliveredMs)));
    }
}

void TestVelmoraProtocolProcesser::keptFramesStayIntact_data()
{
    QTest::addColumn<bool>("throughRouter");
    QTest::addColumn<bool>("deliverLate");
    QTest::newRow("kept from the frame signal") << false << false;
    QTest::newRow("kept by a router receiver") << true << false;
    // Every frame cut before any is delivered: storage of many batches is out at once, and comes
    // back for the second round all together.
    QTest::newRow("kept by a router receiver, delivered late") << true << true;
}

void TestVelmoraProtocolProcesser::keptFramesStayIntact()
{
    QFETCH(bool, throughRouter);
    QFETCH(bool, deliverLate);

    // Frame storage is used again once let go; a frame a receiver keeps must never change, and
    // may outlive the processor.
    const auto payloadOf = [](int i) { return filler(20 + i % 70, char('A' + i % 26)); };
    QList<std::shared_ptr<_RynPFrame_t>> kept;
    {
        VelmoraProtocolProcesser processer;
        RynFrameRouter router;
        int seen = 0;
        const auto keep = [&](const std::shared_ptr<_RynPFrame_t> &frame, KovAbstractLink *) {
            if (seen++ % 10 == 0)
                kept.append(frame);
        };
        if (throughRouter) {
            processer.setFrameRouter(&router);
            for (int id = 1; id <= 5; ++id)
                QVERIFY(router.registerReceiver(id, &router, keep));
        } else {
            connect(&processer, &VelmoraProtocolProcesser::rynPFrameReceived, this, keep);
        }
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < 500; ++i) {
                const QByteArray frame = toStation(quint8(i), 0x26, payloadOf(i), quint8(1 + i % 5));
                if (round == 0)
                    processer.handleSerialLinkData(frame, nullptr);
                else
                    processer.handleUdpLinkData(loopbackSource(1), frame, nullptr);
                // Delivered before the next is cut, so storage let go is used again at once.
                if (!deliverLate)
                    QCoreApplication::sendPostedEvents(&router);
            }
            // A turn delivers for a bounded time and leaves the rest, in order, to the next.
            QTRY_COMPARE(seen, 500 * (round + 1));
        }
        QCOMPARE(seen, 1000);
    }
    QCOMPARE(kept.size(), 100);
    for (int k = 0; k < kept.size(); ++k) {
        const int i = (k * 10) % 500;
        const _RynPFrame_t &frame = *kept.at(k);
        QCOMPARE(int(frame.seq), i % 256);
        QCOMPARE(int(frame.tx_id), 1 + i % 5);
        const QByteArray payload(reinterpret_cast<const char *>(frame.data.data()), frame.len);
        QCOMPARE(payload, payloadOf(i));
    }
}

QTEST_GUILESS_MAIN(TestVelmoraProtocolProcesser)
#include "tst_velmoraprotocolprocesser.moc"
