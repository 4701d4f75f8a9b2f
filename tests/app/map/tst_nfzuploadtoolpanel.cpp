// The no-fly-zone upload panel against the simulated vehicle over the station's UDP link: box
// select on while shown, the selection it shows, starts refused (no selection, no vehicle, zones
// not in the cache or of bad shape, a transfer already running), the upload the vehicle receives,
// its refusal, its silence and a vehicle switched during the transfer.
#include "tests/app/AppTestMain.h"
#include "tests/support/SimVehicleLink.h"
#include "VelmoraVehicleSim/SimVehicleNfz.h"

#include "app/OskAppViewController.h"
#include "app/mainctrl/RynMainCtrlViewController.h"
#include "app/map/NfzUploadToolPanel.h"

#include "KovWidgets/basic/KovProgressBar.h"
#include "VelmoraCore/nfz/NfzSyncController.h"
#include "VelmoraCore/nfz/NfzVehicleController.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>

using SimVehicleLink::appCtrl;

// Lets SimReply be a column of a data table, which stores its values as QVariant.
Q_DECLARE_METATYPE(SimReply)

namespace {

constexpr int kWaitMs = 15000;

// Zones 1 and 2 are triangles; 3 has two vertices, a shape no vehicle takes.
const QByteArray kZones = R"([{"id":1,"geometry":"[[120.1,30.1],[120.2,30.1],[120.2,30.2]]"},)"
                          R"({"id":2,"geometry":"[[121.1,31.1],[121.2,31.1],[121.2,31.2]]"},)"
                          R"({"id":3,"geometry":"[[122.1,32.1],[122.2,32.2]]"}])";

// The tests emit this controller's nfzZonesSelected in place of a box drawn on the map, and watch
// its nfzBoxSelectModeRequested to see what the panel asks of the map.
RynMainCtrlViewController *mainCtrl()
{
    return oskAppViewCtrler()->mainCtrlViewController();
}

QString status(const NfzUploadToolPanel &panel)
{
    return panel.findChild<QLabel *>(QStringLiteral("statusLabel"))->text();
}

QAbstractButton *uploadButton(const NfzUploadToolPanel &panel)
{
    return panel.findChild<QAbstractButton *>(QStringLiteral("uploadButton"));
}

} // namespace

// The tests share one station and one simulated vehicle and depend on their order:
// withoutAVehicle() needs a station no vehicle has joined, so it comes before the first
// joinVehicle(), and the switch to a second vehicle comes last.
class TestNfzUploadToolPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void boxSelectWhileShown();
    void boxSelectEndsHoweverThePanelEnds_data();
    void boxSelectEndsHoweverThePanelEnds();
    void selectionIsShown();
    void withoutAVehicle();
    void refusedStarts_data();
    void refusedStarts();
    void uploadReachesTheVehicle();
    void vehicleEndsTheUpload_data();
    void vehicleEndsTheUpload();
    void busyControllerAndClosingDuringATransfer();
    void vehicleSwitchedDuringTheTransfer();

private:
    void joinVehicle();

    quint16 m_port = 0;
    SimVehicle m_sim{9};
    // Holds a pointer to m_sim and so has to be declared after it: members are built in order and
    // destroyed in reverse.
    SimNfzRecorder m_recorder{&m_sim};
    std::shared_ptr<VehicleController> m_vehicle;
    // A fresh panel for each test, made in init() and destroyed in cleanup().
    std::unique_ptr<NfzUploadToolPanel> m_panel;
};

void TestNfzUploadToolPanel::initTestCase()
{
    // The folder disappears at the end of this function. That is early enough, as the zones are in
    // the station's cache by then.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zones.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(kZones);
    // Closing flushes the bytes to disk before the import reads the path.
    file.close();
    const auto sync = appCtrl()->nfzSyncController();
    NfzSyncController::LocalImportCandidate candidate;
    QString detail;
    // An import has two steps: prepare reads the file into a candidate, commit puts the candidate
    // in place. Zone 3 with its two vertices passes both, so refusedStarts() can meet it at the
    // upload.
    QCOMPARE(sync->prepareLocalImport(path, candidate, detail), NfzSyncController::LocalImportError::None);
    QCOMPARE(sync->commitLocalImport(candidate, detail), NfzSyncController::LocalImportError::None);

    m_port = SimVehicleLink::openUdpLink();
    QVERIFY(m_port != 0);
}

