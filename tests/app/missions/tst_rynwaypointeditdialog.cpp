// The waypoint dialog against the app's missions controller: what each mode fills in, which field
// values are taken and which are refused before anything reaches the route (and with which
// message), the next-waypoint field's empty meaning, the mode bits, and cancelling.
#include "tests/app/AppTestMain.h"

#include "app/missions/RynWayPointEditDialog.h"

#include "KovWidgets/basic/KovComboBox.h"
#include "VelmoraCore/mission/RynMissionsController.h"
#include "VelmoraCore/route/RynFlightRouteDataItem.h"
#include "VelmoraCore/route/RynMultiPointRouteConfig.h"
#include "VelmoraCore/route/RynWayPointDataItem.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

std::shared_ptr<RynMissionsController> missions()
{
    return oskApp()->appCtrler()->missionsCtrler();
}

// Stops the run with the field's name if there is no such field, so callers can use the result
// without a null check.
QLineEdit *edit(const QDialog &dialog, const char *name)
{
    auto *field = dialog.findChild<QLineEdit *>(QString::fromLatin1(name));
    if (!field)
        qFatal("no field %s", name);
    return field;
}

QString comboText(const QDialog &dialog, const char *name)
{
    return dialog.findChild<KovComboBox *>(QString::fromLatin1(name))->currentText();
}

// Clicks the button instead of calling accept(), so the dialog's own field checks run. The dialogs
// are never run modally here, so result() stays at Rejected until one is accepted: Rejected can
// also mean that the dialog is still open.
void confirm(QDialog &dialog)
{
    dialog.findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
}

} // namespace

// Each test gets a new, empty route as the controller's active one. The dialog adds its waypoint
// through that controller, so the length of m_route shows whether anything got through.
class TestRynWayPointEditDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void addModeDefaults();
    void addModeFromTheDefaultWayPoint();
    void fieldValues_data();
    void fieldValues();
    void emptyFieldStopsAtTheFirst();
    void speedFieldTakesNoSignOrLetters();
    void editModeShowsAndWritesTheWayPoint();
    void editModeOddModeBitsAndType();
    void cancelChangesNothing();
    void addWithoutAnActiveRouteStaysOpen();
    void addToAFullRouteIsRefusedWithTheLimit();

private:
    std::shared_ptr<RynFlightRouteDataItem> m_route;
};

void TestRynWayPointEditDialog::init()
{
    KovToast::resetTestRecord();
    m_route = std::make_shared<RynFlightRouteDataItem>(std::make_shared<RynMultiPointRouteConfig>());
    // Shared with the controller: what the dialog adds there can be read here through m_route.
    missions()->setActiveFlightRoute(m_route);
}

void TestRynWayPointEditDialog::cleanup()
{
    // The controller lets go of the route before the test drops its own share, so no route carries
    // over into the next test.
    missions()->setActiveFlightRoute(nullptr);
    m_route.reset();
}

