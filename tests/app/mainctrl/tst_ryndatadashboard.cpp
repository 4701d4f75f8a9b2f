// The attitude dashboard against simulated vehicles on the station's own UDP link: its read-out
// and dial from AHRS frames only, how it follows the active vehicle, and its round geometry.
#include "tests/app/AppTestMain.h"
#include "tests/app/telemetry/ImpossibleFigures.h"
#include "tests/support/SimVehicleLink.h"

#include "app/mainctrl/RynDataDashboard.h"

#include "KovWidgets/basic/KovLabel.h"
#include "KovWidgets/dial/KovAircraftAttiDial.h"
#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynTeleBaseDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <QRegion>

#include <memory>

namespace {

// Upper bound for each wait, in milliseconds. The waits end as soon as their condition holds, so a
// passing run seldom spends it; waits for a vehicle to go lost use three times this, 30 s.
constexpr int kWaitMs = 10000;
constexpr quint8 kFirstId = 21;
constexpr quint8 kSecondId = 22;
// The full text with no angle known. A single unknown angle replaces just its own part, as in
// "R--° P-4.0° Y30.0°".
const QString kPlaceholder = QStringLiteral("R--° P--° Y--°");
const QColor kLiveColour(QStringLiteral("#44f1ff"));
// Compared with both the read-out's text colour and a pixel of the resting dial, so the two have
// to rest in the same grey.
const QColor kLostGrey(145, 147, 152);

MultiVehicleManager *vehicleMgr()
{
    return SimVehicleLink::appCtrl()->multiVehicleMgr();
}

// Waits until the vehicle's telemetry controller has reported an item of that message, so a
// widget listening to it has seen the frame too.
bool waitForItem(const std::shared_ptr<VehicleController> &vehicle, int msgId, const std::function<void()> &send)
{
    // The spy exists before send() runs, so a report made while sending is recorded as well.
    // Created afterwards, it could miss the very frame the caller waits for.
    QSignalSpy changed(vehicle->teleCtrler().get(), &RynTelemetryController::teleDataChanged);
    send();
    QElapsedTimer timer;
    timer.start();
    // Index of the first report not looked at yet. If two items of other messages arrive first, it
    // stands at 2 and the next pass starts with the third report instead of going over the old
    // ones again.
    int seen = 0;
    while (timer.elapsed() < kWaitMs) {
        for (; seen < changed.count(); ++seen) {
            // The item is the signal's first argument. It is tested for null before its command is
            // read, and items of other messages are passed over without ending the wait.
            const auto item = changed.at(seen).at(0).value<std::shared_ptr<RynTeleBaseDataItem>>();
            if (item && item->dataCommand() == msgId)
                return true;
        }
        // Runs the event loop until the next report or for 100 ms at most. The result is not
        // needed: the loop looks at the spy's list again and checks the total time itself.
        changed.wait(100);
    }
    return false;
}

void sendAttitude(SimVehicle &sim, float roll, float pitch, float yaw)
{
    // The simulated vehicle keeps these values after the frame is sent, so later frames carry them
    // too until a test overwrites them.
    sim.telemetryState().roll = roll;
    sim.telemetryState().pitch = pitch;
    sim.telemetryState().yaw = yaw;
    sim.sendTelemetry(RynProtoMsgId::TeleAhrs);
}

int labelBottomGap(const RynDataDashboard &dashboard)
{
    // QRect::bottom() is the last row inside the rectangle, hence the 1. For a dashboard 200 high
    // and a label at y 160 with height 24, bottom is 183 and the gap is 200 - 183 - 1 = 16.
    return dashboard.height() - dashboard.attitudeLabel()->geometry().bottom() - 1;
}

// Shown at a size the read-out and the dial both fit in.
bool showAndWait(RynDataDashboard &dashboard)
{
    // Sized before it is shown, so the first visible layout is already the one the checks measure.
    dashboard.resize(200, 200);
    dashboard.show();
    return QTest::qWaitForWindowExposed(&dashboard);
}

} // namespace

