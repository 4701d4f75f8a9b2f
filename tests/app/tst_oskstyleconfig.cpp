// The compiled-in look of the station: every image, style sheet and the translation that the
// screens name by path, and the colour table read from "StyleConfig.json".

#include "app/OskAppResources.h"
#include "app/OskStyleConfig.h"

#include "KovWidgets/utils/DrawUiUtils.h"

#include "tests/support/LogCapture.h"

#include <QApplication>
#include <QDirIterator>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

// Checks the resources built into the program by opening them under their ":/" paths, and checks
// how the shared colour table reacts to good, bad and missing config files. main() registers the
// resources and creates the application, then Qt Test runs the slots in declared order, with
// initTestCase() choosing the dark style first. The style type and OskStyleConfig::instance() are
// shared by all the tests, so a test that changes either must leave the dark state behind. The
// picture and bad config tests run once per row of their _data() slot.
class TestOskStyleConfig : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void imageLoads_data();
    void imageLoads();
    void everyStyleSheetIsCompiledIn();
    void waitAnimationHasFrames();
    void translationHoldsTheChineseTexts();
    void darkStyleColours();
    void badConfigKeepsTheTable_data();
    void badConfigKeepsTheTable();
    void defaultStyleHasNoConfig();
};

// Runs once before the other slots. The style sheet loading and OskStyleConfig::load() calls below
// are not told a style, so they depend on this setting.
void TestOskStyleConfig::initTestCase()
{
    DrawUiUtils::setStyleType(QStringLiteral("dark"));
}

