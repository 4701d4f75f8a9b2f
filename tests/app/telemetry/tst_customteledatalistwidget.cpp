// The custom telemetry list: its saved choice (exact bytes, damaged files read as an empty list),
// the hint, the cards' texts and colours with a real vehicle, "--" in grey while the vehicle's data
// is lost, long texts shown from their start, and repaints limited to the cards whose texts
// changed.
#include "tests/app/AppTestMain.h"
#include "tests/app/telemetry/TeleViewsTestSupport.h"

#include "app/telemetry/CustomTeleDataListView.h"
#include "app/telemetry/CustomTeleDataListViewDelegate.h"
#include "app/telemetry/CustomTeleDataListWidget.h"

#include "VelmoraCore/telemetry/CustomTeleDataListModel.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"

#include "tests/support/LogCapture.h"
#include "tests/support/SmallTmpfs.h"

#include "KovWidgets/feedback/KovToast.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QStandardItemModel>

#include <cerrno>
#include <cstring>

using namespace TeleViewsTest;
using Ids = QList<RynTeleDataElement::TeleElementId>;
// Follows the custom list from its choice file to the painted cards. A list reads the file when it
// is built, the ids go into its model, and the delegate paints a name and a value for each card; a
// confirmed selection goes back to the file. Tests that need a file must therefore write it before
// they build the list, and init() removes it before each test and data row. Card values come from
// simulated vehicles on a loopback link, and painted texts are read from a recording device, where
// names have even and values odd positions.
Q_DECLARE_METATYPE(Ids)

