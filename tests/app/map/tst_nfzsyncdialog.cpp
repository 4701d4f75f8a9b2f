// The no-fly-zone sync dialog against a local backend: the status it shows, a sync refused
// without a login, a sync that runs while the dialog is hidden and shown again, a failed sync,
// the progress texts, and the local import with its refusals, its question, its replacement of
// the cache and its bar, busy while the file is read.
#include "tests/app/AppTestMain.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestNet.h"

#include "app/OskAppViewController.h"
#include "app/OskMainWindowViewController.h"
#include "app/map/NfzSyncDialog.h"

#include "KovWidgets/basic/KovProgressBar.h"
#include "VelmoraAccount/OskLoginManager.h"
#include "VelmoraCore/nfz/NfzSyncController.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraMaps/nfz/NfzZoneManager.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

namespace {

constexpr int kWaitMs = 10000;
// Set by the beforeStart hook in main(), before the station starts, and read once by
// initTestCase(), which opens the server on that port. The station is then already pointed at the
// port the server listens on.
quint16 g_backendPort = 0;

const QByteArray kLoginOk =
    R"({"code":200,"data":{"uid":"10086","token":"tk-1","mqttClientId":"mq-1","teamCode":"T1"}})";

// Builds a JSON array of circle zones with the ids 1 to count. The number is pasted into the
// latitude as text, so zone 12 lies at 30.12 and zone 3000 at 30.3000: however large the count,
// the latitude stays between 30 and 31 and passes the range check. Ids are unique, latitudes are
// not (1 and 10 both give 30.1). A count of 0 gives "[]".
QByteArray circleZones(int count)
{
    QByteArray json = "[";
    for (int i = 1; i <= count; ++i) {
        json += QStringLiteral(R"({"id":%1,"name":"z%1","shape":0,"lat":30.%1,"lng":120.0,"radius":500.0})")
                    .arg(i)
                    .toUtf8();
        // No comma after the last zone, as JSON allows no trailing one.
        if (i < count)
            json += ',';
    }
    return json + "]";
}

// The folder comes from the station's own settings, so the tests look at the same file the station
// writes.
QString cachePath()
{
    return QDir(OskSettings::getInstance()->appCachePath()).filePath(QStringLiteral("nfz_cache.json"));
}

// The name is the label's object name in the dialog. The lookup's result is used directly, so the
// label has to exist under that name.
QString labelText(const NfzSyncDialog &dialog, const char *name)
{
    return dialog.findChild<QLabel *>(QString::fromLatin1(name))->text();
}

QAbstractButton *button(const NfzSyncDialog &dialog, const char *name)
{
    return dialog.findChild<QAbstractButton *>(QString::fromLatin1(name));
}

} // namespace

// The tests share one running station, one server and one cache file, and Qt Test runs them in the
// order of declaration. That order matters: the tests up to the refusals need a station without a
// cache, importAsksThenReplaces() creates it, syncRunsWhileHidden() logs in and leaves three
// zones, and failedSyncLeavesTheCache() starts from that login and those zones. A new test that
// imports or logs in belongs after the ones that need the empty state.
class TestNfzSyncDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void statusWithoutACache();
    void syncWithoutLoginIsIdleAtOnce();
    void progressTexts();
    void importRefusals_data();
    void importRefusals();
    void importAsksThenReplaces();
    void importBarIsBusyWhileReading();
    void syncRunsWhileHidden();
    void failedSyncLeavesTheCache();

private:
    // Chooses this file in the import's file dialog.
    QString writeFile(const QString &name, const QByteArray &bytes);

    TestHttpServer m_server;
    QTemporaryDir m_dir;
    // The path the replaced file dialog returns. Empty stands for a cancelled dialog.
    QString m_chosen;
};

void TestNfzSyncDialog::initTestCase()
{
    QVERIFY(m_server.start(g_backendPort));
    // The chooser replaces the real file dialog, which would block the test. It hands out the file
    // just when caption and filter are the expected ones; with any other text it acts like a
    // cancel, so a changed caption shows up as an import that never starts.
    NfzSyncDialog::setFileChooser([this](QWidget *, const QString &caption, const QString &, const QString &filter) {
        if (caption != QStringLiteral("选择禁飞区文件") || filter != QStringLiteral("JSON 文件 (*.json)"))
            return QString();
        return m_chosen;
    });
}