// Drives a real dashboard with frames from simulated vehicles that outlive the single test. Qt
// Test runs the slots in the order declared here, and that order matters: the first two need a
// station without an active vehicle, later ones share the first vehicle and its stored telemetry,
// and the disconnect test closes the link for good. A test usually creates its own dashboard,
// sends a frame, waits for the controller's report and then compares label and dial.
class TestRynDataDashboard : public QObject
{
    Q_OBJECT

private slots:
    void placeholderWithoutVehicle();
    void readoutClearOfHeadingPlateFromStart();
    void readoutFromAhrsFrames_data();
    void readoutFromAhrsFrames();
    void impossibleAngleReadsUnknown_data();
    void impossibleAngleReadsUnknown();
    void otherFramesLeaveItUnchanged();
    void madeWhileVehicleActiveShowsLastAttitude();
    void followsActiveVehicle();
    void lostVehicleRestsUntilAlive();
    void dialSquareAndRoundMask_data();
    void dialSquareAndRoundMask();
    void restsAfterDisconnect();
    // Called by Qt Test through its name, once after the last test, also when tests have failed.
    void cleanupTestCase();

private:
    std::shared_ptr<VehicleController> startFirstVehicle();
    // The first vehicle made the active one again for the dashboard: an earlier test may have made
    // the second one active.
    std::shared_ptr<VehicleController> followFirstVehicle(RynDataDashboard &dashboard);

    // Port of the open link, 0 when none is open. The second vehicle joins through it, and the
    // clean-up uses it to tell whether there is still something to disconnect.
    quint16 m_port = 0;
    std::unique_ptr<SimVehicle> m_first;
    // Created while testing the change of vehicle and kept until the disconnect test, so in
    // between it may be the active vehicle that a new dashboard picks up.
    std::unique_ptr<SimVehicle> m_second;
};

// Opens the link and joins the vehicle on the first call; later calls just look the controller up
// by its id. Returns null when the link does not open or the vehicle does not join, which callers
// check before going on.
std::shared_ptr<VehicleController> TestRynDataDashboard::startFirstVehicle()
{
    if (!m_first) {
        m_port = SimVehicleLink::openUdpLink();
        if (!m_port)
            return nullptr;
        m_first = std::make_unique<SimVehicle>(kFirstId);
        if (!SimVehicleLink::joinSimVehicle(*m_first, m_port))
            return nullptr;
    }
    return vehicleMgr()->findVehicleControllerById(kFirstId);
}

std::shared_ptr<VehicleController> TestRynDataDashboard::followFirstVehicle(RynDataDashboard &dashboard)
{
    const auto vehicle = startFirstVehicle();
    if (!vehicle)
        return nullptr;
    // The manager's signal is emitted by hand, so its listeners are told of this vehicle whichever
    // one was active before. The check that follows needs the dashboard to react within the emit.
    emit vehicleMgr()->activeVehicleChanged(vehicle);
    return dashboard.vehicle() == vehicle ? vehicle : nullptr;
}