namespace {

// The numbers are cast unchecked, so a test can also expect ids that the enum does not name, such
// as 9999 or -1.
Ids ids(std::initializer_list<int> values)
{
    Ids list;
    for (int value : values)
        list << RynTeleDataElement::TeleElementId(value);
    return list;
}

// The file is closed on leaving, which flushes the bytes before the test builds a list that reads
// them.
void writeFile(const QByteArray &bytes)
{
    QFile file(CustomTeleDataListWidget::elementIdsFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// The marker for a file that cannot be opened keeps a missing file apart from an empty one.
QByteArray readFile()
{
    QFile file(CustomTeleDataListWidget::elementIdsFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void removeFile()
{
    QFile::remove(CustomTeleDataListWidget::elementIdsFilePath());
}

// Counts the cards it paints, by row.
class CountingDelegate : public CustomTeleDataListViewDelegate
{
public:
    using CustomTeleDataListViewDelegate::CustomTeleDataListViewDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Counts before the card is painted. A row gets its key with its first paint, so the keys
        // are exactly the rows painted since the last clear.
        ++paints[index.row()];
        CustomTeleDataListViewDelegate::paint(painter, option, index);
    }
    // Mutable because paint() is const.
    mutable QHash<int, int> paints;
};

} // namespace

class TestCustomTeleDataListWidget : public QObject
{
    Q_OBJECT

private slots:
    void init() { removeFile(); }

    void noFileShowsHintAndDoubleClickOpensSelection();
    void acceptedChoiceIsWrittenExactly_data();
    void acceptedChoiceIsWrittenExactly();
    void cancelLeavesListAndFile();
    void fullDiskKeepsTheEarlierChoice();
    void damagedFileGivesEmptyList_data();
    void damagedFileGivesEmptyList();
    void viewRefusesOtherModels();
    void valueLineAppendsUnitOnce_data();
    void valueLineAppendsUnitOnce();
    void cardsShowVehicleValuesAndUnits();
    void cardsRestWhileVehicleLost();
    void longTextsKeepTheirStart_data();
    void longTextsKeepTheirStart();
    void onlyChangedCardsRepaint();
};

void TestCustomTeleDataListWidget::noFileShowsHintAndDoubleClickOpensSelection()
{
    CustomTeleDataListWidget list;
    list.resize(400, 200);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QCOMPARE(list.model()->rowCount(), 0);
    QVERIFY(list.hintLabel()->isVisible());
    QCOMPARE(list.hintLabel()->text(), QStringLiteral("双击可添加数据"));
    QCOMPARE(list.hintLabel()->geometry().center(), list.rect().center());

    // Armed before the double click, because the dialog is modal: the click does not come back
    // until the timer has answered the dialog.
    const auto met = answerNextSelectDialog({}, false);
    QTest::mouseDClick(list.view()->viewport(), Qt::LeftButton, {}, QPoint(300, 150));
    QVERIFY(*met);
    // Cancelling the first selection must not create a file.
    QCOMPARE(readFile(), QByteArray("<missing>"));
}

void TestCustomTeleDataListWidget::acceptedChoiceIsWrittenExactly_data()
{
    QTest::addColumn<QByteArray>("before"); // empty: no file
    QTest::addColumn<QList<int>>("toggle");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<int>("rows");

    // The bytes are compared exactly: compact JSON with its keys in alphabetical order.
    QTest::newRow("two ids") << QByteArray() << QList<int>{400, 401}
                             << QByteArray(R"({"elementIds":[400,401],"version":1})") << 2;
    // The toggle unchecks the stored id. An emptied choice is still written as an empty array; the
    // file is not removed.
    QTest::newRow("emptied") << QByteArray(R"({"elementIds":[400],"version":1})") << QList<int>{400}
                             << QByteArray(R"({"elementIds":[],"version":1})") << 0;
    // Four ids are written but only three rows are shown, so the row count must not be taken for
    // the number of saved ids.
    QTest::newRow("unknown and repeated ids kept")
        << QByteArray(R"({"elementIds":[9999,1,1],"version":1})") << QList<int>{400}
        << QByteArray(R"({"elementIds":[9999,1,1,400],"version":1})") << 3;
    // Confirming without a change still writes, which shows in the spaces being gone.
    QTest::newRow("unchanged choice written again")
        << QByteArray(R"({ "version": 1, "elementIds": [ 12 ] })") << QList<int>{}
        << QByteArray(R"({"elementIds":[12],"version":1})") << 1;
}

void TestCustomTeleDataListWidget::acceptedChoiceIsWrittenExactly()
{
    QFETCH(QByteArray, before);
    QFETCH(QList<int>, toggle);
    QFETCH(QByteArray, written);
    QFETCH(int, rows);

    if (!before.isEmpty())
        writeFile(before);
    CustomTeleDataListWidget list;
    // The flag tells whether the dialog really opened; without that check a selection that never
    // appeared could pass in the row that toggles nothing.
    const auto met = answerNextSelectDialog(
        [toggle](RynTeleDataElementsSelectDialog *dialog) {
            for (int eid : toggle)
                clickCheckBox(dialog, eid);
        },
        true);
    list.openElementsSelectDialog();
    QVERIFY(*met);
    QCOMPARE(readFile(), written);
    QCOMPARE(list.model()->rowCount(), rows);
    // The hint gives way as soon as there is a row, and comes back when the last one is removed.
    QCOMPARE(list.hintLabel()->isHidden(), rows != 0);
    // Replaced whole: nothing but the file is left in its folder.
    const QDir folder = QFileInfo(CustomTeleDataListWidget::elementIdsFilePath()).dir();
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), QStringList{CustomTeleDataListWidget::kFileName});

    // The next list built reads the choice back.
    CustomTeleDataListWidget next;
    QCOMPARE(next.model()->teleDataEids(), list.model()->teleDataEids());
}

// A choice of a few dozen bytes on a disk with no room left: the earlier file stays, the choice is
// in use for this run, and the operator is told it was not saved.
void TestCustomTeleDataListWidget::fullDiskKeepsTheEarlierChoice()
{
    const QString path = CustomTeleDataListWidget::elementIdsFilePath();
    // Mounted over the choice file's own folder before anything is written there, so that the file
    // and any later attempt to replace it land on the small disk.
    SmallTmpfs disk(QFileInfo(path).path(), 8192);
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("no tmpfs: ") + disk.errorString()));
    const QByteArray before(R"({"elementIds":[400],"version":1})");
    // Written before the disk is filled, while there is still room for it.
    writeFile(before);
    QVERIFY(!disk.fill().isEmpty());
    KovToast::resetTestRecord();

    CustomTeleDataListWidget list;
    // The stored 400 stays checked and 401 is added, so the choice in use becomes both.
    const auto met =
        answerNextSelectDialog([](RynTeleDataElementsSelectDialog *dialog) { clickCheckBox(dialog, 401); }, true);
    LogCapture log;
    list.openElementsSelectDialog();
    QVERIFY(*met);
    QCOMPARE(list.model()->teleDataEids(), ids({400, 401}));
    // The toast and the log line must both carry the system's own text for a full disk, in the
    // language of the machine.
    const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
    QCOMPARE(KovToast::lastText(), QStringLiteral("自定义遥测数据未保存：%1").arg(noSpace));
    QCOMPARE(
        log.count(
            QStringLiteral("<CustomTeleList> cannot write the chosen elements, file: %1, error: %2").arg(path, noSpace),
            spdlog::level::warn),
        1);
    QCOMPARE(readFile(), before);
    // The failed save leaves no partial file beside the earlier one.
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{CustomTeleDataListWidget::kFileName, "filler"}));

    // A new list knows only what the disk holds, so 401 is lost with the list that accepted it.
    CustomTeleDataListWidget next;
    QCOMPARE(next.model()->teleDataEids(), ids({400}));
}

