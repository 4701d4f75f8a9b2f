/*
 * Checks the JSON readers that parameter forms use to load values, then the state of a bare base
 * panel and the section title helper. The data-driven tests parse one document per row and read
 * member "v" with a recognisable fallback, 7 or "dflt", so a row that expects the fallback shows
 * the value was refused, not converted. The widget tests inspect objects that are built but not
 * shown.
 */
#include "app/params/RynParamsBasePanel.h"

#include "tests/app/AppTestMain.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

class TestRynParamsBasePanel : public QObject
{
    Q_OBJECT
private slots:
    void jsonIntMembers_data();
    void jsonIntMembers();
    void jsonStringMembers_data();
    void jsonStringMembers();
    void baseContract();
    void sectionTitle();
};

void TestRynParamsBasePanel::jsonIntMembers_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<int>("expected");
    QTest::newRow("integer") << R"({"v": 42})" << 42;
    QTest::newRow("negative") << R"({"v": -5})" << -5;
    // 4294967297 is 2^32 + 1, so keeping the low 32 bits gives 1. An integer too wide for int
    // wraps and does not give the fallback.
    QTest::newRow("low 32 bits") << R"({"v": 4294967297})" << 1;
    // The parser stores 3.0 as a floating-point number, so even a whole value is refused by its
    // type.
    QTest::newRow("float is not an integer") << R"({"v": 3.0})" << 7;
    QTest::newRow("string") << R"({"v": "3"})" << 7;
    QTest::newRow("boolean") << R"({"v": true})" << 7;
    QTest::newRow("null") << R"({"v": null})" << 7;
    QTest::newRow("missing") << R"({"w": 1})" << 7;
    QTest::newRow("not an object") << R"([1, 2])" << 7;
}

void TestRynParamsBasePanel::jsonIntMembers()
{
    QFETCH(QString, document);
    QFETCH(int, expected);
    QCOMPARE(jsonInt(nlohmann::json::parse(document.toStdString()), "v", 7), expected);
}

void TestRynParamsBasePanel::jsonStringMembers_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("expected");
    QTest::newRow("string") << R"({"v": "1.25"})"
                            << "1.25";
    QTest::newRow("utf-8") << R"({"v": "高度"})"
                           << "高度";
    QTest::newRow("number") << R"({"v": 12})"
                            << "dflt";
    QTest::newRow("missing") << R"({})"
                             << "dflt";
    // The document is a bare JSON string that happens to equal the key. It has no members, so the
    // lookup must still give the fallback.
    QTest::newRow("not an object") << R"("v")"
                                   << "dflt";
}

void TestRynParamsBasePanel::jsonStringMembers()
{
    QFETCH(QString, document);
    QFETCH(QString, expected);
    QCOMPARE(jsonString(nlohmann::json::parse(document.toStdString()), "v", QStringLiteral("dflt")), expected);
}

void TestRynParamsBasePanel::baseContract()
{
    RynParamsBasePanel panel;
    QCOMPARE(panel.property("form").toBool(), true);
    QVERIFY(panel.widgetResizable());
    QCOMPARE(panel.frameShape(), QFrame::NoFrame);
    QVERIFY(panel.name().isEmpty());
    QVERIFY(panel.toJson().is_null());
}

void TestRynParamsBasePanel::sectionTitle()
{
    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    addSectionTitle(layout, QStringLiteral("飞行限制"), &page);
    QCOMPARE(layout->count(), 1);
    auto *row = qobject_cast<QHBoxLayout *>(layout->itemAt(0)->layout());
    QVERIFY(row);
    QCOMPARE(row->count(), 3);
    auto *title = qobject_cast<QLabel *>(row->itemAt(1)->widget());
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("飞行限制"));
    QCOMPARE(title->property("class").toString(), QStringLiteral("basic-params-section-title"));
    // Items 0 and 2 are the lines on either side of the title. Equal stretch factors give both the
    // same share of the spare width.
    for (int i : {0, 2}) {
        auto *line = qobject_cast<QFrame *>(row->itemAt(i)->widget());
        QVERIFY(line);
        QCOMPARE(line->frameShape(), QFrame::HLine);
        QCOMPARE(line->property("class").toString(), QStringLiteral("basic-params-section-line"));
        QCOMPARE(row->stretch(i), 1);
    }
}

VELMORA_APP_TEST_MAIN(TestRynParamsBasePanel)
#include "tst_rynparamsbasepanel.moc"
