// The route dialog: what it shows, which field texts it accepts (and what then reaches the
// configuration and the default waypoint), and that a refused or cancelled dialog writes nothing.

#include "../AppTestMain.h"

#include "app/missions/RynFlightRouteAddDialog.h"

#include "KovWidgets/basic/KovComboBox.h"
#include "KovWidgets/basic/KovLineEdit.h"
#include "VelmoraCore/route/RynAreaRouteConfig.h"
#include "VelmoraCore/route/RynFlightRouteManager.h"
#include "VelmoraCore/route/RynMultiPointRouteConfig.h"
#include "VelmoraCore/route/RynWayPointDataItem.h"

#include <QLabel>
#include <QSignalSpy>
#include <QToolTip>

namespace {

// Searches by the QLineEdit base class, so it finds the dialog's fields whatever their own widget
// class is. An unknown name gives null, which the callers do not check.
QLineEdit *edit(QDialog &dialog, const char *name)
{
    return dialog.findChild<QLineEdit *>(QString::fromLatin1(name));
}

KovComboBox *box(QDialog &dialog, const char *name)
{
    return dialog.findChild<KovComboBox *>(QString::fromLatin1(name));
}

// A field name and the text put into it.
using FieldTexts = QList<QPair<QString, QString>>;

} // namespace

// QVariant has to know the type before a data column can hold it. The macro specialises a Qt
// template, so it must stand outside the unnamed namespace.
Q_DECLARE_METATYPE(FieldTexts)

class TestRynFlightRouteAddDialog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void addModeWithoutStoredWayPoint();
    void addModeShowsTheStoredWayPoint();
    void fieldLabelsWearTheSheetsLabelLook();
    void fieldTexts_data();
    void fieldTexts();
    void areaKindMakesAnAreaRoute();
    void editModeShowsAndKeepsTheRoute();
    void editModeWritesOnlyOnAcceptance();
    void editModeWithoutConfigurationCannotBeAccepted();
};

// Qt Test calls this before each test function and again before each data row.
void TestRynFlightRouteAddDialog::init()
{
    // A tool tip left from the previous row would otherwise answer for this one.
    QToolTip::hideText();
    // The toast record is shared by the whole program, and fieldTexts() expects a count of exactly
    // 0 in the rows that use a tool tip.
    KovToast::resetTestRecord();
}

void TestRynFlightRouteAddDialog::addModeWithoutStoredWayPoint()
{
    // With neither a configuration nor a store, the values shown are the dialog's own defaults.
    RynFlightRouteAddDialog dialog(RynFlightRouteAddDialog::Add, nullptr, nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("新增航线"));
    // 110 pixels taller than in edit mode, where the default waypoint section does not exist.
    QCOMPARE(dialog.size(), QSize(518, 660));
    QCOMPARE(edit(dialog, "nameEdit")->placeholderText(), QStringLiteral("请输入航线名称"));
    QVERIFY(edit(dialog, "routeNumberEdit")->text().isEmpty());
    QCOMPARE(edit(dialog, "loopCountEdit")->text(), QStringLiteral("0"));
    QCOMPARE(edit(dialog, "altEdit")->text(), QStringLiteral("20"));
    QCOMPARE(edit(dialog, "velEdit")->text(), QStringLiteral("8.00"));
    QCOMPARE(edit(dialog, "radiusEdit")->text(), QStringLiteral("0.50"));
    QCOMPARE(edit(dialog, "hoverTimeEdit")->text(), QStringLiteral("0"));
    QCOMPARE(edit(dialog, "headingEdit")->text(), QStringLiteral("0.0"));
    QCOMPARE(box(dialog, "headingDirectionBox")->currentText(), QStringLiteral("航向保持"));
    QCOMPARE(box(dialog, "traceModeBox")->currentText(), QStringLiteral("定点转弯"));
    QCOMPARE(box(dialog, "typeBox")->count(), 2);
    QVERIFY(box(dialog, "typeBox")->isEnabled());
    // A new route's configuration comes into being on acceptance, so until then there is none to
    // fetch.
    QVERIFY(!dialog.flightRouteConfig());
}