void TestCustomTeleDataListWidget::cancelLeavesListAndFile()
{
    // The spaces matter: any rewrite would come out compact and show up in the byte comparison,
    // even with the same ids.
    const QByteArray before(R"({"elementIds": [10, 11], "version": 1})");
    writeFile(before);
    CustomTeleDataListWidget list;
    const auto met =
        answerNextSelectDialog([](RynTeleDataElementsSelectDialog *dialog) { clickCheckBox(dialog, 10); }, false);
    // The tick on 10 is changed in the dialog before it is cancelled, so this also shows that the
    // dialog's edits reach the list only on confirming.
    list.openElementsSelectDialog();
    QVERIFY(*met);
    QCOMPARE(list.model()->teleDataEids(), ids({10, 11}));
    QCOMPARE(readFile(), before);
}

void TestCustomTeleDataListWidget::damagedFileGivesEmptyList_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Ids>("restored");
    QTest::addColumn<bool>("hint");

    QTest::newRow("empty file") << QByteArray() << Ids{} << true;
    QTest::newRow("not json") << QByteArray("elementIds=1,2") << Ids{} << true;
    QTest::newRow("cut short") << QByteArray(R"({"elementIds":[400,40)") << Ids{} << true;
    QTest::newRow("binary") << QByteArray::fromHex("00ff7b22fe00") << Ids{} << true;
    // The broken bytes are in an unrelated key, yet the whole file is refused and the sound id
    // list is not picked out of it.
    QTest::newRow("invalid utf-8 in a key") << QByteArray("{\"element\xff\":[1],\"elementIds\":[2]}") << Ids{} << true;
    QTest::newRow("top level array") << QByteArray("[400,401]") << Ids{} << true;
    QTest::newRow("ids an object") << QByteArray(R"({"elementIds":{"a":400}})") << Ids{} << true;
    QTest::newRow("ids missing") << QByteArray(R"({"version":1})") << Ids{} << true;
    // 100000 open brackets would take a reader that recurses without a limit very deep; the list
    // must simply come up empty.
    QTest::newRow("deeply nested") << QByteArray(100000, '[') << Ids{} << true;
    // Only the whole numbers 1 and 100 are kept. The string, the fraction, the boolean, null and
    // the nested values are skipped one by one, and version 7 does not cause a refusal.
    QTest::newRow("mixed entries, other version")
        << QByteArray(R"({"elementIds":[1,"2",3.5,true,null,[4],{"5":5},100],"version":7})") << ids({1, 100}) << false;
    // Cut to 32 bits, the first two numbers would both turn into 1 and the third into -1. They
    // must be dropped instead, so the only -1 in the result is the one written in the file.
    QTest::newRow("numbers no id can reach")
        << QByteArray(R"({"elementIds":[4294967297,-4294967295,18446744073709551615,-1,102]})") << ids({-1, 102})
        << false;
    // Ids that the program does not know still count as a choice: they are kept and the hint stays
    // away.
    QTest::newRow("only unknown ids") << QByteArray(R"({"elementIds":[9998,9999]})") << ids({9998, 9999}) << false;
    // Valid JSON with a valid id. The padding alone is as long as the size limit, so the text
    // around it pushes the file just over, and size is the only ground for refusal.
    QByteArray huge =
        R"({"elementIds":[1],"pad":")" + QByteArray(int(CustomTeleDataListWidget::kMaxFileSize), 'x') + R"("})";
    QTest::newRow("larger than any choice") << huge << Ids{} << true;
}