void TestRynDataDashboard::placeholderWithoutVehicle()
{
    // Precondition: a vehicle joined by an earlier test would make the dashboard start with that
    // vehicle's attitude.
    QVERIFY(!vehicleMgr()->activeVehicle());
    RynDataDashboard dashboard;
    QCOMPARE(dashboard.attitudeLabel()->text(), kPlaceholder);
    // Grey with the resting dial: the read-out holds no attitude.
    QCOMPARE(dashboard.attitudeLabel()->textColor(), kLostGrey);
    // A dynamic property that style sheet selectors can match, so a changed value would silently
    // lose the label its styling.
    QCOMPARE(dashboard.attitudeLabel()->property("class").toString(), QStringLiteral("vehicle-cluster-atti"));
    QVERIFY(dashboard.testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(dashboard.styleSheet().contains(QStringLiteral("customTeleDataListView")));
    QVERIFY(!dashboard.vehicle());

    QVERIFY(dashboard.attiDial()->isLost());

    // An item no frame has written holds no attitude.
    dashboard.handleTeleDataUpdated(nullptr, 0);
    // A null item and a freshly made one are both accepted calls. Neither may turn the placeholder
    // into "R0.0° P0.0° Y0.0°", which would look like a level vehicle heading north.
    dashboard.handleTeleDataUpdated(std::make_shared<RynAhrsDataItem>(), 0);
    QCOMPARE(dashboard.attitudeLabel()->text(), kPlaceholder);
    QVERIFY(dashboard.attiDial()->isLost());
}

void TestRynDataDashboard::readoutClearOfHeadingPlateFromStart()
{
    // The main page's dashboard, before any vehicle was seen.
    QVERIFY(!vehicleMgr()->activeVehicle());
    RynDataDashboard dashboard;
    // Fixed, not just resized, so that no layout pass can give the dashboard another size before
    // the geometry is read.
    dashboard.setFixedSize(200, 200);
    dashboard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dashboard));
    // The plate's rectangle is in the dial's coordinates, and the dial sits inside a container.
    // mapTo() carries it over to the dashboard's coordinates, in which the label's geometry is
    // measured.
    const QRectF plate =
        dashboard.attiDial()->yawReadoutRect().translated(dashboard.attiDial()->mapTo(&dashboard, QPoint(0, 0)));
    const QRect readout = dashboard.attitudeLabel()->geometry();
    QVERIFY2(!QRectF(readout).intersects(plate),
             qPrintable(QStringLiteral("read-out top %1, plate bottom %2").arg(readout.top()).arg(plate.bottom())));
    // Guards against keeping clear of the plate by sliding out of the dashboard.
    QVERIFY(dashboard.rect().contains(readout));
    QCOMPARE(labelBottomGap(dashboard), 16);
}

void TestRynDataDashboard::readoutFromAhrsFrames_data()
{
    // The column types must be the ones QFETCH names, and the row values must match them too: 1.24
    // without the f would be a double and stop the run.
    QTest::addColumn<float>("roll");
    QTest::addColumn<float>("pitch");
    QTest::addColumn<float>("yaw");
    QTest::addColumn<QString>("text");
    // One decimal is shown, and the rounding comes without wrapping: 359.96 becomes 360.0, not
    // 0.0. Likewise 1.24 becomes 1.2.
    QTest::newRow("yaw rounds up to a full turn")
        << 1.24f << -3.0f << 359.96f << QStringLiteral("R1.2° P-3.0° Y360.0°");
    // Zero is a real angle and has to read as 0.0, apart from the dashes for an unknown one.
    QTest::newRow("level, north") << 0.0f << 0.0f << 0.0f << QStringLiteral("R0.0° P0.0° Y0.0°");
    // Negative angles round to the nearest tenth, so -12.26 reads -12.3; cutting digits off would
    // give -12.2.
    QTest::newRow("steep bank, nose down") << -45.5f << -12.26f << 180.0f << QStringLiteral("R-45.5° P-12.3° Y180.0°");
}

void TestRynDataDashboard::readoutFromAhrsFrames()
{
    QFETCH(float, roll);
    QFETCH(float, pitch);
    QFETCH(float, yaw);
    QFETCH(QString, text);
    const auto vehicle = startFirstVehicle();
    QVERIFY(vehicle);

    RynDataDashboard dashboard;
    // No signal is emitted here: the constructor alone has to pick up the vehicle that is already
    // active.
    QCOMPARE(dashboard.vehicle(), vehicle);
    QVERIFY(waitForItem(vehicle, RynProtoMsgId::TeleAhrs, [&] { sendAttitude(*m_first, roll, pitch, yaw); }));
    QCOMPARE(dashboard.attitudeLabel()->text(), text);
    QCOMPARE(dashboard.attitudeLabel()->textColor(), kLiveColour);
    // The dial is compared with the item the controller decoded, not with the numbers sent, so
    // precision lost on the way does not count against it.
    const auto ahrs = vehicle->teleCtrler()->ahrsDataItem();
    QCOMPARE(dashboard.attiDial()->roll(), ahrs->roll());
    QCOMPARE(dashboard.attiDial()->pitch(), ahrs->pitch());
    QCOMPARE(dashboard.attiDial()->yaw(), ahrs->yaw());
}

