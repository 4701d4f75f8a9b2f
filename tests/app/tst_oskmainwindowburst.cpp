// A burst of flight-status frames into the running main window: the GUI thread keeps turning its
// event loop while it takes them (measured by how late a short repeating timer fires), and every
// frame is decoded.

#include "tests/support/SimVehicleLink.h"
#include "AppTestMain.h"
#include "tests/support/GuiStallMeter.h"

#include "app/OskMainWindow.h"
#include "app/account/OskLoginDialog.h"

#include "VelmoraCore/telemetry/RynFlightStatusDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraProtocol/frame/RynProtoHelper.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <QApplication>

#include <algorithm>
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

// Without a login history the window asks for one a second after it starts; building that dialog
// is the window's start-up work, which would otherwise land in whatever is being measured then.
bool loginPromptShown()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(),
                       [](QWidget *window) { return qobject_cast<OskLoginDialog *>(window) && window->isVisible(); });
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
    const quint16 port = SimVehicleLink::openUdpLink();
    QVERIFY(port);
    SimVehicle sim(7);
    const auto vehicle = SimVehicleLink::joinSimVehicle(sim, port);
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
    // Figures beyond the tick: how long a turn held the loop past the timer's own period.
    GuiStallMeter meter(kTickMs);
    const auto lateMs = [&meter] { return meter.longestMs() - kTickMs; };
    const auto lateCpuMs = [&meter] { return meter.longestCpuMs() - kTickMs; };
    const auto sendOne = [&](const QByteArray &datagram) {
        const quint64 from = tele->decodedFrameCount();
        // From the vehicle's own address: the station takes a vehicle's frames only from where it is
        // bound.
        sim.sendRaw(datagram);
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
        baselineMs = std::max(baselineMs, lateMs());
        baselineCpuMs = std::max(baselineCpuMs, lateCpuMs());
    }
    QTRY_VERIFY_WITH_TIMEOUT(meter.onTimeInARow() >= 20, 30000);
    meter.restart();
    const quint64 decodedBefore = tele->decodedFrameCount();
    for (const QByteArray &datagram : std::as_const(datagrams))
        // From the vehicle's own address: the station takes a vehicle's frames only from where it is
        // bound.
        sim.sendRaw(datagram);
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
          lateCpuMs(), boundCpuMs, baselineCpuMs, lateMs(), baselineMs);
#ifdef __SANITIZE_ADDRESS__
    // Under the sanitizer every frame's work costs many times what it costs in the build users
    // run, and a turn of a burst holds more frames than the one-datagram turn it is compared with;
    // the bound is judged in the optimized build.
    QSKIP("turn lengths are judged in the optimized build");
#endif
    QVERIFY2(lateCpuMs() <= boundCpuMs, qPrintable(QStringLiteral("a turn took %1 ms of CPU").arg(lateCpuMs())));
}

int main(int argc, char *argv[])
{
    return AppTest::runAppTest<TestOskMainWindowBurst>(argc, argv, __FILE__);
}

#include "tst_oskmainwindowburst.moc"
