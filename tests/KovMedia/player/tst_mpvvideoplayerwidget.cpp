// The video player through the real libmpv render API into the real OpenGL widget (Mesa's
// software renderer on a private X server): clips made with ffmpeg at test time, a frame red on
// top and blue below, checked in the widget's framebuffer; the status texts and signals of
// loading, playing, ending, stopping and replacing; refused URLs; credentials kept out of the
// log; a failed core creation that the widget recovers from; destruction while playing.
#include "tests/support/LogCapture.h"
#include "tests/support/TestNet.h"
#include "tests/support/TestVideoClip.h"

#include "KovMedia/player/MpvVideoPlayerWidget.h"

#include <QDir>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <clocale>
#include <memory>

namespace {

constexpr int kPlayWait = 30000;

// Skips where a developer's machine lacks a tool; in CI a missing tool is a failure.
#define SKIP_OR_FAIL(why)                                                                                              \
    do {                                                                                                               \
        if (qEnvironmentVariableIsSet("CI"))                                                                           \
            QFAIL(why);                                                                                                \
        QSKIP(why);                                                                                                    \
    } while (false)

// Everything the widget tells, in order, as one list: statuses, errors and the two signals.
class PlayerRecorder
{
public:
    explicit PlayerRecorder(MpvVideoPlayerWidget *player)
    {
        // The context object is the recorder's own, so a signal emitted while the widget is
        // being destroyed would still be recorded.
        QObject::connect(player, &MpvVideoPlayerWidget::statusTextChanged, &m_context,
                         [this](const QString &text) { m_events << QStringLiteral("status:") + text; });
        QObject::connect(player, &MpvVideoPlayerWidget::errorOccurred, &m_context,
                         [this](const QString &message) { m_events << QStringLiteral("error:") + message; });
        QObject::connect(player, &MpvVideoPlayerWidget::playbackStarted, &m_context,
                         [this] { m_events << QStringLiteral("started"); });
        QObject::connect(player, &MpvVideoPlayerWidget::playbackStopped, &m_context,
                         [this] { m_events << QStringLiteral("stopped"); });
    }

    QStringList events() const { return m_events; }
    int count(const QString &event) const { return static_cast<int>(m_events.count(event)); }

private:
    QObject m_context;
    QStringList m_events;
};

bool isRed(QRgb pixel)
{
    return qRed(pixel) > 180 && qGreen(pixel) < 80 && qBlue(pixel) < 80;
}

bool isBlue(QRgb pixel)
{
    return qBlue(pixel) > 180 && qRed(pixel) < 80 && qGreen(pixel) < 80;
}

// The clip's frame the right way up, filling the widget: red above the middle, blue below.
bool showsRedOverBlue(const QImage &image)
{
    if (image.isNull())
        return false;
    const int w = image.width();
    const int h = image.height();
    for (int x : {w / 4, w / 2, 3 * w / 4}) {
        if (!isRed(image.pixel(x, h / 8)) || !isRed(image.pixel(x, 3 * h / 8)))
            return false;
        if (!isBlue(image.pixel(x, 5 * h / 8)) || !isBlue(image.pixel(x, 7 * h / 8)))
            return false;
    }
    return true;
}

bool isOpaqueBlack(const QImage &image)
{
    if (image.isNull())
        return false;
    for (int y : {0, image.height() / 2, image.height() - 1}) {
        for (int x : {0, image.width() / 2, image.width() - 1}) {
            if (image.pixel(x, y) != qRgba(0, 0, 0, 255))
                return false;
        }
    }
    return true;
}

} // namespace

class TestMpvVideoPlayerWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void drawsClipRightWayUp_data();
    void drawsClipRightWayUp();
    void loadOverPlayingSwallowsFirstEnd();
    void stopEndsPlaybackQuietly_data();
    void stopEndsPlaybackQuietly();
    void nothingLoadedStopsSilently();
    void quickStopsAndLoadsLoseNoEnd_data();
    void quickStopsAndLoadsLoseNoEnd();
    void stopBeforeFirstShowLoadsNothing();
    void refusesUrl_data();
    void refusesUrl();
    void unopenableStreamEnds_data();
    void unopenableStreamEnds();
    void recoversFromFailedCoreCreation();
    void destroyedWhilePlaying_data();
    void destroyedWhilePlaying();