void TestRynDataDashboard::impossibleAngleReadsUnknown_data()
{
    // The helper adds the rows and their int column "figure". Roll and yaw are the first and last
    // part of the text, so the dashes are checked at both ends.
    TeleViewsTest::addImpossibleFigureRows(
        {TeleViewsTest::ImpossibleFigure::Roll, TeleViewsTest::ImpossibleFigure::Yaw});
}

void TestRynDataDashboard::impossibleAngleReadsUnknown()
{
    QFETCH(int, figure);
    const auto vehicle = startFirstVehicle();
    QVERIFY(vehicle);
    RynDataDashboard dashboard;
    QVERIFY(showAndWait(dashboard));
    // A possible attitude comes first. Its pitch and its other angle stay in the simulated
    // vehicle, which is why the next frame still reads P-4.0° beside the unknown figure.
    QVERIFY(waitForItem(vehicle, RynProtoMsgId::TeleAhrs, [&] { sendAttitude(*m_first, 12.0f, -4.0f, 30.0f); }));
    QCOMPARE(dashboard.attitudeLabel()->text(), QStringLiteral("R12.0° P-4.0° Y30.0°"));

    // The other angles still read; the dial, which needs all three, rests with its read-out grey.
    const auto which = TeleViewsTest::ImpossibleFigure(figure);
    QVERIFY(waitForItem(vehicle, RynProtoMsgId::TeleAhrs, [&] {
        TeleViewsTest::setImpossibleFigure(m_first->telemetryState(), which);
        m_first->sendTelemetry(RynProtoMsgId::TeleAhrs);
    }));
    QCOMPARE(dashboard.attitudeLabel()->text(), which == TeleViewsTest::ImpossibleFigure::Roll
                                                    ? QStringLiteral("R--° P-4.0° Y30.0°")
                                                    : QStringLiteral("R12.0° P-4.0° Y--°"));
    QCOMPARE(dashboard.attitudeLabel()->textColor(), kLostGrey);
    QVERIFY(dashboard.attiDial()->isLost());
    // Renders the dial and samples a quarter across and a third down. On a 200 pixel dial that is
    // (50, 66), about 60 pixels from the centre and so well inside the disc.
    const QImage face = dashboard.attiDial()->grab().toImage();
    QCOMPARE(face.pixelColor(face.width() / 4, face.height() / 3), kLostGrey);

    // Roll moves from 12.0 to 12.5 so that the text can come from this frame alone. Sending all
    // three angles also removes the impossible figure from the shared vehicle before the next
    // test.
    QVERIFY(waitForItem(vehicle, RynProtoMsgId::TeleAhrs, [&] { sendAttitude(*m_first, 12.5f, -4.0f, 30.0f); }));
    QCOMPARE(dashboard.attitudeLabel()->text(), QStringLiteral("R12.5° P-4.0° Y30.0°"));
    QCOMPARE(dashboard.attitudeLabel()->textColor(), kLiveColour);
    QVERIFY(!dashboard.attiDial()->isLost());
    QCOMPARE(dashboard.attiDial()->yaw(), 30.0f);
}