void TestCustomTeleDataListWidget::damagedFileGivesEmptyList()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Ids, restored);
    QFETCH(bool, hint);

    writeFile(bytes);
    CustomTeleDataListWidget list;
    QCOMPARE(list.model()->teleDataEids(), restored);
    // The list is never shown here, so isVisible() would be false either way; isHidden() tells
    // what the list itself asked for.
    QCOMPARE(!list.hintLabel()->isHidden(), hint);
    QCOMPARE(readFile(), bytes); // reading never rewrites it
}

void TestCustomTeleDataListWidget::viewRefusesOtherModels()
{
    CustomTeleDataListView view;
    CustomTeleDataListModel model;
    // Set before the capture starts, so that only the two refused calls below can be counted.
    view.setModel(&model);
    LogCapture log;
    QStandardItemModel other;
    view.setModel(&other);
    view.setModel(nullptr);
    // One warning for the foreign model and one for null; after both, the first model is still in
    // place.
    QCOMPARE(log.count("model must be type CustomTeleDataListModel", spdlog::level::warn), 2);
    QCOMPARE(view.model(), &model);
    QCOMPARE(view.teleDataModel(), &model);
}

void TestCustomTeleDataListWidget::valueLineAppendsUnitOnce_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("line");
    QTest::newRow("unit appended") << "12.5"
                                   << "m"
                                   << "12.5m";
    // A value that already ends in its unit must not become "12.5mm".
    QTest::newRow("unit already there") << "12.5m"
                                        << "m"
                                        << "12.5m";
    QTest::newRow("no unit") << "自动"
                             << ""
                             << "自动";
    // The match is case sensitive: "M" is not "m", so the unit is still added.
    QTest::newRow("case differs") << "3 M"
                                  << "m"
                                  << "3 Mm";
}

void TestCustomTeleDataListWidget::valueLineAppendsUnitOnce()
{
    QFETCH(QString, value);
    QFETCH(QString, unit);
    QFETCH(QString, line);
    QCOMPARE(CustomTeleDataListViewDelegate::valueLine(value, unit), line);
}

