// The custom-name table model and its delegate: the model stays consistent under Qt's model
// checker, edits reach the shared entries trimmed and announce only the one cell they change,
// the built-in name is never editable, and the delegate paints its own cell and grid.
#include "app/telemetry/RynCustomFieldsTableItemDelegate.h"
#include "app/telemetry/RynCustomFieldsTableModel.h"

#include "KovWidgets/basic/KovLineEdit.h"
#include "VelmoraCore/telemetry/RynCustomNameField.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QtTest>

namespace {

using Fields = RynCustomFieldsTableModel::Fields;

// Builds entries whose custom name starts equal to the built-in one. Row 1, for example, has id
// "501" and "res1" for both names, so a test can tell which of the two an edit touched. A count of
// 0 gives an empty list.
Fields makeFields(int count)
{
    Fields fields;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("res%1").arg(i);
        fields.push_back(
            std::make_shared<RynCustomNameField>(RynCustomNameField{QString::number(500 + i), name, name}));
    }
    return fields;
}

} // namespace

// The tests share no fixture: each one builds its own entries and model, so they can run alone or
// in any order.
class TestRynCustomFieldsTableModel : public QObject
{
    Q_OBJECT

private slots:
    void consistentUnderModelTester();
    void setDataEditsCustomNameOnly_data();
    void setDataEditsCustomNameOnly();
    void editsReachTheSharedEntries();
    void nullEntryShowsNothing();
    void headerAndFlags();
    void delegateEditsCustomNameOnly();
    void delegatePaintsCellWithinItsPadding();
};

void TestRynCustomFieldsTableModel::consistentUnderModelTester()
{
    RynCustomFieldsTableModel model;
    // Attached while the model is still empty, so the checker follows every later reset and edit,
    // and reports a broken rule as a failure of this test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 2);

    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    Fields fields = makeFields(30);
    model.setFields(fields);
    QCOMPARE(model.rowCount(), 30);
    // The table is flat: under a valid parent index there are neither rows nor columns. A model
    // that ignored the parent would look like an endless tree.
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);
    QCOMPARE(model.columnCount(model.index(0, 0)), 0);
    // Edits the last of the 30 rows, 29, while the checker is watching.
    QVERIFY(model.setData(model.index(29, 1), QStringLiteral("  电压  ")));
    // Shrinks the list from 30 to 3 rows, and then to none, to cover the changes where stale
    // indexes could survive.
    model.setFields(makeFields(3));
    QCOMPARE(model.rowCount(), 3);
    model.setFields(Fields{});
    QCOMPARE(model.rowCount(), 0);
    // Three setFields() calls, three resets; the edit in between must not add a fourth, because a
    // reset would cost a view its selection and any open editor.
    QCOMPARE(resets.size(), 3);
}

// "stored" is the custom name of entry 1 in every row, including those that aim at another cell,
// so a refused edit must leave "res1" there.
void TestRynCustomFieldsTableModel::setDataEditsCustomNameOnly_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("stored");   // the entry's custom name afterwards
    QTest::addColumn<int>("changedCount"); // dataChanged emissions

    QTest::newRow("trimmed at both ends") << 1 << 1 << int(Qt::EditRole) << " 电池电压\t" << true << "电池电压" << 1;
    // An unchanged name still counts as accepted, but it emits nothing. The next row shows that
    // the comparison comes after trimming: "  res1 " is the same name.
    QTest::newRow("same name again") << 1 << 1 << int(Qt::EditRole) << "res1" << true << "res1" << 0;
    QTest::newRow("same name with blanks") << 1 << 1 << int(Qt::EditRole) << "  res1 " << true << "res1" << 0;
    // A name of blanks only trims to an empty string and is stored as such, so clearing a name is
    // a real change with one signal.
    QTest::newRow("cleared") << 1 << 1 << int(Qt::EditRole) << "   " << true << "" << 1;
    QTest::newRow("name column") << 1 << 0 << int(Qt::EditRole) << "x" << false << "res1" << 0;
    // Only the edit role may write, even in the editable column.
    QTest::newRow("display role") << 1 << 1 << int(Qt::DisplayRole) << "x" << false << "res1" << 0;
    QTest::newRow("row past the end") << 5 << 1 << int(Qt::EditRole) << "x" << false << "res1" << 0;
}

