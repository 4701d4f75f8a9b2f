/*
 * Exercises packing, parsing, in-place checking and the CRC of protocol frames. Most tests pack a
 * frame, turn it into wire bytes with rynPFrameToSendBytes and hand those bytes, whole, cut or
 * changed, to the parser. verifyCheckAgrees then repeats the parse through the check-and-copy
 * route, where readCheckedRynProtoFrame may follow only a check that returned OK. The CRC is
 * compared with a slow bitwise version kept in this file, so a mistake shared by packer and parser
 * would still show.
 */
#include "VelmoraProtocol/frame/RynProtoHelper.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QTest>

#include <vector>

namespace {

std::vector<uint8_t> toVec(const QByteArray &b)
{
    return std::vector<uint8_t>(b.begin(), b.end());
}

QByteArray toBytes(const std::vector<uint8_t> &v)
{
    return QByteArray(reinterpret_cast<const char *>(v.data()), static_cast<int>(v.size()));
}

uint16_t parseBytes(const QByteArray &b, _RynPFrame_t &frame)
{
    return RynProtoHelper::parseRynProtoFrame(reinterpret_cast<const uint8_t *>(b.constData()),
                                              static_cast<uint32_t>(b.size()), frame);
}

// The test in place, with and without a copy, agrees with the parse: the same result and, for a
// whole frame, its exact bytes copied (nothing beyond) and read back into the same frame.
void verifyCheckAgrees(const QByteArray &b)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(b.constData());
    const auto size = static_cast<uint32_t>(b.size());
    _RynPFrame_t parsed;
    const uint16_t result = RynProtoHelper::parseRynProtoFrame(bytes, size, parsed);
    QCOMPARE(RynProtoHelper::checkRynProtoFrame(bytes, size), result);
    // Overhead of ten plus the longest payload a 16-bit length can state makes 65545, and the one
    // extra byte keeps copy[total] inside the vector even then. The 0xA5 fill is the marker that
    // must survive behind the copied frame.
    std::vector<uint8_t> copy(RYNPROTO_FRAME_OVERHEAD + 0xFFFF + 1, 0xA5);
    QCOMPARE(RynProtoHelper::checkRynProtoFrame(bytes, size, copy.data()), result);
    // After a bad start or too few bytes there is no whole frame to compare, and parsed.len may
    // state more than the buffer holds. After a CRC error the frame is whole, so its bytes must
    // have been copied all the same.
    if (result != RYNPROTO_PARSE_RESULT_OK && result != RYNPROTO_PARSE_RESULT_CRC_CHECK_ERR)
        return;
    const uint32_t total = parsed.len + RYNPROTO_FRAME_OVERHEAD;
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(copy.data()), qsizetype(total)), b.left(total));
    QCOMPARE(copy[total], uint8_t(0xA5));
    if (result != RYNPROTO_PARSE_RESULT_OK)
        return;
    _RynPFrame_t read;
    read.data.assign(300, 0xEE); // longer than the frames here: it must shrink to the frame
    // The reader is given no size, so it depends on the check having accepted these very bytes.
    // That is why a CRC error returns before this call.
    RynProtoHelper::readCheckedRynProtoFrame(copy.data(), read);
    QCOMPARE(read.tx_id, parsed.tx_id);
    QCOMPARE(read.rx_id, parsed.rx_id);
    QCOMPARE(read.seq, parsed.seq);
    QCOMPARE(read.msg_id, parsed.msg_id);
    QCOMPARE(read.len, parsed.len);
    QCOMPARE(read.data, parsed.data);
}

// Bit-by-bit CRC-16/MODBUS, independent of the library's tables.
uint16_t referenceCrc(const uint8_t *p, size_t n, uint16_t crc = 0xFFFF)
{
    for (size_t i = 0; i < n; ++i) {
        // The byte enters at the low end and bits leave through bit 0, which is the reflected form
        // that goes with 0xA001. Passing one call's result as the next call's crc continues the
        // sum, as the seeded comparisons need.
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

// fromHex skips the space. The bytes are start eb 90, sender 81, receiver 01, sequence 05, message
// 84, length 00 00 and CRC fc cd. Without a payload this is the shortest frame, ten bytes.
const QByteArray kLand = QByteArray::fromHex("eb908101058400 00fccd");

} // namespace

class TestRynProtoHelper : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void partialFrameCompletes();
    void anyChangedByteIsCaught();
    void backToBackFrames();
    void crcCheckValue();
    void crcMatchesReferenceAtEveryLength();
    void packForms();
    void sendBytesRoundTrip();
    void frameCrcOfInconsistentFrame();
    void frameResult_data();
    void frameResult();
    void oversizePayloadIsRefused();
    void reusedFrameKeepsItsStorage();
    void everyPayloadLengthRoundTrips();
};

