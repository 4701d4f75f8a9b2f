/*
 * Checks the colour in which a monitor label paints its value by counting pixels of that exact
 * colour. The level, set by a comparator or by hand, picks an entry from the table given to the
 * constructor, and a label without a value turns grey.
 */
#include "KovWidgets/basic/KovVerticalMonitorLabel.h"
#include "tests/KovWidgets/KovWidgetsTestSupport.h"

#include "KovCore/util/KovIntRangeComparator.h"

#include <QTest>

namespace {

const QColor kGreen(18, 251, 170);
const QColor kRed(254, 0, 0);

// How many pixels of the value's colour the label shows.
int inkOf(QWidget *label, const QColor &colour)
{
    // Needs an exact match, so blended pixels at the edges of the glyphs do not count. Transparent
    // pixels read as black and match none of the colours asked for.
    const QImage image = KovWidgetsTest::renderAlone(label);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y).rgb() == colour.rgb() ? 1 : 0;
    return n;
}

} // namespace

class TestKovVerticalMonitorLabel : public QObject
{
    Q_OBJECT

private slots:
    void valueIsColouredByItsLevel();
    void textWithoutValueIsGrey();
};

void TestKovVerticalMonitorLabel::valueIsColouredByItsLevel()
{
    // The two entries differ just in the value's colour, so the ink tells which one was used.
    KovVerticalMonitorLabel label("滚转", {{KovMonitorValueNormal, {QColor(254, 254, 254), 16, kGreen, 32}},
                                           {KovMonitorValueError, {QColor(254, 254, 254), 16, kRed, 32}}});
    label.resize(120, 70);
    label.setValue(20, "20");
    QVERIFY(inkOf(&label, kGreen) > 0);
    QCOMPARE(inkOf(&label, kRed), 0);

    // A comparator rates every new value; the colour follows at once.
    label.setComparator(std::make_shared<KovIntRangeComparator>(-45, 45));
    // 60 lies outside -45 to 45, so the comparator rates it as an error.
    label.setValue(60, "60");
    QCOMPARE(label.valueLevel(), KovMonitorValueError);
    QVERIFY(inkOf(&label, kRed) > 0);
    QCOMPARE(inkOf(&label, kGreen), 0);

    // A level without its own entry borrows the normal look.
    label.setComparator(nullptr);
    // The table holds entries for normal and error, none for warning.
    label.setValueLevel(KovMonitorValueWarning);
    QVERIFY(inkOf(&label, kGreen) > 0);
}

void TestKovVerticalMonitorLabel::textWithoutValueIsGrey()
{
    const QColor lostGrey(145, 147, 152);
    KovVerticalMonitorLabel label("滚转", {{KovMonitorValueNormal, {QColor(254, 254, 254), 16, kGreen, 32}}});
    label.resize(120, 70);
    // No value has been set yet. The table does not contain this grey, so it comes from the label
    // itself.
    QVERIFY(inkOf(&label, lostGrey) > 0);
    QCOMPARE(inkOf(&label, kGreen), 0);
    label.setValue(20, "20");
    QCOMPARE(inkOf(&label, lostGrey), 0);
    // An invalid QVariant stands for "no value", even though there is a text to show.
    label.setValue(QVariant(), "--");
    QVERIFY(inkOf(&label, lostGrey) > 0);
    QCOMPARE(inkOf(&label, kGreen), 0);
}

QTEST_MAIN(TestKovVerticalMonitorLabel)
#include "tst_kovverticalmonitorlabel.moc"
