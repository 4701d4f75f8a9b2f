// The general settings page against the real settings store: what it shows at opening, which
// values it writes and which it refuses with a toast, keystroke by keystroke as an operator types.

#include "tests/app/AppTestMain.h"
#include "tests/support/LogCapture.h"

#include "app/settings/OskGeneralSettingsWidget.h"
#include "app/settings/OskSettingsTitleBar.h"

#include "KovWidgets/basic/KovComboBox.h"
#include "VelmoraCore/settings/OskSettings.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <functional>

namespace {

// Checks the general page and the settings store as a pair: a test builds a page, changes one of
// its controls, then reads back the store, the toast record and the log. The store is one shared
// instance that outlives the pages, so init() puts it back to known values before each test
// function and data row. The page fills its controls while it is built, so a stored value that a
// test needs must be set first. After refused input the store is expected to hold what it held
// before.
OskSettings *settings()
{
    return OskSettings::getInstance();
}

// Types the text over the spin box's current value, one key at a time.
void typeOver(QSpinBox *box, const QString &text)
{
    // Selecting the old text lets the first key replace it; without this the digits would be added
    // to the number already there.
    box->selectAll();
    QTest::keyClicks(box, text);
}

} // namespace

class TestOskGeneralSettingsWidget : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void opensWithTheStoredValues();
    void unmatchedStoredChoiceWritesNothing();
    void spinBoxesWriteOnlyWhatTheStoreAccepts_data();
    void spinBoxesWriteOnlyWhatTheStoreAccepts();
    void typingCountsEveryKeystroke();
    void choicesAreStoredAndLogged();
    void telemetryRateSurvivesAReopen();

private:
    // One capture serves all the test functions, so init() has to empty it between them.
    LogCapture m_log{spdlog::level::trace, LogCapture::Restore::Never};
};

void TestOskGeneralSettingsWidget::init()
{
    // 200 ms between requests is what the page shows as a rate of 5, from 1000 / 200.
    settings()->setTeleReqInterval(200);
    settings()->setDisplayWayPointRelationDataInMapEnabled(false);
    settings()->setMapSceneRangeType(1);
    settings()->setMapProviderType(0);
    settings()->setTrackRefreshInterval(500);
    settings()->setMaxClusterCount(6);
    KovToast::resetTestRecord();
    // Cleared last, so that whatever the setters above logged is not counted against the page.
    m_log.clear();
}

void TestOskGeneralSettingsWidget::opensWithTheStoredValues()
{
    OskGeneralSettingsWidget page;
    QCOMPARE(page.findChild<OskSettingsTitleBar *>()->title(), QStringLiteral("通用"));
    QCOMPARE(page.teleRateSpinBox()->value(), 5);
    QCOMPARE(page.teleRateSpinBox()->minimum(), 1);
    QCOMPARE(page.teleRateSpinBox()->maximum(), 20);
    QVERIFY(!page.wayPointLabelCheckBox()->isChecked());
    QCOMPARE(page.wayPointLabelCheckBox()->text(), QStringLiteral("地图上显示航点信息标签"));
    QCOMPARE(page.sceneRangeCombo()->currentText(), QStringLiteral("标准"));
    QCOMPARE(page.mapProviderCombo()->currentText(), QStringLiteral("百度地图"));
    QCOMPARE(page.trackRefreshSpinBox()->value(), 500);
    QCOMPARE(page.maxClusterSpinBox()->value(), 6);
    // The box goes up to 1000 although the store stops at 255. A number such as 256 can therefore
    // be entered and refused with a toast, instead of being held back by the box.
    QCOMPARE(page.maxClusterSpinBox()->maximum(), 1000);
    QCOMPARE(page.trackRefreshSpinBox()->property("class").toString(), QStringLiteral("osk-form-spinbox"));
    // Only labels with the form's class are gathered, in child order, so the comparison checks
    // their sequence as well as their wording.
    QStringList labels;
    for (QLabel *label : page.findChildren<QLabel *>()) {
        if (label->property("class").toString() == QLatin1String("generalLabel")) {
            labels << label->text();
        }
    }
    QCOMPARE(labels, (QStringList{QStringLiteral("遥测数据帧率"), QStringLiteral("地图场景大小(重启生效)"),
                                  QStringLiteral("地图源(重启生效)"), QStringLiteral("飞行轨迹刷新间隔"),
                                  QStringLiteral("最大集群数量(重启生效)")}));
    // Filling wrote nothing back.
    QCOMPARE(m_log.count("<Settings>"), 0);
    QCOMPARE(KovToast::shownCount(), 0);
}