private:
    // A widget of the clip's size, as a top-level window, shown and exposed when asked.
    std::unique_ptr<MpvVideoPlayerWidget> makePlayer(bool show);
    bool makeClip(const QString &name, double seconds);
    QString clipUrl(const QString &name) const;

    QTemporaryDir m_dir;
};

void TestMpvVideoPlayerWidget::initTestCase()
{
    // libmpv refuses to start in any other numeric locale, and QApplication has just set the
    // user's.
    std::setlocale(LC_NUMERIC, "C");

    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext gl;
    if (!gl.create() || !gl.makeCurrent(&surface))
        SKIP_OR_FAIL("no OpenGL here: the test runs under xvfb-run on the xcb platform");
    gl.doneCurrent();
    pinGlDrivers();

    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        SKIP_OR_FAIL("ffmpeg is missing: it makes the test clips");
    QVERIFY(m_dir.isValid());
    // The short clip ends within the waits; the long one outlasts every test that draws or stops
    // it, however slowly a loaded machine paints.
    QVERIFY(makeClip(QStringLiteral("short.mp4"), 1.5));
    QVERIFY(makeClip(QStringLiteral("long.mp4"), 60));
}

void TestMpvVideoPlayerWidget::cleanup()
{
    std::setlocale(LC_NUMERIC, "C");
}

bool TestMpvVideoPlayerWidget::makeClip(const QString &name, double seconds)
{
    return makeTestVideoClip(m_dir.filePath(name), seconds);
}

QString TestMpvVideoPlayerWidget::clipUrl(const QString &name) const
{
    return QUrl::fromLocalFile(m_dir.filePath(name)).toString();
}

std::unique_ptr<MpvVideoPlayerWidget> TestMpvVideoPlayerWidget::makePlayer(bool show)
{
    auto player = std::make_unique<MpvVideoPlayerWidget>();
    player->resize(320, 240);
    if (show) {
        player->show();
        if (!QTest::qWaitForWindowExposed(player.get()))
            return nullptr;
    }
    return player;
}

void TestMpvVideoPlayerWidget::drawsClipRightWayUp_data()
{
    QTest::addColumn<bool>("showFirst");
    QTest::newRow("shown, then opened") << true;
    QTest::newRow("opened before its first show") << false;
}

void TestMpvVideoPlayerWidget::drawsClipRightWayUp()
{
    QFETCH(bool, showFirst);
    auto player = makePlayer(showFirst);
    QVERIFY(player);
    PlayerRecorder recorder(player.get());

    if (showFirst)
        QVERIFY(isOpaqueBlack(player->grabFramebuffer()));

    // Blanks around a URL are the settings store's, not the stream's.
    const QString url = clipUrl(QStringLiteral("long.mp4"));
    QVERIFY(player->openUrl(QStringLiteral("  ") + url + QStringLiteral(" ")));
    QVERIFY(player->isReady());
    QCOMPARE(player->currentUrl(), url);
    if (!showFirst) {
        player->show();
        QVERIFY(QTest::qWaitForWindowExposed(player.get()));
    }
    QTRY_VERIFY2_WITH_TIMEOUT(showsRedOverBlue(player->grabFramebuffer()),
                              qPrintable(recorder.events().join(QLatin1Char('|'))), kPlayWait);
    // The first picture can be drawn before the file-loaded event has been taken off libmpv's
    // queue, so the signals are waited for, not sampled.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events(),
                              QStringList({QStringLiteral("status:Ready"), QStringLiteral("status:Loading video..."),
                                           QStringLiteral("status:Playing"), QStringLiteral("started")}),
                              kPlayWait);
}

