/*
 * Drives the parameter manager window through its buttons and checks what reaches the forms, the
 * files and the simulated vehicle. Most tests build the manager over three TestForm tabs, queue a
 * path or a message box answer, click a button, then read the toast, the form or the file. One
 * vehicle, one temporary folder and one scripted file chooser serve the whole run, so init()
 * empties the queues and records before each test. Two tests also build the manager with its real
 * forms.
 */
#include "app/params/RynParamsManagerPanel.h"

#include "tests/app/AppTestMain.h"
#include "tests/app/params/ParamsTestVehicle.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SmallTmpfs.h"

#include "app/params/RynBasicParamsPanel.h"
#include "app/params/RynParamsBasePanel.h"

#include "KovWidgets/button/KovTextButton.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraProtocol/frame/RynPFrame.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <map>
#include <cerrno>
#include <cstring>

// Lets a SimReply be stored in a QVariant, which the "reply" column and QFETCH in resetAllResults
// need.
Q_DECLARE_METATYPE(SimReply)

namespace {

// A form with one text edit and one choice, counting what the manager asks of it.
class TestForm : public RynParamsBasePanel
{
public:
    TestForm(const QString &name, QWidget *parent) : RynParamsBasePanel(parent), m_name(name), gain(new QLineEdit(this))
    {
        // The edit becomes the content of the scrolling panel, which owns it, so the raw pointer
        // is valid as long as the form is.
        setWidget(gain);
    }

    QString name() const override { return m_name; }
    void read() override { ++reads; }
    void write() override { ++writes; }
    // The gain goes out as a string and the mode as an integer, the types that fromJson accepts.
    // Written otherwise, a value would come back as its fallback.
    nlohmann::json toJson() const override { return {{"gain", gain->text().toStdString()}, {"mode", mode}}; }
    void fromJson(const nlohmann::json &value) override
    {
        // A missing or wrongly typed member clears its field instead of leaving the old value.
        // Reading {"gain": "7"} into a form with mode 3 therefore gives gain "7" and mode 0.
        gain->setText(jsonString(value, "gain", QString()));
        mode = jsonInt(value, "mode", 0);
    }