void TestNfzUploadToolPanel::init()
{
    KovToast::resetTestRecord();
    m_panel = std::make_unique<NfzUploadToolPanel>();
    // Otherwise a test that closes the panel would have it deleted twice, once by Qt and once by
    // m_panel.
    m_panel->setAttribute(Qt::WA_DeleteOnClose, false); // the test owns it
}

void TestNfzUploadToolPanel::cleanup()
{
    // The order counts. A transfer outlives its panel, so the wait comes after the panel is gone;
    // without it the next test's upload would be refused as already running. The scripted replies
    // are dropped once nothing is waiting for them.
    m_panel.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!appCtrl()->nfzVehicleController()->isTransferring(), kWaitMs);
    m_sim.clearScript();
}

void TestNfzUploadToolPanel::joinVehicle()
{
    // The vehicle joins once and stays for the later tests, so calling this again does nothing.
    if (!m_vehicle) {
        m_vehicle = SimVehicleLink::joinSimVehicle(m_sim, m_port);
        QVERIFY(m_vehicle);
    }
}

void TestNfzUploadToolPanel::boxSelectWhileShown()
{
    // The panel from init() goes before the spy is made, so that its end cannot add to the counts.
    m_panel.reset();
    QSignalSpy boxSelect(mainCtrl(), &RynMainCtrlViewController::nfzBoxSelectModeRequested);
    // Made without the attribute that init() changes, to test the panel as it behaves by default.
    // QPointer turns null when the panel deletes itself.
    QPointer<NfzUploadToolPanel> panel = new NfzUploadToolPanel();
    QVERIFY(panel->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(panel->windowTitle(), QStringLiteral("上传禁飞区"));
    panel->show();
    QCOMPARE(boxSelect.count(), 1);
    QCOMPARE(boxSelect.last().first().toBool(), true);
    panel->close();
    QCOMPARE(boxSelect.count(), 2);
    QCOMPARE(boxSelect.last().first().toBool(), false);
    // Deletion on close is deferred to the event loop, so it is polled for, while the box-select
    // signal above has come before close() returned.
    QTRY_VERIFY(panel.isNull());
}

void TestNfzUploadToolPanel::boxSelectEndsHoweverThePanelEnds_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Esc") << QStringLiteral("esc");
    QTest::newRow("reject") << QStringLiteral("reject");
    QTest::newRow("deleted while shown") << QStringLiteral("delete");
}

// Esc and reject() hide the dialog without a close event; a panel deleted while shown gets none
// either. The map must leave box-select mode all the same, or left presses stop panning and
// clicks stop adding waypoints.
void TestNfzUploadToolPanel::boxSelectEndsHoweverThePanelEnds()
{
    QFETCH(QString, how);
    m_panel.reset();
    QSignalSpy boxSelect(mainCtrl(), &RynMainCtrlViewController::nfzBoxSelectModeRequested);
    QPointer<NfzUploadToolPanel> panel = new NfzUploadToolPanel();
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    QCOMPARE(boxSelect.count(), 1);
    if (how == QLatin1String("esc"))
        QTest::keyClick(panel.data(), Qt::Key_Escape);
    else if (how == QLatin1String("reject"))
        panel->reject();
    else
        delete panel.data();
    QCOMPARE(boxSelect.count(), 2);
    QCOMPARE(boxSelect.last().first().toBool(), false);
    // Null after the delete case. After Esc or reject() the panel is hidden but may still exist,
    // as no close event triggered its deletion, so the test deletes it.
    if (panel) {
        QVERIFY(panel->isHidden());
        delete panel.data();
    }
    // Deleting a panel that is already hidden must not ask a second time for box select to end.
    QCOMPARE(boxSelect.count(), 2);
}