void TestNfzSyncDialog::cleanupTestCase()
{
    // The chooser captures this object, so it is taken out before the object goes away.
    NfzSyncDialog::setFileChooser({});
}

// Runs before each test and before each data row, so the counts of boxes and toasts that a test
// compares start from zero.
void TestNfzSyncDialog::init()
{
    KovToast::resetTestRecord();
    KovMessageBox::resetTestHook();
    m_chosen.clear();
}

// Writes the bytes and makes the file the chosen one. On failure it returns an empty string and
// leaves m_chosen as it was, which is why callers check the result. Truncating lets the data rows
// reuse one file name, and the file is closed on return, before an import reads it.
QString TestNfzSyncDialog::writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(m_dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return QString();
    m_chosen = file.fileName();
    return m_chosen;
}

void TestNfzSyncDialog::statusWithoutACache()
{
    // States what this test rests on: no earlier test may have imported or synced zones.
    QVERIFY(!QFile::exists(cachePath()));
    NfzSyncDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("禁飞区同步"));
    dialog.show();
    QCOMPARE(labelText(dialog, "countLabel"), QStringLiteral("0"));
    QCOMPARE(labelText(dialog, "timeLabel"), QStringLiteral("—"));
    // A child counts as visible only when its window is shown too, so without show() above this
    // check would pass whatever the dialog did with its bar.
    QVERIFY(!dialog.findChild<KovProgressBar *>(QStringLiteral("progressBar"))->isVisible());
}

void TestNfzSyncDialog::syncWithoutLoginIsIdleAtOnce()
{
    NfzSyncDialog dialog;
    dialog.show();
    // The spy has to exist before the click, since the request for the login dialog is expected
    // before click() returns.
    QSignalSpy loginAsked(oskAppViewCtrler()->mainWindowViewController(),
                          &OskMainWindowViewController::openLoginDialogRequested);
    button(dialog, "syncButton")->click();
    QCOMPARE(loginAsked.count(), 1);
    QVERIFY(!dialog.isBusy());
    QVERIFY(button(dialog, "syncButton")->isEnabled());
    QVERIFY(!dialog.findChild<QLabel *>(QStringLiteral("statusLabel"))->isVisible());
    // The refusal comes before any network traffic: the server has seen no request at all. This
    // holds because the login and sync tests run later.
    QCOMPARE(m_server.requestCount(), 0);
}

void TestNfzSyncDialog::progressTexts()
{
    // Calls the progress slot directly, with no sync running, to check how a percentage and a
    // phase number turn into bar and text.
    NfzSyncDialog dialog;
    auto *bar = dialog.findChild<KovProgressBar *>(QStringLiteral("progressBar"));
    // A download has no share to show: the bar is busy, not at "0%".
    dialog.onSyncProgress(0, 0);
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 0);
    QCOMPARE(labelText(dialog, "statusLabel"), QStringLiteral("正在下载…"));
    // The first phase with a figure has to bring back the range of 0 to 100 that the busy state
    // set to 0 to 0; otherwise the value 40 would have no scale.
    dialog.onSyncProgress(40, 1);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 40);
    QCOMPARE(labelText(dialog, "statusLabel"), QStringLiteral("正在保存…"));
    dialog.onSyncProgress(55, 7); // a phase without a text keeps the last one
    QCOMPARE(bar->value(), 55);
    QCOMPARE(labelText(dialog, "statusLabel"), QStringLiteral("正在保存…"));
    QCOMPARE(NfzSyncDialog::phaseText(0), QStringLiteral("正在下载…"));
    QCOMPARE(NfzSyncDialog::phaseText(2), QStringLiteral("已完成"));
    QCOMPARE(NfzSyncDialog::phaseText(3), QStringLiteral("失败"));
}