void TestOskGeneralSettingsWidget::unmatchedStoredChoiceWritesNothing()
{
    // 7 and 9 match no entry, so both combo boxes fall back to index 0. If that fallback reached
    // the store, opening the page would silently replace the stored choice.
    settings()->setMapSceneRangeType(7);
    settings()->setMapProviderType(9);
    OskGeneralSettingsWidget page;
    QCOMPARE(page.sceneRangeCombo()->currentIndex(), 0);
    QCOMPARE(page.mapProviderCombo()->currentIndex(), 0);
    QCOMPARE(settings()->mapSceneRangeType(), 7);
    QCOMPARE(settings()->mapProviderType(), 9);
}

void TestOskGeneralSettingsWidget::spinBoxesWriteOnlyWhatTheStoreAccepts_data()
{
    QTest::addColumn<int>("box"); // 0 telemetry rate, 1 track refresh, 2 cluster size
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<QString>("logged");
    QTest::newRow("rate 1: one request a second") << 0 << 1 << 1000 << QString() << QStringLiteral("1000 ms");
    // The rate is stored as an interval in whole milliseconds: 1000 / 3 gives 333, the fraction
    // being dropped.
    QTest::newRow("rate 3") << 0 << 3 << 333 << QString() << QStringLiteral("333 ms");
    QTest::newRow("rate 20: the store's fastest") << 0 << 20 << 50 << QString() << QStringLiteral("50 ms");
    // 500 is the value from init(); a refused entry leaves it in place, raises the toast and logs
    // nothing.
    QTest::newRow("track 199 refused") << 1 << 199 << 500 << QStringLiteral("飞行轨迹刷新间隔不能小于200ms")
                                       << QString();
    QTest::newRow("track 0 refused") << 1 << 0 << 500 << QStringLiteral("飞行轨迹刷新间隔不能小于200ms") << QString();
    QTest::newRow("track 200") << 1 << 200 << 200 << QString() << QStringLiteral("200 ms");
    QTest::newRow("track 10000") << 1 << 10000 << 10000 << QString() << QStringLiteral("10000 ms");
    QTest::newRow("cluster 1") << 2 << 1 << 1 << QString() << QStringLiteral("count to 1");
    QTest::newRow("cluster 255") << 2 << 255 << 255 << QString() << QStringLiteral("count to 255");
    // 256 is the first count past the limit, so the 6 from init() must survive.
    QTest::newRow("cluster 256 refused") << 2 << 256 << 6 << QStringLiteral("最大集群数量不能小于1或大于255")
                                         << QString();
    QTest::newRow("cluster 1000 refused")
        << 2 << 1000 << 6 << QStringLiteral("最大集群数量不能小于1或大于255") << QString();
}

void TestOskGeneralSettingsWidget::spinBoxesWriteOnlyWhatTheStoreAccepts()
{
    QFETCH(int, box);
    QFETCH(int, value);
    QFETCH(int, stored);
    QFETCH(QString, toast);
    QFETCH(QString, logged);
    OskGeneralSettingsWidget page;
    // The column "box" indexes both this array and the getters below, so the two must keep the
    // same order.
    QSpinBox *boxes[] = {page.teleRateSpinBox(), page.trackRefreshSpinBox(), page.maxClusterSpinBox()};
    const std::function<int()> getters[] = {[] { return settings()->getTeleReqInterval(); },
                                            [] { return settings()->getTrackRefreshInterval(); },
                                            [] { return settings()->maxClusterCount(); }};
    // The row's value must differ from the one loaded at opening, since a spin box signals only a
    // real change.
    boxes[box]->setValue(value);
    QCOMPARE(getters[box](), stored);
    QCOMPARE(KovToast::lastText(), toast);
    // An accepted value gives exactly one info line from the store, a refused one gives none.
    QCOMPARE(m_log.count("<Settings>", spdlog::level::info), logged.isEmpty() ? 0 : 1);
    if (!logged.isEmpty()) {
        QCOMPARE(m_log.count(logged), 1);
    }
    // A refused value stays in the box for the operator to correct.
    QCOMPARE(boxes[box]->value(), value);
}

