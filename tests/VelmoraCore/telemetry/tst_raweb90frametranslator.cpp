/*
 * Packs frames with SimVehicle::packFrame and checks that the translator passes on ids 0x20 to
 * 0x2F unchanged and refuses its other inputs. Each row is put both to the static isTelemetryFrame
 * and to translate through a base reference, and the two must agree.
 */
#include "VelmoraVehicleSim/SimVehicle.h"

#include "VelmoraCore/telemetry/RawEb90FrameTranslator.h"

#include <QtTest>

class TestRawEb90FrameTranslator : public QObject
{
    Q_OBJECT

private slots:
    void translate_data();
    void translate();
};

void TestRawEb90FrameTranslator::translate_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("forwarded");

    const auto frame = [](quint8 msgId, const QByteArray &payload = {}) {
        return SimVehicle::packFrame(7, SimVehicle::kStationId, 1, msgId, payload);
    };
    QTest::newRow("empty frame of the first telemetry id") << frame(0x20) << true;
    QTest::newRow("empty frame of the last telemetry id") << frame(0x2F) << true;
    QTest::newRow("flight status with payload") << frame(0x25, QByteArray(40, '\x5a')) << true;
    QTest::newRow("reserved values") << frame(0x2F, QByteArray(120, '\x01')) << true;
    QTest::newRow("id just below the block") << frame(0x1F) << false;
    QTest::newRow("id just above the block") << frame(0x30) << false;
    QTest::newRow("heartbeat") << frame(0x00, QByteArray(4, '\0')) << false;
    QTest::newRow("command acknowledgement") << frame(0x84, QByteArray(1, '\0')) << false;
    // The id 0x21 lies inside the block, so only the cut to nine bytes can cause the refusal. The
    // uncut frame with no payload is longer than that and would be forwarded.
    QTest::newRow("nine bytes of a telemetry frame") << frame(0x21).left(9) << false;
    QTest::newRow("nothing") << QByteArray() << false;
}

void TestRawEb90FrameTranslator::translate()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, forwarded);

    QCOMPARE(RawEb90FrameTranslator::isTelemetryFrame(frame), forwarded);

    RawEb90FrameTranslator translator;
    TelemetryFrameTranslator &asBase = translator;
    // A refusal is an optional without a value, so the bytes may be read only when forwarding is
    // expected.
    const std::optional<QByteArray> bytes = asBase.translate(frame, nullptr);
    QCOMPARE(bytes.has_value(), forwarded);
    if (forwarded)
        QCOMPARE(*bytes, frame); // byte for byte, checksum included
}

QTEST_GUILESS_MAIN(TestRawEb90FrameTranslator)
#include "tst_raweb90frametranslator.moc"
