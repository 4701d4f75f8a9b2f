// The control panel window: how it drives the application's date-time timer, its layout with the
// centre's single cluster tab, and how the main window opens, keeps and closes it.
#include "tests/app/AppTestMain.h"
#include "tests/app/telemetry/TeleViewsTestSupport.h"

#include "app/OskAppViewController.h"
#include "app/OskMainWindow.h"
#include "app/OskMainWindowViewController.h"
#include "app/mainctrl/cluster/VehicleClusterListView.h"
#include "app/mainctrl/cluster/VehicleClusterListWidget.h"
#include "app/mainctrl/controlPanel/OskCenterDataContainer.h"
#include "app/mainctrl/controlPanel/OskControlButtonBar.h"
#include "app/mainctrl/controlPanel/OskControlDashboard.h"
#include "app/mainctrl/controlPanel/OskControlPanel.h"
#include "app/mainctrl/controlPanel/OskControlTitleBar.h"
#include "app/mainctrl/controlPanel/OskDashboardCollectionWidget.h"

#include "KovWidgets/basic/KovLabel.h"
#include "KovWidgets/dial/KovAircraftAttiDial.h"
#include "VelmoraCore/telemetry/VehicleClusterListModel.h"

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTabWidget>

namespace {

OskAppController *appCtrl()
{
    return oskApp()->appCtrler();
}

QList<OskControlPanel *> openPanels()
{
    QList<OskControlPanel *> panels;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *panel = qobject_cast<OskControlPanel *>(widget))
            panels << panel;
    }
    return panels;
}

// The lines the cluster page's own delegate draws for the card of a vehicle id, and their colours.
// A line mixing Chinese and Latin script reaches the engine in several runs: those of one baseline
// are joined.
QList<TeleViewsTest::TextRecordingDevice::Text> cardLines(VehicleClusterListWidget *cards, int vehicleId)
{
    const VehicleClusterListModel &model = *cards->model();
    QModelIndex card;
    for (int row = 0; row < model.rowCount() && !card.isValid(); ++row) {
        if (model.index(row).data(VehicleClusterListModel::VehicleIdRole).toInt() == vehicleId)
            card = model.index(row);
    }
    TeleViewsTest::TextRecordingDevice device(QSize(480, 640));
    if (card.isValid()) {
        QPainter painter(&device);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 160, 160);
        cards->view()->itemDelegate()->paint(&painter, option, card);
    }
    QList<TeleViewsTest::TextRecordingDevice::Text> lines;
    for (const auto &run : device.texts) {
        if (!lines.isEmpty() && lines.last().position.y() == run.position.y())
            lines.last().text += run.text;
        else
            lines << run;
    }
    return lines;
}

bool cardShows(VehicleClusterListWidget *cards, int vehicleId, const QString &text)
{
    for (const auto &line : cardLines(cards, vehicleId)) {
        if (line.text.contains(text))
            return true;
    }
    return false;
}

} // namespace

class TestOskControlPanel : public QObject
{
    Q_OBJECT

private slots:
    void init() { appCtrl()->setDateTimeTimerEnabled(false); }
    void cleanup() { appCtrl()->setDateTimeTimerEnabled(false); }

    void startsStoppedTimerWithTickAtOnce();
    void keepsRunningTimerAndTitleGetsNextTick();
    void destructionStopsTimerItDidNotStart();
    void layoutAndSingleClusterTab();
    void mainWindowOpensKeepsAndClosesPanel();
    void activeCardRestsAfterDisconnect();
};

void TestOskControlPanel::startsStoppedTimerWithTickAtOnce()
{
    QVERIFY(!appCtrl()->dateTimeTimerEnabled());
    QSignalSpy ticks(appCtrl(), &OskAppController::currentDateTimeRefreshed);
    OskControlPanel panel;
    QVERIFY(appCtrl()->dateTimeTimerEnabled());
    QCOMPARE(ticks.count(), 1);
    // The title bar is made first, so the announcement at once already reaches its clock.
    QCOMPARE(panel.titleBar()->clockLabel()->text(), ticks.first().at(0).toString());
}