void TestRynCustomFieldsTableModel::setDataEditsCustomNameOnly()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, role);
    QFETCH(QString, value);
    QFETCH(bool, result);
    QFETCH(QString, stored);
    QFETCH(int, changedCount);

    RynCustomFieldsTableModel model;
    model.setFields(makeFields(3));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // An index of another model's shape for rows that this one lacks.
    QStandardItemModel other(6, 2);
    const QModelIndex index = row < model.rowCount() ? model.index(row, column) : other.index(row, column);

    QCOMPARE(model.setData(index, value, role), result);
    QCOMPARE(model.fields().at(1)->customName, stored);
    // The built-in name must be intact after every case, accepted or refused.
    QCOMPARE(model.fields().at(1)->name, QStringLiteral("res1"));
    QCOMPARE(changed.size(), changedCount);
    if (changedCount) {
        // Both corners of the announced range are the same cell, so a view repaints one cell and
        // not the whole row.
        QCOMPARE(changed.first().at(0).toModelIndex(), model.index(1, 1));
        QCOMPARE(changed.first().at(1).toModelIndex(), model.index(1, 1));
        const auto roles = changed.first().at(2).value<QList<int>>();
        // Display and edit text come from the same name, so both roles have to be announced or one
        // of the two could go stale in a view.
        QVERIFY(roles.contains(Qt::DisplayRole) && roles.contains(Qt::EditRole));
        QCOMPARE(model.data(model.index(1, 1), Qt::DisplayRole).toString(), stored);
    }
}

// Sharing is the contract here: the model holds pointers to the caller's entries, so an edit in
// the table is at once visible to whoever else holds them.
void TestRynCustomFieldsTableModel::editsReachTheSharedEntries()
{
    const Fields managerEntries = makeFields(2);
    RynCustomFieldsTableModel model;
    model.setFields(managerEntries); // copying form: the same entries
    QVERIFY(model.setData(model.index(0, 1), QStringLiteral("油门")));
    QCOMPARE(managerEntries.at(0)->customName, QStringLiteral("油门"));

    // Moves from a second list, so the original stays filled and can still be used to check the
    // entry afterwards.
    Fields moved = managerEntries;
    model.setFields(std::move(moved)); // moving form: the same entries again
    QVERIFY(model.setData(model.index(1, 1), QStringLiteral("舵机")));
    QCOMPARE(managerEntries.at(1)->customName, QStringLiteral("舵机"));
}

void TestRynCustomFieldsTableModel::nullEntryShowsNothing()
{
    Fields fields = makeFields(2);
    // Puts the null between the two real entries: row 0 is res0, row 1 is null, row 2 is res1.
    fields.insert(fields.begin() + 1, nullptr);
    RynCustomFieldsTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setFields(fields);
    // The null entry keeps its row. Skipping it would shift the following rows, and the last
    // check, row 2 showing "res1", would fail.
    QCOMPARE(model.rowCount(), 3);
    QVERIFY(!model.data(model.index(1, 0)).isValid());
    // An edit on the empty row is refused rather than dereferencing the null pointer.
    QVERIFY(!model.setData(model.index(1, 1), QStringLiteral("x")));
    QCOMPARE(model.data(model.index(2, 0)).toString(), QStringLiteral("res1"));
}

void TestRynCustomFieldsTableModel::headerAndFlags()
{
    RynCustomFieldsTableModel model;
    model.setFields(makeFields(1));
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("名称"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("自定义名称"));
    // The vertical header and the edit role have no header data; an invalid QVariant is the
    // expected answer for both.
    QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
    QVERIFY(!model.headerData(1, Qt::Horizontal, Qt::EditRole).isValid());
    QVERIFY(!model.flags(model.index(0, 0)).testFlag(Qt::ItemIsEditable));
    QVERIFY(model.flags(model.index(0, 0)).testFlag(Qt::ItemIsSelectable));
    QVERIFY(model.flags(model.index(0, 1)).testFlag(Qt::ItemIsEditable));
    // An invalid index has no flags at all, so it is neither selectable nor editable.
    QCOMPARE(model.flags(QModelIndex()), Qt::NoItemFlags);
    QVERIFY(!model.data(model.index(0, 1), Qt::ToolTipRole).isValid());
}