void TestRynProtoHelper::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Results are written as plain numbers: 0 whole frame, 1 bad start, 2 wait for more bytes, 3
    // CRC mismatch. A len of -1 means the row does not check the length. The data column includes
    // the CRC behind the payload, hence fccd for an empty one.
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("len");
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("land frame") << kLand << 0 << 0 << QByteArray::fromHex("fccd");
    QTest::newRow("trailing bytes ignored")
        << kLand + QByteArray::fromHex("eb90ff") << 0 << 0 << QByteArray::fromHex("fccd");
    QTest::newRow("empty buffer waits") << QByteArray() << 2 << -1 << QByteArray();
    QTest::newRow("nine bytes wait") << kLand.left(9) << 2 << -1 << QByteArray();
    // Nine zero bytes wait although none of them is a start byte: the start is judged only once
    // ten bytes are there.
    QTest::newRow("nine garbage bytes wait") << QByteArray(9, '\x00') << 2 << -1 << QByteArray();
    QTest::newRow("bad first start byte") << QByteArray::fromHex("0090810105840000fccd") << 1 << -1 << QByteArray();
    QTest::newRow("bad second start byte") << QByteArray::fromHex("eb91810105840000fccd") << 1 << -1 << QByteArray();
    QTest::newRow("crc bytes swapped") << QByteArray::fromHex("eb90810105840000cdfc") << 3 << 0 << QByteArray();
    // A length of 65535 must not wrap the "enough bytes" test.
    QTest::newRow("length ffff with ten bytes")
        << QByteArray::fromHex("eb90810105 84ffff fccd") << 2 << 0xFFFF << QByteArray();
}

void TestRynProtoHelper::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, result);
    QFETCH(int, len);
    QFETCH(QByteArray, data);

    _RynPFrame_t frame;
    QCOMPARE(int(parseBytes(bytes, frame)), result);
    verifyCheckAgrees(bytes);
    // The length is compared for failed parses too, since the ffff row expects result 2 with len
    // already set to 65535. In 16 bits 65535 + 10 would wrap to 9, fewer than the ten bytes held,
    // and the frame would look complete.
    if (len >= 0)
        QCOMPARE(int(frame.len), len);
    if (result == 0) {
        QCOMPARE(toBytes(frame.data), data);
        QCOMPARE(frame.tx_id, uint8_t(0x81));
        QCOMPARE(frame.rx_id, uint8_t(0x01));
        QCOMPARE(frame.seq, uint8_t(0x05));
        QCOMPARE(frame.msg_id, uint8_t(0x84));
    }
}

void TestRynProtoHelper::partialFrameCompletes()
{
    _RynPFrame_t packed;
    RynProtoHelper::packRynProtoFrame(packed, 0x07, 0x81, 3, 0x21, std::vector<uint8_t>(30, 0x5A));
    std::vector<uint8_t> wire;
    RynProtoHelper::rynPFrameToSendBytes(wire, packed);
    const QByteArray all = toBytes(wire);

    _RynPFrame_t frame;
    // The wire is 40 bytes, so cuts of 10 to 39 are tried; shorter ones are rows of the parse
    // table. One frame object is reused throughout, so the failed attempts must not spoil the
    // final parse.
    for (int cut = 10; cut < all.size(); ++cut) {
        QCOMPARE(int(parseBytes(all.left(cut), frame)), int(RYNPROTO_PARSE_RESULT_LEN_NOT_ENOUGH));
        verifyCheckAgrees(all.left(cut));
    }
    QCOMPARE(int(parseBytes(all, frame)), int(RYNPROTO_PARSE_RESULT_OK));
    QCOMPARE(int(frame.len), 30);
}