void TestRynFlightRouteAddDialog::addModeShowsTheStoredWayPoint()
{
    // This is the application's own store, not one made for the test, so what is put in here lasts
    // until it is taken out again.
    RynFlightRouteManager *store = oskApp()->appCtrler()->flightRouteMgr().get();
    auto wp = std::make_shared<RynWayPointDataItem>(nullptr);
    // The height is shown with one decimal, so 35.26 becomes "35.3". Speed and radius get two
    // decimals, the heading one and the hover time none.
    wp->setAlt(35.26);
    wp->setVel(6.5f);
    wp->setRadius(2.0f);
    wp->setHoverTime(12);
    wp->setHeading(90.0f);
    // This and the turn mode below differ from the dialog's own defaults, so the two boxes must
    // really have followed the waypoint.
    wp->setHeadingDirection(RYNPROTO_HEADING_DIRECTION_FIXED);
    wp->setTraceMode(RYNPROTO_TRACE_MODE_COORDINATED_TURN);
    store->setDefaultWayPointData(wp);

    RynFlightRouteAddDialog dialog(RynFlightRouteAddDialog::Add, nullptr, store);
    QCOMPARE(edit(dialog, "altEdit")->text(), QStringLiteral("35.3"));
    QCOMPARE(edit(dialog, "velEdit")->text(), QStringLiteral("6.50"));
    QCOMPARE(edit(dialog, "radiusEdit")->text(), QStringLiteral("2.00"));
    QCOMPARE(edit(dialog, "hoverTimeEdit")->text(), QStringLiteral("12"));
    QCOMPARE(edit(dialog, "headingEdit")->text(), QStringLiteral("90.0"));
    QCOMPARE(box(dialog, "headingDirectionBox")->currentText(), QStringLiteral("指向固定航向"));
    QCOMPARE(box(dialog, "traceModeBox")->currentText(), QStringLiteral("协调转弯"));
    // The store outlives this test, so its default waypoint is removed again.
    store->setDefaultWayPointData(nullptr);
}

// The sheet gives its `fieldLabel` labels the row height of the fields beside them.
void TestRynFlightRouteAddDialog::fieldLabelsWearTheSheetsLabelLook()
{
    RynFlightRouteAddDialog dialog(RynFlightRouteAddDialog::Add, nullptr, nullptr);
    // The rule matches on a dynamic property, so a label without fieldLabel set to true would
    // silently keep the plain look.
    QVERIFY(dialog.styleSheet().contains(QStringLiteral("QLabel[fieldLabel=\"true\"]")));
    // Style sheet and layout take effect when the dialog is shown; the heights and colours below
    // are read only after that.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QStringList texts{QStringLiteral("名称"),     QStringLiteral("类型"),     QStringLiteral("航线ID"),
                            QStringLiteral("循环次数"), QStringLiteral("高度"),     QStringLiteral("速度"),
                            QStringLiteral("航点半径"), QStringLiteral("悬停时间"), QStringLiteral("航向指向"),
                            QStringLiteral("转弯模式"), QStringLiteral("航向")};
    for (const QString &text : texts) {
        QLabel *label = nullptr;
        // The labels are looked for by the text on them. If two carried the same text, the last
        // one found would be checked.
        for (QLabel *candidate : dialog.findChildren<QLabel *>()) {
            if (candidate->text() == text)
                label = candidate;
        }
        QVERIFY2(label, qPrintable(text));
        QVERIFY2(label->property("fieldLabel").toBool(), qPrintable(text));
        QCOMPARE(label->minimumHeight(), 32);
        QVERIFY(label->height() >= 32);
        // White at 80 percent opacity: 204 of 255.
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(255, 255, 255, 204));
    }
}