void TestCustomTeleDataListWidget::cardsShowVehicleValuesAndUnits()
{
    // The ids are deliberately out of order. The rows come as 10, 104, 400, so row 0 is the roll
    // angle and row 2 the flight mode.
    writeFile(R"({"elementIds":[400,104,10],"version":1})");
    LoopbackVehicles vehicles;
    QVERIFY(vehicles.start(21));
    QVERIFY(LoopbackVehicles::waitVehicle(21));
    // Being known to the manager is not enough, because the cards follow the active vehicle.
    QTRY_COMPARE_WITH_TIMEOUT(vehicleMgr()->activeVehicle()->vehicleId(), 21, kWaitMs);

    CustomTeleDataListWidget list;
    list.resize(300, 60);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    CustomTeleDataListModel *model = list.model();
    // The vehicle's element order: AHRS, position, flight status.
    QTRY_COMPARE_WITH_TIMEOUT(model->index(2).data(CustomTeleDataListModel::ValueRole).toString(),
                              QStringLiteral("自动模式"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(model->index(0).data(CustomTeleDataListModel::ValueRole).toString(),
                              QStringLiteral("1.50"), kWaitMs);

    // As large as the viewport, so the cards are laid out and painted as on the screen.
    TextRecordingDevice device(list.view()->viewport()->size());
    list.view()->viewport()->render(&device);
    QStringList texts;
    for (const auto &text : device.texts)
        texts << text.text;
    QCOMPARE(texts, (QStringList{"滚转角", "1.50°", "高度", "52.30m", "飞行模式", "自动模式"}));
    // Each card draws its name and then its value, so odd positions carry the value colour.
    for (int i = 0; i < device.texts.size(); ++i)
        QCOMPARE(device.texts.at(i).color, i % 2 ? QColor("#44f1ff") : QColor("#B4C0CC"));
    // Position 3 is the second card's value and position 1 the first card's: the cards stand side
    // by side.
    QCOMPARE(device.texts.at(3).position.x() > device.texts.at(1).position.x(), true);

    // No vehicle active: the cards keep their names, and their values rest.
    emit vehicleMgr()->activeVehicleChanged(nullptr);
    // Only the signal is sent here; the vehicle itself stays connected. The rows must remain and
    // only their values give way.
    QCOMPARE(model->rowCount(), 3);
    device.texts.clear();
    list.view()->viewport()->render(&device);
    // Three cards with two texts each; the resting value is a bare "--" without a unit.
    QCOMPARE(device.texts.size(), 6);
    for (int i = 0; i < device.texts.size(); i += 2)
        QCOMPARE(device.texts.at(i + 1).text, QStringLiteral("--"));
    QCOMPARE(device.texts.at(4).text, QStringLiteral("飞行模式"));
}

void TestCustomTeleDataListWidget::cardsRestWhileVehicleLost()
{
    writeFile(R"({"elementIds":[10,104],"version":1})");
    LoopbackVehicles vehicles;
    SimVehicle *sim = vehicles.start(24);
    QVERIFY(sim);
    const auto vehicle = LoopbackVehicles::waitVehicle(24);
    QVERIFY(vehicle);
    QTRY_COMPARE_WITH_TIMEOUT(vehicleMgr()->activeVehicle(), vehicle, kWaitMs);

    CustomTeleDataListWidget list;
    list.resize(300, 60);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // Each call paints onto a fresh device, so texts of an earlier state cannot mix with the
    // current ones.
    const auto shown = [&list] {
        TextRecordingDevice device(list.view()->viewport()->size());
        list.view()->viewport()->render(&device);
        return device.texts;
    };
    const auto valueTexts = [&shown] {
        QStringList texts;
        // Rendered once and kept, so the texts compared together come from a single painting.
        const auto drawn = shown();
        for (int i = 1; i < drawn.size(); i += 2)
            texts << drawn.at(i).text;
        return texts;
    };
    QTRY_COMPARE_WITH_TIMEOUT(valueTexts(), (QStringList{"1.50°", "52.30m"}), kWaitMs);

    sim->setTelemetryPaused(true);
    // The vehicle counts as lost only after a silence, hence the longer wait.
    QTRY_VERIFY_WITH_TIMEOUT(!vehicle->alive(), 3 * kWaitMs);
    const auto stale = shown();
    QCOMPARE(stale.size(), 4);
    QCOMPARE(stale.at(0).text, QStringLiteral("滚转角"));
    for (int i = 1; i < stale.size(); i += 2) {
        QCOMPARE(stale.at(i).text, QStringLiteral("--"));
        // The grey sets a resting value apart from a live one, so text and colour have to change
        // together.
        QCOMPARE(stale.at(i).color, QColor(145, 147, 152));
    }

    sim->setTelemetryPaused(false);
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->alive(), 3 * kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(valueTexts(), (QStringList{"1.50°", "52.30m"}), kWaitMs);
    // The live colour must come back with the values, not just the texts.
    QCOMPARE(shown().at(1).color, QColor("#44f1ff"));

    // The link closed: every vehicle has gone, and the cards rest as for a lost one.
    appCtrl()->disconnectFromActiveLinkMgr();
    // Closing the link takes the vehicle away altogether, unlike the pause above, where it stayed
    // known but silent.
    QTRY_VERIFY_WITH_TIMEOUT(!vehicleMgr()->activeVehicle(), kWaitMs);
    const auto closed = shown();
    QCOMPARE(closed.size(), 4);
    QCOMPARE(closed.at(2).text, QStringLiteral("高度"));
    for (int i = 1; i < closed.size(); i += 2) {
        QCOMPARE(closed.at(i).text, QStringLiteral("--"));
        QCOMPARE(closed.at(i).color, QColor(145, 147, 152));
    }
}

void TestCustomTeleDataListWidget::longTextsKeepTheirStart_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("unit");
    QTest::newRow("longitude") << "经度"
                               << "114.25020000"
                               << "°";
    QTest::newRow("custom name") << "PumpPressure"
                                 << "3.2"
                                 << "bar";
    // Name and value are both meant to be too wide for a card, to reach the case where the end is
    // cut.
    QTest::newRow("far too long") << "HydraulicPumpOutletPressure"
                                  << "-123456789.12345678"
                                  << "kPa";
}

void TestCustomTeleDataListWidget::longTextsKeepTheirStart()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QString, unit);
    // The delegate reads plain roles from an index, so a standard model is enough as long as no
    // view is involved.
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), name, CustomTeleDataListModel::NameRole);
    model.setData(model.index(0, 0), value, CustomTeleDataListModel::ValueRole);
    model.setData(model.index(0, 0), unit, CustomTeleDataListModel::UnitRole);

    CustomTeleDataListViewDelegate delegate;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, CustomTeleDataListView::kGridWidth, CustomTeleDataListView::kGridHeight);
    TextRecordingDevice device(option.rect.size());
    {
        // The inner scope ends the painter before the recorded texts are read.
        QPainter painter(&device);
        delegate.paint(&painter, option, model.index(0, 0));
    }
    QCOMPARE(device.texts.size(), 2);
    // The value is compared together with its unit, since the two are drawn as one text.
    const QStringList full{name, CustomTeleDataListViewDelegate::valueLine(value, unit)};
    for (int i = 0; i < 2; ++i) {
        // For an elided text the last character is the ellipsis. With it chopped off, the rest
        // must be the beginning of the full text, as "Hydraulic…" is of
        // "HydraulicPumpOutletPressure".
        const QString drawn = device.texts.at(i).text;
        // Shown whole, or elided at its end; never drawn from left of the card, where it is cut.
        QVERIFY2(drawn == full.at(i) || (drawn.endsWith(QChar(0x2026)) && full.at(i).startsWith(drawn.chopped(1))),
                 qPrintable(drawn));
        // A centred text wider than the card would start left of its edge and lose its first
        // characters.
        QVERIFY2(device.texts.at(i).position.x() >= 4, qPrintable(drawn));
    }
}