void TestRynDataDashboard::otherFramesLeaveItUnchanged()
{
    const auto vehicle = startFirstVehicle();
    QVERIFY(vehicle);
    RynDataDashboard dashboard;
    QVERIFY(showAndWait(dashboard));
    QVERIFY(waitForItem(vehicle, RynProtoMsgId::TeleAhrs, [&] { sendAttitude(*m_first, 10.0f, 5.0f, 90.0f); }));
    QCOMPARE(dashboard.attitudeLabel()->text(), QStringLiteral("R10.0° P5.0° Y90.0°"));
    QCOMPARE(labelBottomGap(dashboard), 16);

    // A resize keeps the read-out's place.
    dashboard.resize(220, 220);
    // The layout may follow the resize later, so the gap is measured once the container has
    // reached the new width.
    QTRY_COMPARE(dashboard.dialContainer()->width(), 220);
    QCOMPARE(labelBottomGap(dashboard), 16);
    m_first->telemetryState().latitude += 0.001;
    // Changes the stored roll without sending an AHRS frame. If the dashboard took its attitude
    // from any other frame, -20 would show up after the next two.
    m_first->telemetryState().roll = -20.0f;
    // Waiting for both items proves that the frames arrived; without that, an unchanged read-out
    // would prove nothing.
    QVERIFY(waitForItem(vehicle, RynProtoMsgId::TelePos, [&] { m_first->sendTelemetry(RynProtoMsgId::TelePos); }));
    QVERIFY(waitForItem(vehicle, RynProtoMsgId::TeleFlightStatus,
                        [&] { m_first->sendTelemetry(RynProtoMsgId::TeleFlightStatus); }));
    QCOMPARE(dashboard.attitudeLabel()->text(), QStringLiteral("R10.0° P5.0° Y90.0°"));
    QCOMPARE(dashboard.attiDial()->roll(), 10.0f);

    // The same roll of -20 now arrives in an AHRS frame and is shown.
    QVERIFY(waitForItem(vehicle, RynProtoMsgId::TeleAhrs, [&] { sendAttitude(*m_first, -20.0f, 5.0f, 90.0f); }));
    QCOMPARE(dashboard.attitudeLabel()->text(), QStringLiteral("R-20.0° P5.0° Y90.0°"));
    QCOMPARE(labelBottomGap(dashboard), 16);
}

void TestRynDataDashboard::madeWhileVehicleActiveShowsLastAttitude()
{
    const auto vehicle = startFirstVehicle();
    QVERIFY(vehicle);
    // This frame is complete before the dashboard exists, so the text below can come only from the
    // attitude the vehicle's controller has kept.
    QVERIFY(waitForItem(vehicle, RynProtoMsgId::TeleAhrs, [&] { sendAttitude(*m_first, 3.5f, -7.5f, 270.0f); }));

    RynDataDashboard dashboard;
    QCOMPARE(dashboard.attitudeLabel()->text(), QStringLiteral("R3.5° P-7.5° Y270.0°"));
    QCOMPARE(dashboard.attiDial()->yaw(), 270.0f);
    // ... and it is connected at once, not only at the next change of the active vehicle.
    QVERIFY(waitForItem(vehicle, RynProtoMsgId::TeleAhrs, [&] { sendAttitude(*m_first, 4.0f, -7.5f, 270.0f); }));
    QCOMPARE(dashboard.attitudeLabel()->text(), QStringLiteral("R4.0° P-7.5° Y270.0°"));
}

void TestRynDataDashboard::followsActiveVehicle()
{
    const auto first = startFirstVehicle();
    QVERIFY(first);
    RynDataDashboard dashboard;
    QVERIFY(waitForItem(first, RynProtoMsgId::TeleAhrs, [&] { sendAttitude(*m_first, 1.0f, 2.0f, 3.0f); }));

    // No vehicle active: the dashboard lets the vehicle go and rests; its frames no longer reach it.
    emit vehicleMgr()->activeVehicleChanged(nullptr);
    QVERIFY(!dashboard.vehicle());
    QCOMPARE(dashboard.attitudeLabel()->text(), kPlaceholder);
    QVERIFY(dashboard.attiDial()->isLost());
    // The wait listens to the vehicle's controller, not to the dashboard: the frame does arrive
    // and the controller stores it, while the released dashboard keeps its placeholder.
    QVERIFY(waitForItem(first, RynProtoMsgId::TeleAhrs, [&] { sendAttitude(*m_first, 1.5f, 2.0f, 3.0f); }));
    QCOMPARE(dashboard.attitudeLabel()->text(), kPlaceholder);
    // Active again: its attitude now.
    emit vehicleMgr()->activeVehicleChanged(first);
    // Reads 1.5, the roll sent while the dashboard was detached, and not the 1.0 it received
    // before. Attaching therefore reads the vehicle's current item again.
    QCOMPARE(dashboard.attitudeLabel()->text(), QStringLiteral("R1.5° P2.0° Y3.0°"));
    QVERIFY(!dashboard.attiDial()->isLost());

    // Another vehicle joins and becomes active: the first one's frames no longer reach the dial.
    m_second = std::make_unique<SimVehicle>(kSecondId);
    // Joins through the port of the link already open, so both vehicles are connected at once. The
    // join also makes the new vehicle the active one, as the dashboard's vehicle shows.
    const auto second = SimVehicleLink::joinSimVehicle(*m_second, m_port);
    QVERIFY(second);
    QCOMPARE(dashboard.vehicle(), second);
    // It shows the new vehicle's own attitude, of which no frame has come yet.
    QVERIFY(waitForItem(first, RynProtoMsgId::TeleAhrs, [&] { sendAttitude(*m_first, 30.0f, 30.0f, 30.0f); }));
    QCOMPARE(dashboard.attitudeLabel()->text(), kPlaceholder);
    // All three angles differ from the first vehicle's 30, 30, 30, so a mix-up of the two sources
    // would be visible in the text.
    QVERIFY(waitForItem(second, RynProtoMsgId::TeleAhrs, [&] { sendAttitude(*m_second, -6.0f, 8.0f, 45.0f); }));
    QCOMPARE(dashboard.attitudeLabel()->text(), QStringLiteral("R-6.0° P8.0° Y45.0°"));
    QCOMPARE(dashboard.attiDial()->roll(), -6.0f);
}

