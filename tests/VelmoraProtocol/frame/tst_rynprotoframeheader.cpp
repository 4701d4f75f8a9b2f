/*
 * Checks a view of a frame's eight header bytes, first against a table of byte strings and then
 * against the parser. In the table half, fields_data supplies the rows and Qt Test runs fields
 * once per row. In the other half a frame is packed, turned into wire bytes and parsed, and the
 * view over the same bytes must give the values the parser found.
 */
#include "VelmoraProtocol/frame/RynProtoFrameHeader.h"
#include "VelmoraProtocol/frame/RynProtoHelper.h"

#include <QByteArray>
#include <QTest>

#include <vector>

class TestRynProtoFrameHeader : public QObject
{
    Q_OBJECT

private slots:
    void fields_data();
    void fields();
    void agreesWithTheParser();
};

void TestRynProtoFrameHeader::fields_data()
{
    // A row streams its values in the order of these columns, and fields fetches them by name. The
    // flags are independent: startMatches needs two bytes, complete needs eight, and frameComplete
    // needs the payload length plus ten.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<bool>("startMatches");
    QTest::addColumn<int>("sender");
    QTest::addColumn<int>("receiver");
    QTest::addColumn<int>("sequence");
    QTest::addColumn<int>("messageId");
    QTest::addColumn<int>("payloadLength");
    QTest::addColumn<int>("frameLength");
    QTest::addColumn<bool>("frameComplete");

    // -1: the field is not there to read.
    QTest::newRow("nothing") << QByteArray() << false << false << -1 << -1 << -1 << -1 << -1 << -1 << false;
    QTest::newRow("one start byte") << QByteArray::fromHex("eb") << false << false << -1 << -1 << -1 << -1 << -1 << -1
                                    << false;
    QTest::newRow("start bytes only, header waits")
        << QByteArray::fromHex("eb90") << false << true << -1 << -1 << -1 << -1 << -1 << -1 << false;
    QTest::newRow("seven bytes, header waits")
        << QByteArray::fromHex("eb908101058400") << false << true << -1 << -1 << -1 << -1 << -1 << -1 << false;
    QTest::newRow("land command, whole") << QByteArray::fromHex("eb90810105840000fccd") << true << true << 0x81 << 0x01
                                         << 5 << 0x84 << 0 << 10 << true;
    QTest::newRow("header without its crc")
        << QByteArray::fromHex("eb90810105840000") << true << true << 0x81 << 0x01 << 5 << 0x84 << 0 << 10 << false;
    QTest::newRow("second start byte wrong")
        << QByteArray::fromHex("eb91810105840000fccd") << true << false << 0x81 << 0x01 << 5 << 0x84 << 0 << 10 << true;
    QTest::newRow("start bytes swapped") << QByteArray::fromHex("90eb810105840000fccd") << true << false << 0x81 << 0x01
                                         << 5 << 0x84 << 0 << 10 << true;
    // Both length bytes count, low byte first: a reader of one byte, or of the wrong order, reads 0x03 or 0x0302.
    QTest::newRow("length little-endian, frame short by one")
        << QByteArray::fromHex("eb9005812a2103020000") + QByteArray(0x0203 - 1, '\0') << true << true << 0x05 << 0x81
        << 0x2a << 0x21 << 0x0203 << 0x0203 + 10 << false;
    // Length bytes 03 02 give 0x0203 = 515, so the whole frame is 525 bytes: ten from the hex
    // string and 515 zeros, against 524 in the row above. The CRC place holds zeros, so
    // frameComplete counts bytes and says nothing about the checksum.
    QTest::newRow("length little-endian, frame whole")
        << QByteArray::fromHex("eb9005812a2103020000") + QByteArray(0x0203, '\0') << true << true << 0x05 << 0x81
        << 0x2a << 0x21 << 0x0203 << 0x0203 + 10 << true;
    // Fields are unsigned: 0xFF stays 255, and the largest length does not wrap in the total.
    QTest::newRow("all ones") << QByteArray::fromHex("eb90ffffffffffff") << true << true << 255 << 255 << 255 << 255
                              << 0xFFFF << 0xFFFF + 10 << false;
}

void TestRynProtoFrameHeader::fields()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, complete);
    QFETCH(bool, startMatches);
    QFETCH(int, sender);
    QFETCH(int, receiver);
    QFETCH(int, sequence);
    QFETCH(int, messageId);
    QFETCH(int, payloadLength);
    QFETCH(int, frameLength);
    QFETCH(bool, frameComplete);

    // Only the bytes given are readable: the sanitizer build catches a read past them.
    const std::vector<uint8_t> held(bytes.begin(), bytes.end());
    // An empty vector may return any pointer, so null is passed on purpose to cover a null pointer
    // with size 0.
    const RynProtoFrameHeader header(held.empty() ? nullptr : held.data(), held.size());
    QCOMPARE(header.complete(), complete);
    QCOMPARE(header.startMatches(), startMatches);
    QCOMPARE(header.frameComplete(), frameComplete);
    // Below eight bytes the rows hold -1 for the fields, so the accessors are not called at all.
    if (!complete)
        return;
    QCOMPARE(int(header.sender()), sender);
    QCOMPARE(int(header.receiver()), receiver);
    QCOMPARE(int(header.sequence()), sequence);
    QCOMPARE(int(header.messageId()), messageId);
    QCOMPARE(int(header.payloadLength()), payloadLength);
    QCOMPARE(qint64(header.frameLength()), qint64(frameLength));
}

// The view and the parser read the same header: every packed frame, whatever its fields, reads
// back the same through both.
void TestRynProtoFrameHeader::agreesWithTheParser()
{
    // The lengths cross the step from one length byte to two at 255 and 256. The casts below wrap
    // on purpose to vary the other fields: for 2043 the receiver is 251 and the sequence, from 255
    // - 2043, is 4.
    for (const int length : {0, 1, 7, 255, 256, 2043}) {
        std::vector<uint8_t> payload(static_cast<std::size_t>(length));
        for (std::size_t i = 0; i < payload.size(); ++i)
            payload[i] = uint8_t(i * 7 + 1);
        _RynPFrame_t packed;
        // The packer returns the size of the whole frame, so a payload of 2043 must give 2053.
        QCOMPARE(RynProtoHelper::packRynProtoFrame(packed, 0x81, uint8_t(length), uint8_t(255 - length),
                                                   uint8_t(0x80 | length), payload),
                 uint16_t(length + RYNPROTO_FRAME_OVERHEAD));
        std::vector<uint8_t> bytes;
        RynProtoHelper::rynPFrameToSendBytes(bytes, packed);
        _RynPFrame_t parsed;
        QCOMPARE(RynProtoHelper::parseRynProtoFrame(bytes.data(), uint32_t(bytes.size()), parsed),
                 RYNPROTO_PARSE_RESULT_OK);
        const RynProtoFrameHeader header(bytes.data(), bytes.size());
        QVERIFY(header.startMatches());
        QVERIFY(header.frameComplete());
        QCOMPARE(header.sender(), parsed.tx_id);
        QCOMPARE(header.receiver(), parsed.rx_id);
        QCOMPARE(header.sequence(), parsed.seq);
        QCOMPARE(header.messageId(), parsed.msg_id);
        QCOMPARE(header.payloadLength(), parsed.len);
        QCOMPARE(header.frameLength(), uint32_t(bytes.size()));
    }
}

// No window system is needed to run this. The moc file is included below because the Q_OBJECT
// class is declared in a source file.
QTEST_GUILESS_MAIN(TestRynProtoFrameHeader)
#include "tst_rynprotoframeheader.moc"
