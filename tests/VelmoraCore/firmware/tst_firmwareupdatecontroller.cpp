/*
 * Sends firmware images from the update controller to a simulated vehicle and compares what its
 * receiver put together with the original bytes. The fixture opens the link, starts the simulator,
 * waits for the vehicle to be discovered, and then records every progress step and result the
 * controller signals. The tests start an update, which returns at once, and let the event loop run
 * until a result has been recorded. Discovery has to succeed before anything else, since the
 * controller is obtained from the discovered vehicle.
 */
#include "tests/VelmoraCore/vehicle/VehicleTestStation.h"

#include "tests/support/FastRequestTimings.h"
#include "tests/support/LogCapture.h"
#include "VelmoraVehicleSim/SimFirmwareReceiver.h"
#include "tests/support/SocatPty.h"

#include "VelmoraCore/firmware/FirmwareUpdateController.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Test data columns are stored in QVariant, which needs the type declared. The macro has to stand
// outside any namespace and before the first use of the column.
Q_DECLARE_METATYPE(SimReply)

namespace {

constexpr quint8 kVehicleId = 12;
// An upper bound in milliseconds, not a delay: the waiting macros return as soon as their
// condition holds.
constexpr int kWait = 60000;

using Step = FirmwareEnums::UpdateStep;

struct Progress
{
    Step step;
    int current;
    int total;
    bool operator==(const Progress &other) const
    {
        return step == other.step && current == other.current && total == other.total;
    }
};

// QCOMPARE finds this overload through the namespace of Progress and prints the differing steps
// with it. The string is allocated by QTest::toString and freed by the test library.
char *toString(const Progress &p)
{
    return QTest::toString(QStringLiteral("(%1, %2, %3)").arg(int(p.step)).arg(p.current).arg(p.total));
}

// A firmware update of a vehicle found by heartbeat, against the simulated vehicle's receiver, over
// UDP or a serial pseudo-terminal pair.
struct Fixture
{
    // First, so that they outlive an update the controller ends while the fixture goes.
    QList<Progress> progress;
    QList<FirmwareEnums::UpdateResult> results;

    bool startUdp() { return station.openUdp() && station.startSim(sim) && discover(); }

    // The pseudo-terminal pair must run first, as it supplies both device paths: the station opens
    // end A and the simulated vehicle end B.
    bool startSerial()
    {
        if (!pty.start() || !station.openSerial(pty.devicePathA()))
            return false;
        sim.setHeartbeatIntervalMs(0);
        return sim.startSerial(pty.devicePathB()) && discover();
    }

    // Request timings are shortened before any update can start. Both lambdas hold the address of
    // this fixture, so it must not be copied or moved once they are connected. They have no
    // context object and stay connected until the controller is destroyed.
    bool discover()
    {
        vehicle = station.discover(sim);
        if (!vehicle)
            return false;
        vehicle->setRequestTimings(fastRequestTimings());
        firmware = vehicle->firmwareUpdateCtrler();
        QObject::connect(firmware.get(), &FirmwareUpdateController::updateStepAndProgressChanged,
                         [this](Step step, int current, int total) {
                             progress.append({step, current, total});
                         });
        QObject::connect(firmware.get(), &FirmwareUpdateController::updateFinished,
                         [this](FirmwareEnums::UpdateResult result) { results.append(result); });
        return firmware != nullptr;
    }

    // Members are destroyed from the bottom up: the references to controller and vehicle go first,
    // then the simulator and the station, and the terminal pair they may be using goes last of
    // these.
    SocatPty pty;
    TestStation station;
    SimVehicle sim{kVehicleId};
    SimFirmwareReceiver *receiver = new SimFirmwareReceiver(&sim);
    std::shared_ptr<VehicleController> vehicle;
    std::shared_ptr<FirmwareUpdateController> firmware;
};

// The generator is seeded with the size, so a given size produces the same bytes on every run and
// a failure can be repeated.
QByteArray randomImage(int size)
{
    QByteArray image(size, '\0');
    QRandomGenerator generator(size);
    for (char &byte : image)
        byte = char(generator.bounded(256));
    return image;
}

// The reply is queued three times so that resends of the same message meet the same answer. With a
// single copy, a resend could get the simulator's normal reply and the update would go on.
void pushForEverySend(SimVehicle &sim, quint8 msgId, const SimReply &reply)
{
    for (int i = 0; i < 3; ++i)
        sim.pushReply(msgId, reply);
}

} // namespace

