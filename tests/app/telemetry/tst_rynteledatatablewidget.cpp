// The telemetry tables: headers, the heights that show every row, the model kept on a repeated
// item, refused models, and repaints limited to the cells whose text changed.
#include "tests/app/AppTestMain.h"

#include "app/telemetry/RynTeleDataTableView.h"
#include "app/telemetry/RynTeleDataTableWidget.h"

#include "VelmoraCore/telemetry/RynTeleBaseDataItem.h"
#include "VelmoraCore/telemetry/RynTeleDataTableModel.h"

#include "tests/support/LogCapture.h"

#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

namespace {

// An item of ten elements whose values the test writes.
class TenValuesItem : public RynTeleBaseDataItem
{
public:
    TenValuesItem()
    {
        static const ElementDesc descs[] = {
            {9001, "a", "m"}, {9002, "b", "m"}, {9003, "c", "m"}, {9004, "d", nullptr}, {9005, "e", nullptr},
            {9006, "f", "V"}, {9007, "g", "V"}, {9008, "h", "°"}, {9009, "i", "°"},     {9010, "j", "s"},
        };
        createElements("TenValuesItem", descs, 10);
    }
    short dataCommand() const override { return 0x7E; }
    // shared_from_this() needs an owning shared_ptr, so every test here makes its item with
    // std::make_shared; one on the stack would throw.
    std::shared_ptr<RynTeleBaseDataItem> selfPointer() override { return shared_from_this(); }

    void write(int index, const QString &value) { element(index).setValue(value); }
    // Emits whether or not a value was written before it, which lets a test send a frame that
    // changes nothing.
    void announce() { emit dataChanged(ProtoDataRole); }
};

// Counts the paints of each cell under its row and column, then draws it as usual, so the keys of
// the map are the cells painted since the last clear.
class CountingDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // A cell not met before is inserted with 0 and raised to 1 at its first paint.
        ++paints[{index.row(), index.column()}];
        QStyledItemDelegate::paint(painter, option, index);
    }
    // Mutable because paint() is const in the base class and still has to count.
    mutable QMap<QPair<int, int>, int> paints;
};

} // namespace

class TestRynTeleDataTableWidget : public QObject
{
    Q_OBJECT

private slots:
    void headersAndRows();
    void heightsShowEveryRow();
    void sameItemKeepsTheModel();
    void viewRefusesOtherModels();
    void onlyChangedCellsRepaint();
};

void TestRynTeleDataTableWidget::headersAndRows()
{
    RynTeleDataTableWidget table;
    const auto item = std::make_shared<TenValuesItem>();
    // Written before the table gets the item and never announced: the cell read below has to take
    // its text from the item as it stands.
    item->write(2, "12.5");
    table.setTeleDataItem(item);
    QCOMPARE(table.teleDataItem(), item);
    QAbstractItemModel *model = table.view()->model();
    QCOMPARE(model->rowCount(), 10);
    QCOMPARE(model->columnCount(), 3);
    QStringList headers;
    for (int c = 0; c < 3; ++c)
        headers << model->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, (QStringList{"名称", "值", "单位"}));
    QCOMPARE(model->index(2, 0).data().toString(), QStringLiteral("c"));
    QCOMPARE(model->index(2, 1).data().toString(), QStringLiteral("12.5"));
    QCOMPARE(model->index(2, 2).data().toString(), QStringLiteral("m"));
    QCOMPARE(table.titleLabel()->text(), QStringLiteral("标题"));
    QVERIFY(table.view()->verticalHeader()->isHidden());
    QCOMPARE(table.view()->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
}