void TestRynWayPointEditDialog::addModeDefaults()
{
    // Without a default waypoint the dialog falls back on its own values, and the confirm below
    // shows that they pass its checks untouched.
    RynWayPointEditDialog dialog(RynWayPointEditDialog::AddMode, nullptr, nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("添加航点"));
    QCOMPARE(edit(dialog, "lonEdit")->text(), QString::number(RynWayPointEditDialog::kDefaultLon, 'f', 8));
    QCOMPARE(edit(dialog, "latEdit")->text(), QString::number(RynWayPointEditDialog::kDefaultLat, 'f', 8));
    QCOMPARE(edit(dialog, "altEdit")->text(), QStringLiteral("20"));
    QCOMPARE(edit(dialog, "velEdit")->text(), QStringLiteral("8.00"));
    QCOMPARE(edit(dialog, "radiusEdit")->text(), QStringLiteral("0.5"));
    QCOMPARE(edit(dialog, "hoverTimeEdit")->text(), QStringLiteral("0"));
    QCOMPARE(edit(dialog, "headingEdit")->text(), QStringLiteral("0.0"));
    // Both stay empty when adding: the number is given by the route later, and an empty next
    // waypoint means that there is none.
    QVERIFY(edit(dialog, "numberEdit")->text().isEmpty());
    QVERIFY(edit(dialog, "nextWpEdit")->text().isEmpty());
    QCOMPARE(comboText(dialog, "typeCombo"), QStringLiteral("过路点"));
    QCOMPARE(comboText(dialog, "headingDirectionCombo"), QStringLiteral("航向保持"));
    QCOMPARE(comboText(dialog, "traceModeCombo"), QStringLiteral("定点转弯"));
    QCOMPARE(comboText(dialog, "heightTypeCombo"), QStringLiteral("相对高度"));

    confirm(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(int(m_route->wayPointList().size()), 1);
    // After an accepted add the dialog hands out the waypoint it made, so that the stored values
    // can be compared with the shown ones.
    const auto wp = dialog.wayPoint();
    QVERIFY(wp);
    QCOMPARE(wp->type(), RYNPROTO_WAYPOINT_TYPE_PASS);
    QCOMPARE(wp->alt(), 20.0);
    QCOMPARE(wp->vel(), 8.0f);
    QCOMPARE(wp->radius(), 0.5f);
}

void TestRynWayPointEditDialog::addModeFromTheDefaultWayPoint()
{
    auto defaults = std::make_shared<RynWayPointDataItem>(nullptr);
    defaults->setAlt(35.25);
    defaults->setVel(4.5f);
    defaults->setRadius(1.25f);
    defaults->setHoverTime(7);
    defaults->setHeading(90.0f);
    defaults->setHeadingDirection(RYNPROTO_HEADING_DIRECTION_FIXED);
    defaults->setTraceMode(RYNPROTO_TRACE_MODE_COORDINATED_TURN);
    defaults->setHeightType(RYNPROTO_WAYPOINT_HEIGHT_ALTITUDE);
    // Longitude and type are set to values unlike the dialog's own, so that the last two checks
    // can tell whether they were wrongly taken over.
    defaults->setLon(1.0);
    defaults->setType(RYNPROTO_WAYPOINT_TYPE_LAND);

    RynWayPointEditDialog dialog(RynWayPointEditDialog::AddMode, nullptr, defaults);
    // Altitude is shown with one decimal, so 35.25 appears as 35.3, while the radius keeps both of
    // its decimals.
    QCOMPARE(edit(dialog, "altEdit")->text(), QStringLiteral("35.3"));
    QCOMPARE(edit(dialog, "velEdit")->text(), QStringLiteral("4.50"));
    QCOMPARE(edit(dialog, "radiusEdit")->text(), QStringLiteral("1.25"));
    QCOMPARE(edit(dialog, "hoverTimeEdit")->text(), QStringLiteral("7"));
    QCOMPARE(edit(dialog, "headingEdit")->text(), QStringLiteral("90.0"));
    QCOMPARE(comboText(dialog, "headingDirectionCombo"), QStringLiteral("指向固定航向"));
    QCOMPARE(comboText(dialog, "traceModeCombo"), QStringLiteral("协调转弯"));
    QCOMPARE(comboText(dialog, "heightTypeCombo"), QStringLiteral("海拔高度"));
    // Type and position are the dialog's own, not the default's.
    QCOMPARE(comboText(dialog, "typeCombo"), QStringLiteral("过路点"));
    QCOMPARE(edit(dialog, "lonEdit")->text(), QString::number(RynWayPointEditDialog::kDefaultLon, 'f', 8));
}

// The rows sit close to the limits where they can: the last value taken and the first one refused.
// The third column holds the expected message and is empty for a value that must be accepted.
void TestRynWayPointEditDialog::fieldValues_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal"); // empty: taken

    QTest::newRow("longitude at the date line") << "lonEdit"
                                                << "-180"
                                                << "";
    // Over the limit by one unit in the eighth decimal, the last one the field shows.
    QTest::newRow("longitude past it") << "lonEdit"
                                       << "180.00000001"
                                       << "航点经度须为 -180 到 180 之间的数字";
    QTest::newRow("latitude past the pole") << "latEdit"
                                            << "-90.5"
                                            << "航点纬度须为 -90 到 90 之间的数字";
    QTest::newRow("latitude as letters") << "latEdit"
                                         << "north"
                                         << "航点纬度须为 -90 到 90 之间的数字";
    QTest::newRow("negative altitude") << "altEdit"
                                       << "-12.5"
                                       << "";
    // The bounds are those of a signed 32-bit number counted in hundredths: 2147483647 / 100 is
    // 21474836.47, so this value lies just outside.
    QTest::newRow("altitude beyond the wire") << "altEdit"
                                              << "21474837"
                                              << "航点高度须为 -21474836.48 到 21474836.47 之间的数字";
    // Qt's number parsing accepts "inf" as a double, so a check that merely asks whether the text
    // is a number would let it through; the range has to stop it.
    QTest::newRow("altitude not finite") << "altEdit"
                                         << "inf"
                                         << "航点高度须为 -21474836.48 到 21474836.47 之间的数字";
    QTest::newRow("top speed") << "velEdit"
                               << "655.35"
                               << "";
    // 655.35 is 65535 hundredths. One step more makes 65536, which does not fit 16 bits.
    QTest::newRow("speed beyond the wire") << "velEdit"
                                           << "655.36"
                                           << "航点速度须为 0 到 655.35 之间的数字";
    QTest::newRow("radius as text") << "radiusEdit"
                                    << "abc"
                                    << "航点半径须为 0 到 655.35 之间的数字";
    QTest::newRow("half a metre radius") << "radiusEdit"
                                         << "0.5"
                                         << "";
    QTest::newRow("negative radius") << "radiusEdit"
                                     << "-1"
                                     << "航点半径须为 0 到 655.35 之间的数字";
    QTest::newRow("longest hover") << "hoverTimeEdit"
                                   << "65535"
                                   << "";
    // Cut to 16 bits, 65536 would turn into 0 and the vehicle would not hover at all, so it is
    // refused instead.
    QTest::newRow("hover that would wrap") << "hoverTimeEdit"
                                           << "65536"
                                           << "航点悬停时间须为 0 到 65535 之间的数字";
    QTest::newRow("hover with a fraction") << "hoverTimeEdit"
                                           << "1.5"
                                           << "航点悬停时间须为 0 到 65535 之间的数字";
    // Accepted when typed, although it is also the value an empty field stores, as the edit mode
    // test shows.
    QTest::newRow("next waypoint 255") << "nextWpEdit"
                                       << "255"
                                       << "";
    // Cut to one byte, 256 would become 0 and name another waypoint.
    QTest::newRow("next waypoint that would wrap") << "nextWpEdit"
                                                   << "256"
                                                   << "下个航点须为 0 到 255 之间的数字";
    QTest::newRow("next waypoint as text") << "nextWpEdit"
                                           << "x"
                                           << "下个航点须为 0 到 255 之间的数字";
    QTest::newRow("lowest heading") << "headingEdit"
                                    << "-3276.8"
                                    << "";
    // The range is that of a signed 16-bit number in tenths: -32768 gives -3276.8, while 3276.8
    // would need 32768, one above the largest.
    QTest::newRow("heading beyond the wire") << "headingEdit"
                                             << "3276.8"
                                             << "航点航向角须为 -3276.8 到 3276.7 之间的数字";
    // An empty field gets its own message, asking for a value instead of naming a range.
    QTest::newRow("heading left empty") << "headingEdit"
                                        << ""
                                        << "请输入航点航向角";
}