// The firmware update end to end: the image the vehicle puts together equals the file and the
// progress arrives in order, over UDP and a serial line; refusals, silence and a vehicle that
// leaves each end the update once with their result; files that cannot be announced are refused.
class TestFirmwareUpdateController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void imageArrivesWhole_data();
    void imageArrivesWhole();
    void failedUpdates_data();
    void failedUpdates();
    void filesThatCannotBeSentAreRefused_data();
    void filesThatCannotBeSentAreRefused();
    void imageThatTurnsIntoAFolderIsNotRead();
    void vehicleLeavingEndsTheUpdate();
    void vehicleGoingAwayEndsTheUpdate();

private:
    QString writeImage(const QString &name, const QByteArray &image);

    LogCapture m_log{spdlog::level::info, LogCapture::Restore::Never};
    QTemporaryDir m_dir;
};

void TestFirmwareUpdateController::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

// An empty path means that the file could not be opened or not be written in full. Files stay in
// the shared directory until the test object goes, so a later call with the same name overwrites
// the earlier image.
QString TestFirmwareUpdateController::writeImage(const QString &name, const QByteArray &image)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size())
        return {};
    return path;
}

void TestFirmwareUpdateController::imageArrivesWhole_data()
{
    QTest::addColumn<bool>("serial");
    QTest::addColumn<int>("size");

    QTest::newRow("300 KiB over UDP") << false << 300 * 1024 + 100;
    QTest::newRow("one short packet over UDP") << false << 511;
    QTest::newRow("96 KiB over a serial line") << true << 96 * 1024;
}

void TestFirmwareUpdateController::imageArrivesWhole()
{
    QFETCH(bool, serial);
    QFETCH(int, size);

    Fixture f;
    QVERIFY(serial ? f.startSerial() : f.startUdp());
    const QByteArray image = randomImage(size);
    const QString path = writeImage(QStringLiteral("image-%1.bin").arg(size), image);
    QVERIFY(!path.isEmpty());
    // Rounds up to whole packets of 512 bytes: 307300 bytes give 601 packets, the last one with
    // 100 bytes; 511 bytes give one; and 98304 bytes give exactly 192 with no remainder.
    const int packets = (size + 511) / 512;
    m_log.clear();

    // Time-outs below a second are raised to one.
    QCOMPARE(f.firmware->updateFirmware(path, 10, 10), FirmwareEnums::UpdateStartupResult::Ok);
    QVERIFY(f.firmware->isRunning());
    // The first call only started the update, and no events have been handled since, so it is
    // certainly still running. The refused second call must not disturb it, which the checks of
    // image and progress below confirm.
    QCOMPARE(f.firmware->updateFirmware(path, 10000, 2000), FirmwareEnums::UpdateStartupResult::FailedBusy);
    QTRY_COMPARE_WITH_TIMEOUT(f.results.size(), 1, kWait);

    QCOMPARE(f.results.first(), FirmwareEnums::Success);
    QVERIFY(!f.firmware->isRunning());
    QCOMPARE(f.receiver->announcedPacketCount(), quint16(packets));
    QCOMPARE(f.receiver->announcedSize(), quint32(size));
    QCOMPARE(f.receiver->image(), image);
    QCOMPARE(m_log.count("firmInfoCommandTimeoutMs = 1000, resetCommandTimeoutMs = 1000"), 1);

    QList<Progress> expected{{FirmwareEnums::Reset, 0, 1}, {FirmwareEnums::PrepareData, 0, 1}};
    // Uploading is reported from 0 up to and including the packet count, one entry more than there
    // are packets. An image of one packet gives (0, 1) and (1, 1), six entries in the whole list.
    for (int i = 0; i <= packets; ++i)
        expected.append({FirmwareEnums::UploadingData, i, packets});
    expected.append({FirmwareEnums::WaitingFinalAck, 0, 1});
    expected.append({FirmwareEnums::Finished, 1, 1});
    QCOMPARE(f.progress, expected);
}