void TestNfzSyncDialog::importRefusals_data()
{
    QTest::addColumn<QByteArray>("content"); // null: the chosen file does not exist
    QTest::addColumn<QString>("text");       // the box's text, or its start when it ends in "…"

    QTest::newRow("only whitespace") << QByteArray(" \n\t ") << "所选文件为空";
    QTest::newRow("object at the top") << QByteArray(R"({"zones":[]})")
                                       << "禁飞区文件格式无效：Expected a top-level JSON array";
    QTest::newRow("empty array") << QByteArray("[]") << "禁飞区文件不允许为空数组";
    // The name is a number instead of a string. What follows the colon is the detail of the
    // refusal, so the row fixes just the start of the text.
    QTest::newRow("zone the store refuses") << QByteArray(R"([{"id":1,"name":5}])") << "禁飞区文件格式无效：…";
    // The reason a file cannot be read goes where the file's error text goes.
    QTest::newRow("missing file") << QByteArray() << "无法读取所选文件：No such file or directory";
    QTest::newRow("folder") << QByteArray("<folder>") << "无法读取所选文件：not a regular file";
    // Latitude 95 and longitude 200 are both out of range, and the text names the latitude. It
    // gives the zone's place in the file, counted from 1, as well as its id 7.
    QTest::newRow("zone off the globe") << QByteArray(R"([{"id":7,"shape":0,"lat":95,"lng":200,"radius":5}])")
                                        << "禁飞区文件的坐标超出范围：第1个禁飞区(id 7)的圆心纬度95超出范围(-90~90)";
}

void TestNfzSyncDialog::importRefusals()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, text);
    // Null and empty differ here: QByteArray() in the "missing file" row is null, while the other
    // rows hold real bytes. The path then points at a file that was never written.
    if (content.isNull()) {
        m_chosen = m_dir.filePath(QStringLiteral("gone.json"));
    } else if (content == "<folder>") {
        // A folder whose name ends in .json, so the name alone does not give it away.
        m_chosen = m_dir.filePath(QStringLiteral("folder.json"));
        QVERIFY(QDir().mkpath(m_chosen));
    } else {
        QVERIFY(!writeFile(QStringLiteral("zones.json"), content).isEmpty());
    }

    NfzSyncDialog dialog;
    QSignalSpy ended(&dialog, &NfzSyncDialog::importEnded);
    dialog.onImportClicked();
    // Busy at once, while the result comes later from the event loop. The wait below relies on
    // that: it sees just signals emitted after it began.
    QVERIFY(dialog.isBusy());
    QVERIFY(ended.wait(kWaitMs));
    QCOMPARE(ended.first().first().toBool(), false);
    QCOMPARE(KovMessageBox::shownCount(), 1);
    QCOMPARE(KovMessageBox::lastKind(), KovMessageBox::Error);
    QCOMPARE(KovMessageBox::lastTitle(), QStringLiteral("禁飞区导入"));
    // An expected text ending in "…" is compared without that last character, as a prefix.
    if (text.endsWith(QStringLiteral("…"))) {
        QVERIFY2(KovMessageBox::lastText().startsWith(text.chopped(1)), qPrintable(KovMessageBox::lastText()));
        // The expected text still counts its "…", so the box must hold at least two characters
        // after the prefix. A refusal without its detail fails here.
        QVERIFY(KovMessageBox::lastText().size() > text.size());
    } else {
        // The file it read is named too.
        QCOMPARE(KovMessageBox::lastText(), text + QStringLiteral("\n文件：") + QFileInfo(m_chosen).fileName());
    }
    // A refused import writes nothing. The check means something because no earlier test has
    // created the cache.
    QVERIFY(!QFile::exists(cachePath()));
    QVERIFY(!dialog.isBusy());
}

