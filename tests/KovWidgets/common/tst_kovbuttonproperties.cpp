/*
 * Pins down the default values of the button property records and the order of their fields.
 * Tables elsewhere fill these records by position, so reordering fields would silently change
 * their meaning.
 */
#include "KovWidgets/common/KovButtonProperties.h"

#include <QTest>

class TestKovButtonProperties : public QObject
{
    Q_OBJECT

private slots:
    void defaultsOfTheRecords();
    void tablesReadInFieldOrder();
};

void TestKovButtonProperties::defaultsOfTheRecords()
{
    // No initialiser is given, so the values compared come from the record's own defaults.
    const KovButtonProperties button;
    QCOMPARE(button.textColor, QColor(Qt::black));
    QCOMPARE(button.backgroundColor, QColor(Qt::white));
    QCOMPARE(button.borderColor, QColor(Qt::white));
    QCOMPARE(button.borderWidth, 0);
    QCOMPARE(button.radius, 6);

    const KovMenuButtonProperties menu;
    QCOMPARE(menu.textColor, QColor(Qt::black));
    QCOMPARE(menu.radius, 6);
    QVERIFY(menu.iconPath.isEmpty());
    QCOMPARE(menu.iconSize, QSize(20, 20));
    QCOMPARE(menu.spacing, 8);

    const KovIconTextButtonProperties iconText;
    QCOMPARE(iconText.borderWidth, 0);
    QCOMPARE(iconText.iconSize, QSize(20, 20));
    QCOMPARE(iconText.spacing, 8);
    QCOMPARE(iconText.fontPixelSize, 14);
}

void TestKovButtonProperties::tablesReadInFieldOrder()
{
    // A row as the screens write it: text colour, background, border, border width, radius, …
    const KovMenuButtonProperties menu{
        QColor("#FEFEFE"), QColor(Qt::transparent), QColor(Qt::white), 0, 4, ":/images/mainwin/menu_arrow.svg"};
    QCOMPARE(menu.textColor, QColor("#FEFEFE"));
    // Qt::transparent is black with alpha 0, so alpha is what tells it from plain black.
    QCOMPARE(menu.backgroundColor.alpha(), 0);
    // Border width and radius are both numbers, so swapping them would still compile; the row has
    // 0 and 4, and this check would then see 0.
    QCOMPARE(menu.radius, 4);
    QCOMPARE(menu.iconPath, QString(":/images/mainwin/menu_arrow.svg"));
    // The row ends at the icon path; fields after it keep their defaults.
    QCOMPARE(menu.iconSize, QSize(20, 20));

    // A border flag where the width goes draws a one-pixel border.
    const KovButtonProperties flagged{QColor(254, 254, 254), QColor(42, 91, 144), QColor(255, 255, 255), true, 2};
    // true converts to 1, and bool to int is not a narrowing conversion, so the braces accept it.
    QCOMPARE(flagged.borderWidth, 1);
    QCOMPARE(flagged.radius, 2);
}

QTEST_MAIN(TestKovButtonProperties)
#include "tst_kovbuttonproperties.moc"