// A msgId of 0 means that no reply is scripted and the fault lies in the final result: 0 stands
// for success, 3 for an error code, and -1 for an acknowledgement that is never sent. A refused
// reset or announcement leaves Reset as the last reported step, while the other failures still
// report Finished.
void TestFirmwareUpdateController::failedUpdates_data()
{
    QTest::addColumn<int>("msgId");
    QTest::addColumn<SimReply>("reply");
    QTest::addColumn<int>("finalResult");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("lastStep");

    QTest::newRow("reset refused") << int(RynProtoMsgId::FirmwareReset) << SimReply::ack(4) << 0
                                   << int(FirmwareEnums::FailedReset) << int(FirmwareEnums::Reset);
    QTest::newRow("information refused") << int(RynProtoMsgId::FirmwareInfo) << SimReply::ack(1) << 0
                                         << int(FirmwareEnums::FailedSendFirmInfo) << int(FirmwareEnums::Reset);
    // An acknowledgement without a result code is not taken as consent; it fails just like a
    // refusal.
    QTest::newRow("information acknowledged without result")
        << int(RynProtoMsgId::FirmwareInfo) << SimReply::data(QByteArray()) << 0
        << int(FirmwareEnums::FailedSendFirmInfo) << int(FirmwareEnums::Reset);
    QTest::newRow("reset never answered") << int(RynProtoMsgId::FirmwareReset) << SimReply::silence() << 0
                                          << int(FirmwareEnums::FailedResetTimeout) << int(FirmwareEnums::Finished);
    // A refused data packet has no result of its own and is reported as a missing acknowledgement.
    QTest::newRow("data packet refused") << int(RynProtoMsgId::FirmwareData) << SimReply::ack(9) << 0
                                         << int(FirmwareEnums::FailedSendFirmDataAckTimeout)
                                         << int(FirmwareEnums::Finished);
    QTest::newRow("final acknowledgement with an error")
        << 0 << SimReply() << 3 << int(FirmwareEnums::FailedFinalAck) << int(FirmwareEnums::Finished);
    QTest::newRow("final acknowledgement never comes")
        << 0 << SimReply() << -1 << int(FirmwareEnums::FailedFinalAckTimeout) << int(FirmwareEnums::Finished);
}

void TestFirmwareUpdateController::failedUpdates()
{
    QFETCH(int, msgId);
    QFETCH(SimReply, reply);
    QFETCH(int, finalResult);
    QFETCH(int, result);
    QFETCH(int, lastStep);

    Fixture f;
    QVERIFY(f.startUdp());
    if (msgId != 0)
        pushForEverySend(f.sim, quint8(msgId), reply);
    f.receiver->setFinalResult(finalResult);
    f.firmware->setFinalAckTiming(50, 500);
    // 2000 bytes make four packets, the last with 464 bytes, so the upload is short but still has
    // more than one packet.
    const QString path = writeImage(QStringLiteral("small.bin"), randomImage(2000));

    QCOMPARE(f.firmware->updateFirmware(path, 1000, 1000), FirmwareEnums::UpdateStartupResult::Ok);
    QTRY_COMPARE_WITH_TIMEOUT(f.results.size(), 1, kWait);
    QCOMPARE(int(f.results.first()), result);
    QCOMPARE(int(f.progress.last().step), lastStep);
    QVERIFY(!f.firmware->isRunning());
    // Late answers and resends of an ended update change nothing.
    QVERIFY(!QTest::qWaitFor([&] { return f.results.size() > 1; }, 1500));
    // A failed update must leave the controller ready for the next one. This one is still running
    // when the fixture is destroyed.
    QCOMPARE(f.firmware->updateFirmware(path, 1000, 1000), FirmwareEnums::UpdateStartupResult::Ok);
}

void TestFirmwareUpdateController::filesThatCannotBeSentAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size"); // -1: no such file

    QTest::newRow("missing") << "missing.bin" << qint64(-1);
    QTest::newRow("empty") << "empty.bin" << qint64(0);
    // Packet counts are 16 bits wide, so 65535 packets of 512 bytes, 33553920 bytes in all, are
    // the most that can be announced. One byte more would need packet 65536.
    QTest::newRow("one byte beyond 65535 packets") << "huge.bin" << FirmwareUpdateController::kMaxImageSize + 1;
}

void TestFirmwareUpdateController::filesThatCannotBeSentAreRefused()
{
    QFETCH(QString, name);
    QFETCH(qint64, size);

    Fixture f;
    QVERIFY(f.startUdp());
    const QString path = m_dir.filePath(name);
    if (size >= 0) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Sets the length without writing an image, which keeps the oversized case cheap. The file
        // is closed at the end of this block, before the controller looks at it.
        QVERIFY(file.resize(size));
    }
    QCOMPARE(f.firmware->updateFirmware(path, 10000, 2000), FirmwareEnums::UpdateStartupResult::FailedFirmFileNotValid);
    QVERIFY(!f.firmware->isRunning());
    QVERIFY(f.progress.isEmpty());
    // Refusal has to come before any traffic: the vehicle must not see a reset for a file that
    // cannot be sent, since nothing would follow it.
    QVERIFY(!QTest::qWaitFor([&] { return f.sim.receivedCount(RynProtoMsgId::FirmwareReset) > 0; }, 1500));
}