void TestNfzSyncDialog::importAsksThenReplaces()
{
    NfzSyncDialog dialog;
    dialog.show();

    m_chosen.clear(); // the file dialog cancelled
    dialog.onImportClicked();
    // A cancelled file dialog ends the import quietly, with neither question nor error.
    QCOMPARE(KovMessageBox::shownCount(), 0);

    QVERIFY(!writeFile(QStringLiteral("twelve.json"), circleZones(12)).isEmpty());
    QSignalSpy ended(&dialog, &NfzSyncDialog::importEnded);
    // Answer 0 declines the question and 1 accepts it. The answer is queued before the click
    // because the box comes up while the test waits.
    KovMessageBox::queueTestAnswer(0);
    button(dialog, "importButton")->click();
    QVERIFY(ended.wait(kWaitMs));
    QCOMPARE(KovMessageBox::lastKind(), KovMessageBox::Question);
    QCOMPARE(KovMessageBox::lastTitle(), QStringLiteral("确认导入"));
    QCOMPARE(KovMessageBox::lastText(), QStringLiteral("文件包含 12 个禁飞区。导入后将替换当前全部禁飞区，是否继续？"));
    // Declining leaves things as they were: no cache file and still a count of 0.
    QVERIFY(!QFile::exists(cachePath()));
    QCOMPARE(labelText(dialog, "countLabel"), QStringLiteral("0"));

    // A finished import is announced through the same signal as a finished sync, and once.
    QSignalSpy finished(oskAppViewCtrler()->mainWindowViewController(),
                        &OskMainWindowViewController::noFlyZoneSyncFinished);
    KovMessageBox::queueTestAnswer(1);
    button(dialog, "importButton")->click();
    QVERIFY(ended.wait(kWaitMs));
    // The spy also holds the declined import's result, so the new one is the last entry.
    QCOMPARE(ended.last().first().toBool(), true);
    // Two questions in all: success is told by a toast, not by a further box.
    QCOMPARE(KovMessageBox::shownCount(), 2);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(KovToast::lastText(), QStringLiteral("禁飞区导入成功"));
    QCOMPARE(oskApp()->appCtrler()->nfzZoneManager()->zoneCount(), 12);
    QCOMPARE(labelText(dialog, "countLabel"), QStringLiteral("12"));
    QVERIFY(labelText(dialog, "timeLabel") != QStringLiteral("—"));
    QVERIFY(!dialog.isBusy());
}

void TestNfzSyncDialog::importBarIsBusyWhileReading()
{
    NfzSyncDialog dialog;
    dialog.show();
    auto *bar = dialog.findChild<KovProgressBar *>(QStringLiteral("progressBar"));
    QVERIFY(!writeFile(QStringLiteral("many.json"), circleZones(3000)).isEmpty());

    // The bar as it stands once the operator confirmed, seen after the answer was acted on.
    struct Seen
    {
        // The starting values match none of the expected ones, so the checks fail if the timer
        // below never runs.
        bool visible = false;
        int maximum = -1;
        int value = -1;
        QString status;
    } saving;
    // The answerer runs while the question is open, when the dialog has not yet seen the answer.
    // The timer of 0 ms puts the look at the bar off until the event loop runs again, after the
    // dialog has acted on the 1 returned here.
    KovMessageBox::setTestAnswerer([&](KovMessageBox::Kind, const QString &, const QString &) {
        QTimer::singleShot(0, &dialog, [&] {
            saving = {bar->isVisible(), bar->maximum(), bar->value(), labelText(dialog, "statusLabel")};
        });
        return 1;
    });
    QSignalSpy ended(&dialog, &NfzSyncDialog::importEnded);
    button(dialog, "importButton")->click();
    // Reading: busy, with no figure.
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 0);
    QVERIFY(ended.wait(kWaitMs));
    QCOMPARE(ended.last().first().toBool(), true);
    QCOMPARE(KovMessageBox::lastKind(), KovMessageBox::Question);
    // Read: saving is the step a download ends with too.
    QVERIFY(saving.visible);
    QCOMPARE(saving.maximum, 100);
    QCOMPARE(saving.value, 40);
    QCOMPARE(saving.status, QStringLiteral("正在保存…"));
    // Done: idle, the bar back to its figures.
    QVERIFY(!bar->isVisible());
    // The range is restored even though the bar is hidden, so the next run does not begin with the
    // busy range of this one.
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(oskApp()->appCtrler()->nfzZoneManager()->zoneCount(), 3000);
}