void TestRynFlightRouteAddDialog::fieldTexts_data()
{
    // Lists only the fields a row changes. The rest keep the dialog's defaults, such as a height
    // of 20 and a speed of 8.00.
    QTest::addColumn<FieldTexts>("texts");
    QTest::addColumn<QString>("refusedField"); // empty when accepted
    // The exact text shown on refusal: in a toast for the name, in a tool tip for every other
    // field.
    QTest::addColumn<QString>("message");

    // The name starts empty and an empty name is refused, so rows about other fields fill it first
    // to get past that check.
    const auto named = [](const char *name) { return FieldTexts{{"nameEdit", name}}; };
    // Only the outer blanks go; the one inside the name stays. The route number is left empty as
    // well and is likewise expected to give 0.
    QTest::newRow("name trimmed, empty loop count is 0")
        << FieldTexts{{"nameEdit", "  巡检 A  "}, {"loopCountEdit", ""}} << ""
        << "";
    // 255 is the last value accepted for both; the loop count row with 256 stands just past it.
    QTest::newRow("largest number and loop count")
        << (named("r") << qMakePair(QStringLiteral("routeNumberEdit"), QStringLiteral("255"))
                       << qMakePair(QStringLiteral("loopCountEdit"), QStringLiteral("255")))
        << ""
        << "";
    // Blanks alone are trimmed to nothing and so count as no name.
    QTest::newRow("empty name") << FieldTexts{{"nameEdit", "   "}} << "nameEdit"
                                << "航线名称不能为空";
    QTest::newRow("loop count 256") << (named("r") << qMakePair(QStringLiteral("loopCountEdit"), QStringLiteral("256")))
                                    << "loopCountEdit"
                                    << "循环次数范围为0-255";
    // The whole text must be a number: neither the 3 in "x3" here nor the 7 in "7a" below is
    // picked out of it.
    QTest::newRow("loop count not a number")
        << (named("r") << qMakePair(QStringLiteral("loopCountEdit"), QStringLiteral("x3"))) << "loopCountEdit"
        << "循环次数范围为0-255";
    QTest::newRow("route number 300") << (named("r")
                                          << qMakePair(QStringLiteral("routeNumberEdit"), QStringLiteral("300")))
                                      << "routeNumberEdit"
                                      << "航线ID范围为0-255";
    QTest::newRow("route number not a number")
        << (named("r") << qMakePair(QStringLiteral("routeNumberEdit"), QStringLiteral("7a"))) << "routeNumberEdit"
        << "航线ID范围为0-255";
    // -3276.8 is the lower end of the heading range and is still accepted, while the same number
    // without the minus is refused in the last row.
    QTest::newRow("negative height and heading")
        << (named("r") << qMakePair(QStringLiteral("altEdit"), QStringLiteral("-12.5"))
                       << qMakePair(QStringLiteral("headingEdit"), QStringLiteral("-3276.8")))
        << ""
        << "";
    // 655.35 is 65535 hundredths, and 65535 is the most an unsigned 16-bit number can hold.
    QTest::newRow("largest speed, radius and hover time")
        << (named("r") << qMakePair(QStringLiteral("velEdit"), QStringLiteral("655.35"))
                       << qMakePair(QStringLiteral("radiusEdit"), QStringLiteral("655.35"))
                       << qMakePair(QStringLiteral("hoverTimeEdit"), QStringLiteral("65535")))
        << ""
        << "";
    // Unlike the loop count, a waypoint field left blank does not fall back to 0 but is refused.
    QTest::newRow("height left empty") << (named("r") << qMakePair(QStringLiteral("altEdit"), QStringLiteral(" ")))
                                       << "altEdit"
                                       << "高度范围为-21474836至21474836";
    QTest::newRow("hover time left empty")
        << (named("r") << qMakePair(QStringLiteral("hoverTimeEdit"), QString())) << "hoverTimeEdit"
        << "悬停时间范围为0-65535";
    QTest::newRow("height not a number") << (named("r") << qMakePair(QStringLiteral("altEdit"), QStringLiteral("abc")))
                                         << "altEdit"
                                         << "高度范围为-21474836至21474836";
    QTest::newRow("height beyond the wire")
        << (named("r") << qMakePair(QStringLiteral("altEdit"), QStringLiteral("1e9"))) << "altEdit"
        << "高度范围为-21474836至21474836";
    // One hundredth above the largest speed accepted.
    QTest::newRow("speed beyond the wire")
        << (named("r") << qMakePair(QStringLiteral("velEdit"), QStringLiteral("655.36"))) << "velEdit"
        << "速度范围为0-655.35";
    QTest::newRow("negative speed") << (named("r") << qMakePair(QStringLiteral("velEdit"), QStringLiteral("-1")))
                                    << "velEdit"
                                    << "速度范围为0-655.35";
    QTest::newRow("radius beyond the wire")
        << (named("r") << qMakePair(QStringLiteral("radiusEdit"), QStringLiteral("700"))) << "radiusEdit"
        << "航点半径范围为0-655.35";
    QTest::newRow("hover time beyond the wire")
        << (named("r") << qMakePair(QStringLiteral("hoverTimeEdit"), QStringLiteral("65536"))) << "hoverTimeEdit"
        << "悬停时间范围为0-65535";
    // 1.5 lies inside 0 to 65535 but is not whole. The message is the same as for a value out of
    // range.
    QTest::newRow("hover time with a fraction")
        << (named("r") << qMakePair(QStringLiteral("hoverTimeEdit"), QStringLiteral("1.5"))) << "hoverTimeEdit"
        << "悬停时间范围为0-65535";
    // The range is not symmetric: in tenths it runs from -32768 to 32767, so 3276.7 is the highest
    // heading.
    QTest::newRow("heading beyond the wire")
        << (named("r") << qMakePair(QStringLiteral("headingEdit"), QStringLiteral("3276.8"))) << "headingEdit"
        << "航向范围为-3276.8至3276.7";
}

