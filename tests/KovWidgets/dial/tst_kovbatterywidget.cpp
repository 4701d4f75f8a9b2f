#include "KovWidgets/dial/KovBatteryWidget.h"

#include <QTest>

namespace {

// Fill colour at a fraction of the battery body's inner width, on its middle line.
QColor colourAt(KovBatteryWidget &battery, double fraction)
{
    const QImage image = battery.grab().toImage();
    const int innerLeft = 5;
    const int innerRight = battery.width() - 12;
    return image.pixelColor(innerLeft + int((innerRight - innerLeft) * fraction), battery.height() / 2);
}

bool isGreen(const QColor &c)
{
    return c.green() > 200 && c.red() < 80;
}
bool isOrange(const QColor &c)
{
    return c.red() > 200 && c.green() > 100 && c.green() < 160 && c.blue() < 100;
}
bool isRed(const QColor &c)
{
    return c.red() > 200 && c.green() < 40 && c.blue() < 40;
}

} // namespace

class TestKovBatteryWidget : public QObject
{
    Q_OBJECT

private slots:
    void fillFollowsTheCharge();
    void colourWarnsWhenLow_data();
    void colourWarnsWhenLow();
    void chargeIsClampedToTheMaximum();
    void noLevelDrawnUntilOneIsKnown();
    void unknownLevelDoesNotLookEmpty();
};

void TestKovBatteryWidget::fillFollowsTheCharge()
{
    QWidget host;
    KovBatteryWidget battery(&host);
    battery.resize(120, 40);
    battery.setMaxCharge(100);
    battery.setCurrentCharge(80);
    QVERIFY(isGreen(colourAt(battery, 0.7)));
    QVERIFY(!isGreen(colourAt(battery, 0.9)));

    battery.setCurrentCharge(50);
    QVERIFY(isGreen(colourAt(battery, 0.4)));
    QVERIFY(!isGreen(colourAt(battery, 0.7)));

    // The same charge against a larger maximum fills less.
    battery.setMaxCharge(200);
    QCOMPARE(battery.chargeRatio(), 0.25);
    QVERIFY(!isGreen(colourAt(battery, 0.4)));
}

void TestKovBatteryWidget::colourWarnsWhenLow_data()
{
    QTest::addColumn<int>("charge");
    QTest::addColumn<QString>("colour");
    QTest::newRow("full") << 100 << "green";
    QTest::newRow("at 30 %") << 30 << "green";
    QTest::newRow("below 30 %") << 29 << "orange";
    QTest::newRow("at 15 %") << 15 << "orange";
    QTest::newRow("below 15 %") << 14 << "red";
}

void TestKovBatteryWidget::colourWarnsWhenLow()
{
    QFETCH(int, charge);
    QFETCH(QString, colour);
    QWidget host;
    KovBatteryWidget battery(&host);
    battery.resize(120, 40);
    battery.setMaxCharge(100);
    battery.setCurrentCharge(charge);
    const QColor c = colourAt(battery, 0.05);
    if (colour == "green")
        QVERIFY2(isGreen(c), qPrintable(c.name()));
    else if (colour == "orange")
        QVERIFY2(isOrange(c), qPrintable(c.name()));
    else
        QVERIFY2(isRed(c), qPrintable(c.name()));
}

void TestKovBatteryWidget::chargeIsClampedToTheMaximum()
{
    KovBatteryWidget battery;
    battery.setMaxCharge(50);
    battery.setCurrentCharge(80);
    QCOMPARE(battery.currentCharge(), 50);
    battery.setCurrentCharge(-3);
    QCOMPARE(battery.currentCharge(), 0);
    battery.setMaxCharge(0); // would divide by zero
    QCOMPARE(battery.maxCharge(), 1);
    QCOMPARE(battery.chargeRatio(), 0.0);
}

void TestKovBatteryWidget::noLevelDrawnUntilOneIsKnown()
{
    QWidget host;
    KovBatteryWidget battery(&host);
    battery.resize(120, 40);
    battery.setMaxCharge(100);
    battery.setText(QStringLiteral("24.6V"), QColor(21, 251, 171));
    QVERIFY(!battery.hasCharge());
    QCOMPARE(battery.chargeRatio(), 0.0);
    QVERIFY(!isGreen(colourAt(battery, 0.05)));

    battery.setCurrentCharge(0);
    QVERIFY(battery.hasCharge());
    battery.setCurrentCharge(90);
    QVERIFY(isGreen(colourAt(battery, 0.05)));

    // A level that is no longer known goes, the reading stays.
    battery.clearCharge();
    QVERIFY(!battery.hasCharge());
    QCOMPARE(battery.currentCharge(), 0);
    QVERIFY(!isGreen(colourAt(battery, 0.05)));
    QCOMPARE(battery.text(), QStringLiteral("24.6V"));
    QCOMPARE(battery.textColor(), QColor(21, 251, 171));
}

// A battery whose level nobody knows must not pass for a flat one: the two interiors differ,
// while the reading and its colour are drawn alike.
void TestKovBatteryWidget::unknownLevelDoesNotLookEmpty()
{
    QWidget host;
    KovBatteryWidget unknown(&host);
    KovBatteryWidget empty(&host);
    for (KovBatteryWidget *battery : {&unknown, &empty}) {
        battery->resize(120, 40);
        battery->setMaxCharge(100);
        battery->setText(QStringLiteral("24.6V"), QColor(255, 133, 70));
    }
    empty.setCurrentCharge(0);
    const QImage unknownImage = unknown.grab().toImage();
    const QImage emptyImage = empty.grab().toImage();

    // The interior left of the centred reading, where only the level is drawn.
    int differing = 0;
    for (int y = 6; y < 34; ++y) {
        for (int x = 6; x < 20; ++x)
            differing += unknownImage.pixelColor(x, y) != emptyImage.pixelColor(x, y);
    }
    QVERIFY2(differing > 20, qPrintable(QStringLiteral("%1 pixels differ").arg(differing)));
    // The hatching is dim: nothing of it reads as a charge colour.
    for (int y = 6; y < 34; ++y) {
        for (int x = 6; x < 20; ++x) {
            const QColor c = unknownImage.pixelColor(x, y);
            QVERIFY2(!isGreen(c) && !isOrange(c) && !isRed(c), qPrintable(c.name()));
        }
    }
    // The reading is drawn in its state colour in both.
    const auto hasTextColour = [](const QImage &image) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y) == QColor(255, 133, 70))
                    return true;
            }
        }
        return false;
    };
    QVERIFY(hasTextColour(unknownImage));
    QVERIFY(hasTextColour(emptyImage));
}

QTEST_MAIN(TestKovBatteryWidget)
#include "tst_kovbatterywidget.moc"