void TestRynProtoHelper::anyChangedByteIsCaught()
{
    _RynPFrame_t packed;
    RynProtoHelper::packRynProtoFrame(packed, 0x81, 0x02, 9, 0x43, toVec(QByteArray::fromHex("0122a02a1944")));
    std::vector<uint8_t> wire;
    RynProtoHelper::rynPFrameToSendBytes(wire, packed);
    const QByteArray good = toBytes(wire);

    // Starts behind the two start bytes, because a change there gives the bad-start result, which
    // the parse table covers. The frame has 16 bytes: six of payload and ten of overhead.
    for (int i = 2; i < good.size(); ++i) {
        for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
            QByteArray bad = good;
            // For a length byte the outcome can differ. The low byte is 6, and 6 ^ 0x01 = 7 asks
            // for 17 bytes where 16 are held, so the parser waits instead of reporting a CRC
            // error.
            bad[i] = char(bad[i] ^ flip);
            _RynPFrame_t frame;
            const uint16_t r = parseBytes(bad, frame);
            verifyCheckAgrees(bad);
            // A changed length byte may also leave the frame incomplete; never may it pass.
            if (i == 6 || i == 7)
                QVERIFY2(r == RYNPROTO_PARSE_RESULT_CRC_CHECK_ERR || r == RYNPROTO_PARSE_RESULT_LEN_NOT_ENOUGH,
                         qPrintable(QString("byte %1").arg(i)));
            else
                QVERIFY2(r == RYNPROTO_PARSE_RESULT_CRC_CHECK_ERR, qPrintable(QString("byte %1").arg(i)));
        }
    }
}

void TestRynProtoHelper::backToBackFrames()
{
    _RynPFrame_t second;
    RynProtoHelper::packRynProtoFrame(second, 0x03, 0x81, 1, 0x25, std::vector<uint8_t>{1, 2, 3});
    std::vector<uint8_t> secondBytes;
    RynProtoHelper::rynPFrameToSendBytes(secondBytes, second);
    const QByteArray buffer = kLand + toBytes(secondBytes);

    _RynPFrame_t frame;
    QCOMPARE(int(parseBytes(buffer, frame)), 0);
    QCOMPARE(frame.msg_id, uint8_t(0x84));
    // The parser does not say how many bytes it used. The caller derives it from len, not from
    // data.size(), which counts the CRC as well.
    const int consumed = frame.len + RYNPROTO_FRAME_OVERHEAD;
    QCOMPARE(consumed, 10);

    QCOMPARE(int(parseBytes(buffer.mid(consumed), frame)), 0);
    QCOMPARE(frame.msg_id, uint8_t(0x25));
    QCOMPARE(frame.tx_id, uint8_t(0x03));
    QCOMPARE(toBytes(frame.data).left(3), QByteArray::fromHex("010203"));
}

void TestRynProtoHelper::crcCheckValue()
{
    // These nine digits are the customary check input for CRC catalogues, and 0x4B37 is the value
    // for CRC-16/MODBUS.
    const QByteArray check("123456789");
    const auto *p = reinterpret_cast<const uint8_t *>(check.constData());
    QCOMPARE(RynProtoHelper::crcCalculate(p, 9), uint16_t(0x4B37));
    // Continuing from a seed gives the same as one pass; without the flag the seed is ignored.
    const uint16_t head = RynProtoHelper::crcCalculate(p, 4);
    QCOMPARE(RynProtoHelper::crcCalculate(p + 4, 5, true, head), uint16_t(0x4B37));
    QCOMPARE(RynProtoHelper::crcCalculate(p, 9, false, 0x1234), uint16_t(0x4B37));
}

void TestRynProtoHelper::crcMatchesReferenceAtEveryLength()
{
    // Every length up to 64 covers each tail size of the eight-byte loop and every alignment.
    QByteArray buf(80, '\0');
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    QRandomGenerator rng(12345);
    for (char &c : buf)
        c = char(rng.generate() & 0xFF);
    const auto *p = reinterpret_cast<const uint8_t *>(buf.constData());
    // The furthest read is offset 7 plus 64 bytes, 71 in all, which stays inside the 80 byte
    // buffer.
    for (int offset = 0; offset < 8; ++offset) {
        for (int n = 0; n <= 64; ++n) {
            QCOMPARE(RynProtoHelper::crcCalculate(p + offset, uint32_t(n)), referenceCrc(p + offset, size_t(n)));
            const uint16_t seed = uint16_t(rng.generate());
            QCOMPARE(RynProtoHelper::crcCalculate(p + offset, uint32_t(n), true, seed),
                     referenceCrc(p + offset, size_t(n), seed));
        }
    }
}