// Runs once per row, each time with a new dialog and an empty route. All other fields keep their
// valid defaults, so the outcome depends on the one field under test.
void TestRynWayPointEditDialog::fieldValues()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, refusal);

    RynWayPointEditDialog dialog(RynWayPointEditDialog::AddMode, nullptr, nullptr);
    // setText() goes past the filter for typed keys, so texts that could not be typed still reach
    // the check made on confirming.
    edit(dialog, field.toLatin1().constData())->setText(text);
    confirm(dialog);
    if (refusal.isEmpty()) {
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(int(m_route->wayPointList().size()), 1);
        const auto wp = dialog.wayPoint();
        const double typed = text.toDouble();
        // Each branch compares the stored value in the type the waypoint keeps it in. Latitude has
        // no branch because both of its rows are refusals.
        if (field == "lonEdit")
            QCOMPARE(wp->lon(), typed);
        if (field == "altEdit")
            QCOMPARE(wp->alt(), typed);
        if (field == "velEdit")
            QCOMPARE(wp->vel(), float(typed));
        if (field == "radiusEdit")
            QCOMPARE(wp->radius(), float(typed));
        if (field == "hoverTimeEdit")
            QCOMPARE(int(wp->hoverTime()), int(typed));
        if (field == "nextWpEdit")
            QCOMPARE(int(wp->nextWp()), int(typed));
        if (field == "headingEdit")
            QCOMPARE(wp->heading(), float(typed));
    } else {
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(KovToast::lastText(), refusal);
        // A refusal must leave the route as it was, so nothing may be added before every field has
        // passed.
        QVERIFY(m_route->wayPointList().empty());
    }
}