void TestMpvVideoPlayerWidget::loadOverPlayingSwallowsFirstEnd()
{
    auto player = makePlayer(true);
    QVERIFY(player);
    PlayerRecorder recorder(player.get());
    QSignalSpy started(player.get(), &MpvVideoPlayerWidget::playbackStarted);
    QSignalSpy stopped(player.get(), &MpvVideoPlayerWidget::playbackStopped);

    QVERIFY(player->openUrl(clipUrl(QStringLiteral("long.mp4"))));
    QVERIFY(started.wait(kPlayWait));
    const QString second = clipUrl(QStringLiteral("short.mp4"));
    QVERIFY(player->openUrl(second));
    QCOMPARE(player->currentUrl(), second);
    // The first clip's end comes before the second clip is loaded, and it is no news.
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 2, kPlayWait);
    QCOMPARE(stopped.count(), 0);

    // The second clip's own end is reported.
    QVERIFY(stopped.wait(kPlayWait));
    QCOMPARE(recorder.events(), QStringList({QStringLiteral("status:Ready"), QStringLiteral("status:Loading video..."),
                                             QStringLiteral("status:Playing"), QStringLiteral("started"),
                                             QStringLiteral("status:Loading video..."),
                                             QStringLiteral("status:Playing"), QStringLiteral("started"),
                                             QStringLiteral("status:Playback ended"), QStringLiteral("stopped")}));
}

void TestMpvVideoPlayerWidget::stopEndsPlaybackQuietly_data()
{
    QTest::addColumn<bool>("beforeClose");
    QTest::newRow("stop") << false;
    QTest::newRow("prepareForClose") << true;
}

void TestMpvVideoPlayerWidget::stopEndsPlaybackQuietly()
{
    QFETCH(bool, beforeClose);
    auto player = makePlayer(true);
    QVERIFY(player);
    PlayerRecorder recorder(player.get());
    QSignalSpy started(player.get(), &MpvVideoPlayerWidget::playbackStarted);

    QVERIFY(player->openUrl(clipUrl(QStringLiteral("long.mp4"))));
    QVERIFY(started.wait(kPlayWait));
    QTRY_VERIFY_WITH_TIMEOUT(showsRedOverBlue(player->grabFramebuffer()), kPlayWait);
    if (beforeClose)
        player->prepareForClose();
    else
        player->stop();
    QVERIFY(player->currentUrl().isEmpty());
    QCOMPARE(recorder.events().mid(4), QStringList({QStringLiteral("status:Stopped"), QStringLiteral("stopped")}));

    // The end of file the stop causes is swallowed: by the time the next clip is loaded it has
    // been read, and it said nothing; the next clip's own end still does.
    QVERIFY(player->openUrl(clipUrl(QStringLiteral("short.mp4"))));
    QVERIFY(started.wait(kPlayWait));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.count(QStringLiteral("stopped")), 2, kPlayWait);
    QCOMPARE(
        recorder.events().mid(6),
        QStringList({QStringLiteral("status:Loading video..."), QStringLiteral("status:Playing"),
                     QStringLiteral("started"), QStringLiteral("status:Playback ended"), QStringLiteral("stopped")}));
}

void TestMpvVideoPlayerWidget::nothingLoadedStopsSilently()
{
    auto player = makePlayer(false);
    PlayerRecorder recorder(player.get());
    player->stop();
    player->prepareForClose();
    QVERIFY(recorder.events().isEmpty());
    QVERIFY(!player->isReady());

    // Muting makes the core; still nothing is loaded, so stopping still says nothing.
    player->setMuted(true);
    QVERIFY(player->isReady());
    player->stop();
    player->prepareForClose();
    QCOMPARE(recorder.events(), QStringList({QStringLiteral("status:Ready")}));
}