void TestRynDataDashboard::lostVehicleRestsUntilAlive()
{
    RynDataDashboard dashboard;
    // The dashboard has to exist first, because the helper redirects it by a signal. On
    // construction it may have taken the second vehicle, left active by an earlier test.
    const auto vehicle = followFirstVehicle(dashboard);
    QVERIFY(vehicle);
    QVERIFY(showAndWait(dashboard));
    QVERIFY(waitForItem(vehicle, RynProtoMsgId::TeleAhrs, [&] { sendAttitude(*m_first, 12.0f, -4.0f, 30.0f); }));
    // Polled instead of compared once, which leaves the text time to follow the item.
    QTRY_COMPARE_WITH_TIMEOUT(dashboard.attitudeLabel()->text(), QStringLiteral("R12.0° P-4.0° Y30.0°"), kWaitMs);
    QVERIFY(!dashboard.attiDial()->isLost());

    // The station asks for telemetry that does not come: the vehicle's data is lost, the dial
    // rests in grey.
    QTRY_VERIFY_WITH_TIMEOUT(!vehicle->alive(), 3 * kWaitMs);
    QCOMPARE(dashboard.attitudeLabel()->text(), kPlaceholder);
    QCOMPARE(dashboard.attitudeLabel()->textColor(), kLostGrey);
    QVERIFY(dashboard.attiDial()->isLost());
    // Back from 12 to 0: the dial drops the old attitude as well as its colour.
    QCOMPARE(dashboard.attiDial()->roll(), 0.0f);
    const QImage face = dashboard.attiDial()->grab().toImage();
    QCOMPARE(face.pixelColor(face.width() / 4, face.height() / 3), QColor(145, 147, 152));

    // The next frame makes it alive again, with that frame's attitude.
    QVERIFY(waitForItem(vehicle, RynProtoMsgId::TeleAhrs, [&] { sendAttitude(*m_first, 12.5f, -4.0f, 30.0f); }));
    QTRY_COMPARE_WITH_TIMEOUT(dashboard.attitudeLabel()->text(), QStringLiteral("R12.5° P-4.0° Y30.0°"), kWaitMs);
    QCOMPARE(dashboard.attitudeLabel()->textColor(), kLiveColour);
    QVERIFY(!dashboard.attiDial()->isLost());
    QCOMPARE(dashboard.attiDial()->roll(), 12.5f);
}

void TestRynDataDashboard::dialSquareAndRoundMask_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("square");
    // The square takes the shorter side and is centred along the longer one: (200 - 120) / 2 = 40
    // pixels are left on either side.
    QTest::newRow("wide: centred across") << QSize(200, 120) << QRect(40, 0, 120, 120);
    QTest::newRow("tall: centred down") << QSize(120, 200) << QRect(0, 40, 120, 120);
    QTest::newRow("square fills it") << QSize(150, 150) << QRect(0, 0, 150, 150);
}