void TestRynTeleDataTableWidget::heightsShowEveryRow()
{
    RynTeleDataTableWidget table;
    table.setTitleVisible(false);
    // Without an item the view counts nothing, not even its header; the 6 left in fullHeight() are
    // the widget's own share around the view.
    QCOMPARE(table.view()->fullTableHeight(), 0);
    QCOMPARE(table.fullHeight(), 6);

    table.setTeleDataItem(std::make_shared<TenValuesItem>());
    // Ten rows and the header at 44 each give 484, and the 6 around the view make the 490 below.
    QCOMPARE(table.view()->fullTableHeight(), 11 * 44);
    QCOMPARE(table.fullHeight(), 490);

    table.setTitleVisible(true);
    table.setTitle(QStringLiteral("AHRS数据"));
    table.resize(600, 700);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    QCOMPARE(table.view()->rowHeight(9), 44);
    // With the title shown its label's height is added, and the share around the view grows from 6
    // to 12.
    QCOMPARE(table.fullHeight(), table.titleLabel()->height() + 12 + 484);
}

void TestRynTeleDataTableWidget::sameItemKeepsTheModel()
{
    RynTeleDataTableWidget table;
    const auto item = std::make_shared<TenValuesItem>();
    table.setTeleDataItem(item);
    // A model reset clears the selection, so row 4 still being selected further down shows the
    // view was left alone.
    table.view()->selectRow(4);
    QSignalSpy reset(table.view()->model(), &QAbstractItemModel::modelReset);
    table.setTeleDataItem(item);
    // A null item is ignored: no reset, and the earlier item stays, as the checks below show.
    table.setTeleDataItem(nullptr);
    QCOMPARE(reset.size(), 0);
    QCOMPARE(table.view()->selectionModel()->selectedRows().value(0).row(), 4);
    QCOMPARE(table.teleDataItem(), item);

    // A different item, though with equal elements, resets the model exactly once: what counts is
    // the object, not its contents.
    table.setTeleDataItem(std::make_shared<TenValuesItem>());
    QCOMPARE(reset.size(), 1);
}

void TestRynTeleDataTableWidget::viewRefusesOtherModels()
{
    RynTeleDataTableView view;
    QCOMPARE(view.fullTableHeight(), 0);
    RynTeleDataTableModel model;
    view.setModel(&model);
    // Starts after the accepted model is set, so the count below covers only the two refusals.
    LogCapture log;
    QStandardItemModel other(3, 3);
    view.setModel(&other);
    view.setModel(nullptr);
    // One warning for the standard model and one for null; after both the view still has its first
    // model.
    QCOMPARE(log.count("model must be type RynTeleDataTableModel", spdlog::level::warn), 2);
    QCOMPARE(view.model(), &model);
}

void TestRynTeleDataTableWidget::onlyChangedCellsRepaint()
{
    RynTeleDataTableWidget table;
    // A view does not take ownership of its delegate, so the table is made its parent.
    auto *counting = new CountingDelegate(&table);
    table.view()->setItemDelegate(counting);
    const auto item = std::make_shared<TenValuesItem>();
    table.setTeleDataItem(item);
    item->announce(); // the first announcement tells the view what every cell shows
    // The spare 60 pixels keep all ten rows in sight; a row scrolled out would never be painted
    // and the count of 30 cells, ten rows by three columns, not reached.
    table.resize(600, table.fullHeight() + 60);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    QTRY_COMPARE(counting->paints.size(), 30);

    for (int round = 0; round < 3; ++round) {
        // Emptied only after the first full paint has arrived, so that its cells cannot be taken
        // for repaints of this round.
        counting->paints.clear();
        // The text goes "0", "1", "2", so each round differs from the one before and has something
        // to repaint.
        item->write(3, QString::number(round));
        item->announce();
        item->announce(); // a frame with the same values
        QTRY_VERIFY(counting->paints.contains({3, 1}));
        // Row 3, column 1 is the value written; a repaint of its name, its unit or any other row
        // would add a key and fail here.
        QCOMPARE(counting->paints.keys(), (QList<QPair<int, int>>{{3, 1}}));
    }
}

VELMORA_APP_TEST_MAIN(TestRynTeleDataTableWidget)
#include "tst_rynteledatatablewidget.moc"