void TestOskControlPanel::keepsRunningTimerAndTitleGetsNextTick()
{
    appCtrl()->setDateTimeTimerEnabled(true);
    QSignalSpy ticks(appCtrl(), &OskAppController::currentDateTimeRefreshed);
    OskControlPanel panel;
    // A restart would have announced the time at once.
    QCOMPARE(ticks.count(), 0);
    QVERIFY(appCtrl()->dateTimeTimerEnabled());
    emit appCtrl()->currentDateTimeRefreshed(QStringLiteral("2000-01-01 00:00:00"));
    QVERIFY(ticks.wait(10000));
    QCOMPARE(ticks.count(), 2);
    QCOMPARE(panel.titleBar()->clockLabel()->text(), ticks.last().at(0).toString());
    QVERIFY(panel.titleBar()->clockLabel()->text() != QStringLiteral("2000-01-01 00:00:00"));
}

void TestOskControlPanel::destructionStopsTimerItDidNotStart()
{
    appCtrl()->setDateTimeTimerEnabled(true);
    auto *panel = new OskControlPanel;
    QVERIFY(appCtrl()->dateTimeTimerEnabled());
    delete panel;
    QVERIFY(!appCtrl()->dateTimeTimerEnabled());
}

void TestOskControlPanel::layoutAndSingleClusterTab()
{
    OskControlPanel panel;
    QCOMPARE(panel.property("background").toString(), QStringLiteral("true"));
    for (QWidget *child : std::initializer_list<QWidget *>{panel.titleBar(), panel.dashboard(), panel.dialCollection(),
                                                           panel.centerDataContainer(), panel.buttonBar()}) {
        QVERIFY(child);
        QCOMPARE(child->window(), &panel);
    }

    OskCenterDataContainer *centre = panel.centerDataContainer();
    QCOMPARE(centre->property("form").toBool(), true);
    QCOMPARE(centre->tabWidget()->count(), 1);
    QCOMPARE(centre->tabWidget()->tabText(0), QStringLiteral("集群"));
    QVERIFY(qobject_cast<VehicleClusterListWidget *>(centre->tabWidget()->widget(0)));
    QCOMPARE(centre->tabWidget()->widget(0), centre->clusterList());

    panel.resize(1600, 1000);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    const QImage image = panel.grab().toImage();
    if (const QString shot = qEnvironmentVariable("VELMORA_SHOT_PATH"); !shot.isEmpty())
        image.save(shot);
    QCOMPARE(panel.titleBar()->height(), 80);
    QCOMPARE(panel.dashboard()->width(), 400);
    QCOMPARE(panel.dialCollection()->height(), 200);
    // The dashboard's dial follows the 400 px column.
    QTRY_COMPARE(panel.dashboard()->attiDial()->height(), 388);
    // Title on top, the button bar at the bottom, the centre column right of the dashboard.
    const auto top = [&](QWidget *w) { return w->mapTo(&panel, QPoint(0, 0)); };
    QVERIFY(top(panel.titleBar()).y() < top(panel.dashboard()).y());
    QVERIFY(top(panel.dashboard()).y() < top(panel.buttonBar()).y());
    QVERIFY(top(panel.dialCollection()).x() > top(panel.dashboard()).x() + 400);
    QVERIFY(top(panel.dialCollection()).y() < top(panel.centerDataContainer()).y());

    // The dashboard lays a faint dark veil, rgba(13, 12, 29) at 10 %, over the window's background.
    const qreal ratio = image.devicePixelRatio();
    const auto at = [&](QPoint p) { return QColor(image.pixel(int(p.x() * ratio), int(p.y() * ratio))); };
    const QColor window = at(QPoint(panel.width() - 10, panel.height() / 2));
    const QColor veiled = at(top(panel.dashboard()) + QPoint(2, 2));
    const auto blend = [](int over, int under) { return under + (over - under) * 0.1; };
    QVERIFY2(veiled != window && qAbs(veiled.red() - blend(13, window.red())) <= 1
                 && qAbs(veiled.green() - blend(12, window.green())) <= 1
                 && qAbs(veiled.blue() - blend(29, window.blue())) <= 1,
             qPrintable(veiled.name() + QStringLiteral(" over ") + window.name()));
}

