/*
 * Checks the table model that shows one telemetry item as rows of name, value and unit, one row
 * per element. Each test builds its own model, hands it a shared item, and then reads the cells
 * and headers back or counts the reset and change signals. Spies are attached just before the step
 * they measure, so the expected counts depend on the order of calls inside a test. Where only
 * valid indexes are used, QAbstractItemModelTester watches the model as well.
 */
#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynCustomNameField.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynTeleDataTableModel.h"

#include <QAbstractItemModelTester>
#include <QFont>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// The figures make each element's decimals visible: 0.125 must show as 0.13, 90.04 as 90.0, and
// the negative mag_x as the whole number -321.
RynProtoAhrsData_t ahrsRecord()
{
    RynProtoAhrsData_t data;
    data.gyro_x = 0.125f;
    data.roll = 1.5f;
    data.pitch = -2.25f;
    data.yaw = 90.04f;
    data.mag_x = -321;
    return data;
}

// Rows of one dataChanged, with its column.
struct Change
{
    int firstRow;
    int lastRow;
    int firstColumn;
    int lastColumn;
};

// Arguments 0 and 1 of dataChanged are the two corners, both inclusive, so a change of all 15 rows
// gives lastRow 14. The index must be below the spy's count.
Change changeAt(const QSignalSpy &spy, int i)
{
    const auto topLeft = spy.at(i).at(0).value<QModelIndex>();
    const auto bottomRight = spy.at(i).at(1).value<QModelIndex>();
    return {topLeft.row(), bottomRight.row(), topLeft.column(), bottomRight.column()};
}

// Lets a test make indexes the model's own index() would refuse, as a careless view might.
class OpenTableModel : public RynTeleDataTableModel
{
public:
    using RynTeleDataTableModel::createIndex;
};

} // namespace

class TestRynTeleDataTableModel : public QObject
{
    Q_OBJECT

private slots:
    void showsTheItemsElements();
    void cellsAndHeaders_data();
    void cellsAndHeaders();
    void setItemResetsOnlyForAnotherItem();
    void valuesAndNamesRepaintTheirColumn();
};

void TestRynTeleDataTableModel::showsTheItemsElements()
{
    RynTeleDataTableModel model;
    // Created while the model is still empty, so it also checks the step from no rows to a filled
    // table and reports any broken model rule as a test failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 3);
    QVERIFY(!model.teleDataItem());

    const auto ahrs = std::make_shared<RynAhrsDataItem>();
    ahrs->updateProtoData(ahrsRecord());
    model.setTeleDataItem(ahrs);
    QCOMPARE(model.teleDataItem(), ahrs);
    QCOMPARE(model.rowCount(), ahrs->dataElementList().size());
    // A cell has no children. A model that gave rows under a valid parent would break views that
    // ask for them.
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);

    const auto cell = [&model](int row, int column) { return model.index(row, column).data().toString(); };
    // Rows in the item's element order, with the element's own texts and decimals.
    QCOMPARE(cell(0, 0), ahrs->gxElement()->name());
    QCOMPARE(cell(0, 1), QStringLiteral("0.13"));
    QCOMPARE(cell(0, 2), QStringLiteral("deg/s"));
    QCOMPARE(cell(6, 1), QStringLiteral("-321"));
    QCOMPARE(cell(9, 1), QStringLiteral("1.50"));
    QCOMPARE(cell(10, 1), QStringLiteral("-2.25"));
    QCOMPARE(cell(11, 0), ahrs->yawElement()->displayName());
    QCOMPARE(cell(11, 1), QStringLiteral("90.0"));
    QCOMPARE(cell(11, 2), QStringLiteral("°"));
    // Editing gets the same rounded text as display, not the raw 90.04.
    QCOMPARE(model.index(11, 1).data(Qt::EditRole).toString(), QStringLiteral("90.0"));
}

void TestRynTeleDataTableModel::cellsAndHeaders_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected");

    // A missing unit is an empty string, while a column or role the model does not serve gives an
    // invalid QVariant. The comparison tells the two apart, so they are not interchangeable.
    QTest::newRow("unit cell without unit") << 2 << int(Qt::DisplayRole) << QVariant(QString());
    QTest::newRow("fourth column") << 3 << int(Qt::DisplayRole) << QVariant();
    QTest::newRow("decoration") << 1 << int(Qt::DecorationRole) << QVariant();
    QTest::newRow("tool tip") << 0 << int(Qt::ToolTipRole) << QVariant();
    QTest::newRow("alignment") << 1 << int(Qt::TextAlignmentRole) << QVariant(int(Qt::AlignLeft));
}