void TestNfzUploadToolPanel::selectionIsShown()
{
    // The arguments are the zone ids, the number of zones and the number of vertices: two
    // triangles make 6.
    emit mainCtrl()->nfzZonesSelected({1, 2}, 2, 6);
    QCOMPARE(m_panel->findChild<QLabel *>(QStringLiteral("zoneCountLabel"))->text(),
             QStringLiteral("已选禁飞区: 2 个"));
    QCOMPARE(m_panel->findChild<QLabel *>(QStringLiteral("vertexCountLabel"))->text(), QStringLiteral("顶点总数: 6"));
    QCOMPARE(m_panel->selectedZoneIds(), (std::vector<qint64>{1, 2}));

    // A box that found nothing replaces the selection: the button then only asks for a box.
    emit mainCtrl()->nfzZonesSelected({}, 0, 0);
    QCOMPARE(m_panel->findChild<QLabel *>(QStringLiteral("zoneCountLabel"))->text(),
             QStringLiteral("已选禁飞区: 0 个"));
    uploadButton(*m_panel)->click();
    QCOMPARE(KovToast::lastText(), QStringLiteral("请在地图上框选有效禁飞区"));
    QVERIFY(!appCtrl()->nfzVehicleController()->isTransferring());
}

void TestNfzUploadToolPanel::withoutAVehicle()
{
    // Holds as long as no earlier test has joined the vehicle. The selection below is a good one,
    // so the missing vehicle is the one reason left for a refusal.
    QVERIFY(!appCtrl()->multiVehicleMgr()->activeVehicle());
    emit mainCtrl()->nfzZonesSelected({1}, 1, 3);
    uploadButton(*m_panel)->click();
    QCOMPARE(status(*m_panel), QStringLiteral("上传失败: 无连接设备"));
    QVERIFY(uploadButton(*m_panel)->isEnabled());
}

void TestNfzUploadToolPanel::refusedStarts_data()
{
    QTest::addColumn<QList<qint64>>("ids");
    QTest::addColumn<QString>("text");
    // Zone 1 is in the cache and 999 is not: one unknown id refuses the whole upload, not just
    // that zone.
    QTest::newRow("zone not in the cache") << QList<qint64>{1, 999} << "上传失败: 禁飞区数据不存在";
    QTest::newRow("zone of two vertices") << QList<qint64>{3} << "上传失败: 禁飞区几何数据无效";
}

void TestNfzUploadToolPanel::refusedStarts()
{
    QFETCH(QList<qint64>, ids);
    QFETCH(QString, text);
    joinVehicle();
    // The vertex count is always given as 3, even for zone 3 with its two vertices, so that
    // refusal has to come from the cached geometry and not from the figure in the signal.
    emit mainCtrl()->nfzZonesSelected(std::vector<qint64>(ids.begin(), ids.end()), int(ids.size()), 3);
    uploadButton(*m_panel)->click();
    QCOMPARE(status(*m_panel), text);
    QVERIFY(uploadButton(*m_panel)->isEnabled());
    // The zones are checked before anything is sent. The count is still 0 because no earlier test
    // has started a transfer.
    QCOMPARE(m_sim.receivedCount(RynProtoMsgId::NfzTotalCount), 0);
}

void TestNfzUploadToolPanel::uploadReachesTheVehicle()
{
    joinVehicle();
    // Shown because the checks on the bar's visibility need a visible window.
    m_panel->show();
    emit mainCtrl()->nfzZonesSelected({1, 2}, 2, 6);
    QSignalSpy completed(&m_recorder, &SimNfzRecorder::uploadCompleted);
    uploadButton(*m_panel)->click();
    // The status changes before click() returns, so no wait is needed.
    QCOMPARE(status(*m_panel), QStringLiteral("上传中..."));
    QVERIFY(!uploadButton(*m_panel)->isEnabled());
    QVERIFY(m_panel->findChild<KovProgressBar *>(QStringLiteral("progressBar"))->isVisible());

    QVERIFY(completed.wait(kWaitMs));
    // The vehicle has the full upload before the station has handled its last answer, so the
    // panel's text is polled separately.
    QTRY_COMPARE_WITH_TIMEOUT(status(*m_panel), QStringLiteral("上传成功"), kWaitMs);
    QCOMPARE(m_recorder.lastUpload()->zones.size(), 2);
    QCOMPARE(int(m_recorder.lastUpload()->vertexCount), 6);
    QVERIFY(uploadButton(*m_panel)->isEnabled());
    QVERIFY(!m_panel->findChild<KovProgressBar *>(QStringLiteral("progressBar"))->isVisible());
    // The bar is hidden at the end but keeps its 100.
    QCOMPARE(m_panel->findChild<KovProgressBar *>(QStringLiteral("progressBar"))->value(), 100);
}