void TestRynWayPointEditDialog::emptyFieldStopsAtTheFirst()
{
    RynWayPointEditDialog dialog(RynWayPointEditDialog::AddMode, nullptr, nullptr);
    // Three fields are wrong, yet one toast is expected: checking ends at the first of them, the
    // altitude, and the rest go unmentioned.
    edit(dialog, "altEdit")->clear();
    edit(dialog, "velEdit")->clear();
    edit(dialog, "radiusEdit")->setText(QStringLiteral("abc"));
    confirm(dialog);
    QCOMPARE(KovToast::shownCount(), 1);
    QCOMPARE(KovToast::lastText(), QStringLiteral("请输入航点高度"));
    QVERIFY(m_route->wayPointList().empty());
}

void TestRynWayPointEditDialog::speedFieldTakesNoSignOrLetters()
{
    RynWayPointEditDialog dialog(RynWayPointEditDialog::AddMode, nullptr, nullptr);
    QLineEdit *speed = edit(dialog, "velEdit");
    speed->clear();
    // Sent as key presses, so the field's filter sees each character: the minus sign and the
    // letter are dropped, and "-1a2.5" leaves "12.5".
    QTest::keyClicks(speed, QStringLiteral("-1a2.5"));
    QCOMPARE(speed->text(), QStringLiteral("12.5"));
}