    QString m_name;
    QLineEdit *gain;
    int mode = 0;
    int reads = 0;
    int writes = 0;
};

// The factory passed to each manager under test. The order fixes the tab indices the tests use: 0
// is Basic, 1 StabilizeCtrl, 2 PosCtrl. The first string is the tab label, which also appears in
// toasts; the form's own name is the lookup key and the member name in the file.
QList<RynParamsManagerPanel::FormTab> testForms(QWidget *parent)
{
    return {{QStringLiteral("基本参数"), new TestForm(QStringLiteral("Basic"), parent)},
            {QStringLiteral("M姿态参数"), new TestForm(QStringLiteral("StabilizeCtrl"), parent)},
            {QStringLiteral("M位置参数"), new TestForm(QStringLiteral("PosCtrl"), parent)}};
}

// The cast is unchecked and callers use the result at once, so this is only for managers built
// with testForms and for one of its three names.
TestForm *form(const RynParamsManagerPanel &manager, const char *name)
{
    return static_cast<TestForm *>(manager.panel(QString::fromLatin1(name)));
}

// Finds a button by its exact label, which keeps "导入" apart from "导入所有". The result is null when
// no label matches.
QPushButton *button(const QWidget &window, const QString &text)
{
    for (QPushButton *candidate : window.findChildren<QPushButton *>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

// A file that cannot be opened gives "<missing>", so a comparison tells it from an empty file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Replaces earlier content and counts a short write as a failure. The parent folder must exist
// already, as opening the file does not create it.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

} // namespace

class TestRynParamsManagerPanel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void buildsTheWindow();
    void readAndWriteActOnTheVisibleTab();
    void plotsToggleRemembersItsState();
    void resetAllAsksFirst();
    void resetAllResults_data();
    void resetAllResults();
    void resetWithoutOrWithARemoteVehicle();
    void exportEditImportRoundTrip();
    void onePanelExportLayout();
    void exportAsksAboutTheFileItWrites_data();
    void exportAsksAboutTheFileItWrites();
    void importOfTheCurrentPanel();
    void refusedImports_data();
    void refusedImports();
    void failedExportSaysSo();
    void fullDiskKeepsTheEarlierExport();
    void realFormsRoundTrip();

private:
    QString pick(const QString &path);
    void useScriptedChooser();

    // Shared by all tests and not reset by init(), so counts of resets and received messages are
    // best compared with a value taken just before the action.
    ParamsTest::Vehicle m_vehicle;
    QTemporaryDir m_dir;
    // Paths the scripted chooser hands out, one per request and in order. An empty list stands for
    // a cancelled dialog.
    QStringList m_nextFiles;
    // The requests the chooser has received since init(), kept so that a test can check the
    // caption, folder and filter.
    QList<RynParamsManagerPanel::FileRequest> m_asked;
};

QString TestRynParamsManagerPanel::pick(const QString &path)
{
    return m_dir.filePath(path);
}

// The chooser is static, so it serves every manager made afterwards. It returns at once without
// opening a dialog, which lets a test check the result right after the click. The lambda captures
// this and must not outlive the test object.
void TestRynParamsManagerPanel::useScriptedChooser()
{
    RynParamsManagerPanel::setFileChooser([this](const RynParamsManagerPanel::FileRequest &request) {
        m_asked.append(request);
        return m_nextFiles.isEmpty() ? QString() : m_nextFiles.takeFirst();
    });
}

void TestRynParamsManagerPanel::initTestCase()
{
    // The folder is checked first because pick() builds every path in it.
    QVERIFY(m_dir.isValid());
    QVERIFY(m_vehicle.start());
    useScriptedChooser();
}

// Runs before each test function and each data row, so a toast, answer or path left by one cannot
// satisfy the next. The folder's files stay, which is why the tests use different file names.
void TestRynParamsManagerPanel::init()
{
    KovMessageBox::resetTestHook();
    KovToast::resetTestRecord();
    m_nextFiles.clear();
    m_asked.clear();
}

void TestRynParamsManagerPanel::cleanupTestCase()
{
    // Drops the lambda that captured this before the test object goes away.
    RynParamsManagerPanel::setFileChooser({});
}

void TestRynParamsManagerPanel::buildsTheWindow()
{
    RynParamsManagerPanel manager(testForms, nullptr);
    QCOMPARE(manager.windowTitle(), QStringLiteral("调参"));
    QCOMPARE(manager.tabWidget()->count(), 3);
    QCOMPARE(manager.tabWidget()->tabText(2), QStringLiteral("M位置参数"));
    QCOMPARE(manager.panel(QStringLiteral("PosCtrl")), manager.tabWidget()->widget(2));
    // Each pair is the label and the "btnClass" property expected on that button.
    const QList<QPair<QString, QString>> buttons = {
        {"导入所有", "warningBtn"}, {"导出所有", "warningBtn"}, {"重置", "errorBtn"},  {"读取", "normalBtn"},
        {"写入", "warningBtn"},     {"导入", "normalBtn"},      {"导出", "warningBtn"}};
    for (const auto &[text, btnClass] : buttons) {
        QPushButton *found = button(manager, text);
        QVERIFY2(found, qPrintable(text));
        QCOMPARE(found->property("btnClass").toString(), btnClass);
        // The window is not shown here, so the size has to be in place once construction ends.
        QCOMPARE(found->size(), QSize(72, 32));
    }
    // The manager follows the active vehicle from the start.
    QCOMPARE(manager.vehicle(), m_vehicle.vehicle);

    // The real window: every form has a tab and is found under its own name.
    RynParamsManagerPanel real;
    for (int i = 0; i < real.tabWidget()->count(); ++i) {
        auto *panel = qobject_cast<RynParamsBasePanel *>(real.tabWidget()->widget(i));
        QVERIFY(panel);
        // This would also fail if two forms shared a name, since a lookup by name can return only
        // one of them.
        QCOMPARE(real.panel(panel->name()), panel);
    }
}

void TestRynParamsManagerPanel::readAndWriteActOnTheVisibleTab()
{
    RynParamsManagerPanel manager(testForms, nullptr);
    // The middle tab is chosen so that a manager acting on its first or last form would be caught.
    manager.tabWidget()->setCurrentIndex(1);
    button(manager, QStringLiteral("读取"))->click();
    button(manager, QStringLiteral("写入"))->click();
    // Two writes against one read give the counters different values, so swapped buttons would
    // show.
    button(manager, QStringLiteral("写入"))->click();
    QCOMPARE(form(manager, "StabilizeCtrl")->reads, 1);
    QCOMPARE(form(manager, "StabilizeCtrl")->writes, 2);
    for (const char *other : {"Basic", "PosCtrl"}) {
        QCOMPARE(form(manager, other)->reads, 0);
        QCOMPARE(form(manager, other)->writes, 0);
    }
}

void TestRynParamsManagerPanel::plotsToggleRemembersItsState()
{
    OskSettings *settings = OskSettings::getInstance();
    // The settings object is a singleton that outlives the managers, so the starting state is set
    // here and not assumed.
    settings->setParamsManagerPlotsPanelExpanded(false);
    {
        RynParamsManagerPanel manager(testForms, nullptr);
        // isVisibleTo tells whether the frame would show if the manager did. isVisible would be
        // false in both states, because the window itself is not shown.
        QVERIFY(!manager.plotsFrame()->isVisibleTo(&manager));
        QCOMPARE(manager.plotsToggle()->text(), QStringLiteral("展开曲线"));
        manager.plotsToggle()->click();
        QVERIFY(manager.plotsFrame()->isVisibleTo(&manager));
        QCOMPARE(manager.plotsToggle()->text(), QStringLiteral("收起曲线"));
        QVERIFY(settings->paramsManagerPlotsPanelExpanded());
    }
    {
        // The first manager is gone by now, so the expanded state can only come from the settings.
        RynParamsManagerPanel manager(testForms, nullptr);
        QVERIFY(manager.plotsFrame()->isVisibleTo(&manager));
        manager.plotsToggle()->click();
        QVERIFY(!manager.plotsFrame()->isVisibleTo(&manager));
        QCOMPARE(manager.plotsToggle()->text(), QStringLiteral("展开曲线"));
    }
    QVERIFY(!settings->paramsManagerPlotsPanelExpanded());
}

void TestRynParamsManagerPanel::resetAllAsksFirst()
{
    RynParamsManagerPanel manager(testForms, nullptr);
    // Taken before any click, so the later check holds whatever the store has counted so far.
    const int resets = m_vehicle.store->resetCount();

    // Answers are queued before the click because the question is asked and answered while the
    // click is handled. 0 declines the reset and 1 confirms it.
    KovMessageBox::queueTestAnswer(0);
    button(manager, QStringLiteral("重置"))->click();
    QCOMPARE(KovMessageBox::lastKind(), KovMessageBox::Question);
    QCOMPARE(KovMessageBox::lastTitle(), QStringLiteral("提示"));
    QCOMPARE(KovMessageBox::lastText(), QStringLiteral("确认要重置飞控所有参数吗，重置之后不可恢复?"));
    // Waits 300 ms for a message that must not come. The comparison is with zero, so it relies on
    // no earlier test in the slot order having sent a reset.
    QVERIFY(!QTest::qWaitFor([&] { return m_vehicle.sim.receivedCount(RynProtoMsgId::ResetAllParams) > 0; }, 300));
    QCOMPARE(KovToast::shownCount(), 0);

    KovMessageBox::queueTestAnswer(1);
    button(manager, QStringLiteral("重置"))->click();
    // The reply comes back through the event loop, so the toast is awaited here, unlike in the
    // file tests.
    QTRY_COMPARE_WITH_TIMEOUT(KovToast::lastText(), QStringLiteral("飞控参数重置成功,可点击[读取]查看当前参数值"),
                              ParamsTest::kWaitMs);
    QCOMPARE(m_vehicle.store->resetCount(), resets + 1);
    // One question per click: the successful reset opened no further box.
    QCOMPARE(KovMessageBox::shownCount(), 2);
}

void TestRynParamsManagerPanel::resetAllResults_data()
{
    QTest::addColumn<SimReply>("reply");
    QTest::addColumn<QString>("toast");
    // The 6 given to the ack comes back in the toast, so the result code has to pass through
    // unchanged.
    QTest::newRow("refused") << SimReply::ack(6) << "重置指令拒绝(6)";
    // With no reply at all, the sender goes through its resends before it gives up, which is why
    // three silences are scripted.
    QTest::newRow("timed out") << SimReply::silence() << "重置指令执行超时(5000)";
}

void TestRynParamsManagerPanel::resetAllResults()
{
    QFETCH(SimReply, reply);
    QFETCH(QString, toast);
    RynParamsManagerPanel manager(testForms, nullptr);
    // Clears replies a previous row may have left, as a failed check returns before the clearing
    // at the end.
    m_vehicle.sim.clearScript();
    // The first send and both resends.
    for (int i = 0; i < 3; ++i)
        m_vehicle.sim.pushReply(RynProtoMsgId::ResetAllParams, reply);
    // The script has to be complete before the confirmed click, since that click starts the
    // request.
    KovMessageBox::queueTestAnswer(1);
    button(manager, QStringLiteral("重置"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(KovToast::lastText(), toast, ParamsTest::kWaitMs);
    // One answer per request: nothing more comes after the result.
    QVERIFY(!QTest::qWaitFor([] { return KovToast::shownCount() > 1; }, int(4 * ParamsTest::kAckTimeoutMs)));
    // A request that ends on its first reply leaves the others queued. They would otherwise answer
    // the next test that sends a reset.
    m_vehicle.sim.clearScript();
}

void TestRynParamsManagerPanel::resetWithoutOrWithARemoteVehicle()
{
    // An empty active vehicle is ignored; a manager made while none is bound asks, then tells.
    RynParamsManagerPanel manager(testForms, nullptr);
    // A null vehicle must not detach the manager from the one it already follows.
    manager.handleActiveVehicleChanged(nullptr);
    QCOMPARE(manager.vehicle(), m_vehicle.vehicle);

    const auto remote = VehicleController::createRemote(QStringLiteral("VLM-REMOTE-000000001"), oskApp()->appCtrler());
    manager.handleActiveVehicleChanged(remote);
    QCOMPARE(manager.vehicle(), remote);
    // Earlier tests have already sent resets to the simulator, so the count is taken now and must
    // be the same after the click.
    const int sent = m_vehicle.sim.receivedCount(RynProtoMsgId::ResetAllParams);
    KovMessageBox::queueTestAnswer(1);
    button(manager, QStringLiteral("重置"))->click();
    // The refusal is reported through the same toast path as a vehicle's answer, here with code 3,
    // while no frame reaches the simulator.
    QTRY_COMPARE(KovToast::lastText(), QStringLiteral("重置指令不支持(3)"));
    QCOMPARE(m_vehicle.sim.receivedCount(RynProtoMsgId::ResetAllParams), sent);

    // The previous vehicle's answers no longer reach the manager.
    KovToast::resetTestRecord();
    // The signal is emitted by hand on the vehicle the manager has left. A connection kept by
    // mistake would turn it into a toast.
    emit m_vehicle.params->resetAllParamsResp(0);
    QCOMPARE(KovToast::shownCount(), 0);
}

void TestRynParamsManagerPanel::exportEditImportRoundTrip()
{
    RynParamsManagerPanel manager(testForms, nullptr);
    form(manager, "Basic")->gain->setText(QStringLiteral("1.25"));
    form(manager, "PosCtrl")->gain->setText(QStringLiteral("高度 0.5"));
    form(manager, "PosCtrl")->mode = 3;
    // The visible tab does not limit "导出所有" or "导入所有", but the import toast names it, so the text
    // expected below is that of PosCtrl.
    manager.tabWidget()->setCurrentIndex(2);

    m_nextFiles = {pick("all.pfg")};
    button(manager, QStringLiteral("导出所有"))->click();
    QCOMPARE(KovToast::lastText(), QStringLiteral("导出所有参数成功"));
    QCOMPARE(m_asked.size(), 1);
    QVERIFY(m_asked.first().save);
    QCOMPARE(m_asked.first().caption, QStringLiteral("所有参数"));
    QCOMPARE(m_asked.first().folder, QDir::homePath());
    QCOMPARE(m_asked.first().filter, QStringLiteral("文件(*.pfg)"));
    QCOMPARE(m_asked.first().defaultSuffix, QStringLiteral("pfg"));

    // Every form is made to differ from the file. StabilizeCtrl was exported empty and now holds
    // text, so the import must restore an empty value too.
    form(manager, "Basic")->gain->setText(QStringLiteral("9"));
    form(manager, "StabilizeCtrl")->gain->setText(QStringLiteral("edited"));
    form(manager, "PosCtrl")->gain->clear();
    form(manager, "PosCtrl")->mode = 0;

    m_nextFiles = {pick("all.pfg")};
    button(manager, QStringLiteral("导入所有"))->click();
    QCOMPARE(KovToast::lastText(), QStringLiteral("导入M位置参数成功"));
    QCOMPARE(form(manager, "Basic")->gain->text(), QStringLiteral("1.25"));
    QCOMPARE(form(manager, "StabilizeCtrl")->gain->text(), QString());
    QCOMPARE(form(manager, "PosCtrl")->gain->text(), QStringLiteral("高度 0.5"));
    QCOMPARE(form(manager, "PosCtrl")->mode, 3);
    // Importing fills the fields without calling write() on any form.
    for (const char *name : {"Basic", "StabilizeCtrl", "PosCtrl"})
        QCOMPARE(form(manager, name)->writes, 0);
    // No parameter write went to the vehicle (the station's own reads carry no payload).
    for (quint8 msgId : {quint8(0x01), quint8(0x02), quint8(0x03), quint8(0x04), quint8(0x05), quint8(0x0F)}) {
        // A frame of length 0 carries no values, so it can only ask for them. A longer one under
        // these ids would mean the import had written to the vehicle.
        for (const auto &frame : m_vehicle.sim.receivedFrames(msgId))
            QCOMPARE(int(frame->len), 0);
    }

    // A file with one known member and an unknown one changes only that form; {} changes none.
    QVERIFY(writeFile(pick("pos-only.pfg"), R"({"PosCtrl": {"gain": "7"}, "Other": {"gain": "x"}})"));
    QVERIFY(writeFile(pick("empty-object.pfg"), "{}"));
    // The two clicks below take these paths in order, the partial file first and the empty object
    // second.
    m_nextFiles = {pick("pos-only.pfg"), pick("empty-object.pfg")};
    button(manager, QStringLiteral("导入所有"))->click();
    button(manager, QStringLiteral("导入所有"))->click();
    QCOMPARE(KovToast::lastText(), QStringLiteral("导入M位置参数成功"));
    QCOMPARE(form(manager, "PosCtrl")->gain->text(), QStringLiteral("7"));
    // The mode was 3, but the file's PosCtrl member has only a gain, so fromJson set it to 0. The
    // empty object then left the form alone.
    QCOMPARE(form(manager, "PosCtrl")->mode, 0);
    QCOMPARE(form(manager, "Basic")->gain->text(), QStringLiteral("1.25"));
}

void TestRynParamsManagerPanel::exportAsksAboutTheFileItWrites_data()
{
    // "typed" is what goes into the dialog and "written" is the file that must result, both
    // relative to the temporary folder.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("bare name") << "p1"
                               << "p1.pfg";
    // The dot belongs to the folder, so the name still has no extension and gets one. Looking for
    // a dot in the whole path would leave "p2" as it is.
    QTest::newRow("bare name in a dotted folder") << "sub.dir/p2"
                                                  << "sub.dir/p2.pfg";
    QTest::newRow("with the extension") << "p3.pfg"
                                        << "p3.pfg";
    QTest::newRow("another extension is the user's choice") << "p4.json"
                                                            << "p4.json";
}

// Qt's own save dialog, typed into as the operator would, over a file that exists: its question
// names the file that is written, a "no" keeps the file, a "yes" replaces it.
void TestRynParamsManagerPanel::exportAsksAboutTheFileItWrites()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QVERIFY(QDir().mkpath(pick("sub.dir")));
    // The target has to exist beforehand, or the dialog would have nothing to ask.
    QVERIFY(writeFile(pick(written), "kept"));
    RynParamsManagerPanel manager(testForms, nullptr);
    manager.tabWidget()->setCurrentIndex(0);
    form(manager, "Basic")->gain->setText(QStringLiteral("4.5"));

    // The dialog and its question run event loops of their own, the question inside the
    // dialog's accept: the operator's two hands are two timers, as a timer does not fire again
    // while its own handler runs.
    QStringList questions;
    // Set again at each question, so at the end it holds what was in the file after the first
    // answer, "No", and just before "Yes".
    QString keptWhileAsked;
    int ticks = 0;
    QTimer typing;
    QTimer answering;
    for (QTimer *timer : {&typing, &answering})
        timer->setInterval(10);
    connect(&typing, &QTimer::timeout, &manager, [&] {
        // While the question is open it is the active modal widget, so the cast gives null and the
        // handler does nothing.
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Only ticks that find the file dialog are counted. A normal run needs two, one for each
        // question.
        if (++ticks > 100) {
            dialog->close(); // a dialog that never settles ends the test instead of hanging it
            return;
        }
        // The edit is found by the object name Qt gives it in its own, non-native dialog.
        dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(pick(typed));
        // accept is protected in QFileDialog, so it is called by name through the meta-object. The
        // direct call returns only after the overwrite question has been answered.
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
    connect(&answering, &QTimer::timeout, &manager, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        questions << box->text();
        // Read while the question is still open, which shows that the file is not truncated before
        // the operator agrees.
        keptWhileAsked = QString::fromUtf8(readFile(pick(written)));
        // The list already includes this question. The first gets "No", which leaves the dialog
        // open; the next typing tick accepts again, and the second question gets "Yes".
        box->button(questions.size() == 1 ? QMessageBox::No : QMessageBox::Yes)->click();
    });
    // With an empty chooser the manager opens the real dialog.
    RynParamsManagerPanel::setFileChooser({});
    typing.start();
    answering.start();
    // The click returns only when the dialog closes, so both timers must be running before it.
    button(manager, QStringLiteral("导出"))->click();
    typing.stop();
    answering.stop();
    // Put back before the first check, because a failed check returns at once and later tests
    // would then open real dialogs.
    useScriptedChooser();

    QCOMPARE(questions.size(), 2);
    QVERIFY2(questions.first().contains(QFileInfo(pick(written)).fileName()), qPrintable(questions.first()));
    QCOMPARE(keptWhileAsked, QStringLiteral("kept"));
    QCOMPARE(KovToast::lastText(), QStringLiteral("导出基本参数成功"));
    QVERIFY(readFile(pick(written)) != QByteArray("kept"));
    // Where an extension was added, the bare name must not have been created as well.
    if (typed != written)
        QVERIFY(!QFile::exists(pick(typed)));

    // The file the import chooser offers is the one written.
    form(manager, "Basic")->gain->clear();
    m_nextFiles = {pick(written)};
    button(manager, QStringLiteral("导入"))->click();
    QCOMPARE(form(manager, "Basic")->gain->text(), QStringLiteral("4.5"));
}

void TestRynParamsManagerPanel::onePanelExportLayout()
{
    RynParamsManagerPanel manager(testForms, nullptr);
    manager.tabWidget()->setCurrentIndex(2);
    // The quote and the backslash have to be escaped in the file, while the Chinese text is
    // written as plain UTF-8.
    form(manager, "PosCtrl")->gain->setText(QStringLiteral("高\"度\\1"));
    form(manager, "PosCtrl")->mode = 2;
    const QString path = pick("one.pfg");
    // 5000 bytes is far longer than the export, so an overwrite without truncation would leave a
    // visible tail of x.
    QVERIFY(writeFile(path, QByteArray(5000, 'x')));

    m_nextFiles = {path};
    button(manager, QStringLiteral("导出"))->click();
    // The caption is the tab label, while the member in the file is the form's own name.
    QCOMPARE(m_asked.last().caption, QStringLiteral("M位置参数"));
    QCOMPARE(KovToast::lastText(), QStringLiteral("导出M位置参数成功"));
    // The whole earlier content is replaced.
    QCOMPARE(readFile(path), QByteArray("{\n\"PosCtrl\": {\n\"gain\": \"高\\\"度\\\\1\",\n\"mode\": 2\n}\n}"));

    // Broken UTF-8 in an edit's text does not stop the export; it is written replaced.
    nlohmann::json broken = {{"Res", {{"res0", std::string("a\xff")}}}};
    // The byte 0xFF cannot occur in UTF-8, and a strict dump would throw on it. The expected bytes
    // EF BF BD are U+FFFD, the replacement character.
    QCOMPARE(RynParamsManagerPanel::paramsFileText(broken),
             QByteArray("{\n\"Res\": {\n\"res0\": \"a\xEF\xBF\xBD\"\n}\n}"));
}

void TestRynParamsManagerPanel::importOfTheCurrentPanel()
{
    RynParamsManagerPanel manager(testForms, nullptr);
    // Both members hold values that differ from a new form's, so a form filled by mistake would
    // show.
    QVERIFY(
        writeFile(pick("mixed.pfg"), R"({"Basic": {"gain": "2.5", "mode": 4}, "PosCtrl": {"gain": "8", "mode": 1}})"));
    QVERIFY(writeFile(pick("pos.pfg"), R"({"PosCtrl": {"gain": "8"}})"));

    // From a file of all forms, only the current form's member is taken.
    manager.tabWidget()->setCurrentIndex(0);
    m_nextFiles = {pick("mixed.pfg")};
    button(manager, QStringLiteral("导入"))->click();
    QCOMPARE(KovToast::lastText(), QStringLiteral("导入基本参数成功"));
    QCOMPARE(form(manager, "Basic")->gain->text(), QStringLiteral("2.5"));
    QCOMPARE(form(manager, "Basic")->mode, 4);
    // The file held "8" for this form, so an empty gain shows that its member was passed over.
    QCOMPARE(form(manager, "PosCtrl")->gain->text(), QString());

    // A file of another form fails and changes nothing.
    form(manager, "Basic")->gain->setText(QStringLiteral("kept"));
    // The file is valid but has no "Basic" member, so there is nothing to take for the visible
    // tab.
    m_nextFiles = {pick("pos.pfg")};
    button(manager, QStringLiteral("导入"))->click();
    QCOMPARE(KovToast::lastText(), QStringLiteral("导入基本参数失败"));
    QCOMPARE(form(manager, "Basic")->gain->text(), QStringLiteral("kept"));

    // A cancelled choice says nothing.
    KovToast::resetTestRecord();
    // Both queued paths have been used, so the chooser now returns an empty path, as a cancelled
    // dialog does. The toast record was cleared just before to make the zero count meaningful.
    button(manager, QStringLiteral("导入"))->click();
    button(manager, QStringLiteral("导出"))->click();
    QCOMPARE(KovToast::shownCount(), 0);
}

void TestRynParamsManagerPanel::refusedImports_data()
{
    QTest::addColumn<QByteArray>("content"); // "<none>": no file; "<folder>": a folder at the path
    QTest::addColumn<qint64>("size");        // > 0: a file of this many bytes
    QTest::addColumn<QString>("openError");  // the error text of a file that cannot be opened
    // One byte over the limit, so the size check has to refuse exactly from there on.
    QTest::newRow("too big") << QByteArray() << RynParamsManagerPanel::kMaxParamsFileBytes + 1 << "file too large";
    // The outer closing brace is missing. The readable "Basic" part must not be applied on its
    // own.
    QTest::newRow("damaged") << QByteArray(R"({"Basic": {"gain": "1")") << qint64(0) << "";
    QTest::newRow("not JSON") << QByteArray("\x89PNG\r\n\x1a\n") << qint64(0) << "";
    // Valid JSON, but the top level has to be an object; the member inside the array does not
    // count.
    QTest::newRow("array") << QByteArray(R"([{"Basic": {}}])") << qint64(0) << "";
    // A file of zero bytes opens without error, but an empty text is not a JSON document.
    QTest::newRow("empty") << QByteArray() << qint64(0) << "";
    // The JSON library rejects comments unless told to skip them, so this otherwise good document
    // is refused.
    QTest::newRow("comment") << QByteArray("// saved\n{\"Basic\": {\"gain\": \"1\"}}") << qint64(0) << "";
    QTest::newRow("missing file") << QByteArray("<none>") << qint64(0) << "No such file or directory";
    QTest::newRow("folder") << QByteArray("<folder>") << qint64(0) << "not a regular file";
}

void TestRynParamsManagerPanel::refusedImports()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, size);
    QFETCH(QString, openError);
    // The row's tag is part of the name, so a folder or file left by one row cannot get in the way
    // of another.
    const QString path = pick(QStringLiteral("refused-%1.pfg").arg(QTest::currentDataTag()));
    if (content == "<folder>") {
        QVERIFY(QDir().mkpath(path));
    } else if (content != "<none>") {
        QVERIFY(writeFile(path, content));
        // Resizing gives the file its length without building that much content in memory.
        if (size > 0)
            QVERIFY(QFile::resize(path, size));
    }
    RynParamsManagerPanel manager(testForms, nullptr);
    form(manager, "Basic")->gain->setText(QStringLiteral("kept"));
    // Created after the setup, so it holds only messages of warning level or above from the two
    // imports.
    LogCapture log(spdlog::level::warn);
    // The first tab is visible, so both buttons report their failure under the label of Basic.
    for (const char *which : {"导入所有", "导入"}) {
        m_nextFiles = {path};
        button(manager, QString::fromUtf8(which))->click();
        QCOMPARE(KovToast::lastText(), QStringLiteral("导入基本参数失败"));
        QCOMPARE(form(manager, "Basic")->gain->text(), QStringLiteral("kept"));
    }
    // Each of the two clicks logs the open error once. Rows with an empty text fail after the file
    // was opened, so there is no such message to count.
    if (!openError.isEmpty())
        QCOMPARE(log.count(QStringLiteral("<Params> open file(%1) error: %2").arg(path, openError)), 2);
}

void TestRynParamsManagerPanel::failedExportSaysSo()
{
    RynParamsManagerPanel manager(testForms, nullptr);
    form(manager, "Basic")->gain->setText(QStringLiteral("1"));

    // The export must not create the missing parent folder, so opening the file fails with ENOENT
    // and the toast carries the system's text for it.
    m_nextFiles = {pick("no-such-folder/all.pfg")};
    button(manager, QStringLiteral("导出所有"))->click();
    QCOMPARE(KovToast::lastText(),
             QStringLiteral("导出所有参数失败：%1").arg(QString::fromLocal8Bit(std::strerror(ENOENT))));
    QVERIFY(!QFile::exists(pick("no-such-folder/all.pfg")));

    // A folder in the way of the file: refused, the folder and its content untouched.
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("taken.pfg")));
    QVERIFY(writeFile(pick("taken.pfg/inside"), "keep"));
    m_nextFiles = {pick("taken.pfg")};
    // The first tab is visible, so this one-panel export reports under the label of Basic.
    button(manager, QStringLiteral("导出"))->click();
    QCOMPARE(KovToast::lastText(), QStringLiteral("导出基本参数失败：not a regular file"));
    QCOMPARE(readFile(pick("taken.pfg/inside")), QByteArray("keep"));
    // Only files are listed, so the folder "taken.pfg" itself is left out. Any name with "taken"
    // in it would be a leftover of the failed export.
    const QStringList left = QDir(m_dir.path()).entryList(QDir::Files);
    QVERIFY2(left.filter(QStringLiteral("taken")).isEmpty(), qPrintable(left.join(',')));
}