void TestNfzUploadToolPanel::vehicleEndsTheUpload_data()
{
    QTest::addColumn<SimReply>("reply");
    QTest::addColumn<QString>("text");
    // A zone acknowledgement carries the result, then the zone number.
    QTest::newRow("zone refused with 3") << SimReply::ack(3, QByteArray(2, 0)) << "上传失败 (3)";
    // Silence ends the upload with a code of the station's own, shown in the same form as a result
    // sent by the vehicle.
    QTest::newRow("no answer") << SimReply::silence() << "上传失败 (5000)";
}

void TestNfzUploadToolPanel::vehicleEndsTheUpload()
{
    QFETCH(SimReply, reply);
    QFETCH(QString, text);
    joinVehicle();
    // Just the zone data gets the scripted reply. The total count before it is answered as usual,
    // so the upload gets as far as the zone.
    m_sim.setDefaultReply(RynProtoMsgId::NfzZoneData, reply);
    emit mainCtrl()->nfzZonesSelected({1}, 1, 3);
    uploadButton(*m_panel)->click();
    QCOMPARE(status(*m_panel), QStringLiteral("上传中..."));
    QTRY_COMPARE_WITH_TIMEOUT(status(*m_panel), text, kWaitMs);
    QVERIFY(uploadButton(*m_panel)->isEnabled());
    // The selection stays for another try.
    QCOMPARE(m_panel->selectedZoneIds(), (std::vector<qint64>{1}));
}

void TestNfzUploadToolPanel::busyControllerAndClosingDuringATransfer()
{
    joinVehicle();
    // With the first message unanswered the transfer stays open long enough for the checks below.
    // cleanup() waits for it to run out.
    m_sim.setDefaultReply(RynProtoMsgId::NfzTotalCount, SimReply::silence());
    const auto upload = appCtrl()->nfzVehicleController();
    // Started on the controller directly, past the panel, with 0 for an accepted start. The
    // panel's own click then meets a busy controller.
    QCOMPARE(upload->uploadZonesByIds({2}), 0); // someone else's transfer
    emit mainCtrl()->nfzZonesSelected({1}, 1, 3);
    uploadButton(*m_panel)->click();
    QCOMPARE(status(*m_panel), QStringLiteral("上传失败: 正在上传中，请稍候"));

    // Closing the panel leaves box selection; the transfer goes on.
    QSignalSpy boxSelect(mainCtrl(), &RynMainCtrlViewController::nfzBoxSelectModeRequested);
    m_panel->show();
    m_panel->close();
    QCOMPARE(boxSelect.last().first().toBool(), false);
    QVERIFY(upload->isTransferring());
}

void TestNfzUploadToolPanel::vehicleSwitchedDuringTheTransfer()
{
    joinVehicle();
    // The silence keeps the transfer open while the second vehicle joins.
    m_sim.setDefaultReply(RynProtoMsgId::NfzTotalCount, SimReply::silence());
    emit mainCtrl()->nfzZonesSelected({1}, 1, 3);
    uploadButton(*m_panel)->click();
    QCOMPARE(status(*m_panel), QStringLiteral("上传中..."));

    // Its number differs from the 9 of m_sim, so the station takes it for another vehicle.
    SimVehicle other(10);
    // Joining is enough to end the transfer to the first vehicle. joinVehicle() would not switch
    // back, as m_vehicle is already set, which is why this test stands last.
    QVERIFY(SimVehicleLink::joinSimVehicle(other, m_port));
    QTRY_COMPARE_WITH_TIMEOUT(status(*m_panel), QStringLiteral("上传失败: 设备已切换，会话中止"), kWaitMs);
    QVERIFY(uploadButton(*m_panel)->isEnabled());
    other.stop();
}

VELMORA_APP_TEST_MAIN(TestNfzUploadToolPanel)

#include "tst_nfzuploadtoolpanel.moc"