void TestRynProtoHelper::packForms()
{
    const std::vector<uint8_t> payload{0xAA, 0xBB, 0xCC};

    _RynPFrame_t withSeq;
    QCOMPARE(RynProtoHelper::packRynProtoFrame(withSeq, 0x81, 0x01, 5, 0x84, {}), uint16_t(10));
    std::vector<uint8_t> bytes;
    RynProtoHelper::rynPFrameToSendBytes(bytes, withSeq);
    QCOMPARE(toBytes(bytes), kLand);

    _RynPFrame_t fresh;
    QCOMPARE(RynProtoHelper::packRynProtoFrame(fresh, 0x81, 0x02, 0x20, payload), uint16_t(13));
    QCOMPARE(fresh.seq, uint8_t(0));
    QVERIFY(RynProtoHelper::checkRynProtoFrameCrc(fresh));

    // The form without a sequence argument leaves frame.seq as it finds it and includes it in the
    // CRC. A new frame therefore goes out with 0 and this one with 9, so a reused frame keeps its
    // old number unless the caller sets it.
    _RynPFrame_t keeps;
    keeps.seq = 9;
    RynProtoHelper::packRynProtoFrame(keeps, 0x81, 0x02, 0x20, payload);
    QCOMPARE(keeps.seq, uint8_t(9));
    QVERIFY(RynProtoHelper::checkRynProtoFrameCrc(keeps));

    // The shortest form takes no addresses and fills in 0x81 as sender and 0x50 as receiver.
    _RynPFrame_t station;
    QCOMPARE(RynProtoHelper::packRynProtoFrame(station, 0x20, payload), uint16_t(13));
    QCOMPARE(station.tx_id, uint8_t(0x81));
    QCOMPARE(station.rx_id, uint8_t(0x50));
    QCOMPARE(station.msg_id, uint8_t(0x20));

    _RynPFrame_t pointer;
    QCOMPARE(RynProtoHelper::packRynProtoFrame(pointer, 0x81, 0x02, 0x20, payload.data(), uint8_t(3)), uint16_t(13));
    QCOMPARE(pointer.data, fresh.data);
    // Packing zero bytes into the frame that just held three must shrink it: data goes from five
    // bytes to the two of the CRC.
    QCOMPARE(RynProtoHelper::packRynProtoFrame(pointer, 0x81, 0x02, 0x20, payload.data(), uint8_t(0)), uint16_t(10));
    QCOMPARE(pointer.data.size(), size_t(2));
    QCOMPARE(pointer.len, uint16_t(0));
    QVERIFY(RynProtoHelper::checkRynProtoFrameCrc(pointer));
}

void TestRynProtoHelper::sendBytesRoundTrip()
{
    _RynPFrame_t packed;
    // A payload of 300 is 0x012C, so both length bytes are in use, and the frame is 310 bytes.
    std::vector<uint8_t> payload(300);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = uint8_t(i * 7);
    QCOMPARE(RynProtoHelper::packRynProtoFrame(packed, 0x81, 0x11, 200, 0x11, payload), uint16_t(310));

    std::vector<uint8_t> wire;
    QCOMPARE(RynProtoHelper::rynPFrameToSendBytes(wire, packed), uint16_t(310));
    QCOMPARE(wire.size(), size_t(310));

    _RynPFrame_t parsed;
    QCOMPARE(RynProtoHelper::parseRynProtoFrame(wire.data(), uint32_t(wire.size()), parsed), uint16_t(0));
    QCOMPARE(parsed.seq, uint8_t(200));
    QCOMPARE(parsed.data, packed.data);

    // A previously larger vector is cut to the frame.
    std::vector<uint8_t> again(1000, 0xEE);
    RynProtoHelper::rynPFrameToSendBytes(again, parsed);
    QCOMPARE(again, wire);
}

void TestRynProtoHelper::frameCrcOfInconsistentFrame()
{
    _RynPFrame_t frame;
    RynProtoHelper::packRynProtoFrame(frame, 0x81, 0x01, 1, 0x01, std::vector<uint8_t>(5, 1));
    // Packing left seven bytes, five of payload and two of CRC. With four left the sum would read
    // past the vector, so 0 is returned and the check must fail.
    frame.data.resize(4); // shorter than len
    QCOMPARE(RynProtoHelper::crcCalculate(frame), uint16_t(0));
    QVERIFY(!RynProtoHelper::checkRynProtoFrameCrc(frame));

    _RynPFrame_t noCrc;
    RynProtoHelper::packRynProtoFrame(noCrc, 0x81, 0x01, 1, 0x01, std::vector<uint8_t>(5, 1));
    noCrc.data.resize(6); // payload there, CRC cut in half
    QVERIFY(!RynProtoHelper::checkRynProtoFrameCrc(noCrc));
}