void TestNfzSyncDialog::syncRunsWhileHidden()
{
    m_server.route("POST", "/account/login", TestHttpServer::Response::json(kLoginOk));
    const auto login = oskApp()->appCtrler()->loginMgr();
    login->loginPassword(QStringLiteral("pilot"), QStringLiteral("pw"), VelmoraAccountEnums::Personal);
    // The login lasts beyond this test; failedSyncLeavesTheCache() depends on it.
    QTRY_COMPARE_WITH_TIMEOUT(login->loginState(), VelmoraAccountEnums::LoginState::Logined, kWaitMs);

    TestHttpServer::Response reply = TestHttpServer::Response::json("{\"code\":200,\"data\":" + circleZones(3) + "}");
    // The delay leaves time to close and reopen the dialog before the reply, and stays well below
    // kWaitMs.
    reply.delayMs = 1500;
    m_server.route("GET", "/no-fly-zone/sync", reply);

    NfzSyncDialog dialog;
    dialog.show();
    QSignalSpy finished(oskAppViewCtrler()->mainWindowViewController(),
                        &OskMainWindowViewController::noFlyZoneSyncFinished);
    button(dialog, "syncButton")->click();
    QVERIFY(dialog.isBusy());
    QVERIFY(!button(dialog, "syncButton")->isEnabled());
    QVERIFY(!button(dialog, "importButton")->isEnabled());
    QCOMPARE(labelText(dialog, "statusLabel"), QStringLiteral("正在下载…"));
    QCOMPARE(dialog.findChild<KovProgressBar *>(QStringLiteral("progressBar"))->maximum(), 0);

    // Closed and opened again before the reply: still busy, and idle once the sync ends.
    button(dialog, "closeButton")->click();
    // Closing just hides the dialog, which goes on following the sync.
    QVERIFY(!dialog.isVisible());
    dialog.show();
    QVERIFY(dialog.isBusy());
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(finished.first().first().toBool(), true);
    QVERIFY(!dialog.isBusy());
    // The cache held 3000 zones from the import test, so a count of 3 shows that a sync replaces
    // the zones and does not add to them.
    QCOMPARE(labelText(dialog, "countLabel"), QStringLiteral("3"));
    QCOMPARE(KovToast::lastText(), QStringLiteral("禁飞区同步成功"));
}

void TestNfzSyncDialog::failedSyncLeavesTheCache()
{
    // Checks what the test inherits, so that run on its own it stops here and not at a puzzling
    // later line.
    QCOMPARE(oskApp()->appCtrler()->loginMgr()->loginState(), VelmoraAccountEnums::LoginState::Logined);
    m_server.route("GET", "/no-fly-zone/sync", TestHttpServer::Response::json(R"({"code":401,"msg":"expired"})"));
    // Read inside a lambda so that the file is closed again before the sync starts. An unreadable
    // file gives empty bytes.
    const QByteArray cacheBefore = [] {
        QFile file(cachePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    NfzSyncDialog dialog;
    dialog.show();
    QSignalSpy finished(oskAppViewCtrler()->mainWindowViewController(),
                        &OskMainWindowViewController::noFlyZoneSyncFinished);
    button(dialog, "syncButton")->click();
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(!dialog.isBusy());
    QCOMPARE(labelText(dialog, "countLabel"), QStringLiteral("3"));
    QFile file(cachePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), cacheBefore);
    // Closed so the second sync does not meet an open file, and because the same object is opened
    // again below.
    file.close();

    // A reply with a zone off the globe is refused with the zone it was for.
    m_server.route("GET", "/no-fly-zone/sync",
                   TestHttpServer::Response::json(R"({"code":200,"data":[{"id":4,"shape":0,"lat":95,"lng":120}]})"));
    // The first failure may have shown a box of its own; the counter and the spy are both reset so
    // that what follows belongs to the second reply.
    KovMessageBox::resetTestHook();
    finished.clear();
    button(dialog, "syncButton")->click();
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(finished.first().first().toBool(), false);
    // The box may come after the finished signal, so its count is polled.
    QTRY_COMPARE(KovMessageBox::shownCount(), 1);
    QCOMPARE(KovMessageBox::lastText(),
             QStringLiteral("服务器返回的禁飞区坐标超出范围：第1个禁飞区(id 4)的圆心纬度95超出范围(-90~90)"));
    QCOMPARE(labelText(dialog, "countLabel"), QStringLiteral("3"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), cacheBefore);
}

// The backend's port is fixed before the application reads its settings.
int main(int argc, char *argv[])
{
    AppTest::StartHooks hooks;
    // The hook runs before the station starts, so the port is known to both the settings and
    // initTestCase().
    hooks.beforeStart = [] { g_backendPort = AppTest::pointBackendAtFreePort(); };
    return AppTest::runAppTest<TestNfzSyncDialog>(argc, argv, __FILE__, hooks);
}

#include "tst_nfzsyncdialog.moc"