void TestRynDataDashboard::dialSquareAndRoundMask()
{
    QFETCH(QSize, size);
    QFETCH(QRect, square);
    // A vehicle an earlier test woke goes lost on its own, and the read-out is laid out anew
    // then: that must not fall inside this layout's check.
    if (const auto active = vehicleMgr()->activeVehicle())
        QTRY_VERIFY_WITH_TIMEOUT(!active->alive(), 3 * kWaitMs);
    // Made after the wait above, so this dashboard starts with the vehicle already lost or with
    // none at all.
    RynDataDashboard dashboard;
    dashboard.resize(size);
    dashboard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dashboard));
    QTRY_COMPARE(dashboard.dialContainer()->geometry(), square);
    // Relative to the container, hence the origin at (0, 0) in every row, also where the container
    // itself is moved by 40.
    QCOMPARE(dashboard.attiDial()->geometry(), QRect(QPoint(0, 0), square.size()));
    // The mask is in the dashboard's coordinates: the circle inscribed in the square. For 200 x
    // 120 nothing left of x 40 or right of x 159 belongs to the widget's visible shape.
    QCOMPARE(dashboard.mask(), QRegion(square, QRegion::Ellipse));
    // One line across the dashboard, its text centred.
    KovLabel *readout = dashboard.attitudeLabel();
    const QRect label = readout->geometry();
    // The y is taken from the label itself, so this line settles x, width and height; the vertical
    // place is settled by the bottom gap.
    QCOMPARE(label, QRect(0, label.y(), size.width(), readout->sizeHint().height()));
    QCOMPARE(readout->alignment(), Qt::AlignCenter);
    QCOMPARE(labelBottomGap(dashboard), 16);
}

// Closing the link takes every vehicle with it: the dashboard rests as for a lost vehicle instead
// of keeping the last attitude in colour.
void TestRynDataDashboard::restsAfterDisconnect()
{
    RynDataDashboard dashboard;
    const auto vehicle = followFirstVehicle(dashboard);
    QVERIFY(vehicle);
    QVERIFY(showAndWait(dashboard));
    // A flying vehicle: it answers every telemetry request.
    m_first->telemetryState().roll = 1.5f;
    m_first->telemetryState().pitch = -2.3f;
    m_first->telemetryState().yaw = 90.0f;
    // With requests answered, the vehicle stays alive without the test sending frames, so the rest
    // seen later is due to the disconnect and not to missing telemetry.
    m_first->setAnswerTelemetryRequests(true);
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->alive(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(dashboard.attitudeLabel()->text(), QStringLiteral("R1.5° P-2.3° Y90.0°"), kWaitMs);
    QVERIFY(!dashboard.attiDial()->isLost());

    // The simulated vehicles go before the link is closed, and with m_first empty a later
    // startFirstVehicle() would open a new link.
    m_first.reset();
    m_second.reset();
    SimVehicleLink::appCtrl()->disconnectFromActiveLinkMgr();
    // Marks the link as closed, so that the clean-up does not disconnect a second time.
    m_port = 0;
    // The vehicles may be removed some time after the disconnect call, so the test waits for the
    // manager to have no active one.
    QTRY_VERIFY_WITH_TIMEOUT(!vehicleMgr()->activeVehicle(), kWaitMs);
    QVERIFY(!dashboard.vehicle());
    QCOMPARE(dashboard.attitudeLabel()->text(), kPlaceholder);
    QVERIFY(dashboard.attiDial()->isLost());
    const QImage face = dashboard.attiDial()->grab().toImage();
    QCOMPARE(face.pixelColor(face.width() / 4, face.height() / 3), QColor(145, 147, 152));
}

void TestRynDataDashboard::cleanupTestCase()
{
    // Does nothing when the disconnect test has already released them; otherwise the vehicles go
    // before the link, as there.
    m_first.reset();
    m_second.reset();
    if (m_port)
        SimVehicleLink::appCtrl()->disconnectFromActiveLinkMgr();
}

VELMORA_APP_TEST_MAIN(TestRynDataDashboard)
#include "tst_ryndatadashboard.moc"