// Builds one row per picture, named by its path below ":/images/", so a failure names the file at
// once. A picture added to the resources is covered only after it is listed here.
void TestOskStyleConfig::imageLoads_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("minSize");
    const QStringList svgs{"account/hidePwd.svg",
                           "account/showPwd.svg",
                           "account/user_login_default.svg",
                           "account/user_unlogin.svg",
                           "common/cb_arrow_down_off_enabled.svg",
                           "common/cb_arrow_down_off_hoverd.svg",
                           "common/cb_arrow_down_on_enabled.svg",
                           "common/cb_arrow_down_on_hoverd.svg",
                           "common/cb_checked.svg",
                           "common/cb_unchecked.svg",
                           "common/checkbox_checked.svg",
                           "common/checkbox_checked_disabled.svg",
                           "common/checkbox_checked_hover.svg",
                           "common/checkbox_checked_pressed.svg",
                           "common/checkbox_unchecked.svg",
                           "common/checkbox_unchecked_disabled.svg",
                           "common/checkbox_unchecked_hover.svg",
                           "common/checkbox_unchecked_pressed.svg",
                           "common/spindown_hover.svg",
                           "common/spindown_normal.svg",
                           "common/spindown_pressed.svg",
                           "common/spinup_hover.svg",
                           "common/spinup_normal.svg",
                           "common/spinup_pressed.svg",
                           "mainwin/cluster_vehicle_offline.svg",
                           "mainwin/cluster_vehicle_online.svg",
                           "mainwin/collapse_enabled.svg",
                           "mainwin/collapse_hoverd.svg",
                           "mainwin/collapse_to_right_enabled.svg",
                           "mainwin/collapse_to_right_hoverd.svg",
                           "mainwin/expand_enabled.svg",
                           "mainwin/expand_from_right_enabled.svg",
                           "mainwin/expand_from_right_hoverd.svg",
                           "mainwin/expand_hoverd.svg",
                           "mainwin/mainctrl_enabled.svg",
                           "mainwin/mainctrl_hoverd.svg",
                           "mainwin/mainctrl_pressed.svg",
                           "mainwin/map_layer_enabled.svg",
                           "mainwin/map_layer_hovered.svg",
                           "mainwin/map_layer_icon.svg",
                           "mainwin/menu_arrow.svg",
                           "mainwin/setparams_enabled.svg",
                           "mainwin/setparams_hoverd.svg",
                           "mainwin/setparams_pressed.svg",
                           "mainwin/setting_enabled.svg",
                           "mainwin/setting_hoverd.svg",
                           "mainwin/setting_pressed.svg",
                           "mainwin/teledata_enabled.svg",
                           "mainwin/teledata_hoverd.svg",
                           "mainwin/teledata_pressed.svg",
                           "mainwin/tools_enabled.svg",
                           "mainwin/tools_hoverd.svg",
                           "mainwin/tools_pressed.svg",
                           "mainwin/alertPanel/alert_level_critical.svg",
                           "mainwin/alertPanel/alert_level_info.svg",
                           "mainwin/alertPanel/alert_level_warning.svg",
                           "mainwin/alertPanel/alert_title.svg",
                           "mainwin/dataDashboard/add_data.svg",
                           "mainwin/dataDashboard/arrow-down.svg",
                           "mainwin/dataDashboard/arrow-up.svg",
                           "mainwin/dataDashboard/data_monitor.svg",
                           "map/waypoint_enabled.svg",
                           "missions/delete.svg",
                           "missions/edit.svg",
                           "missions/locate_point.svg",
                           "missions/more.svg",
                           "missions/start_editing_enabled.svg",
                           "missions/start_editing_hoverd.svg",
                           "missions/stop_editing_enabled.svg",
                           "missions/stop_editing_hoverd.svg",
                           "rynstatusbar/clear_track.svg",
                           "rynstatusbar/data.svg",
                           "rynstatusbar/file.svg",
                           "rynstatusbar/fly_dashboard.svg",
                           "rynstatusbar/locate_home.svg",
                           "rynstatusbar/locate_route.svg",
                           "rynstatusbar/locate_uav.svg",
                           "rynstatusbar/route.svg",
                           "rynstatusbar/ryn_connected.svg",
                           "rynstatusbar/ryn_disconnected.svg",
                           "rynstatusbar/simple_teledata.svg",
                           "settings/about.svg",
                           "settings/copy.svg",
                           "settings/general_settings.svg",
                           "settings/update_version.svg",
                           "tools/calibrate.svg",
                           "tools/customName.svg",
                           "tools/plots.svg",
                           "tools/vehicleCode.svg",
                           "video/close_video_grid.svg",
                           "video/uav_video.svg",
                           "video/video_config.svg",
                           "video/video_grid_4.svg",
                           "video/video_grid_4_selected.svg",
                           "video/video_grid_8.svg",
                           "video/video_grid_8_selected.svg",
                           "widgets/msg_error.svg",
                           "widgets/msg_information.svg",
                           "widgets/msg_question.svg",
                           "widgets/msg_warning.svg"};
    for (const QString &svg : svgs) {
        // The size is a lower bound for the width and height the reader reports: 12 by 10 passes,
        // 30 by 8 does not. The ":/" prefix restricts the lookup to compiled-in resources, so a
        // file that merely lies on disk cannot satisfy the test.
        QTest::newRow(qPrintable(svg)) << QStringLiteral(":/images/") + svg << QSize(12, 10);
    }
    QStringList pngs{"logo.png", "mainwin/uav.png", "map/home.png", "params/dual_antenna_compensation_angle.png"};
    for (const char *cmd : {"back_home", "land", "resume", "suspend", "takeoff"}) {
        pngs << QStringLiteral("rynstatusbar/%1.png").arg(cmd) << QStringLiteral("rynstatusbar/%1@2x.png").arg(cmd);
    }
    // The type is the bare file name: "quad" becomes ":/images/map/vehicle-types/quad.png".
    // Renaming a picture means changing its entry here too.
    for (const char *type :
         {"coaxial-eight-inv", "coaxial-eight", "coaxial-heli", "coaxial-quad-inv", "coaxial-quad", "coaxial-six-inv",
          "coaxial-six", "eight-rotor", "fixed-wing", "quad", "single-heli", "six-rotor", "tailsitter", "tandem-heli",
          "tiltrotor", "vtol-eight", "vtol-quad", "vtol-six"}) {
        pngs << QStringLiteral("map/vehicle-types/%1.png").arg(type);
    }
    for (const QString &png : pngs) {
        QTest::newRow(qPrintable(png)) << QStringLiteral(":/images/") + png << QSize(24, 24);
    }
}

// A picture that is missing or that its reader cannot decode shows as nothing on screen.
void TestOskStyleConfig::imageLoads()
{
    QFETCH(QString, path);
    QFETCH(QSize, minSize);
    // The reader is used directly because it can say why decoding failed. It finds the format
    // through Qt's image plugins, so an SVG row also fails when the SVG plugin is not available.
    QImageReader reader(path);
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(path + QStringLiteral(": ") + reader.errorString()));
    QVERIFY2(image.width() >= minSize.width() && image.height() >= minSize.height(), qPrintable(path));
    // Something is drawn: not every pixel is transparent.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    bool drawn = false;
    // Both loop conditions test the flag, so the scan ends at the first visible pixel and only a
    // blank picture is read to the end.
    for (int y = 0; y < argb.height() && !drawn; ++y) {
        for (int x = 0; x < argb.width() && !drawn; ++x) {
            // One pixel with alpha above 0 is enough, however faint. A picture without an alpha
            // channel becomes fully opaque in the conversion and passes at its first pixel.
            drawn = qAlpha(argb.pixel(x, y)) > 0;
        }
    }
    QVERIFY2(drawn, qPrintable(path + QStringLiteral(" is blank")));
}

