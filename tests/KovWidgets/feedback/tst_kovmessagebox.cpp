/*
 * Drives the message box through its static calls with scripted answers, so that no test waits for
 * a user. A box takes the oldest queued answer first, then asks the answerer, and with neither of
 * them returns a default that depends on its kind. Queue, answerer and the record of shown boxes
 * are static state shared by the tests, so they are reset before each one. The last test leaves
 * the static calls aside and clicks the buttons of a box it builds itself.
 */
#include "KovWidgets/feedback/KovMessageBox.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

class TestKovMessageBox : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function and every data row. The answerers capture locals of their
    // test by reference, so they must be gone before the next test shows a box.
    void init() { KovMessageBox::resetTestHook(); }
    void cleanupTestCase() { KovMessageBox::resetTestHook(); }

    void queuedAnswersAreTakenInOrder();
    void answererSeesKindTitleAndText();
    void unscriptedBoxNeverBlocksOffscreen_data();
    void unscriptedBoxNeverBlocksOffscreen();
    void questionBoxConfirmsOnlyThroughItsOkButton();
};

void TestKovMessageBox::queuedAnswersAreTakenInOrder()
{
    int answererCalls = 0;
    KovMessageBox::setTestAnswerer([&](KovMessageBox::Kind, const QString &, const QString &) {
        ++answererCalls;
        // 7 is neither of the queued values, so a result of 7 can only come from the answerer.
        return 7;
    });
    KovMessageBox::queueTestAnswer(1);
    KovMessageBox::queueTestAnswer(0);

    QCOMPARE(KovMessageBox::question("提示", "确认要删除航线 <A> 吗?"), 1);
    QCOMPARE(KovMessageBox::question("提示", "确认要删除航线 <B> 吗?"), 0);
    QCOMPARE(answererCalls, 0);
    // Queue used up: the answerer takes over.
    QCOMPARE(KovMessageBox::question("提示", "确认要删除航线 <C> 吗?"), 7);
    QCOMPARE(answererCalls, 1);
    // Scripted boxes count as shown: two answered by the queue and one by the answerer.
    QCOMPARE(KovMessageBox::shownCount(), 3);
    QCOMPARE(KovMessageBox::lastText(), QString("确认要删除航线 <C> 吗?"));
}

void TestKovMessageBox::answererSeesKindTitleAndText()
{
    QList<KovMessageBox::Kind> kinds;
    QStringList titles;
    KovMessageBox::setTestAnswerer([&](KovMessageBox::Kind kind, const QString &title, const QString &text) {
        kinds << kind;
        titles << title + "|" + text;
        return 1;
    });
    KovMessageBox::error("禁飞区", "禁飞区控制器不可用");
    KovMessageBox::information("提示", "请先停止编辑航线");
    QCOMPARE(KovMessageBox::question("确认导入", "文件包含 3 个禁飞区。"), 1);
    QCOMPARE(kinds,
             (QList<KovMessageBox::Kind>{KovMessageBox::Error, KovMessageBox::Information, KovMessageBox::Question}));
    QCOMPARE(titles,
             (QStringList{"禁飞区|禁飞区控制器不可用", "提示|请先停止编辑航线", "确认导入|文件包含 3 个禁飞区。"}));
    QCOMPARE(KovMessageBox::lastTitle(), QString("确认导入"));
    QCOMPARE(KovMessageBox::lastKind(), KovMessageBox::Question);
}

void TestKovMessageBox::unscriptedBoxNeverBlocksOffscreen_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("answer");
    QTest::newRow("question is not confirmed") << int(KovMessageBox::Question) << 0;
    QTest::newRow("error is acknowledged") << int(KovMessageBox::Error) << 1;
    QTest::newRow("information is acknowledged") << int(KovMessageBox::Information) << 1;
}

void TestKovMessageBox::unscriptedBoxNeverBlocksOffscreen()
{
    QFETCH(int, kind);
    QFETCH(int, answer);
    // The default answers are checked for this platform only; on another one the test stops here,
    // before a box could wait for input.
    QCOMPARE(QGuiApplication::platformName(), QString("offscreen"));
    QWidget parent;
    QElapsedTimer timer;
    timer.start();
    // No row expects -1, so a result that was never assigned fails the comparison.
    int result = -1;
    switch (kind) {
    case KovMessageBox::Question: result = KovMessageBox::question("提示", "继续？", &parent); break;
    case KovMessageBox::Error: result = KovMessageBox::error("错误", "失败", &parent); break;
    default: result = KovMessageBox::information("提示", "完成", &parent); break;
    }
    QCOMPARE(result, answer);
    QVERIFY(timer.elapsed() < 5000);
    QCOMPARE(KovMessageBox::shownCount(), 1);
}

void TestKovMessageBox::questionBoxConfirmsOnlyThroughItsOkButton()
{
    // The real box, driven by its buttons instead of exec(), so nothing waits for a user.
    KovMessageBox box(KovMessageBox::Question, "提示", "<b>not markup</b>");
    const QList<QPushButton *> buttons = box.findChildren<QPushButton *>();
    QCOMPARE(buttons.size(), 2);
    QPushButton *ok = nullptr;
    QPushButton *cancel = nullptr;
    // Any label other than 确定 counts as cancel. If neither or both of the two buttons had that
    // label, one pointer would stay null and the check below would fail.
    for (QPushButton *button : buttons)
        (button->text() == "确定" ? ok : cancel) = button;
    QVERIFY(ok && cancel);

    box.show();
    cancel->click();
    QCOMPARE(box.result(), int(QDialog::Rejected));
    // A click closes the dialog, so it is shown again before the other button is tried.
    box.show();
    ok->click();
    QCOMPARE(box.result(), int(QDialog::Accepted));

    KovMessageBox info(KovMessageBox::Information, "提示", "完成");
    QCOMPARE(info.findChildren<QPushButton *>().size(), 1);
}

QTEST_MAIN(TestKovMessageBox)
#include "tst_kovmessagebox.moc"
