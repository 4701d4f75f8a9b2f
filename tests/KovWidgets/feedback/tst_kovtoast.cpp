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
};

void TestKovToast::textIsRecordedAndShownWithoutBlocking()
{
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
    QTRY_VERIFY_WITH_TIMEOUT(!KovToast::currentToast(), 5000);
    // The record outlives the toast on screen.
    QCOMPARE(KovToast::lastText(), QString("未连接有效飞控"));
}

QTEST_MAIN(TestKovToast)
#include "tst_kovtoast.moc"