// An export of a few hundred bytes onto a full disk: the earlier export stays as it was, and the
// operator hears why; importing that file again gives back what it held.
void TestRynParamsManagerPanel::fullDiskKeepsTheEarlierExport()
{
    SmallTmpfs disk(pick("disk"), 8192);
    // Mounting can fail where the test runs, for example without the rights for it. The test is
    // then skipped and does not fail.
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("no tmpfs: ") + disk.errorString()));
    const QString path = disk.path() + QStringLiteral("/all.pfg");
    RynParamsManagerPanel manager(testForms, nullptr);
    form(manager, "Basic")->gain->setText(QStringLiteral("1.5"));
    m_nextFiles = {path};
    button(manager, QStringLiteral("导出所有"))->click();
    QCOMPARE(KovToast::lastText(), QStringLiteral("导出所有参数成功"));
    const QByteArray earlier = readFile(path);
    // The lower bound rules out an empty export, and the upper one keeps it under half of the 8192
    // bytes.
    QVERIFY(earlier.size() > 20 && earlier.size() < 4096);
    // The disk is filled only after the first export, so that one succeeds and the next finds no
    // room.
    QVERIFY(!disk.fill().isEmpty());

    // A different value makes the new export differ from the old, so the comparison below would
    // notice any overwrite.
    form(manager, "Basic")->gain->setText(QStringLiteral("2.5"));
    m_nextFiles = {path};
    LogCapture log;
    button(manager, QStringLiteral("导出所有"))->click();
    const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
    QCOMPARE(KovToast::lastText(), QStringLiteral("导出所有参数失败：%1").arg(noSpace));
    // The toast tells the operator why, and the log adds the path, in exactly one warning.
    QCOMPARE(log.count(QStringLiteral("<Params> write file(%1) error: %2").arg(path, noSpace), spdlog::level::warn), 1);
    QCOMPARE(readFile(path), earlier);
    // Hidden files are listed too, so a temporary file left by the failed export would appear next
    // to the two expected names.
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"all.pfg", "filler"}));

    // A new manager starts with an empty gain, so "1.5" can come only from the file. The old one
    // still holds "2.5".
    RynParamsManagerPanel restarted(testForms, nullptr);
    m_nextFiles = {path};
    button(restarted, QStringLiteral("导入所有"))->click();
    QCOMPARE(form(restarted, "Basic")->gain->text(), QStringLiteral("1.5"));
}