void TestRynTeleDataTableModel::cellsAndHeaders()
{
    QFETCH(int, column);
    QFETCH(int, role);
    QFETCH(QVariant, expected);

    OpenTableModel model;
    const auto ahrs = std::make_shared<RynAhrsDataItem>();
    model.setTeleDataItem(ahrs);
    // Row 6 (x magnetic field) has no unit.
    QCOMPARE(model.data(model.createIndex(6, column), role), expected);

    for (int c = 0; c < 3; ++c) {
        const QVariant font = model.index(6, c).data(Qt::FontRole);
        QCOMPARE(font.typeId(), QMetaType::QFont);
        QCOMPARE(font.value<QFont>().pixelSize(), RynTeleDataTableModel::kFontPixelSize);
    }
    // The row equal to the element count is the first one past the end.
    QVERIFY(!model.data(model.createIndex(ahrs->dataElementList().size(), 0)).isValid());

    const QStringList headers{QStringLiteral("名称"), QStringLiteral("值"), QStringLiteral("单位")};
    // Both orientations carry the same three texts, and section 3 is the first without one.
    for (Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
        for (int section = 0; section < 3; ++section)
            QCOMPARE(model.headerData(section, orientation).toString(), headers.at(section));
        QVERIFY(!model.headerData(3, orientation).isValid());
        QCOMPARE(model.headerData(0, orientation, Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft));
    }
}

void TestRynTeleDataTableModel::setItemResetsOnlyForAnotherItem()
{
    RynTeleDataTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    const auto ahrs = std::make_shared<RynAhrsDataItem>();
    model.setTeleDataItem(ahrs);
    QCOMPARE(resets.count(), 1);

    model.setTeleDataItem(ahrs);
    // Null is ignored like a repeated item: the count stays at 1 and the old item stays, so null
    // does not empty the table.
    model.setTeleDataItem(nullptr);
    QCOMPARE(resets.count(), 1);
    QCOMPARE(model.teleDataItem(), ahrs);
    QCOMPARE(model.rowCount(), 15);

    const auto pos = std::make_shared<RynPosDataItem>();
    model.setTeleDataItem(pos);
    QCOMPARE(resets.count(), 2);
    QCOMPARE(model.rowCount(), pos->dataElementList().size());
    QCOMPARE(model.index(0, 0).data().toString(), pos->dataElementList().first()->name());

    // The item shown before no longer reaches the model.
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    // The local pointer keeps the old item alive and able to signal, so a count of 0 shows the
    // model is disconnected from it, not that the item is gone.
    ahrs->updateProtoData(ahrsRecord());
    QCOMPARE(changes.count(), 0);
}

void TestRynTeleDataTableModel::valuesAndNamesRepaintTheirColumn()
{
    RynTeleDataTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const auto ahrs = std::make_shared<RynAhrsDataItem>();
    model.setTeleDataItem(ahrs);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    ahrs->updateProtoData(ahrsRecord());
    // One record sets many elements but is announced once, as rows 0 to 14 of the value column.
    QCOMPARE(changes.count(), 1);
    const Change values = changeAt(changes, 0);
    QCOMPARE(values.firstRow, 0);
    QCOMPARE(values.lastRow, 14);
    QCOMPARE(values.firstColumn, 1);
    QCOMPARE(values.lastColumn, 1);
    QCOMPARE(model.index(9, 1).data().toString(), QStringLiteral("1.50"));

    auto field = std::make_shared<RynCustomNameField>();
    // The field finds its element by the id written as text; roll is row 9.
    field->eid = QString::number(RynTeleDataElement::AhrsRoll);
    field->customName = QStringLiteral("横滚");
    ahrs->setCustomNameFields({field});
    // One new name still repaints the whole name column.
    QCOMPARE(changes.count(), 2);
    const Change names = changeAt(changes, 1);
    QCOMPARE(names.firstColumn, 0);
    QCOMPARE(names.lastColumn, 0);
    QCOMPARE(names.lastRow, 14);
    QCOMPARE(model.index(9, 0).data().toString(), QStringLiteral("横滚"));

    // Only an item's own signal counts, not a direct call.
    model.handleTeleDataChanged(0);
    QCOMPARE(changes.count(), 2);
}

// The cells carry a QFont, which needs a GUI application and not just a core one.
QTEST_MAIN(TestRynTeleDataTableModel)
#include "tst_rynteledatatablemodel.moc"