void TestRynProtoHelper::frameResult_data()
{
    // The result is the first payload byte, so 00ff gives 0 and the ff is ignored. An empty
    // payload also gives 0, although data still holds two CRC bytes: the length decides, not the
    // vector's size.
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("result");
    QTest::newRow("success") << QByteArray::fromHex("00ff") << 0;
    QTest::newRow("failure code") << QByteArray::fromHex("05") << 5;
    QTest::newRow("empty payload") << QByteArray() << 0;
}

void TestRynProtoHelper::frameResult()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, result);
    _RynPFrame_t frame;
    RynProtoHelper::packRynProtoFrame(frame, 0x01, 0x81, 4, 0x84, toVec(payload));
    QCOMPARE(int(RynProtoHelper::parseRynProtoFrameResult(frame)), result);
}

void TestRynProtoHelper::oversizePayloadIsRefused()
{
    _RynPFrame_t frame;
    // The return value is 16 bits wide, so 65525 + 10 = 65535 is the largest frame it can report.
    // One byte more would wrap to 0, the value that means refused.
    QCOMPARE(RynProtoHelper::packRynProtoFrame(frame, 0x81, 0x01, 1, 0x11, std::vector<uint8_t>(65525, 0x33)),
             uint16_t(65535));
    QCOMPARE(frame.len, uint16_t(65525));

    _RynPFrame_t refused;
    refused.seq = 77;
    QCOMPARE(RynProtoHelper::packRynProtoFrame(refused, 0x81, 0x01, 1, 0x11, std::vector<uint8_t>(65526, 0x33)),
             uint16_t(0));
    QCOMPARE(refused.seq, uint8_t(77));
    QVERIFY(refused.data.empty());
}

void TestRynProtoHelper::reusedFrameKeepsItsStorage()
{
    _RynPFrame_t big;
    RynProtoHelper::packRynProtoFrame(big, 0x05, 0x81, 1, 0x26, std::vector<uint8_t>(98, 0x42));
    std::vector<uint8_t> bigBytes;
    RynProtoHelper::rynPFrameToSendBytes(bigBytes, big);

    _RynPFrame_t frame;
    QCOMPARE(RynProtoHelper::parseRynProtoFrame(bigBytes.data(), uint32_t(bigBytes.size()), frame), uint16_t(0));
    // data holds 100 bytes for the big frame and two for the land frame. The pointer can only stay
    // the same if shrinking keeps the capacity, so repeated parsing into one frame does not
    // allocate again.
    const uint8_t *storage = frame.data.data();
    for (int i = 0; i < 100; ++i) {
        QCOMPARE(int(parseBytes(kLand, frame)), 0);
        QCOMPARE(RynProtoHelper::parseRynProtoFrame(bigBytes.data(), uint32_t(bigBytes.size()), frame), uint16_t(0));
    }
    QCOMPARE(frame.data.data(), storage);
}

void TestRynProtoHelper::everyPayloadLengthRoundTrips()
{
    // Lengths around every multiple of eight, parsed into one reused frame growing and shrinking.
    QRandomGenerator rng(99);
    _RynPFrame_t frame;
    for (int pass = 0; pass < 2; ++pass) {
        for (int n = 0; n <= 70; ++n) {
            // The first pass grows from 0 to 70 and the second shrinks back, so bytes left over
            // from a longer frame would show in the comparison of data.
            const int len = pass == 0 ? n : 70 - n;
            std::vector<uint8_t> payload(static_cast<size_t>(len));
            for (auto &b : payload)
                b = uint8_t(rng.generate());
            _RynPFrame_t packed;
            RynProtoHelper::packRynProtoFrame(packed, 0x02, 0x81, uint8_t(len), 0x22, payload);
            std::vector<uint8_t> wire;
            RynProtoHelper::rynPFrameToSendBytes(wire, packed);
            QCOMPARE(parseBytes(toBytes(wire), frame), uint16_t(0));
            verifyCheckAgrees(toBytes(wire));
            QCOMPARE(frame.data, packed.data);
            QVERIFY(RynProtoHelper::checkRynProtoFrameCrc(frame));
        }
    }
}

// Runs without an application object, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestRynProtoHelper)
#include "tst_rynprotohelper.moc"