void TestRynWayPointEditDialog::editModeShowsAndWritesTheWayPoint()
{
    // The last three arguments are hover time 12, next waypoint 9 and heading -45.5. The
    // coordinates have nine decimals, so the eight shown below are rounded: 114.123456789 reads
    // 114.12345679.
    const auto wp =
        missions()->addWayPoint(RYNPROTO_WAYPOINT_TYPE_HOVER, 114.123456789, 30.987654321, 42.25, 6.5f, 2.0f,
                                RYNPROTO_HEADING_DIRECTION_NEXT_WAYPOINT, RYNPROTO_TRACE_MODE_COORDINATED_TURN,
                                RYNPROTO_WAYPOINT_HEIGHT_ELLIPSOID, 12, 9, -45.5f);
    RynWayPointEditDialog dialog(RynWayPointEditDialog::EditMode, wp, nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("编辑航点"));
    QCOMPARE(edit(dialog, "numberEdit")->text(), QString::number(wp->number()));
    QVERIFY(edit(dialog, "numberEdit")->isReadOnly());
    QCOMPARE(comboText(dialog, "typeCombo"), QStringLiteral("悬停点"));
    QCOMPARE(edit(dialog, "lonEdit")->text(), QStringLiteral("114.12345679"));
    QCOMPARE(edit(dialog, "latEdit")->text(), QStringLiteral("30.98765432"));
    QCOMPARE(edit(dialog, "altEdit")->text(), QStringLiteral("42.3"));
    QCOMPARE(edit(dialog, "velEdit")->text(), QStringLiteral("6.50"));
    QCOMPARE(edit(dialog, "nextWpEdit")->text(), QStringLiteral("9"));
    QCOMPARE(edit(dialog, "headingEdit")->text(), QStringLiteral("-45.5"));
    QCOMPARE(comboText(dialog, "headingDirectionCombo"), QStringLiteral("指向下个航点"));
    QCOMPARE(comboText(dialog, "heightTypeCombo"), QStringLiteral("椭球高度"));

    edit(dialog, "altEdit")->setText(QStringLiteral("100.5"));
    edit(dialog, "nextWpEdit")->clear(); // empty: no next waypoint
    // Index 5 is the landing point, as the type check after confirming shows.
    dialog.findChild<KovComboBox *>(QStringLiteral("typeCombo"))->setCurrentIndex(5);
    confirm(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(wp->alt(), 100.5);
    QCOMPARE(int(wp->nextWp()), 255);
    QCOMPARE(wp->type(), RYNPROTO_WAYPOINT_TYPE_LAND);
    // Still one waypoint: editing writes into the object it was given and does not add a second
    // one.
    QCOMPARE(int(m_route->wayPointList().size()), 1);
}

void TestRynWayPointEditDialog::editModeOddModeBitsAndType()
{
    // Built from raw protocol data because the controller's calls take named choices, and this
    // test needs a type and mode bits that match none of them.
    RynProtoWayPointData_t data;
    data.number = 1;
    data.type = static_cast<RynProtoWayPointType>(0x55);
    data.mode = 0x03; // heading bits 3: no such choice
    data.speed = 5.0f;
    // Tied to the route but not added to it, so the dialog works on this object alone.
    const auto wp = std::make_shared<RynWayPointDataItem>(m_route, data);
    RynWayPointEditDialog dialog(RynWayPointEditDialog::EditMode, wp, nullptr);
    QCOMPARE(comboText(dialog, "headingDirectionCombo"), QStringLiteral("航向保持"));
    QCOMPARE(comboText(dialog, "typeCombo"), QStringLiteral("起飞点"));
    // Confirming writes the choices on display back. The unknown type becomes a take-off point and
    // heading bits 3 become 0, so the odd values do not survive an edit.
    confirm(dialog);
    QCOMPARE(wp->type(), RYNPROTO_WAYPOINT_TYPE_TAKEOFF);
    QCOMPARE(int(wp->headingDirection()), 0);
}

// The fields are a working copy: the typed 99 reaches the waypoint only on confirming, so after a
// cancel it still has its altitude of 20.
void TestRynWayPointEditDialog::cancelChangesNothing()
{
    const auto wp = missions()->addWayPoint(RYNPROTO_WAYPOINT_TYPE_PASS, 114.0, 30.0, 20.0, 8.0f, 0.5f,
                                            RYNPROTO_HEADING_DIRECTION_KEEP, RYNPROTO_TRACE_MODE_STOP_AND_TURN,
                                            RYNPROTO_WAYPOINT_HEIGHT_RELATIVE, 0, -1, 0.0f);
    RynWayPointEditDialog dialog(RynWayPointEditDialog::EditMode, wp, nullptr);
    edit(dialog, "altEdit")->setText(QStringLiteral("99"));
    dialog.findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(wp->alt(), 20.0);
}

void TestRynWayPointEditDialog::addWithoutAnActiveRouteStaysOpen()
{
    // Takes away the route that init() set, so the confirm finds valid fields but nowhere to add
    // the point.
    missions()->setActiveFlightRoute(nullptr);
    RynWayPointEditDialog dialog(RynWayPointEditDialog::AddMode, nullptr, nullptr);
    confirm(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // No waypoint is handed out when the add fails, so a caller can test for null.
    QVERIFY(!dialog.wayPoint());
}

void TestRynWayPointEditDialog::addToAFullRouteIsRefusedWithTheLimit()
{
    // The 255th waypoint is taken; the 256th would be numbered 0 on the wire and is refused.
    for (int i = 0; i < RynFlightRouteDataItem::kMaxWayPointCount - 1; ++i)
        missions()->addWayPoint(RYNPROTO_WAYPOINT_TYPE_PASS, 114.0, 30.0, 20.0, 5.0f, 1.0f,
                                RYNPROTO_HEADING_DIRECTION_KEEP, RYNPROTO_TRACE_MODE_STOP_AND_TURN,
                                RYNPROTO_WAYPOINT_HEIGHT_RELATIVE, 0, -1, 0.0f);
    // The loop above made 254 waypoints, one short of the limit, so this dialog adds the last one
    // that fits.
    RynWayPointEditDialog last(RynWayPointEditDialog::AddMode, nullptr, nullptr);
    confirm(last);
    QCOMPARE(last.result(), int(QDialog::Accepted));
    QCOMPARE(m_route->wayPointCount(), 255);
    // Numbers start at 1 and indexes at 0, so the point at index 254 has number 255, the largest
    // one byte can hold.
    QCOMPARE(m_route->getWayPointByIndex(254)->number(), 255);

    // Cleared so that the message read at the end can come from nothing but the refused add.
    KovToast::resetTestRecord();
    RynWayPointEditDialog dialog(RynWayPointEditDialog::AddMode, nullptr, nullptr);
    confirm(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.wayPoint());
    // The count has not moved, so the refusal came before the route was touched.
    QCOMPARE(m_route->wayPointCount(), 255);
    QCOMPARE(KovToast::lastText(), QStringLiteral("航线超出飞控可接收的范围(最多255个航点)，无法添加航点"));
}

VELMORA_APP_TEST_MAIN(TestRynWayPointEditDialog)

#include "tst_rynwaypointeditdialog.moc"