void TestMpvVideoPlayerWidget::stopBeforeFirstShowLoadsNothing()
{
    auto player = makePlayer(false);
    PlayerRecorder recorder(player.get());
    QSignalSpy stopped(player.get(), &MpvVideoPlayerWidget::playbackStopped);

    QVERIFY(player->openUrl(clipUrl(QStringLiteral("long.mp4"))));
    player->stop();
    QCOMPARE(recorder.events(), QStringList({QStringLiteral("status:Ready"), QStringLiteral("status:Loading video..."),
                                             QStringLiteral("status:Stopped"), QStringLiteral("stopped")}));

    // The first show starts nothing, and no end of file is counted for a file never loaded: the
    // next clip's end is reported.
    player->show();
    QVERIFY(QTest::qWaitForWindowExposed(player.get()));
    QVERIFY(player->openUrl(clipUrl(QStringLiteral("short.mp4"))));
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 2, kPlayWait);
    QCOMPARE(
        recorder.events().mid(4),
        QStringList({QStringLiteral("status:Loading video..."), QStringLiteral("status:Playing"),
                     QStringLiteral("started"), QStringLiteral("status:Playback ended"), QStringLiteral("stopped")}));
}

void TestMpvVideoPlayerWidget::refusesUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << QString() << QStringLiteral("Video URL is empty.");
    QTest::newRow("blanks only") << QStringLiteral(" \t ") << QStringLiteral("Video URL is empty.");
    QTest::newRow("ftp with credentials") << QStringLiteral("ftp://pilot:Hunter2secret@127.0.0.1/clip.mp4")
                                          << QStringLiteral("Unsupported video URL scheme: ftp");
    QTest::newRow("filter graph") << QStringLiteral("av://lavfi:testsrc")
                                  << QStringLiteral("Unsupported video URL scheme: av");
    QTest::newRow("playlist of protocols")
        << QStringLiteral("EDL://file:///etc/passwd") << QStringLiteral("Unsupported video URL scheme: edl");
    QTest::newRow("bare path") << QStringLiteral("/tmp/clip.mp4")
                               << QStringLiteral("Unsupported video URL scheme: none");
    QTest::newRow("credentials before the scheme") << QStringLiteral("pilot:Hunter2secret@rtsp://127.0.0.1/stream")
                                                   << QStringLiteral("Unsupported video URL scheme: none");
}

void TestMpvVideoPlayerWidget::refusesUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, message);
    LogCapture log;
    auto player = makePlayer(false);
    PlayerRecorder recorder(player.get());

    QVERIFY(!player->openUrl(url));
    QCOMPARE(recorder.events(), QStringList({QStringLiteral("error:") + message, QStringLiteral("status:") + message}));
    QCOMPARE(log.count(QStringLiteral("MpvVideoPlayerWidget error: ") + message, spdlog::level::err), 1);
    QCOMPARE(log.count("Hunter2secret"), 0);
    // A refused URL reaches no libmpv, so none is made for it.
    QVERIFY(!player->isReady());
    QVERIFY(player->currentUrl().isEmpty());
}

void TestMpvVideoPlayerWidget::unopenableStreamEnds_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("missing file")
        << QUrl::fromLocalFile(QDir::temp().filePath(QStringLiteral("no-such-clip.mp4"))).toString();
    // Nothing listens on the port; the user name and password must stay out of every text.
    QTest::newRow("rtsp with credentials, refused")
        << QStringLiteral("rtsp://pilot:Hunter2secret@127.0.0.1:%1/stream").arg(TestNet::freeTcpPort());
    QTest::newRow("http with credentials, refused")
        << QStringLiteral("http://pilot:Hunter2secret@127.0.0.1:%1/clip.mp4").arg(TestNet::freeTcpPort());
}

void TestMpvVideoPlayerWidget::unopenableStreamEnds()
{
    QFETCH(QString, url);
    LogCapture log;
    auto player = makePlayer(true);
    QVERIFY(player);
    PlayerRecorder recorder(player.get());
    QSignalSpy stopped(player.get(), &MpvVideoPlayerWidget::playbackStopped);

    QVERIFY(player->openUrl(url));
    QVERIFY(stopped.wait(kPlayWait));
    QCOMPARE(recorder.events(), QStringList({QStringLiteral("status:Ready"), QStringLiteral("status:Loading video..."),
                                             QStringLiteral("status:Playback ended"), QStringLiteral("stopped")}));
    QVERIFY(player->currentUrl().isEmpty());
    QCOMPARE(log.count("Hunter2secret"), 0);
    QCOMPARE(log.count("pilot"), 0);
}

