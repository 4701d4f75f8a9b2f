// The video wall on a private X server with real libmpv players: the four- and eight-slot layouts
// and the enlarged slot, slot sources read with their fallbacks and saved through the source
// dialog, a clip made with ffmpeg playing in its slot (and not restarted when the same source is
// applied again), refused and unreachable sources with their credentials kept out of the log, a
// drag kept inside the parent, and the close button stopping the players.
#include "tests/app/AppTestMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestNet.h"
#include "tests/support/TestVideoClip.h"

#include "app/video/UavVideoGridWidget.h"
#include "app/video/UavVideoSourceConfigDialog.h"

#include "KovMedia/player/MpvVideoPlayerWidget.h"
#include "KovWidgets/button/KovImageButton.h"
#include "KovWidgets/button/KovTextButton.h"
#include "VelmoraCore/settings/OskSettings.h"

#include <QGridLayout>
#include <QLabel>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <clocale>
#include <functional>
#include <memory>

namespace {

constexpr int kPlayWait = 30000;

#define SKIP_OR_FAIL(why)                                                                                              \
    do {                                                                                                               \
        if (qEnvironmentVariableIsSet("CI"))                                                                           \
            QFAIL(why);                                                                                                \
        QSKIP(why);                                                                                                    \
    } while (false)

const QString kLost = QStringLiteral("信号中断");

void setSetting(const QString &key, const QString &value)
{
    OskSettings::getInstance()->setValue(key, value);
}
QString setting(const QString &key)
{
    return OskSettings::getInstance()->getValue(key).toString();
}

// The wall as the main control page holds it: a frameless tool window over a shown parent.
struct WallRig
{
    QWidget page;
    QPointer<UavVideoGridWidget> wall;

    WallRig()
    {
        page.resize(1000, 700);
        page.show();
        wall = new UavVideoGridWidget(&page);
        wall->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        wall->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    ~WallRig() { delete wall; }

    QList<QWidget *> cells() const
    {
        QList<QWidget *> out;
        for (QWidget *widget : wall->findChildren<QWidget *>()) {
            if (widget->property("class").toString() == QStringLiteral("uav-video-cell"))
                out << widget;
        }
        return out;
    }
    QWidget *cell(int slot) const { return cells().value(slot - 1); }
    QLabel *label(int slot, const QString &classPrefix) const
    {
        for (QLabel *candidate : cell(slot)->findChildren<QLabel *>()) {
            if (candidate->property("class").toString().startsWith(classPrefix))
                return candidate;
        }
        return nullptr;
    }
    QLabel *state(int slot) const { return label(slot, QStringLiteral("uav-video-state")); }
    QLabel *title(int slot) const { return label(slot, QStringLiteral("uav-video-cell-title")); }
    MpvVideoPlayerWidget *player(int slot) const { return cell(slot)->findChild<MpvVideoPlayerWidget *>(); }
    KovImageButton *button(const QString &tip) const
    {
        for (KovImageButton *candidate : wall->findChildren<KovImageButton *>()) {
            if (candidate->toolTip() == tip)
                return candidate;
        }
        return nullptr;
    }
    int shownCells() const
    {
        int count = 0;
        for (QWidget *widget : cells())
            count += widget->isVisible() ? 1 : 0;
        return count;
    }
    QString modeText() const
    {
        return wall->findChildren<QLabel *>(QStringLiteral("uavVideoFooterText")).value(0)->text();
    }
    bool show()
    {
        wall->show();
        return QTest::qWaitForWindowExposed(wall);
    }
};

// Opens the source dialog with the config button; the given step edits it and answers it on the
// next turn of the dialog's own event loop.
void runSourceDialog(WallRig &rig, const std::function<void(UavVideoSourceConfigDialog *)> &step)
{
    bool ran = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = rig.wall->findChild<UavVideoSourceConfigDialog *>();
        if (!dialog || !dialog->isVisible() || ran)
            return;
        ran = true;
        step(dialog);
    });
    poll.start();
    rig.button(QStringLiteral("视频设置"))->click();
    QVERIFY(ran);
}

void pressSave(UavVideoSourceConfigDialog *dialog)
{
    for (KovTextButton *candidate : dialog->findChildren<KovTextButton *>()) {
        if (candidate->text() == QStringLiteral("保存"))
            candidate->click();
    }
}

} // namespace

class TestUavVideoGridWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void layoutsAndEnlargedSlot();
    void slotSourceWithFallbacks_data();
    void slotSourceWithFallbacks();
    void dialogSavesTrimmedRows();
    void cancelChangesNothing();
    void playsClipAndFollowsLayout();
    void badSourcesKeepCredentialsOutOfLog_data();
    void badSourcesKeepCredentialsOutOfLog();
    void dragStaysInsideParent();
    void closeStopsPlayers();

