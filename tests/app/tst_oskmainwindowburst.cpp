// A burst of flight-status frames into the running main window: the GUI thread keeps turning its
// event loop while it takes them (measured by how late a short repeating timer fires), and every
// frame is decoded.

#include "AppSimVehicleLink.h"
#include "AppTestMain.h"

#include "app/OskMainWindow.h"
#include "app/account/OskLoginDialog.h"

#include "VelmoraCore/telemetry/RynFlightStatusDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraProtocol/frame/RynProtoHelper.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <ctime>
#include <random>

namespace {

constexpr int kDatagrams = 100;
constexpr int kFramesPerDatagram = 500;
constexpr int kFlightStatusPayload = 28;
constexpr int kTickMs = 10;
// How much longer than the window's own turn for one datagram a turn may take while the burst is
// taken. A turn delivers frames for about 2 ms (the frame router's share), the alert panel shows
// what those frames raised and cleared (a millisecond or two, a few more when it needs a row it
// never had), and the views hear of the vehicle's change once: a turn of the burst is the
// window's turn and at most some 14 ms more in the optimized build, with eight copies of this test
// at once. When a turn took every frame that had arrived and each frame reached the views, the
// loop stayed away for seconds; when each alert that came back built its row anew, turns took 15
// to 30 ms more.
constexpr double kBurstStallMs = 20;
constexpr double kWindowTurnFloorMs = 10;

QByteArray frameBytes(quint8 vehicleId, const std::vector<uint8_t> &payload)
{
    _RynPFrame_t frame;
    RynProtoHelper::packRynProtoFrame(frame, vehicleId, RynProtoRegistry::kStationId, 0,
                                      RynProtoMsgId::TeleFlightStatus, payload);
    std::vector<uint8_t> bytes;
    RynProtoHelper::rynPFrameToSendBytes(bytes, frame);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Measures how late a repeating timer fires in this thread's event loop.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 late = m_sinceLast.restart() - kTickMs;
            m_longest = std::max(m_longest, late);
            const double cpuMs = threadCpuMs();
            m_longestCpu = std::max(m_longestCpu, cpuMs - m_cpuAtLast - kTickMs);
            m_cpuAtLast = cpuMs;
            m_onTimeInARow = late <= kTickMs ? m_onTimeInARow + 1 : 0;
            ++m_ticks;
        });
    }
    void start()
    {
        m_sinceLast.start();
        m_timer.start(kTickMs);
        restart();
    }
    // A new longest from now on.
    void restart()
    {
        m_longest = 0;
        m_longestCpu = 0;
    }
    qint64 longestMs() const { return m_longest; }
    // The same in the thread's CPU time, which a machine's load does not stretch: the longest
    // turn's own work beyond the tick.
    double longestCpuMs() const { return m_longestCpu; }
    int ticks() const { return m_ticks; }
    int onTimeInARow() const { return m_onTimeInARow; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceLast;
    qint64 m_longest = 0;
    double m_longestCpu = 0;
    double m_cpuAtLast = threadCpuMs();
    int m_ticks = 0;
    int m_onTimeInARow = 0;
};

// Without a login history the window asks for one a second after it starts; building that dialog
// is the window's start-up work, which would otherwise land in whatever is being measured then.
bool loginPromptShown()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](QWidget *window) {
        return qobject_cast<OskLoginDialog *>(window) && window->isVisible();
    });
}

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
    QTRY_VERIFY_WITH_TIMEOUT(loginPromptShown(), 10000);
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
    QUdpSocket sender;
    StallMeter meter;
    meter.start();
    const auto sendOne = [&](const QByteArray &datagram) {
        const quint64 from = tele->decodedFrameCount();
        QCOMPARE(sender.writeDatagram(datagram, QHostAddress(QHostAddress::LocalHost), port), datagram.size());
        QTRY_VERIFY_WITH_TIMEOUT(tele->decodedFrameCount() - from >= quint64(kFramesPerDatagram), 30000);
        // The views' turn for it comes before the meter's next two ticks.
        const int decodedAt = meter.ticks();
        QTRY_VERIFY_WITH_TIMEOUT(meter.ticks() >= decodedAt + 2, 10000);
    };
    // What the window builds once (alert rows, their texts) is built by a first datagram; the
    // window's own turn for a change of the vehicle (its views repainted once) is measured with the
    // next three, after the join's own work (parameter reads) has settled: the longest of them, as
    // one datagram's turn may fall between two ticks and show only part of itself.
    sendOne(datagrams.at(0));
    qint64 baselineMs = 0;
    double baselineCpuMs = 0;
    for (int d = 1; d <= 3; ++d) {
        QTRY_VERIFY_WITH_TIMEOUT(meter.onTimeInARow() >= 20, 30000);
        meter.restart();
        sendOne(datagrams.at(d));
        baselineMs = std::max(baselineMs, meter.longestMs());
        baselineCpuMs = std::max(baselineCpuMs, meter.longestCpuMs());
    }
    QTRY_VERIFY_WITH_TIMEOUT(meter.onTimeInARow() >= 20, 30000);
    meter.restart();
    const quint64 decodedBefore = tele->decodedFrameCount();
    for (const QByteArray &datagram : std::as_const(datagrams))
        QCOMPARE(sender.writeDatagram(datagram, QHostAddress(QHostAddress::LocalHost), port), datagram.size());
    const quint64 burst = quint64(kDatagrams) * kFramesPerDatagram;
    QTRY_VERIFY_WITH_TIMEOUT(tele->decodedFrameCount() - decodedBefore >= burst, 120000);
    const int decodedAt = meter.ticks();
    QTRY_VERIFY_WITH_TIMEOUT(meter.ticks() >= decodedAt + 2, 10000);
    // Judged in CPU time: on a loaded machine a thread busy with the burst waits for a core far
    // longer than one that mostly sleeps, which says nothing about how long its turns are.
    // A repaint of the window costs some 10 ms here, the least a datagram's turn is taken for.
    const double boundCpuMs = std::max(baselineCpuMs, kWindowTurnFloorMs) + kBurstStallMs;
    qInfo("longest turn beyond the tick during the burst: %.1f ms of CPU (bound %.1f ms; %.1f ms for one datagram); "
          "by the clock %lld ms (%lld ms for one datagram)",
          meter.longestCpuMs(), boundCpuMs, baselineCpuMs, meter.longestMs(), baselineMs);
#ifdef __SANITIZE_ADDRESS__
    // Under the sanitizer every frame's work costs many times what it costs in the build users
    // run, and a turn of a burst holds more frames than the one-datagram turn it is compared with;
    // the bound is judged in the optimized build.
    QSKIP("turn lengths are judged in the optimized build");
#endif
    QVERIFY2(meter.longestCpuMs() <= boundCpuMs,
             qPrintable(QStringLiteral("a turn took %1 ms of CPU").arg(meter.longestCpuMs())));
}

int main(int argc, char *argv[])
{
    return AppTest::runAppTest<TestOskMainWindowBurst>(argc, argv, __FILE__);
}

#include "tst_oskmainwindowburst.moc"
