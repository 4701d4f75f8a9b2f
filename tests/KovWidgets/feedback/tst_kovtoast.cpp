/*
 * Checks the toast through its static interface: showText() puts a text on screen and returns at
 * once, currentToast() gives the widget while it is up, and a record keeps the last text and the
 * count of toasts shown. The record is reset before each test, while the duration is set by each
 * test for its own needs. The layout tests measure the label against its own font metrics, so they
 * do not depend on which font is installed.
 */
#include "KovWidgets/feedback/KovToast.h"

#include <QLabel>
#include <QTest>

class TestKovToast : public QObject
{
    Q_OBJECT

private slots:
    void init() { KovToast::resetTestRecord(); }

    void textIsRecordedAndShownWithoutBlocking();
    void newTextReplacesTheShownToast();
    void toastGoesAwayByItself();
    void shortTextStaysOnOneLine_data();
    void shortTextStaysOnOneLine();
    void longTextWrapsWhole();
};

void TestKovToast::textIsRecordedAndShownWithoutBlocking()
{
    // A minute is far longer than the test runs, so the toast cannot expire between the checks.
    KovToast::setDurationMs(60000);
    KovToast::showText("登录成功");
    QCOMPARE(KovToast::lastText(), QString("登录成功"));
    QCOMPARE(KovToast::shownCount(), 1);
    QWidget *toast = KovToast::currentToast();
    QVERIFY(toast);
    QVERIFY(toast->isVisible());
    const QList<QLabel *> labels = toast->findChildren<QLabel *>();
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first()->text(), QString("登录成功"));
}

void TestKovToast::newTextReplacesTheShownToast()
{
    KovToast::setDurationMs(60000);
    QWidget parent;
    parent.resize(400, 300);
    KovToast::showText("第一条", &parent);
    QWidget *first = KovToast::currentToast();
    KovToast::showText("第二条", &parent);
    // The second text goes into the same widget instead of stacking a new one, yet it still counts
    // as shown.
    QCOMPARE(KovToast::currentToast(), first);
    QCOMPARE(first->findChild<QLabel *>()->text(), QString("第二条"));
    QCOMPARE(KovToast::shownCount(), 2);
    QCOMPARE(KovToast::lastText(), QString("第二条"));
}

void TestKovToast::toastGoesAwayByItself()
{
    KovToast::setDurationMs(150);
    KovToast::showText("未连接有效飞控");
    QVERIFY(KovToast::currentToast());
    // The macro runs the event loop while it waits, which lets the toast's timer fire. It returns
    // as soon as the toast is gone; 5000 ms is only the limit.
    QTRY_VERIFY_WITH_TIMEOUT(!KovToast::currentToast(), 5000);
    // The record outlives the toast on screen.
    QCOMPARE(KovToast::lastText(), QString("未连接有效飞控"));
}

namespace {

// Shows the text and returns the label inside the toast, or null if there is none. QVERIFY cannot
// be used in a function that returns a value, so callers check the pointer themselves.
QLabel *shownLabel(const QString &text)
{
    KovToast::setDurationMs(60000);
    KovToast::showText(text);
    QWidget *toast = KovToast::currentToast();
    return toast ? toast->findChild<QLabel *>() : nullptr;
}

} // namespace

void TestKovToast::shortTextStaysOnOneLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("six characters") << QStringLiteral("航线上传成功");
    QTest::newRow("seven characters") << QStringLiteral("未连接有效飞控");
    QTest::newRow("ends in 件") << QStringLiteral("请选择有效的参数文件");
    QTest::newRow("mixed with digits") << QStringLiteral("登录失败(401)");
    QTest::newRow("two characters") << QStringLiteral("成功");
}

void TestKovToast::shortTextStaysOnOneLine()
{
    QFETCH(QString, text);
    QLabel *label = shownLabel(text);
    QVERIFY(label);
    const QFontMetrics metrics(label->font());
    QVERIFY2(
        label->contentsRect().width() >= metrics.horizontalAdvance(text),
        qPrintable(
            QStringLiteral("%1 px for %2 px").arg(label->contentsRect().width()).arg(metrics.horizontalAdvance(text))));
    // Less than two line spacings leaves room for padding around one line but not for a second
    // line.
    QVERIFY2(label->height() < 2 * metrics.lineSpacing(), qPrintable(QString::number(label->height())));
    // The toast must be wider than its label, so the text keeps a margin at the sides.
    QVERIFY(KovToast::currentToast()->width() > label->width());
}

void TestKovToast::longTextWrapsWhole()
{
    const QString text = QStringLiteral("航线超出飞控可接收的范围(最多255个航点)，请增大航线间距后重新生成航线，"
                                        "或者把航线拆分成几条较短的航线分别上传");
    QLabel *label = shownLabel(text);
    QVERIFY(label);
    const QFontMetrics metrics(label->font());
    // The width is capped at 480 pixels, so a text this long has to grow in height instead.
    QVERIFY(label->width() <= 480);
    QVERIFY(label->height() >= 2 * metrics.lineSpacing());
    // Every line is there: the label is as tall as its text needs at its width.
    QVERIFY(label->height() >= label->heightForWidth(label->width()));
    QWidget *toast = KovToast::currentToast();
    QVERIFY(toast->rect().contains(label->geometry()));
}

QTEST_MAIN(TestKovToast)
#include "tst_kovtoast.moc"