void TestRynCustomFieldsTableModel::delegateEditsCustomNameOnly()
{
    Fields fields = makeFields(2);
    RynCustomFieldsTableModel model;
    model.setFields(fields);
    RynCustomFieldsTableItemDelegate delegate;
    QWidget parent;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 300, 20);

    // No editor for the built-in name, even when the delegate is asked directly and the model's
    // flags are bypassed.
    QVERIFY(!delegate.createEditor(&parent, option, model.index(0, 0)));
    // The width comes from the option's rect, while the height is 44 although the rect is only 20
    // high.
    QCOMPARE(delegate.sizeHint(option, model.index(0, 0)), QSize(300, 44));

    // The parent widget owns the editor and deletes it, so the test does not.
    auto *edit = qobject_cast<KovLineEdit *>(delegate.createEditor(&parent, option, model.index(1, 1)));
    QVERIFY(edit);
    // createEditor() already fills in the current name; setEditorData() has not been called yet.
    QCOMPARE(edit->text(), QStringLiteral("res1"));
    QCOMPARE(edit->property("row").toInt(), 1);
    QCOMPARE(edit->property("column").toInt(), 1);

    edit->setText(QStringLiteral("  高度  "));
    delegate.setModelData(edit, &model, model.index(1, 1));
    QCOMPARE(fields.at(1)->customName, QStringLiteral("高度"));
    // Emptied first, so the text found afterwards can only have been read back from the model.
    edit->clear();
    delegate.setEditorData(edit, model.index(1, 1));
    QCOMPARE(edit->text(), QStringLiteral("高度"));

    // Through a real view: the name column opens no editor whatever the trigger.
    QTableView view;
    view.setModel(&model);
    // The view takes ownership of neither model nor delegate. It is declared after both, so it is
    // destroyed before them.
    view.setItemDelegate(&delegate);
    view.edit(model.index(0, 0));
    QVERIFY(!view.indexWidget(model.index(0, 0)));
    QVERIFY(!view.findChild<KovLineEdit *>());
}

void TestRynCustomFieldsTableModel::delegatePaintsCellWithinItsPadding()
{
    Fields fields = makeFields(1);
    // 200 wide letters cannot fit into a cell of 160 pixels, so the delegate has to shorten the
    // text it draws.
    fields.at(0)->customName = QString(200, QLatin1Char('W'));
    RynCustomFieldsTableModel model;
    model.setFields(fields);
    RynCustomFieldsTableItemDelegate delegate;

    // A long name stays inside the cell's text area; the model keeps the whole name.
    QStyleOptionViewItem option;
    // No view prepares the option here, so the rect, font and metrics are set by hand.
    option.rect = QRect(0, 0, 160, 44);
    option.font = QFont();
    option.fontMetrics = QFontMetrics(option.font);
    QImage image(160, 44, QImage::Format_ARGB32);
    // Black is none of the colours checked below, so each match proves that the delegate painted
    // that pixel itself.
    image.fill(Qt::black);
    QPainter painter(&image);
    delegate.paint(&painter, option, model.index(0, 1));
    // Painting must be finished before the pixels are read from the image.
    painter.end();
    // In a 160 by 44 cell the grid lies on the bottom row, y = 43, and the right column, x = 159.
    // The top row already shows plain background.
    QCOMPARE(image.pixelColor(80, 0), QColor(QStringLiteral("#102040")));
    QCOMPARE(image.pixelColor(80, 43), QColor(QStringLiteral("#203A6A")));
    QCOMPARE(image.pixelColor(159, 20), QColor(QStringLiteral("#203A6A")));
    // Nothing is drawn in the right padding, where an unelided name would run on.
    for (int x = 160 - 7; x < 159; ++x) {
        for (int y = 1; y < 43; ++y)
            QCOMPARE(image.pixelColor(x, y), QColor(QStringLiteral("#102040")));
    }
    // Shortening concerns the painted text only; the edit role still returns all 200 characters.
    QCOMPARE(model.data(model.index(0, 1), Qt::EditRole).toString().size(), 200);
}

QTEST_MAIN(TestRynCustomFieldsTableModel)
#include "tst_ryncustomfieldstablemodel.moc"
