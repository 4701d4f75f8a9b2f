// A burst of flight-status frames into the running main window: the GUI thread keeps turning its
// event loop while it takes them (measured by how late a short repeating timer fires), and every
// frame is decoded.

#include "AppSimVehicleLink.h"
#include "AppTestMain.h"

#include "app/OskMainWindow.h"

#include "VelmoraCore/telemetry/RynFlightStatusDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraProtocol/frame/RynProtoHelper.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QUdpSocket>

#include <random>

namespace {

constexpr int kDatagrams = 100;
constexpr int kFramesPerDatagram = 500;
constexpr int kFlightStatusPayload = 28;
constexpr int kTickMs = 10;
// Longest time the event loop may stay away while the burst is taken. When a turn took every
// frame that had arrived and each frame reached the views, the loop stayed away for seconds; now a
// turn delivers frames for a few milliseconds and the views hear of each vehicle's change once.
// Generous for a loaded machine and the sanitizer build (about 300 ms seen there, under load).
constexpr qint64 kMaxStallMs = 1000;

QByteArray frameBytes(quint8 vehicleId, const std::vector<uint8_t> &payload)
{
    _RynPFrame_t frame;
    RynProtoHelper::packRynProtoFrame(frame, vehicleId, RynProtoRegistry::kStationId, 0,
                                      RynProtoMsgId::TeleFlightStatus, payload);
    std::vector<uint8_t> bytes;
    RynProtoHelper::rynPFrameToSendBytes(bytes, frame);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// Measures how late a repeating timer fires in this thread's event loop.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longest = std::max(m_longest, m_sinceLast.restart() - kTickMs);
        });
    }
    void start()
    {
        m_longest = 0;
        m_sinceLast.start();
        m_timer.start(kTickMs);
    }
    qint64 longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceLast;
    qint64 m_longest = 0;
};

} // namespace

class TestOskMainWindowBurst : public QObject
{
    Q_OBJECT
private slots:
    void burstOfFlightStatusFramesKeepsTheLoopTurning();
};

void TestOskMainWindowBurst::burstOfFlightStatusFramesKeepsTheLoopTurning()
{
    OskMainWindow window;
    window.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const quint16 port = AppTest::openUdpLink();
    QVERIFY(port);
    SimVehicle sim(7);
    const auto vehicle = AppTest::joinSimVehicle(sim, port);
    QVERIFY(vehicle);
    const auto tele = vehicle->teleCtrler();
    QVERIFY(tele);

    std::mt19937 random(20261218);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> payload(kFlightStatusPayload);
    QList<QByteArray> datagrams;
    for (int d = 0; d < kDatagrams; ++d) {
        QByteArray datagram;
        for (int f = 0; f < kFramesPerDatagram; ++f) {
            for (uint8_t &b : payload)
                b = uint8_t(byte(random));
            datagram += frameBytes(sim.vehicleId(), payload);
        }
        datagrams << datagram;
    }
    QTest::qWait(200); // the join's own work settles before the meter starts
    StallMeter meter;
    meter.start();
    const quint64 decodedBefore = tele->decodedFrameCount();
    QUdpSocket sender;
    for (const QByteArray &datagram : std::as_const(datagrams))
        QCOMPARE(sender.writeDatagram(datagram, QHostAddress(QHostAddress::LocalHost), port), datagram.size());
    const quint64 burst = quint64(kDatagrams) * kFramesPerDatagram;
    QTRY_VERIFY_WITH_TIMEOUT(tele->decodedFrameCount() - decodedBefore >= burst, 120000);
    QTest::qWait(3 * kTickMs); // the views' last turn
    qInfo("longest event-loop stall during the burst: %lld ms (bound %lld ms)", meter.longestMs(), kMaxStallMs);
    QVERIFY2(meter.longestMs() <= kMaxStallMs, qPrintable(QStringLiteral("stalled %1 ms").arg(meter.longestMs())));
}

int main(int argc, char *argv[])
{
    return AppTest::runAppTest<TestOskMainWindowBurst>(argc, argv, __FILE__);
}

#include "tst_oskmainwindowburst.moc"