void TestRynFlightRouteAddDialog::fieldTexts()
{
    QFETCH(FieldTexts, texts);
    QFETCH(QString, refusedField);
    QFETCH(QString, message);

    RynFlightRouteAddDialog dialog(RynFlightRouteAddDialog::Add, nullptr, nullptr);
    // Sets the texts from code, so the judging happens in accept() and no keystroke filter can
    // change a row's text beforehand.
    for (const auto &entry : texts)
        dialog.findChild<QLineEdit *>(entry.first)->setText(entry.second);
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    // Called directly and without exec(), so a refusal simply returns here instead of keeping the
    // test waiting in an event loop.
    dialog.accept();

    if (!refusedField.isEmpty()) {
        QCOMPARE(accepted.size(), 0);
        QVERIFY(!dialog.flightRouteConfig());
        // A refused waypoint field never turns into a default waypoint.
        const bool wayPointField = dialog.findChild<QWidget *>(QStringLiteral("defaultWayPointSection"))
                                       ->isAncestorOf(dialog.findChild<QWidget *>(refusedField));
        // The waypoint is missing exactly when the refused field belongs to its section. A speed
        // of -1 gives null, while a loop count of 256 still leaves a waypoint to fetch, though the
        // dialog was not accepted.
        QCOMPARE(!dialog.defaultWayPointData(), wayPointField);
        if (refusedField == QLatin1String("nameEdit")) {
            QCOMPARE(KovToast::lastText(), message);
        } else {
            // These fields are marked and explained on the spot, and the toast must stay out of it
            // so that the user is not told twice.
            QVERIFY(dialog.findChild<QLineEdit *>(refusedField)->property("inputInvalid").toBool());
            QCOMPARE(QToolTip::text(), message);
            QCOMPARE(KovToast::shownCount(), 0);
        }
        // What follows holds for accepted rows only.
        return;
    }

    QCOMPARE(accepted.size(), 1);
    const auto config = dialog.flightRouteConfig();
    QVERIFY(config);
    // The kind box was not touched, so its first entry decides: a route of single points.
    QVERIFY(std::dynamic_pointer_cast<RynMultiPointRouteConfig>(config));
    // The expected values are read back from the boxes, so fields the row did not name are
    // compared too, with the defaults they show.
    const auto text = [&](const char *name) { return edit(dialog, name)->text().trimmed(); };
    QCOMPARE(config->name(), text("nameEdit"));
    // toInt() gives 0 for an empty text, which is just what an empty route number or loop count
    // should turn into.
    QCOMPARE(int(config->number()), text("routeNumberEdit").toInt());
    QCOMPARE(int(config->repeatTimes()), text("loopCountEdit").toInt());
    const auto wp = dialog.defaultWayPointData();
    QVERIFY(wp);
    QCOMPARE(wp->alt(), text("altEdit").toDouble());
    // Parsed as float because 655.35 has no exact binary form; the two sides agree only if both
    // were rounded to the same type.
    QCOMPARE(wp->vel(), text("velEdit").toFloat());
    QCOMPARE(wp->radius(), text("radiusEdit").toFloat());
    QCOMPARE(int(wp->hoverTime()), text("hoverTimeEdit").toInt());
    QCOMPARE(wp->heading(), text("headingEdit").toFloat());
    // The waypoint is a pattern of its own and belongs to no route yet.
    QVERIFY(!wp->flightRoute());
    // Every call gives a waypoint of its own.
    QVERIFY(dialog.defaultWayPointData() != wp);
}

void TestRynFlightRouteAddDialog::areaKindMakesAnAreaRoute()
{
    RynFlightRouteAddDialog dialog(RynFlightRouteAddDialog::Add, nullptr, nullptr);
    edit(dialog, "nameEdit")->setText(QStringLiteral("测区"));
    box(dialog, "typeBox")->setCurrentIndex(1);
    // Pins index 1 to the area kind, so a reordered box fails here and not in the cast further
    // down.
    QCOMPARE(box(dialog, "typeBox")->currentText(), QStringLiteral("区域航线"));
    // Index 1 means "towards the next waypoint" here and a coordinated turn in the box below, as
    // the end of the test checks.
    box(dialog, "headingDirectionBox")->setCurrentIndex(1);
    box(dialog, "traceModeBox")->setCurrentIndex(1);
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(std::dynamic_pointer_cast<RynAreaRouteConfig>(dialog.flightRouteConfig()));
    const auto wp = dialog.defaultWayPointData();
    QCOMPARE(wp->headingDirection(), RYNPROTO_HEADING_DIRECTION_NEXT_WAYPOINT);
    QCOMPARE(wp->traceMode(), RYNPROTO_TRACE_MODE_COORDINATED_TURN);
}