void TestOskGeneralSettingsWidget::typingCountsEveryKeystroke()
{
    OskGeneralSettingsWidget page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    // The box passes through 3, 30 and 300. The first two are in range and stored, the last is
    // refused, which leaves one toast and 30 in the store.
    typeOver(page.maxClusterSpinBox(), QStringLiteral("300"));
    QCOMPARE(KovToast::shownCount(), 1);
    QCOMPARE(KovToast::lastText(), QStringLiteral("最大集群数量不能小于1或大于255"));
    QCOMPARE(settings()->maxClusterCount(), 30);

    // Drops the cluster toast, so the count below covers the track box alone.
    KovToast::resetTestRecord();
    typeOver(page.trackRefreshSpinBox(), QStringLiteral("500"));
    QCOMPARE(KovToast::shownCount(), 2); // for 5 and for 50
    QCOMPARE(settings()->getTrackRefreshInterval(), 500);

    // Down from 200 to 199 and back: refused, then the same value again.
    page.trackRefreshSpinBox()->setValue(200);
    QCOMPARE(settings()->getTrackRefreshInterval(), 200);
    // The spy starts once 200 is stored. Neither the refused 199 nor the return to 200 may then
    // announce a change, because the stored value never moved.
    QSignalSpy changed(settings(), &OskSettings::trackRefreshIntervalChanged);
    page.trackRefreshSpinBox()->stepDown();
    QCOMPARE(KovToast::lastText(), QStringLiteral("飞行轨迹刷新间隔不能小于200ms"));
    page.trackRefreshSpinBox()->stepUp();
    QCOMPARE(settings()->getTrackRefreshInterval(), 200);
    QCOMPARE(changed.count(), 0);
}

void TestOskGeneralSettingsWidget::choicesAreStoredAndLogged()
{
    OskGeneralSettingsWidget page;
    QSignalSpy provider(settings(), &OskSettings::mapProviderTypeChanged);
    // init() stored type 0, so picking this entry is a real change and must be announced once.
    page.mapProviderCombo()->setCurrentIndex(page.mapProviderCombo()->findText(QStringLiteral("高德地图")));
    QCOMPARE(settings()->mapProviderType(), 1);
    QCOMPARE(provider.count(), 1);
    QCOMPARE(m_log.count("<Settings> set map provider type to 1", spdlog::level::info), 1);

    page.sceneRangeCombo()->setCurrentIndex(page.sceneRangeCombo()->findText(QStringLiteral("扩展")));
    QCOMPARE(settings()->mapSceneRangeType(), 2);
    QCOMPARE(m_log.count("<Settings> set map scene range type to 2", spdlog::level::info), 1);

    QSignalSpy labels(settings(), &OskSettings::displayWayPointRelationDataInMapEnabledChanged);
    // The box starts unchecked from init(), so one click turns the option on.
    page.wayPointLabelCheckBox()->click();
    QVERIFY(settings()->displayWayPointRelationDataInMapEnabled());
    QCOMPARE(labels.count(), 1);
}

void TestOskGeneralSettingsWidget::telemetryRateSurvivesAReopen()
{
    {
        // The inner scope destroys this page before the next is built, leaving the store as the
        // only place the rate can come from.
        OskGeneralSettingsWidget page;
        page.teleRateSpinBox()->setValue(3);
    }
    QCOMPARE(settings()->getTeleReqInterval(), 333);
    OskGeneralSettingsWidget reopened;
    // The way back also has to give a whole rate: 1000 / 333 is slightly over 3 and must show as
    // 3, or the setting would drift with each opening.
    QCOMPARE(reopened.teleRateSpinBox()->value(), 3);
}

VELMORA_APP_TEST_MAIN(TestOskGeneralSettingsWidget)

#include "tst_oskgeneralsettingswidget.moc"