void TestOskControlPanel::mainWindowOpensKeepsAndClosesPanel()
{
    auto *window = new OskMainWindow;
    window->show();
    OskMainWindowViewController *requests = oskAppViewCtrler()->mainWindowViewController();
    QVERIFY(openPanels().isEmpty());

    requests->requestOskControlPanel();
    QCOMPARE(openPanels().size(), 1);
    QPointer<OskControlPanel> panel = openPanels().first();
    QVERIFY(panel->isVisible());
    QVERIFY(panel->windowState() & Qt::WindowMaximized);
    QVERIFY(!panel->parentWidget());
    QVERIFY(appCtrl()->dateTimeTimerEnabled());

    // Closing only hides it; the next request brings back the same window, clock still running.
    QVERIFY(panel->close());
    QVERIFY(panel);
    QVERIFY(!panel->isVisible());
    QVERIFY(appCtrl()->dateTimeTimerEnabled());
    QSignalSpy ticks(appCtrl(), &OskAppController::currentDateTimeRefreshed);
    requests->requestOskControlPanel();
    QCOMPARE(openPanels(), QList<OskControlPanel *>{panel.data()});
    QVERIFY(panel->isVisible());
    QCOMPARE(ticks.count(), 0);

    // The main window takes it along when it closes.
    QVERIFY(window->close());
    QTRY_VERIFY(!panel);
    QVERIFY(!appCtrl()->dateTimeTimerEnabled());
    delete window;
}

// After a disconnect the station knows no vehicle; the card of the one that was active keeps its
// place and its last values in the model, but shows no figure as live.
void TestOskControlPanel::activeCardRestsAfterDisconnect()
{
    OskControlPanel panel;
    panel.resize(1600, 1000);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    VehicleClusterListWidget *cards = panel.centerDataContainer()->clusterList();
    const quint16 port = SimVehicleLink::openUdpLink();
    QVERIFY(port);
    SimVehicle sim(3);
    sim.setAnswerTelemetryRequests(true);
    const auto vehicle = SimVehicleLink::joinSimVehicle(sim, port, 100, SimVehicleLink::Until::Alive);
    QVERIFY(vehicle);
    QCOMPARE(appCtrl()->multiVehicleMgr()->activeVehicle(), vehicle);
    QTRY_VERIFY_WITH_TIMEOUT(cardShows(cards, 3, QStringLiteral("航向: 90.0°")), SimVehicleLink::kWaitMs);
    QVERIFY(cardShows(cards, 3, QStringLiteral("高度: 52.3 m")));

    // The simulator goes on sending; the station no longer listens.
    QVERIFY(SimVehicleLink::closeLink());
    QVERIFY(appCtrl()->multiVehicleMgr()->vehicleList().isEmpty());
    QVERIFY(!appCtrl()->multiVehicleMgr()->activeVehicle());
    QVERIFY(!cards->model()->index(2).data(VehicleClusterListModel::IsConnectedRole).toBool());
    const auto lines = cardLines(cards, 3);
    QVERIFY(!lines.isEmpty());
    for (const auto &line : lines) {
        QVERIFY2(line.text == QStringLiteral("3") || line.text.contains(QStringLiteral("--")), qPrintable(line.text));
        QCOMPARE(line.color, QColor(145, 147, 152));
    }
    QVERIFY(!vehicle->alive());
}

VELMORA_APP_TEST_MAIN(TestOskControlPanel)

#include "tst_oskcontrolpanel.moc"