void TestRynFlightRouteAddDialog::editModeShowsAndKeepsTheRoute()
{
    auto config = std::make_shared<RynAreaRouteConfig>();
    config->setName(QStringLiteral("东区"));
    config->setNumber(12);
    config->setRepeatTimes(3);
    // The dialog gets the same object the test holds, so any write would show up in config at
    // once.
    RynFlightRouteAddDialog dialog(RynFlightRouteAddDialog::Edit, config, nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("编辑航线"));
    QCOMPARE(dialog.size(), QSize(518, 550));
    QCOMPARE(edit(dialog, "nameEdit")->text(), QStringLiteral("东区"));
    QCOMPARE(edit(dialog, "routeNumberEdit")->text(), QStringLiteral("12"));
    QCOMPARE(edit(dialog, "loopCountEdit")->text(), QStringLiteral("3"));
    // The configuration's class decides the kind, and an existing object cannot change its class,
    // so the box only displays it.
    QVERIFY(!box(dialog, "typeBox")->isEnabled());
    QCOMPARE(box(dialog, "typeBox")->currentText(), QStringLiteral("区域航线"));
    QVERIFY(!dialog.findChild<QWidget *>(QStringLiteral("defaultWayPointSection")));
    // Without the section there are no waypoint fields to read, so the result is null whatever the
    // other boxes hold.
    QVERIFY(!dialog.defaultWayPointData());

    edit(dialog, "nameEdit")->setText(QStringLiteral("西区"));
    edit(dialog, "routeNumberEdit")->setText(QStringLiteral("13"));
    // The new texts are valid, so it is the cancelling alone that keeps them out of the
    // configuration.
    dialog.reject();
    QCOMPARE(config->name(), QStringLiteral("东区"));
    QCOMPARE(int(config->number()), 12);
    QCOMPARE(int(config->repeatTimes()), 3);
}

void TestRynFlightRouteAddDialog::editModeWritesOnlyOnAcceptance()
{
    auto config = std::make_shared<RynMultiPointRouteConfig>();
    config->setName(QStringLiteral("A"));
    config->setNumber(1);
    config->setRepeatTimes(1);
    RynFlightRouteAddDialog dialog(RynFlightRouteAddDialog::Edit, config, nullptr);
    // Catches a name that is written and then put back, which a look at the final value would
    // miss.
    QSignalSpy named(config.get(), &RynFlightRouteAbstractConfig::nameChanged);

    // One refused field keeps every other change out as well.
    edit(dialog, "nameEdit")->setText(QStringLiteral(" B "));
    // 999 is beyond 255 while the new name is fine, so the name must wait for the loop count to be
    // put right.
    edit(dialog, "loopCountEdit")->setText(QStringLiteral("999"));
    dialog.accept();
    // Rejected is also the result a fresh dialog starts with; the refused accept() must leave it
    // so.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(config->name(), QStringLiteral("A"));
    QCOMPARE(named.size(), 0);

    // The same dialog carries on after the refusal, and the name box still holds " B " from
    // before.
    edit(dialog, "loopCountEdit")->setText(QStringLiteral("4"));
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Edit mode hands back the very object it was given, not a copy. The pointer is converted to
    // the base class so that both sides have one type.
    QCOMPARE(dialog.flightRouteConfig(), std::shared_ptr<RynFlightRouteAbstractConfig>(config));
    QCOMPARE(config->name(), QStringLiteral("B"));
    QCOMPARE(int(config->repeatTimes()), 4);
    // The number box was not edited, so acceptance writes back the 1 it was filled with.
    QCOMPARE(int(config->number()), 1);
}

void TestRynFlightRouteAddDialog::editModeWithoutConfigurationCannotBeAccepted()
{
    // Must come before the constructor that logs it. Qt Test also fails the test if the announced
    // message never arrives.
    QTest::ignoreMessage(QtWarningMsg, "ptrFlightRouteConfig is null when init route info");
    RynFlightRouteAddDialog dialog(RynFlightRouteAddDialog::Edit, nullptr, nullptr);
    QVERIFY(edit(dialog, "nameEdit")->text().isEmpty());
    // A name is filled in so that the refusal can only come from the missing configuration and not
    // from the check for an empty name.
    edit(dialog, "nameEdit")->setText(QStringLiteral("x"));
    QTest::ignoreMessage(QtWarningMsg, "m_ptrFlightRouteConfig is null when edit route info");
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.flightRouteConfig());
}

VELMORA_APP_TEST_MAIN(TestRynFlightRouteAddDialog)
#include "tst_rynflightrouteadddialog.moc"