void TestRynParamsManagerPanel::realFormsRoundTrip()
{
    RynParamsManagerPanel manager;
    // Titles and names run in parallel: index i is the tab position in both.
    const QStringList titles = {"基本参数", "M姿态参数", "M位置参数", "预留参数", "F姿态参数", "F位置参数"};
    const QStringList names = {"Basic", "StabilizeCtrl", "PosCtrl", "Res", "FixedStabilizeCtrl", "FixedPosCtrl"};
    QCOMPARE(manager.tabWidget()->count(), 6);
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(manager.tabWidget()->tabText(i), titles.at(i));
        QCOMPARE(manager.tabWidget()->widget(i), manager.panel(names.at(i)));
    }
    auto *basic = qobject_cast<RynBasicParamsPanel *>(manager.panel(QStringLiteral("Basic")));
    QVERIFY(basic);
    QLineEdit *maxFlyAlt = basic->edit(QStringLiteral("maxFlyAlt"));
    QVERIFY(maxFlyAlt);
    maxFlyAlt->setText(QStringLiteral("321"));
    const QString path = pick("real.pfg");

    m_nextFiles = {path};
    button(manager, QStringLiteral("导出所有"))->click();
    QCOMPARE(KovToast::lastText(), QStringLiteral("导出所有参数成功"));
    // The file is parsed here directly, so the export is checked without relying on the import.
    const nlohmann::json written = nlohmann::json::parse(readFile(path).toStdString());
    QCOMPARE(written.size(), size_t(6));
    QCOMPARE(QString::fromStdString(written.at("Basic").at("maxFlyAlt").get<std::string>()), QStringLiteral("321"));
    // What each form held at the time of the export, keyed by name, to compare with after the
    // import.
    std::map<std::string, nlohmann::json> exported;
    for (const QString &name : names)
        exported[name.toStdString()] = manager.panel(name)->toJson();

    // Every form changed, then the file imported: all of them show the exported values again.
    maxFlyAlt->setText(QStringLiteral("5"));
    // Basic was changed through its edit just above. The other five are given an empty object, so
    // they have no member to read a value from.
    for (const QString &name : names.mid(1))
        manager.panel(name)->fromJson(nlohmann::json::object());
    m_nextFiles = {path};
    button(manager, QStringLiteral("导入所有"))->click();
    QCOMPARE(KovToast::lastText(), QStringLiteral("导入基本参数成功"));
    // The edit held "5" after the export, so "321" has to come from the file.
    QCOMPARE(maxFlyAlt->text(), QStringLiteral("321"));
    for (const QString &name : names)
        QVERIFY2(manager.panel(name)->toJson() == exported[name.toStdString()], qPrintable(name));

    // "导入" on the basic tab of the same file takes only the basic member.
    maxFlyAlt->setText(QStringLiteral("5"));
    // The same file of six members now goes through the one-panel import, which picks out the
    // member of the visible tab.
    m_nextFiles = {path};
    button(manager, QStringLiteral("导入"))->click();
    QCOMPARE(KovToast::lastText(), QStringLiteral("导入基本参数成功"));
    QCOMPARE(maxFlyAlt->text(), QStringLiteral("321"));
    // Importing fills the forms only; the vehicle gets nothing until a write.
    for (quint8 msgId : {quint8(0x01), quint8(0x02), quint8(0x03), quint8(0x04), quint8(0x05), quint8(0x0F)}) {
        for (const auto &frame : m_vehicle.sim.receivedFrames(msgId))
            QCOMPARE(int(frame->len), 0);
    }
}

VELMORA_APP_TEST_MAIN(TestRynParamsManagerPanel)
#include "tst_rynparamsmanagerpanel.moc"