private:
    QString clipUrl() const { return QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("clip.mp4"))).toString(); }

    QTemporaryDir m_dir;
    bool m_canPlay = false;
};

void TestUavVideoGridWidget::initTestCase()
{
    // libmpv refuses to start in any numeric locale but "C"; the station's start-up sets it too.
    std::setlocale(LC_NUMERIC, "C");
    QVERIFY(m_dir.isValid());

    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext gl;
    m_canPlay = gl.create() && gl.makeCurrent(&surface);
    if (m_canPlay) {
        gl.doneCurrent();
        pinGlDrivers();
    }
    if (!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        QVERIFY(makeTestVideoClip(m_dir.filePath(QStringLiteral("clip.mp4")), 60));
    else
        m_canPlay = false;
}

void TestUavVideoGridWidget::init()
{
    for (int slot = 1; slot <= 8; ++slot) {
        for (const QString &key : {QStringLiteral("video/slot_%1/vehicle_id"), QStringLiteral("video/slot_%1/url"),
                                   QStringLiteral("video/uav_%1/url")})
            OskSettings::getInstance()->removeValue(key.arg(slot));
        const QString hex = QStringLiteral("%1").arg(slot + 15, 2, 16, QLatin1Char('0')).toUpper();
        OskSettings::getInstance()->removeValue(QStringLiteral("video/uav_0x%1/url").arg(hex));
    }
}

void TestUavVideoGridWidget::layoutsAndEnlargedSlot()
{
    setSetting(QStringLiteral("video/slot_8/vehicle_id"), QStringLiteral("8"));
    WallRig rig;
    QVERIFY(rig.show());
    QTRY_COMPARE(rig.shownCells(), 8);
    // The showing ends with all slots read again.
    QTRY_COMPARE(rig.title(8)->text(), QStringLiteral("无人机 8"));
    QCOMPARE(rig.modeText(), QStringLiteral("8 宫格模式"));
    QVERIFY(rig.button(QStringLiteral("8 宫格模式"))->isChecked());
    for (int slot = 1; slot <= 7; ++slot) {
        QCOMPARE(rig.state(slot)->text(), kLost);
        QCOMPARE(rig.title(slot)->text(), QStringLiteral("无人机 未配置"));
    }

    rig.button(QStringLiteral("4 宫格模式"))->click();
    QCOMPARE(rig.shownCells(), 4);
    QCOMPARE(rig.modeText(), QStringLiteral("4 宫格模式"));
    QVERIFY(rig.button(QStringLiteral("4 宫格模式"))->isChecked());
    QVERIFY(!rig.button(QStringLiteral("8 宫格模式"))->isChecked());
    auto *grid = rig.wall->findChild<QGridLayout *>();
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(grid->indexOf(rig.cell(4)), &row, &column, &rowSpan, &columnSpan);
    QCOMPARE(QPoint(column, row), QPoint(1, 1));

    rig.button(QStringLiteral("8 宫格模式"))->click();
    QCOMPARE(rig.shownCells(), 8);
    QTest::mouseDClick(rig.cell(3), Qt::LeftButton);
    QCOMPARE(rig.shownCells(), 1);
    QVERIFY(rig.cell(3)->isVisible());
    grid->getItemPosition(grid->indexOf(rig.cell(3)), &row, &column, &rowSpan, &columnSpan);
    QCOMPARE(QList<int>({row, column, rowSpan, columnSpan}), QList<int>({0, 0, 2, 4}));
    QTest::mouseDClick(rig.cell(3), Qt::LeftButton);
    QCOMPARE(rig.shownCells(), 8);

    // A new showing ends an enlargement.
    QTest::mouseDClick(rig.cell(2), Qt::LeftButton);
    rig.wall->hide();
    rig.wall->show();
    QTRY_COMPARE(rig.shownCells(), 8);
}

void TestUavVideoGridWidget::slotSourceWithFallbacks_data()
{
    QTest::addColumn<QString>("own");
    QTest::addColumn<QString>("hexFallback");
    QTest::addColumn<QString>("decimalFallback");
    QTest::addColumn<QString>("expected");

    const QString a = QStringLiteral("rtsp://127.0.0.1:9/a"), b = QStringLiteral("rtsp://127.0.0.1:9/b"),
                  c = QStringLiteral("rtsp://127.0.0.1:9/c");
    QTest::newRow("own key wins") << a << b << c << a;
    QTest::newRow("hex fallback") << QString() << b << c << b;
    QTest::newRow("decimal fallback") << QString() << QString() << c << c;
    QTest::newRow("none") << QString() << QString() << QString() << QString();
}

void TestUavVideoGridWidget::slotSourceWithFallbacks()
{
    QFETCH(QString, own);
    QFETCH(QString, hexFallback);
    QFETCH(QString, decimalFallback);
    QFETCH(QString, expected);

    // Slot 1: the hex key is slot + 15.
    setSetting(QStringLiteral("video/slot_1/url"), own);
    setSetting(QStringLiteral("video/uav_0x10/url"), QStringLiteral(" ") + hexFallback);
    setSetting(QStringLiteral("video/uav_1/url"), decimalFallback);

    WallRig rig;
    QString shown;
    runSourceDialog(rig, [&](UavVideoSourceConfigDialog *dialog) {
        shown = dialog->slotConfig(1).url;
        pressSave(dialog);
    });
    QCOMPARE(shown, expected);
    // Saving writes what the row showed under the slot's own key.
    QCOMPARE(setting(QStringLiteral("video/slot_1/url")), expected);
    QVERIFY(OskSettings::getInstance()->sync());
}

void TestUavVideoGridWidget::dialogSavesTrimmedRows()
{
    WallRig rig;
    runSourceDialog(rig, [](UavVideoSourceConfigDialog *dialog) {
        dialog->setSlotConfig(2, {QStringLiteral(" 7 "), QStringLiteral(" ftp://127.0.0.1/x ")});
        pressSave(dialog);
    });
    QCOMPARE(setting(QStringLiteral("video/slot_2/vehicle_id")), QStringLiteral("7"));
    QCOMPARE(setting(QStringLiteral("video/slot_2/url")), QStringLiteral("ftp://127.0.0.1/x"));
    QCOMPARE(rig.title(2)->text(), QStringLiteral("无人机 7"));
    QCOMPARE(rig.title(1)->text(), QStringLiteral("无人机 未配置"));
    // Hidden, the wall plays nothing yet: the slot only waits.
    QCOMPARE(rig.state(2)->text(), QStringLiteral("连接中..."));
    QVERIFY(!rig.player(2));
}

void TestUavVideoGridWidget::cancelChangesNothing()
{
    setSetting(QStringLiteral("video/slot_3/vehicle_id"), QStringLiteral("3"));
    WallRig rig;
    runSourceDialog(rig, [](UavVideoSourceConfigDialog *dialog) {
        dialog->setSlotConfig(3, {QStringLiteral("4"), QStringLiteral("rtsp://127.0.0.1:9/x")});
        dialog->reject();
    });
    QCOMPARE(setting(QStringLiteral("video/slot_3/vehicle_id")), QStringLiteral("3"));
    QVERIFY(setting(QStringLiteral("video/slot_3/url")).isEmpty());
}

void TestUavVideoGridWidget::playsClipAndFollowsLayout()
{
    if (!m_canPlay)
        SKIP_OR_FAIL("needs OpenGL (xvfb-run) and ffmpeg");
    setSetting(QStringLiteral("video/slot_1/url"), clipUrl());
    setSetting(QStringLiteral("video/slot_5/url"), clipUrl());

    WallRig rig;
    QVERIFY(rig.show());
    QTRY_VERIFY_WITH_TIMEOUT(rig.player(1) && rig.player(5), kPlayWait);
    QSignalSpy started1(rig.player(1), &MpvVideoPlayerWidget::playbackStarted);
    QSignalSpy started5(rig.player(5), &MpvVideoPlayerWidget::playbackStarted);
    // The player's own status reaches the (hidden) state label once the clip plays.
    const QString playing = QStringLiteral("Playing");
    QTRY_COMPARE_WITH_TIMEOUT(rig.state(1)->text(), playing, kPlayWait);
    QTRY_COMPARE_WITH_TIMEOUT(rig.state(5)->text(), playing, kPlayWait);
    QVERIFY(rig.state(1)->isHidden() && rig.state(5)->isHidden());
    QVERIFY(rig.player(1)->isVisible());
    QCOMPARE(rig.player(1)->currentUrl(), clipUrl());
    QCOMPARE(rig.state(2)->text(), kLost);

    // Four slots: slot 5 stops, slot 1 plays on.
    rig.button(QStringLiteral("4 宫格模式"))->click();
    QCOMPARE(rig.state(5)->text(), kLost);
    QVERIFY(rig.state(5)->isVisibleTo(rig.cell(5)));
    QVERIFY(rig.player(5)->isHidden());
    QVERIFY(rig.player(1)->isVisible());

    // The same source applied again does not restart slot 1: its player says nothing more.
    QSignalSpy statuses1(rig.player(1), &MpvVideoPlayerWidget::statusTextChanged);
    QSignalSpy stopped1(rig.player(1), &MpvVideoPlayerWidget::playbackStopped);
    const int startsBefore = started1.count();
    runSourceDialog(rig, [](UavVideoSourceConfigDialog *dialog) { pressSave(dialog); });
    QCOMPARE(rig.player(1)->currentUrl(), clipUrl());

    // Back to eight: slot 5 starts again.
    const int fiveBefore = started5.count();
    rig.button(QStringLiteral("8 宫格模式"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(started5.count() > fiveBefore, kPlayWait);
    QTRY_VERIFY_WITH_TIMEOUT(rig.state(5)->isHidden(), kPlayWait);
    QCOMPARE(started1.count(), startsBefore);
    QCOMPARE(rig.state(1)->text(), playing);
    QCOMPARE(stopped1.count(), 0);
    QCOMPARE(statuses1.count(), 0);
    QVERIFY(rig.state(1)->isHidden());
}

void TestUavVideoGridWidget::badSourcesKeepCredentialsOutOfLog_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("stateText"); // empty: the player's own error text, whatever it is

    QTest::newRow("refused scheme") << QStringLiteral("ftp://pilot:s3cr3tpw@127.0.0.1/x") << kLost;
    QTest::newRow("unreachable rtsp")
        << QStringLiteral("rtsp://pilot:s3cr3tpw@127.0.0.1:%1/stream").arg(TestNet::freeTcpPort()) << QString();
}

void TestUavVideoGridWidget::badSourcesKeepCredentialsOutOfLog()
{
    QFETCH(QString, url);
    QFETCH(QString, stateText);
    if (!m_canPlay)
        SKIP_OR_FAIL("needs OpenGL (xvfb-run) and ffmpeg");

    LogCapture log(spdlog::level::trace, LogCapture::Restore::Never);
    setSetting(QStringLiteral("video/slot_1/url"), url);
    WallRig rig;
    QVERIFY(rig.show());
    QTRY_VERIFY_WITH_TIMEOUT(rig.player(1), kPlayWait);
    QSignalSpy errors(rig.player(1), &MpvVideoPlayerWidget::errorOccurred);
    QTRY_VERIFY_WITH_TIMEOUT(rig.player(1)->isHidden() && rig.state(1)->isVisible(), kPlayWait);
    if (!stateText.isEmpty())
        QTRY_VERIFY(rig.state(1)->text().contains(stateText));
    QVERIFY(rig.state(1)->text() != QStringLiteral("连接中..."));
    QVERIFY(!log.contains(QStringLiteral("s3cr3tpw")));
    QVERIFY(!rig.state(1)->text().contains(QStringLiteral("s3cr3tpw")));
}

void TestUavVideoGridWidget::dragStaysInsideParent()
{
    // A wall placed in the page (not as a window) is kept within the page's area.
    QWidget page;
    page.resize(800, 500);
    auto *wall = new UavVideoGridWidget(&page);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    wall->move(100, 50);
    QWidget *titleBar = wall->findChild<QWidget *>(QStringLiteral("uavVideoTitleBar"));

    auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, titleBar->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(titleBar, &event);
    };
    const QPoint start = titleBar->mapToGlobal(QPoint(50, 10));
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, start + QPoint(5000, 5000), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(wall->pos(), QPoint(800 - 638, 500 - 420));
    send(QEvent::MouseMove, start + QPoint(-5000, -5000), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(wall->pos(), QPoint(0, 0));
    send(QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);
    send(QEvent::MouseMove, start + QPoint(30, 30), Qt::NoButton, Qt::NoButton);
    QCOMPARE(wall->pos(), QPoint(0, 0));

    // Smaller than the wall in height: y stays at the page's top edge.
    page.resize(800, 300);
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, start + QPoint(40, 200), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(wall->pos(), QPoint(40, 0));
}

void TestUavVideoGridWidget::closeStopsPlayers()
{
    if (!m_canPlay)
        SKIP_OR_FAIL("needs OpenGL (xvfb-run) and ffmpeg");
    setSetting(QStringLiteral("video/slot_2/url"), clipUrl());
    WallRig rig;
    QVERIFY(rig.show());
    QTRY_VERIFY_WITH_TIMEOUT(rig.player(2), kPlayWait);
    QPointer<MpvVideoPlayerWidget> player = rig.player(2);
    QTRY_VERIFY_WITH_TIMEOUT(rig.state(2)->isHidden(), kPlayWait);
    QSignalSpy stopped(player.data(), &MpvVideoPlayerWidget::playbackStopped);

    rig.button(QStringLiteral("关闭视频监控"))->click();
    QCOMPARE(stopped.count(), 1);
    QVERIFY(player->currentUrl().isEmpty());
    QTRY_VERIFY(rig.wall.isNull());
    QVERIFY(player.isNull());
}

VELMORA_APP_TEST_MAIN(TestUavVideoGridWidget)
#include "tst_uavvideogridwidget.moc"