// Takes each sheet through three steps: the path that is built for it, the file behind that path,
// and loading it onto a widget. Resource paths are case-sensitive, so the mixed spellings in the
// list, such as "rynstatusbar.css" beside "RynAlertPanel.css", must match the resource names
// exactly.
void TestOskStyleConfig::everyStyleSheetIsCompiledIn()
{
    const QStringList sheets{"/common.css",
                             "/OskMainWindow.css",
                             "/OskMainWindowMenuBar.css",
                             "/account/OskLoginDialog.css",
                             "/account/OskUserProfileDialog.css",
                             "/firmware/FirmwareUpdatePanel.css",
                             "/settings/OskSettingsPanel.css",
                             "/vehicle/MyVehicleTableView.css",
                             "/map/MapLayerControlWidget.css",
                             "/missions/RynMissionManagePanel.css",
                             "/missions/RynFlightRouteEditDialog.css",
                             "/missions/RynWayPointsTableView.css",
                             "/mainctrl/RynMainCtrlForm.css",
                             "/mainctrl/rynmainctrltoolbar.css",
                             "/mainctrl/RynAlertPanel.css",
                             "/mainctrl/RynConnectChooseDialog.css",
                             "/mainctrl/RynDataDashboard.css",
                             "/mainctrl/RynTeleDataObservePanel.css",
                             "/mainctrl/VehicleClusterWidget.css",
                             "/mainctrl/controlPanel/OskControlButtonBar.css",
                             "/mainctrl/controlPanel/OskControlDashboard.css",
                             "/mainctrl/rynstatusbar.css",
                             "/mainctrl/UavVideoGridWidget.css",
                             "/mainctrl/UavVideoSourceConfigDialog.css",
                             "/telemetry/RynTeleDataTableWidget.css",
                             "/telemetry/RynTeleDataElementsListWidget.css",
                             "/tools/RynCustomFieldsTableView.css",
                             "/params/RynBasicParamsPanel.css",
                             "/params/RynParamRange.css"};
    // One widget that is never shown receives all the sheets in turn. Like any QWidget it needs
    // the QApplication made in main().
    QWidget probe;
    for (const QString &sheet : sheets) {
        const QString path = DrawUiUtils::joinStyleFilePath(QStringLiteral("dark"), sheet);
        // The parts are joined without adding a separator, which is why every entry starts with a
        // slash: "/common.css" gives ":/styles/dark/common.css".
        QCOMPARE(path, QStringLiteral(":/styles/dark") + sheet);
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        // An empty file opens without error, so the size has to be checked separately.
        QVERIFY2(file.size() > 0, qPrintable(path));
        // This call gets only the relative name and finds the sheet through the current style
        // type, unlike the join above, which is given "dark" outright.
        QVERIFY2(DrawUiUtils::loadStyleSheet(&probe, sheet), qPrintable(sheet));
    }
}

void TestOskStyleConfig::waitAnimationHasFrames()
{
    QImageReader reader(QStringLiteral(":/images/common/wait.gif"));
    QVERIFY(reader.supportsAnimation());
    int frames = 0;
    // Each read() moves on to the next frame and returns a null image when there is none left. A
    // frame that cannot be decoded also ends the loop, but then the count stays below 12 and the
    // final comparison fails.
    while (true) {
        const QImage frame = reader.read();
        if (frame.isNull()) {
            break;
        }
        // Every frame must have the same size, or the animation would jump in its place on screen.
        QCOMPARE(frame.size(), QSize(24, 24));
        ++frames;
    }
    QCOMPARE(frames, 12);
}

// Asks the translator directly instead of going through tr(). The source texts are already
// Chinese, and tr() falls back to the source when an entry is missing, so it would hide the gap;
// translate() returns a null string, which fails the comparison.
void TestOskStyleConfig::translationHoldsTheChineseTexts()
{
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/i18n/Velmora_zh_CN.qm")));
    // The first argument is the context, normally the class that calls tr(). Renaming that class
    // or editing the text by a single character makes the lookup miss until the translation is
    // rebuilt.
    QCOMPARE(translator.translate("OskMainWindowViewController", "禁飞区导入成功"), QStringLiteral("禁飞区导入成功"));
    QCOMPARE(translator.translate("NfzSyncDialog", "选择禁飞区文件"), QStringLiteral("选择禁飞区文件"));
    // The %1 must survive translation, since the number of zones is put in its place.
    QCOMPARE(translator.translate("NfzSyncDialog", "文件包含 %1 个禁飞区。导入后将替换当前全部禁飞区，是否继续？"),
             QStringLiteral("文件包含 %1 个禁飞区。导入后将替换当前全部禁飞区，是否继续？"));
}