void TestCustomTeleDataListWidget::onlyChangedCardsRepaint()
{
    writeFile(R"({"elementIds":[10,11,104,400],"version":1})");
    LoopbackVehicles vehicles;
    SimVehicle *sim = vehicles.start(22);
    QVERIFY(sim);
    const auto vehicle = LoopbackVehicles::waitVehicle(22);
    QVERIFY(vehicle);
    emit vehicleMgr()->activeVehicleChanged(vehicle);

    CustomTeleDataListWidget list;
    // The view does not take ownership of a delegate, so the list is made its parent and deletes
    // it.
    auto *counting = new CountingDelegate(&list);
    // Set before the list is shown, so that the first painting is already counted.
    list.view()->setItemDelegate(counting);
    // All four cards have to fit, because a card outside the viewport is not painted and would
    // seem to be unchanged.
    list.resize(400, 100);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    CustomTeleDataListModel *model = list.model();
    // Every card has been painted with what the vehicle sends: the messages behind the cards come
    // apart, and one that came late would repaint its card below.
    const QStringList sent{QStringLiteral("1.50"), QStringLiteral("-2.25"), QStringLiteral("52.30"),
                           QStringLiteral("自动模式")};
    for (int row = 0; row < int(sent.size()); ++row) {
        QTRY_COMPARE_WITH_TIMEOUT(model->index(row).data(CustomTeleDataListModel::ValueRole).toString(), sent.at(row),
                                  kWaitMs);
    }
    // The cards turn live with the vehicle, which repaints them all: that has to be behind us.
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->alive(), kWaitMs);
    // Changes are announced a turn after the values land, for every card at once: one more
    // announcement brings what each card last showed up to date.
    QSignalSpy caughtUp(model, &QAbstractItemModel::dataChanged);
    QVERIFY(caughtUp.wait(kWaitMs));
    // Painted now, so no repaint of an earlier change is still waiting.
    list.view()->viewport()->repaint();
    // Each card has been painted at least once, so the delegate is in use and a missing row later
    // means no repaint, not a card out of sight.
    QCOMPARE(counting->paints.size(), 4);

    QSignalSpy announced(model, &QAbstractItemModel::dataChanged);
    // Cleared only after the forced repaint, so what is counted from here on comes from later
    // changes.
    counting->paints.clear();
    // Only the roll differs in the vehicle's next answers; the texts of the other three cards stay
    // the same.
    sim->telemetryState().roll = 7.25f;
    QTRY_COMPARE_WITH_TIMEOUT(model->index(0).data(CustomTeleDataListModel::ValueRole).toString(),
                              QStringLiteral("7.25"), kWaitMs);
    // The model holds the new value before the view paints it, so the painting needs a wait of its
    // own.
    QTRY_VERIFY_WITH_TIMEOUT(counting->paints.value(0) > 0, kWaitMs);
    // Several frames, each announced for every card, went by meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(announced.size() >= 6, kWaitMs);
    // Each announcement covered all four rows, yet only row 0 was painted: the view has to compare
    // texts and not trust the announced range.
    QCOMPARE(counting->paints.keys(), QList<int>{0});
}

VELMORA_APP_TEST_MAIN(TestCustomTeleDataListWidget)
#include "tst_customteledatalistwidget.moc"