// The path is checked when the update starts and has to be checked again when the image is read.
// No event loop runs between the start and the swap, so the vehicle's answer cannot be handled in
// between.
void TestFirmwareUpdateController::imageThatTurnsIntoAFolderIsNotRead()
{
    Fixture f;
    QVERIFY(f.startUdp());
    const QString path = writeImage(QStringLiteral("swapped.bin"), randomImage(4096));
    QCOMPARE(f.firmware->updateFirmware(path, 1000, 1000), FirmwareEnums::UpdateStartupResult::Ok);
    // Swapped before the vehicle's first answer is handled: the image is read only after the
    // announcement, and a folder there is refused unread.
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir().mkdir(path));
    m_log.clear();
    QTRY_COMPARE_WITH_TIMEOUT(f.results.size(), 1, kWait);
    QCOMPARE(f.results.first(), FirmwareEnums::FailedReadFirmwareFile);
    QCOMPARE(m_log.count(QStringLiteral("<UpdateFirmware> prepare firmware data failed, can not open firmware "
                                        "file(%1), error: not a regular file;")
                             .arg(path)),
             1);
    QCOMPARE(f.receiver->packetsReceived(), 0);
}

void TestFirmwareUpdateController::vehicleLeavingEndsTheUpdate()
{
    Fixture f;
    QVERIFY(f.startUdp());
    // As the application wires it once its vehicle manager is reachable from the vehicle.
    QObject::connect(f.station.vehicles.get(), &MultiVehicleManager::vehicleLeft, f.firmware.get(),
                     &FirmwareUpdateController::handleVehicleLeft);
    // 200 KiB make 400 packets, so after five of them the upload is certain to be under way and
    // far from its end when the vehicle is removed.
    const QString path = writeImage(QStringLiteral("left.bin"), randomImage(200 * 1024));
    QCOMPARE(f.firmware->updateFirmware(path, 1000, 1000), FirmwareEnums::UpdateStartupResult::Ok);
    QTRY_VERIFY_WITH_TIMEOUT(f.receiver->packetsReceived() >= 5, kWait);

    f.station.vehicles->removeLocalVehicle(f.vehicle);
    // Compared without waiting, so the result must already be recorded when removeLocalVehicle()
    // returns.
    QCOMPARE(f.results, QList<FirmwareEnums::UpdateResult>{FirmwareEnums::FailedBadVehicle});
    QVERIFY(!f.firmware->isRunning());
    // Nothing more is sent: no next packet and no resend, beyond one that may already have been
    // on its way.
    const int sent = f.sim.receivedCount(RynProtoMsgId::FirmwareData);
    QVERIFY(!QTest::qWaitFor([&] { return f.sim.receivedCount(RynProtoMsgId::FirmwareData) > sent + 1; }, 2500));
    // Releasing the vehicle and then the controller must not report the ended update a second
    // time.
    f.vehicle.reset();
    f.firmware.reset();
    QCOMPARE(f.results.size(), 1);
}

void TestFirmwareUpdateController::vehicleGoingAwayEndsTheUpdate()
{
    Fixture f;
    QVERIFY(f.startUdp());
    const QString path = writeImage(QStringLiteral("away.bin"), randomImage(200 * 1024));
    QCOMPARE(f.firmware->updateFirmware(path, 1000, 1000), FirmwareEnums::UpdateStartupResult::Ok);
    QTRY_VERIFY_WITH_TIMEOUT(f.receiver->packetsReceived() >= 5, kWait);

    f.station.vehicles->removeLocalVehicle(f.vehicle);
    // This test does not connect vehicleLeft to the controller, so the result has to arrive by the
    // time both references are dropped. The controller is let go before the vehicle here, the
    // reverse of the test above.
    f.firmware.reset();
    f.vehicle.reset();
    QCOMPARE(f.results, QList<FirmwareEnums::UpdateResult>{FirmwareEnums::FailedBadVehicle});
}

QTEST_GUILESS_MAIN(TestFirmwareUpdateController)
#include "tst_firmwareupdatecontroller.moc"
