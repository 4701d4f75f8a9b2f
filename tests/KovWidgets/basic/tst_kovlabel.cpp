/*
 * Measures what a second showText() triggers on a label that is already on screen. A panel with a
 * layout holds the label, and an event filter on both counts layout requests, style changes and
 * paints. Each row gives the second text and colour and says whether a layout and a restyle are
 * expected; a paint is expected if either is. The counter goes in after the window has settled, so
 * the first showing is not counted.
 */
#include "KovWidgets/basic/KovLabel.h"

#include <QEvent>
#include <QTest>
#include <QVBoxLayout>

namespace {

const QColor kValue(21, 251, 171);
const QColor kLost(145, 147, 152);

// Counts what showing a text costs: layout requests at the label's parent, restyles and repaints
// of the label.
class CostCounter : public QObject
{
public:
    int layouts = 0;
    int restyles = 0;
    int paints = 0;

    // Installed on the panel and the label alike, so events of either add to the same counts.
    // Returning false lets them through to their target.
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::LayoutRequest: ++layouts; break;
        case QEvent::StyleChange: ++restyles; break;
        case QEvent::Paint: ++paints; break;
        default: break;
        }
        return false;
    }
};

} // namespace

class TestKovLabel : public QObject
{
    Q_OBJECT

private slots:
    void showTextCostsOnlyWhatChanged_data();
    void showTextCostsOnlyWhatChanged();
};

void TestKovLabel::showTextCostsOnlyWhatChanged_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<bool>("laidOut");
    QTest::addColumn<bool>("restyled");

    QTest::newRow("same text, same colour") << QStringLiteral("12.5") << kValue << false << false;
    QTest::newRow("new text") << QStringLiteral("12.75") << kValue << true << false;
    // The text is the same as before, yet a layout is expected too, because the colour change
    // restyles the label.
    QTest::newRow("new colour") << QStringLiteral("12.5") << kLost << true << true;
}

void TestKovLabel::showTextCostsOnlyWhatChanged()
{
    QFETCH(QString, text);
    QFETCH(QColor, color);
    QFETCH(bool, laidOut);
    QFETCH(bool, restyled);

    QWidget panel;
    auto *layout = new QVBoxLayout(&panel);
    auto *label = new KovLabel(&panel);
    layout->addWidget(label);
    // Starting point for all rows: a row costs something just where it differs from "12.5" in
    // kValue.
    label->showText(QStringLiteral("12.5"), kValue);
    panel.resize(200, 60);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Drains what showing the window has posted; left in the queue, it would be counted below.
    QCoreApplication::processEvents();

    CostCounter counter;
    panel.installEventFilter(&counter);
    label->installEventFilter(&counter);
    label->showText(text, color);
    // Layout requests and repaints are delivered by the event loop, so the counters are not
    // complete before this.
    QCoreApplication::processEvents();

    QCOMPARE(label->text(), text);
    QCOMPARE(label->textColor(), color);
    QCOMPARE(counter.layouts > 0, laidOut);
    QCOMPARE(counter.restyles > 0, restyled);
    // Whatever changed is drawn; nothing else is.
    QCOMPARE(counter.paints > 0, laidOut || restyled);
}

QTEST_MAIN(TestKovLabel)
#include "tst_kovlabel.moc"
