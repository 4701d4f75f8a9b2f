// The map layer chooser: the button opens and closes the panel, a release on a row chooses its
// layer (a press alone does not), the chosen row carries the active styles and the dot, and only a
// change of layer is reported.
#include "tests/app/AppTestMain.h"

#include "app/map/MapLayerControlWidget.h"

#include "KovWidgets/button/KovImageButton.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>

namespace {

// Builds one left-button event at the widget's centre and delivers it directly, so the tests need
// no real pointer.
void sendMouse(QWidget *widget, QEvent::Type type)
{
    const QPointF pos(widget->width() / 2.0, widget->height() / 2.0);
    // The button argument names what changed, while the one after it gives the buttons held once
    // the event has happened. A release therefore carries NoButton there and a press carries
    // LeftButton.
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    // sendEvent handles the event before it returns and does not take ownership, so a stack event
    // works and callers can check results at once.
    QCoreApplication::sendEvent(widget, &event);
}

void click(QWidget *widget)
{
    sendMouse(widget, QEvent::MouseButtonPress);
    sendMouse(widget, QEvent::MouseButtonRelease);
}

// Which row is marked, by its style classes and dot; -1 when none or more than one.
int markedRow(const MapLayerControlWidget &widget)
{
    int marked = -1;
    for (int id = 0; id < 3; ++id) {
        // Row class, radio class and dot must agree for each id. The dot is tested with isHidden
        // rather than isVisible because isVisible is false for every child while the widget itself
        // is not shown, as in startsClosedOnSatellite.
        const bool active = widget.layerRow(id)->property("class").toString() == QLatin1String("layer-item-active");
        const bool radioActive =
            widget.layerRadio(id)->property("class").toString() == QLatin1String("layer-radio-active");
        // The second test catches a mismatch because active and hidden should be opposites: an
        // active row with a hidden dot compares true == true and gives -1, as does an inactive row
        // with its dot showing.
        if (active != radioActive || active == widget.layerDot(id)->isHidden())
            return -1;
        if (active) {
            if (marked != -1)
                return -1;
            marked = id;
        }
    }
    return marked;
}

} // namespace

class TestMapLayerControlWidget : public QObject
{
    Q_OBJECT
private slots:
    void startsClosedOnSatellite();
    void buttonTogglesThePanel();
    // Qt Test runs choosingALayer once per row that this function adds, pairing the two by the
    // _data suffix.
    void choosingALayer_data();
    void choosingALayer();
    void pressAloneChoosesNothing();
};

void TestMapLayerControlWidget::startsClosedOnSatellite()
{
    MapLayerControlWidget widget;
    QCOMPARE(widget.objectName(), QStringLiteral("mapLayerControlWidget"));
    QCOMPARE(widget.size(), QSize(106, 40));
    QVERIFY(widget.popup()->isHidden());
    QCOMPARE(widget.popup()->size(), QSize(106, 145));
    QCOMPARE(widget.currentLayer(), 0);
    QCOMPARE(markedRow(widget), 0);
    QCOMPARE(widget.layerButton()->size(), QSize(40, 40));
    QCOMPARE(widget.layerButton()->toolTip(), QStringLiteral("地图图层"));
    QVERIFY(widget.styleSheet().contains(QStringLiteral("layer-radio-dot")));
    QStringList labels;
    for (int id = 0; id < 3; ++id)
        labels << widget.layerRow(id)->findChild<QLabel *>()->text();
    QCOMPARE(labels, QStringList({"卫星图", "普通地图", "路网图"}));
}

void TestMapLayerControlWidget::buttonTogglesThePanel()
{
    MapLayerControlWidget widget;
    // The widget must be shown first, since isVisible on the panel is true only when its ancestors
    // are visible too.
    widget.show();
    QSignalSpy expanded(&widget, &MapLayerControlWidget::expandedChanged);
    widget.layerButton()->click();
    QCOMPARE(expanded.count(), 1);
    QCOMPARE(expanded.last().first().toBool(), true);
    QVERIFY(widget.popup()->isVisible());
    // The open height is the closed 40 plus the panel's 145 plus 8 more.
    QCOMPARE(widget.height(), 193);
    widget.layerButton()->click();
    QCOMPARE(expanded.count(), 2);
    QCOMPARE(expanded.last().first().toBool(), false);
    QVERIFY(widget.popup()->isHidden());
    QCOMPARE(widget.height(), 40);
    // Asking for the state it is in changes nothing.
    widget.setExpanded(false);
    QCOMPARE(expanded.count(), 2);
}

void TestMapLayerControlWidget::choosingALayer_data()
{
    QTest::addColumn<int>("layer");
    QTest::addColumn<bool>("reported");
    // Layer 0 is already current in a new widget, so choosing it closes the panel but reports no
    // layer.
    QTest::newRow("satellite, the current one") << 0 << false;
    QTest::newRow("ordinary map") << 1 << true;
    QTest::newRow("road network") << 2 << true;
}

void TestMapLayerControlWidget::choosingALayer()
{
    QFETCH(int, layer);
    QFETCH(bool, reported);
    MapLayerControlWidget widget;
    widget.show();
    // Opened before the signals are connected, so this expansion does not enter the recorded
    // order.
    widget.setExpanded(true);
    // Both signals write to one list, which fixes their relative order as well as their number;
    // separate spies would show only the counts.
    QList<QString> order;
    connect(&widget, &MapLayerControlWidget::expandedChanged, this,
            [&order](bool open) { order << QStringLiteral("expanded %1").arg(open); });
    connect(&widget, &MapLayerControlWidget::mapLayerStyleChanged, this,
            [&order](int id) { order << QStringLiteral("layer %1").arg(id); });

    click(widget.layerRow(layer));

    // The panel closes first, whichever row is chosen. Layer 2 gives "expanded 0", "layer 2",
    // while layer 0 gives just "expanded 0"; the bool false is formatted as 0.
    QStringList expected{QStringLiteral("expanded 0")};
    if (reported)
        expected << QStringLiteral("layer %1").arg(layer);
    QCOMPARE(order, expected);
    QVERIFY(widget.popup()->isHidden());
    QCOMPARE(widget.height(), 40);
    QCOMPARE(widget.currentLayer(), layer);
    QCOMPARE(markedRow(widget), layer);
}

void TestMapLayerControlWidget::pressAloneChoosesNothing()
{
    MapLayerControlWidget widget;
    widget.show();
    widget.setExpanded(true);
    QSignalSpy layer(&widget, &MapLayerControlWidget::mapLayerStyleChanged);
    sendMouse(widget.layerRow(2), QEvent::MouseButtonPress);
    QCOMPARE(layer.count(), 0);
    // After the press the panel is still open and the mark is still on row 0, so the release below
    // accounts for the whole change.
    QVERIFY(widget.isExpanded());
    QCOMPARE(markedRow(widget), 0);
    sendMouse(widget.layerRow(2), QEvent::MouseButtonRelease);
    QCOMPARE(layer.count(), 1);
    QCOMPARE(markedRow(widget), 2);
}

VELMORA_APP_TEST_MAIN(TestMapLayerControlWidget)
#include "tst_maplayercontrolwidget.moc"