void TestOskStyleConfig::darkStyleColours()
{
    OskStyleConfig::instance()->load();
    // Colours are compared as values, so upper or lower case in the hex digits makes no
    // difference.
    QCOMPARE(OskStyleConfig::instance()->color("customTeleListDelValueColor"), QColor("#44f1ff"));
    QCOMPARE(OskStyleConfig::instance()->color("customTeleListDelNameColor"), QColor("#B4C0CC"));
    QCOMPARE(OskStyleConfig::instance()->color("customTeleListDelBorderColor"), QColor("#ffffff"));
    QCOMPARE(OskStyleConfig::instance()->color("customTeleListDelUnitColor"), QColor("#B4C0CC"));
    // An unknown key gives an invalid colour and not black, so a caller can tell a missing entry
    // with isValid().
    QVERIFY(!OskStyleConfig::instance()->color("noSuchKey").isValid());
}

// Each row is a file that must be refused, for a different reason: text cut off after a colon,
// valid JSON whose top level is not an object, an object with one value of the wrong type, and no
// content at all.
void TestOskStyleConfig::badConfigKeepsTheTable_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not JSON") << QByteArray("{ \"customTeleListDelValueColor\": ");
    QTest::newRow("an array") << QByteArray("[\"#000000\"]");
    // The first entry is good and only the second is wrong. Storing entries while reading would
    // already have turned the value colour black by the time the 12 is met, so the file must be
    // checked whole before the table changes.
    QTest::newRow("a number among the strings")
        << QByteArray("{\"customTeleListDelValueColor\": \"#000000\", \"customTeleListDelNameColor\": 12}");
    QTest::newRow("empty file") << QByteArray();
}

// An override that cannot be read whole leaves the colours the station already has.
void TestOskStyleConfig::badConfigKeepsTheTable()
{
    QFETCH(QByteArray, content);
    // Reads the dark table again, so every row starts from the same colours whatever the row
    // before did.
    OskStyleConfig::instance()->load();
    // The directory and the file in it are removed when the function returns, including when a
    // check fails early.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("StyleConfig.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closing writes out the buffered content; otherwise loadFrom() might read a file that is
    // still empty.
    file.close();

    // Created after load(), so the count below covers only what loadFrom() logs.
    LogCapture log;
    QVERIFY(!OskStyleConfig::instance()->loadFrom(file.fileName()));
    // Exactly one warning per refused file: silence would hide the problem, and repeated messages
    // fail as well.
    QCOMPARE(log.count("<Style>", spdlog::level::warn), 1);
    // Must still be the dark value; #000000 here would mean that part of the third row's file was
    // taken over.
    QCOMPARE(OskStyleConfig::instance()->color("customTeleListDelValueColor"), QColor("#44f1ff"));
}

// Loads under a style that has no config file, expecting one warning and unchanged colours. The
// test does not load the dark table itself, so the colour compared at the end was read before it
// started.
void TestOskStyleConfig::defaultStyleHasNoConfig()
{
    DrawUiUtils::setStyleType(QString());
    LogCapture log;
    OskStyleConfig::instance()->load();
    // The dark style is restored before the checks, because a failing QCOMPARE returns from the
    // function at once and would leave the wrong style set for whatever runs next.
    DrawUiUtils::setStyleType(QStringLiteral("dark"));
    // Matches the message about opening the file, so a warning about bad content would not count
    // here.
    QCOMPARE(log.count("<Style> open style config failed: ", spdlog::level::warn), 1);
    // The table is untouched: a missing file is no reason to lose the colours already read.
    QCOMPARE(OskStyleConfig::instance()->color("customTeleListDelValueColor"), QColor("#44f1ff"));
}

// Registers the resources before anything looks up a ":/" path, then creates the QApplication that
// the widget test needs. The result of qExec() becomes the exit code, which is 0 only when no test
// failed.
int main(int argc, char *argv[])
{
    oskInitAppResources();
    QApplication app(argc, argv);
    TestOskStyleConfig tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_oskstyleconfig.moc"