void TestMpvVideoPlayerWidget::recoversFromFailedCoreCreation()
{
    // libmpv refuses to be made in any numeric locale but "C".
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        QSKIP("the de_DE.UTF-8 locale is missing");
    auto player = makePlayer(true);
    QVERIFY(player);
    PlayerRecorder recorder(player.get());
    QSignalSpy started(player.get(), &MpvVideoPlayerWidget::playbackStarted);

    QVERIFY(!player->openUrl(clipUrl(QStringLiteral("long.mp4"))));
    QCOMPARE(recorder.events(), QStringList({QStringLiteral("error:Failed to create mpv instance."),
                                             QStringLiteral("status:Failed to create mpv instance.")}));
    QVERIFY(!player->isReady());
    QVERIFY(player->currentUrl().isEmpty());

    // A later open starts again from the missing core, and the already initialised widget gets
    // its render context then.
    std::setlocale(LC_NUMERIC, "C");
    QVERIFY(player->openUrl(clipUrl(QStringLiteral("long.mp4"))));
    QVERIFY(started.wait(kPlayWait));
    QTRY_VERIFY_WITH_TIMEOUT(showsRedOverBlue(player->grabFramebuffer()), kPlayWait);
}

void TestMpvVideoPlayerWidget::destroyedWhilePlaying_data()
{
    QTest::addColumn<bool>("waitForPlaying");
    QTest::newRow("while loading") << false;
    QTest::newRow("while playing") << true;
}

void TestMpvVideoPlayerWidget::destroyedWhilePlaying()
{
    QFETCH(bool, waitForPlaying);
    auto player = makePlayer(true);
    QVERIFY(player);
    QPointer<MpvVideoPlayerWidget> watch(player.get());
    PlayerRecorder recorder(player.get());
    QSignalSpy started(player.get(), &MpvVideoPlayerWidget::playbackStarted);

    QVERIFY(player->openUrl(clipUrl(QStringLiteral("long.mp4"))));
    if (waitForPlaying) {
        QVERIFY(started.wait(kPlayWait));
        QTRY_VERIFY_WITH_TIMEOUT(showsRedOverBlue(player->grabFramebuffer()), kPlayWait);
    }
    const QStringList before = recorder.events();
    player.reset();
    QVERIFY(watch.isNull());
    // Calls libmpv queued for the widget before it went are dropped, not run on freed memory.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(recorder.events(), before);
}

void TestMpvVideoPlayerWidget::quickStopsAndLoadsLoseNoEnd_data()
{
    QTest::addColumn<bool>("stopEach");
    QTest::newRow("each load stopped at once") << true;
    QTest::newRow("each load replaced at once") << false;
}

void TestMpvVideoPlayerWidget::quickStopsAndLoadsLoseNoEnd()
{
    // Stopped or replaced this fast, libmpv often drops a file before it starts it, and then it
    // sends no end for it: nothing may wait for that end and swallow the last clip's own.
    QFETCH(bool, stopEach);
    constexpr int kRounds = 20;
    auto player = makePlayer(true);
    QVERIFY(player);
    PlayerRecorder recorder(player.get());
    QSignalSpy started(player.get(), &MpvVideoPlayerWidget::playbackStarted);
    QSignalSpy stopped(player.get(), &MpvVideoPlayerWidget::playbackStopped);

    for (int i = 0; i < kRounds; ++i) {
        QVERIFY(player->openUrl(clipUrl(QStringLiteral("long.mp4"))));
        if (stopEach)
            player->stop();
    }
    QVERIFY(player->openUrl(clipUrl(QStringLiteral("short.mp4"))));
    const int stops = stopEach ? kRounds : 0;
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), stops + 1, kPlayWait);
    QCOMPARE(started.count(), 1);
    QCOMPARE(recorder.events().mid(recorder.events().size() - 4),
             QStringList({QStringLiteral("status:Playing"), QStringLiteral("started"),
                          QStringLiteral("status:Playback ended"), QStringLiteral("stopped")}));
}

QTEST_MAIN(TestMpvVideoPlayerWidget)
#include "tst_mpvvideoplayerwidget.moc"
