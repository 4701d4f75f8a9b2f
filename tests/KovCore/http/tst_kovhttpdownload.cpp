// Downloads against a real local server: the ".Dpf" partial file, resume by Range, what a
// misbehaving or failing server may and may not do to the target, cancellation, images.
#include "tests/support/LogCapture.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/TestHttpServer.h"

#include "KovCore/http/KovHttpManager.h"
#include "KovCore/http/KovHttpRequest.h"
#include "KovCore/util/KovInputLimits.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Upper bound in milliseconds for a single wait. The waits poll while the event loop runs and
// return as soon as their condition holds, so a passing test does not spend this time.
constexpr int kWait = 15000;
using R = TestHttpServer::Response;

QByteArray content1000()
{
    // Byte i is 'A' + (i * 7) % 26, so the content starts A, H, O, V. The pattern repeats every 26
    // bytes and 400 is not a multiple of 26: byte 400 is 'S', not 'A'. A whole body appended after
    // 400 bytes, or a rest that starts at the wrong offset, therefore compares unequal.
    QByteArray bytes;
    for (int i = 0; i < 1000; ++i)
        bytes.append(static_cast<char>('A' + (i * 7) % 26));
    return bytes;
}

// content1000() sent in chunks, slow enough for a test to act while the download runs.
R chunkedContent(int chunkBytes, int chunkIntervalMs)
{
    // With 100 and 150 the 1000 bytes go out as ten chunks 150 ms apart, more than a second in
    // all. With 150 and 20 there are seven chunks, the last of 100 bytes.
    R r = R::resource(content1000());
    r.chunkBytes = chunkBytes;
    r.chunkIntervalMs = chunkIntervalMs;
    return r;
}

// A file that cannot be opened and an empty file both give an empty array. Tests that care whether
// a file is there ask QFile::exists as well.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A short write counts as failure. The QFile is closed when it goes out of scope here, so the
    // bytes are on disk before the caller appends a request that looks for them.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// What the callbacks of one download recorded. It is held by shared_ptr and each callback keeps
// its own copy of the pointer, so a callback that comes after a test has returned early on a
// failed check still writes to a live object.
struct Done
{
    int calls = 0;
    // Starts at -1 because 0 is a real value: a callback reports status 0 when no answer arrived
    // and lib code 0 on success. A callback that did not come cannot pass for either.
    int status = -1;
    int libCode = -1;
    // Filled by image downloads only. The pointer and the picture are separate questions: a body
    // that is no picture gives a set pointer to a null QImage.
    std::shared_ptr<QImage> image;
    // Pairs of received and total bytes in the order they were reported. For a resumed download
    // both numbers are checked against the whole file, not against the part transferred this time.
    QList<QPair<qint64, qint64>> progress;
};

// Builds the request without sending it; the caller hands it to the manager. maxRetry counts the
// attempts after the first, so 1 allows two attempts and the default 0 allows one.
std::shared_ptr<KovHttpRequest> download(const QString &url, const QString &target, const std::shared_ptr<Done> &done,
                                         bool resumable = false, int maxRetry = 0)
{
    auto request = std::make_shared<KovHttpRequest>(KovHttpOperPurpose::DownloadFile);
    request->setupDataForDownload(KovHttpMethod::GET, url, {}, {}, target);
    request->setBreakpointTransEnabled(resumable);
    request->setMaxRetryCount(static_cast<qint16>(maxRetry));
    // The lambda takes done by value and so shares its ownership. Capturing a reference would
    // leave it dangling once the caller returns.
    request->setDownloadFileReplyCbFunc([done](int status, int libCode) {
        ++done->calls;
        done->status = status;
        done->libCode = libCode;
    });
    request->setDownloadFileProgressCbFunc([done](qint64 received, qint64 total) {
        done->progress.append({received, total});
    });
    return request;
}

// An image download with the given cache flags; its image callback records into done.
std::shared_ptr<KovHttpRequest> downloadImage(const QString &url, const QString &target, KovHttpImageCacheFlags flags,
                                              const std::shared_ptr<Done> &done)
{
    auto request = std::make_shared<KovHttpRequest>(KovHttpOperPurpose::DownloadFile);
    request->setupDataForDownloadImage(KovHttpMethod::GET, url, {}, {}, flags, target);
    request->setDownloadImageReplyCbFunc([done](int status, int libCode, std::shared_ptr<QImage> image) {
        ++done->calls;
        done->status = status;
        done->libCode = libCode;
        done->image = image;
    });
    return request;
}

QByteArray pngBytes(const QColor &color)
{
    // Width and height differ, so a swapped size would show. PNG is lossless, so the colour filled
    // in here can be compared exactly after decoding.
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage::save needs a device that is open for writing. The buffer writes straight into bytes,
    // which is declared first and so outlives it.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Each test, and each row of a data-driven test, runs between init and cleanup with a server,
// folder and manager of its own. A test sets the server's answers, appends a request and runs the
// event loop until the callback has filled a Done. It then compares three records: what the
// callback got, what is on disk under the target and its ".Dpf" name, and what the server was
// asked.
class TestKovHttpDownload : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void downloadCreatesFolderAndMovesPartialFile();
    void retryResumesWithRange();
    void laterRequestResumesAndCountsWholeFile();
    void serverIgnoringRangeRestartsFile();
    void wrongRangeIsNeverAppended_data();
    void wrongRangeIsNeverAppended();
    void completePartialRefusedWith416StartsOver();
    void retryBehindRedirect();
    void resumeBehindRedirectOnKeptAliveConnection();
    void failureLeavesOldTarget_data();
    void failureLeavesOldTarget();
    void errorPageNeverJoinsPartialFile();
    void cancelResumable_data();
    void cancelResumable();
    void stopDuringDownload_data();
    void stopDuringDownload();
    void imageInMemory_data();
    void imageInMemory();
    void imageToFileAndMemory();
    void unopenablePartialFileFailsAtOnce_data();
    void unopenablePartialFileFailsAtOnce();
    void plantedPartialFileIsLeftAlone_data();
    void plantedPartialFileIsLeftAlone();
    void bodyKeptInMemoryIsCapped_data();
    void bodyKeptInMemoryIsCapped();

private:
    // Downloads "/f.bin" to target and waits (bounded) for the reply callback.
    std::shared_ptr<Done> fetch(const QString &target, bool resumable = false, int maxRetry = 0);

    // Kept for the whole program: the lanes' threads log at any time.
    LogCapture m_log{spdlog::level::trace, LogCapture::Restore::Never};
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<KovHttpManager> m_manager;
};

void TestKovHttpDownload::init()
{
    // The server and the folder come before the manager, since the requests use both. A failed
    // QVERIFY in init makes Qt Test skip the test function, so no test runs on half a set-up.
    m_server = std::make_unique<TestHttpServer>();
    QVERIFY(m_server->start());
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // One lane, so successive requests of a test pass through the same worker and anything an
    // earlier one left behind there can affect the next.
    m_manager = std::make_unique<KovHttpManager>(1);
    // Needed before the first append: a manager that is not running refuses requests instead of
    // queueing them.
    m_manager->start();
}

void TestKovHttpDownload::cleanup()
{
    // The manager goes first. After a test that failed midway its lane may still be talking to the
    // server or writing into the folder, so both have to outlive it.
    m_manager.reset();
    m_server.reset();
    m_dir.reset();
}

// Returns the record even when nothing arrived, with calls still 0. Callers compare calls with 1
// before they look at anything else, which tells a timeout from a wrong result. The wait runs the
// event loop, which delivers the callback to this thread.
std::shared_ptr<Done> TestKovHttpDownload::fetch(const QString &target, bool resumable, int maxRetry)
{
    auto done = std::make_shared<Done>();
    m_manager->appendRequest(download(m_server->url("/f.bin"), target, done, resumable, maxRetry));
    // A timeout shows in the caller's check of the call count.
    static_cast<void>(QTest::qWaitFor([&] { return done->calls > 0; }, kWait));
    return done;
}

void TestKovHttpDownload::downloadCreatesFolderAndMovesPartialFile()
{
    m_server->route("GET", "/f.bin", R::resource(content1000()));
    // Neither "a" nor "a/b" exists in the fresh folder, so the download has to create both before
    // it can open its partial file.
    const QString target = m_dir->filePath("a/b/c.bin");
    const auto done = fetch(target);
    QCOMPARE(done->calls, 1);

    QCOMPARE(done->status, 200);
    QCOMPARE(done->libCode, 0);
    QCOMPARE(readFile(target), content1000());
    // The partial file was moved into place, not copied: nothing is left under its name.
    QVERIFY(!QFile::exists(target + ".Dpf"));
    QVERIFY(!m_server->requests().first().hasHeader("Range"));
}

void TestKovHttpDownload::retryResumesWithRange()
{
    R broken = R::resource(content1000());
    // The server closes the connection after 400 of the 1000 bytes. The head has promised the full
    // length, so the client can tell that the body is incomplete.
    broken.dropAfterBodyBytes = 400;
    // The answers are used in turn: the first request gets the broken one, the retry the whole
    // resource.
    m_server->route("GET", "/f.bin", QList<R>{broken, R::resource(content1000())});
    const QString target = m_dir->filePath("f.bin");
    const auto done = fetch(target, true, 1);
    QCOMPARE(done->calls, 1);

    // The callback reports 200 although the attempt that completed the file asked only for its
    // rest. Callers need not know whether a download was resumed.
    QCOMPARE(done->status, 200);
    QCOMPARE(done->libCode, 0);
    const auto seen = m_server->requests("/f.bin");
    QCOMPARE(seen.size(), 2);
    QVERIFY(!seen.at(0).hasHeader("Range"));
    // The offset is the size of the partial file. Bytes 0 to 399 are on disk, so the next one
    // wanted is number 400.
    QCOMPARE(seen.at(1).header("Range"), QByteArray("bytes=400-"));
    QCOMPARE(readFile(target), content1000());
    QVERIFY(!QFile::exists(target + ".Dpf"));
}

void TestKovHttpDownload::laterRequestResumesAndCountsWholeFile()
{
    R broken = R::resource(content1000());
    broken.dropAfterBodyBytes = 400;
    m_server->route("GET", "/f.bin", QList<R>{broken, chunkedContent(150, 20)});
    const QString target = m_dir->filePath("f.bin");

    // No retry is allowed, so the dropped connection ends this request with an error. Being
    // resumable, it leaves its 400 bytes under the partial name for a request made later.
    const auto first = fetch(target, true);
    QCOMPARE(first->calls, 1);
    QCOMPARE(first->libCode, int(QNetworkReply::RemoteHostClosedError));
    QVERIFY(!QFile::exists(target));
    QCOMPARE(readFile(target + ".Dpf"), content1000().left(400));

    const auto second = fetch(target, true);
    QCOMPARE(second->calls, 1);
    QCOMPARE(second->status, 200);
    QCOMPARE(second->libCode, 0);
    QCOMPARE(m_server->requests("/f.bin").at(1).header("Range"), QByteArray("bytes=400-"));
    QCOMPARE(readFile(target), content1000());
    QVERIFY(!second->progress.isEmpty());
    // The second request receives only 600 bytes, yet the progress has to run from 400 up to 1000
    // of 1000. A count of this transfer alone would report something like 150 of 600 and fail both
    // checks.
    for (const auto &p : second->progress) {
        QVERIFY2(p.first >= 400 && p.first <= 1000, qPrintable(QString::number(p.first)));
        QCOMPARE(p.second, qint64(1000));
    }
}

void TestKovHttpDownload::serverIgnoringRangeRestartsFile()
{
    // A server without range support answers the whole file with 200: appending it to the partial
    // file would make a 1400-byte file that still looks complete.
    m_server->route("GET", "/f.bin", R::withStatus(200, content1000()));
    const QString target = m_dir->filePath("f.bin");
    // content1000() holds capital letters only, so a single 'x' left over from this partial file
    // would make the final comparison fail.
    QVERIFY(writeFile(target + ".Dpf", QByteArray(400, 'x')));
    const auto done = fetch(target, true);
    QCOMPARE(done->calls, 1);

    QCOMPARE(m_server->requests().first().header("Range"), QByteArray("bytes=400-"));
    QCOMPARE(done->status, 200);
    QCOMPARE(done->libCode, 0);
    QCOMPARE(readFile(target), content1000());
    QVERIFY(!QFile::exists(target + ".Dpf"));
}

void TestKovHttpDownload::wrongRangeIsNeverAppended_data()
{
    QTest::addColumn<int>("maxRetry");
    // One retry gives the download a second attempt, which gets the correct answer. Without it the
    // first answer has to end the request as a failure.
    QTest::newRow("retry starts over") << 1;
    QTest::newRow("no retry fails") << 0;
}

void TestKovHttpDownload::wrongRangeIsNeverAppended()
{
    QFETCH(int, maxRetry);
    // The partial file makes the client ask for bytes 400 onward, but this 206 covers bytes 0 to
    // 999. Trusting the status alone would append 1000 bytes to 400, so the client has to compare
    // Content-Range with what it asked for.
    R wrong = R::withStatus(206, content1000());
    wrong.header("Content-Range", "bytes 0-999/1000");
    m_server->route("GET", "/f.bin", QList<R>{wrong, R::resource(content1000())});
    const QString target = m_dir->filePath("f.bin");
    QVERIFY(writeFile(target, "OLD"));
    QVERIFY(writeFile(target + ".Dpf", content1000().left(400)));
    const auto done = fetch(target, true, maxRetry);
    QCOMPARE(done->calls, 1);

    // Holds for both rows: after a range that does not fit, the partial file is given up even
    // though the request was resumable.
    QVERIFY(!QFile::exists(target + ".Dpf"));
    if (maxRetry > 0) {
        QCOMPARE(done->status, 200);
        QCOMPARE(done->libCode, 0);
        QCOMPARE(readFile(target), content1000());
        // The file was dropped, so the retry asked for all of it.
        QVERIFY(!m_server->requests().at(1).hasHeader("Range"));
    } else {
        // Only failure is required here, not a particular code. The old target survives because it
        // is replaced by a completed download and not before.
        QVERIFY(done->libCode != 0);
        QCOMPARE(readFile(target), QByteArray("OLD"));
    }
}

void TestKovHttpDownload::completePartialRefusedWith416StartsOver()
{
    m_server->route("GET", "/f.bin", R::resource(content1000()));
    const QString target = m_dir->filePath("f.bin");
    // The partial file already has all 1000 bytes. The client asks for "bytes=1000-", one past the
    // last byte 999, and the server can only refuse that. The refusal costs the first attempt, so
    // one retry is needed to fetch the file from the start.
    QVERIFY(writeFile(target + ".Dpf", content1000()));
    const auto done = fetch(target, true, 1);
    QCOMPARE(done->calls, 1);

    const auto seen = m_server->requests();
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen.at(0).header("Range"), QByteArray("bytes=1000-"));
    QVERIFY(!seen.at(1).hasHeader("Range"));
    QCOMPARE(done->status, 200);
    QCOMPARE(readFile(target), content1000());
}

void TestKovHttpDownload::retryBehindRedirect()
{
    // Each hop and the retry go on replies of their own: each attempt ends with its own reply, and
    // nothing of the first stays behind in the lane.
    const QByteArray hopPage = "<a href=\"/f.bin\">moved</a>";
    R hop = R::withStatus(302, hopPage);
    hop.header("Location", m_server->url("/f.bin").toUtf8());
    m_server->route("GET", "/hop", hop);
    // The first attempt goes through the hop and meets the 500. The retry starts again at the
    // original address, not at the redirect's goal, which is why each path is asked twice below.
    m_server->route("GET", "/f.bin", QList<R>{R::withStatus(500), R::resource(content1000())});
    const QString target = m_dir->filePath("f.bin");
    auto done = std::make_shared<Done>();
    m_manager->appendRequest(download(m_server->url("/hop"), target, done, false, 1));
    QTRY_COMPARE_WITH_TIMEOUT(done->calls, 1, kWait);

    QCOMPARE(done->status, 200);
    QCOMPARE(done->libCode, 0);
    QCOMPARE(readFile(target), content1000());
    QVERIFY(!QFile::exists(target + ".Dpf"));
    QCOMPARE(m_server->requestCount("/hop"), 2);
    QCOMPARE(m_server->requestCount("/f.bin"), 2);
    // The progress is the file's, never the hop's page.
    QVERIFY(!done->progress.isEmpty());
    QCOMPARE(done->progress.last(), qMakePair(qint64(1000), qint64(1000)));
    // The hop's page is 26 bytes long and the file 1000, so a report with a total of 26 could only
    // have come from the redirect's own body.
    for (const auto &p : std::as_const(done->progress))
        QVERIFY2(p.second != hopPage.size(), qPrintable(QStringLiteral("%1 of %2").arg(p.first).arg(p.second)));
    // Cleared so that the count below covers the stop alone. A reply of the first attempt still
    // held by the lane would show as something dropped.
    m_log.clear();
    m_manager->stop();
    QCOMPARE(m_log.count("stopped, dropped"), 0);
}

// Qt following a redirect itself sent the hop a second time now and then on a kept-alive
// connection, and that answer landed on the reply: its headers were joined to the final answer's
// ("Content-Length: 0, 600") or the final answer never reached the reply. Which download meets it
// is up to thread timing, so many resume behind the hop in a row: each asks for the hop once, and
// every one is whole.
void TestKovHttpDownload::resumeBehindRedirectOnKeptAliveConnection()
{
    constexpr int kDownloads = 200;
    R hop = R::withStatus(302, "moved");
    hop.header("Location", m_server->url("/f.bin").toUtf8());
    m_server->route("GET", "/hop", hop);
    m_server->route("GET", "/f.bin", R::resource(content1000()));
    int failed = 0;
    QString firstFailure;
    for (int downloads = 1; downloads <= kDownloads; ++downloads) {
        const QString target = m_dir->filePath(QStringLiteral("f%1.bin").arg(downloads));
        // Each round has its own target name and partial file, so a file finished in an earlier
        // round cannot make a later one look good.
        QVERIFY(writeFile(target + ".Dpf", content1000().left(400)));
        auto done = std::make_shared<Done>();
        // No retries: one would hide the very failure that the loop is looking for.
        m_manager->appendRequest(download(m_server->url("/hop"), target, done, true));
        QVERIFY(QTest::qWaitFor([&] { return done->calls > 0; }, kWait));
        if (done->libCode == 0 && readFile(target) == content1000() && !QFile::exists(target + ".Dpf"))
            continue;
        // The loop goes on after a failure to learn how often it happens, and keeps the details of
        // the first one for the message.
        if (++failed == 1)
            firstFailure = QStringLiteral("download %1: status %2, lib code %3, %4 bytes")
                               .arg(downloads)
                               .arg(done->status)
                               .arg(done->libCode)
                               .arg(readFile(target).size());
    }
    QVERIFY2(failed == 0,
             qPrintable(QStringLiteral("%1 of %2 failed, first %3").arg(failed).arg(kDownloads).arg(firstFailure)));
    // Exactly one request per download on both paths. A hop sent twice would raise this count even
    // where the file still came out whole.
    QCOMPARE(m_server->requestCount("/hop"), kDownloads);
    QCOMPARE(m_server->requestCount("/f.bin"), kDownloads);
    // Every one resumed: the final answer was the rest of the file each time.
    for (const TestHttpServer::Request &request : m_server->requests("/f.bin"))
        QCOMPARE(request.header("Range"), QByteArray("bytes=400-"));
}

void TestKovHttpDownload::failureLeavesOldTarget_data()
{
    QTest::addColumn<R>("answer");
    QTest::addColumn<int>("maxRetry");
    QTest::addColumn<int>("status");
    R dropped = R::resource(content1000());
    // The head with its 200 arrives before the connection breaks at 600 of 1000 bytes. That is why
    // the drop rows expect status 200 together with a lib code other than 0.
    dropped.dropAfterBodyBytes = 600;
    QTest::newRow("connection dropped") << dropped << 0 << 200;
    QTest::newRow("dropped on every retry") << dropped << 2 << 200;
    QTest::newRow("server error") << R::withStatus(500, "<html>oops</html>") << 1 << 500;
    QTest::newRow("not found") << R::withStatus(404, "<html>gone</html>") << 0 << 404;
}

void TestKovHttpDownload::failureLeavesOldTarget()
{
    QFETCH(R, answer);
    QFETCH(int, maxRetry);
    QFETCH(int, status);
    m_server->route("GET", "/f.bin", answer);
    const QString target = m_dir->filePath("f.bin");
    QVERIFY(writeFile(target, "OLD"));
    const auto done = fetch(target, false, maxRetry);
    QCOMPARE(done->calls, 1);

    // A value of 0 or more marks the rows that drop the connection. With two retries the server
    // may see anything from 3 to 6 requests there; the other rows are counted exactly.
    if (answer.dropAfterBodyBytes >= 0) {
        // Qt's HTTP layer may resend a GET on its own, once per attempt, when the connection
        // closes before the reply is complete.
        QVERIFY(m_server->requestCount() >= maxRetry + 1 && m_server->requestCount() <= 2 * (maxRetry + 1));
    } else {
        QCOMPARE(m_server->requestCount(), maxRetry + 1);
    }
    QCOMPARE(done->status, status);
    QVERIFY(done->libCode != 0);
    QCOMPARE(readFile(target), QByteArray("OLD"));
    // These downloads are not resumable, so a failure removes the partial file too, whether it
    // held 600 bytes or none.
    QVERIFY(!QFile::exists(target + ".Dpf"));
}

void TestKovHttpDownload::errorPageNeverJoinsPartialFile()
{
    // The request asks for a range, but the 503 answers with a page of its own. Written by
    // status-blind code, that page would follow the 400 good bytes.
    m_server->route("GET", "/f.bin", QList<R>{R::withStatus(503, "<html>busy</html>"), R::resource(content1000())});
    const QString target = m_dir->filePath("f.bin");
    QVERIFY(writeFile(target + ".Dpf", content1000().left(400)));

    const auto failed = fetch(target, true);
    QCOMPARE(failed->calls, 1);
    QCOMPARE(failed->status, 503);
    // Kept for a later resume, and untouched by the error page.
    QCOMPARE(readFile(target + ".Dpf"), content1000().left(400));

    const auto resumed = fetch(target, true);
    QCOMPARE(resumed->calls, 1);
    QCOMPARE(resumed->libCode, 0);
    QCOMPARE(readFile(target), content1000());
}

void TestKovHttpDownload::cancelResumable_data()
{
    QTest::addColumn<bool>("discard");
    QTest::newRow("discard local cache") << true;
    QTest::newRow("keep for later") << false;
}

void TestKovHttpDownload::cancelResumable()
{
    QFETCH(bool, discard);
    // After the 300 bytes awaited below, seven chunks are still to come, about a second of
    // transfer in which to cancel.
    m_server->route("GET", "/f.bin", chunkedContent(100, 150));
    const QString target = m_dir->filePath("f.bin");
    const QString partial = target + ".Dpf";
    auto done = std::make_shared<Done>();
    // Two retries are allowed so that the single request counted below proves something: a cancel
    // ends the request and is not treated as a failed attempt.
    auto request = download(m_server->url("/f.bin"), target, done, true, 2);
    m_manager->appendRequest(request);
    // Waits for bytes on disk, not for the request to reach the server, since the test is about
    // what becomes of the partial file.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() >= 300, kWait);
    m_manager->cancelRequest(request, discard);
    QTRY_COMPARE_WITH_TIMEOUT(done->calls, 1, kWait);

    QCOMPARE(done->libCode, int(QNetworkReply::OperationCanceledError));
    QCOMPARE(m_server->requestCount(), 1);
    QVERIFY(!QFile::exists(target));
    QCOMPARE(QFile::exists(partial), !discard);
    if (!discard) {
        const QByteArray kept = readFile(partial);
        // Fewer than 1000 bytes shows that the transfer was cut short. What was kept has to be an
        // exact prefix, or a later resume would continue a damaged file.
        QVERIFY(kept.size() >= 300 && kept.size() < 1000);
        QCOMPARE(kept, content1000().left(kept.size()));
    }
}

void TestKovHttpDownload::stopDuringDownload_data()
{
    QTest::addColumn<bool>("resumable");
    QTest::newRow("resumable keeps its bytes") << true;
    QTest::newRow("plain download leaves nothing behind") << false;
}

void TestKovHttpDownload::stopDuringDownload()
{
    QFETCH(bool, resumable);
    m_server->route("GET", "/f.bin", chunkedContent(100, 150));
    const QString target = m_dir->filePath("f.bin");
    const QString partial = target + ".Dpf";
    QVERIFY(writeFile(target, "OLD"));
    auto done = std::make_shared<Done>();
    m_manager->appendRequest(download(m_server->url("/f.bin"), target, done, resumable));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() >= 200, kWait);
    m_manager->stop();
    // Delivers anything the lane had already posted to this thread. Without it, calls could be 0
    // merely because a callback was still waiting in the event queue.
    QCoreApplication::processEvents();

    QCOMPARE(done->calls, 0);
    QCOMPARE(readFile(target), QByteArray("OLD"));
    // A resumable download keeps its partial file across a stop and a plain one removes it. The
    // target keeps its old content in both cases.
    QCOMPARE(QFile::exists(partial), resumable);
    if (resumable) {
        const QByteArray kept = readFile(partial);
        QCOMPARE(kept, content1000().left(kept.size()));
    }
}

void TestKovHttpDownload::imageInMemory_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("isImage");
    QTest::newRow("png") << pngBytes(Qt::red) << true;
    QTest::newRow("not an image") << QByteArray("plain text") << false;
}

void TestKovHttpDownload::imageInMemory()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, isImage);
    m_server->route("GET", "/t.png", R::withStatus(200, body));
    const QString target = m_dir->filePath("tiles/t.png");
    auto done = std::make_shared<Done>();
    m_manager->appendRequest(
        downloadImage(m_server->url("/t.png"), target, KovHttpImageCacheFlag::CacheInMemory, done));
    QTRY_COMPARE_WITH_TIMEOUT(done->calls, 1, kWait);

    QCOMPARE(done->status, 200);
    QCOMPARE(done->libCode, 0);
    // The transfer succeeded in both rows, so status and lib code are those of success. Whether
    // the body was a picture shows only in the QImage, which is null for the text row; callers
    // have to test both.
    QVERIFY(done->image);
    QCOMPARE(done->image->isNull(), !isImage);
    if (isImage) {
        QCOMPARE(done->image->size(), QSize(4, 3));
        QCOMPARE(done->image->pixelColor(1, 1), QColor(Qt::red));
    }
    // CacheInMemory alone writes nothing, although a target path was given.
    QVERIFY(!QFile::exists(target));
    QVERIFY(!QFile::exists(target + ".Dpf"));
}

void TestKovHttpDownload::imageToFileAndMemory()
{
    const QByteArray png = pngBytes(Qt::blue);
    m_server->route("GET", "/t.png", R::withStatus(200, png));
    const QString target = m_dir->filePath("t.png");
    // The old picture is green and the served one blue, so the file comparison below shows that
    // the target was replaced.
    QVERIFY(writeFile(target, pngBytes(Qt::green)));
    auto done = std::make_shared<Done>();
    m_manager->appendRequest(downloadImage(m_server->url("/t.png"), target,
                                           KovHttpImageCacheFlag::CacheInMemory | KovHttpImageCacheFlag::CacheToFile,
                                           done));
    QTRY_COMPARE_WITH_TIMEOUT(done->calls, 1, kWait);

    QCOMPARE(done->libCode, 0);
    QVERIFY(done->image && !done->image->isNull());
    QCOMPARE(done->image->pixelColor(0, 0), QColor(Qt::blue));
    // The file holds the served bytes themselves, not the picture decoded and encoded again.
    QCOMPARE(readFile(target), png);
    QVERIFY(!QFile::exists(target + ".Dpf"));
}

void TestKovHttpDownload::unopenablePartialFileFailsAtOnce_data()
{
    QTest::addColumn<R>("answer");
    // The three bodies are 1000 bytes, 4 MiB with a length and 64 MiB in chunks. A body larger
    // than the read-ahead cannot finish arriving while nobody reads it, so waiting for the end of
    // the reply before reporting the file error would stall on the larger ones.
    QTest::newRow("body within the read-ahead") << R::resource(content1000());
    QTest::newRow("body past the read-ahead") << R::withStatus(200, QByteArray(4 * 1024 * 1024, 'b'));
    QTest::newRow("chunked body") << R::chunkedStream(64 * 1024 * 1024);
}

void TestKovHttpDownload::unopenablePartialFileFailsAtOnce()
{
    // A folder where the partial file goes: the file can never be opened, whoever runs the test.
    QFETCH(R, answer);
    m_server->route("GET", "/f.bin", answer);
    const QString target = m_dir->filePath("f.bin");
    QVERIFY(QDir().mkpath(target + ".Dpf"));
    m_log.clear();

    QElapsedTimer clock;
    clock.start();
    const auto done = fetch(target, false, 2);
    const qint64 tookMs = clock.elapsed();
    QCOMPARE(done->calls, 1);

    QCOMPARE(done->libCode, KovHttpLibCode::FileError);
    // The limit is far below the 15 seconds of kWait, so an error that surfaced only through some
    // timeout would not pass as prompt.
    QVERIFY2(tookMs < 3000, qPrintable(QString::number(tookMs) + " ms"));
    // The same file would fail again: not retried.
    QCOMPARE(m_server->requestCount("/f.bin"), 1);
    QVERIFY(!QFile::exists(target));
    QVERIFY(m_log.count("can not open", spdlog::level::err) >= 1);
}

void TestKovHttpDownload::plantedPartialFileIsLeftAlone_data()
{
    QTest::addColumn<QString>("kind");
    // A FIFO would hold the lane's thread in its open until someone reads it; a link would carry
    // the body into whatever it points at.
    QTest::newRow("fifo") << QStringLiteral("fifo");
    QTest::newRow("link to a file elsewhere") << QStringLiteral("link");
}

void TestKovHttpDownload::plantedPartialFileIsLeftAlone()
{
    QFETCH(QString, kind);
    m_server->route("GET", "/f.bin", R::resource(content1000()));
    const QString target = m_dir->filePath("f.bin");
    const QString elsewhere = m_dir->filePath("elsewhere");
    {
        // The inner scope closes this file before the download starts, so its eight bytes are on
        // disk when the link is followed or refused.
        QFile file(elsewhere);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("precious"), qint64(8));
    }
    if (kind == QLatin1String("fifo"))
        QVERIFY(::mkfifo(QFile::encodeName(target + ".Dpf").constData(), 0600) == 0);
    else
        QVERIFY(QFile::link(elsewhere, target + ".Dpf"));
    m_log.clear();

    QElapsedTimer clock;
    clock.start();
    const auto done = fetch(target, false, 2);
    const qint64 tookMs = clock.elapsed();

    QCOMPARE(done->libCode, KovHttpLibCode::FileError);
    QVERIFY2(tookMs < 3000, qPrintable(QString::number(tookMs) + " ms"));
    QCOMPARE(m_server->requestCount("/f.bin"), 1);
    QVERIFY(!QFile::exists(target));
    // Had the body been written through the link, this file would now hold the 1000 served bytes.
    QFile kept(elsewhere);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("precious"));
    // The two kinds are refused with different messages, so each row also shows that its own check
    // was the one that caught it.
    QVERIFY(m_log.count(kind == QLatin1String("fifo") ? "not a regular file" : "a link in place of the file",
                        spdlog::level::err)
            >= 1);
}

void TestKovHttpDownload::bodyKeptInMemoryIsCapped_data()
{
    QTest::addColumn<bool>("picture");
    QTest::addColumn<R>("response");
    QTest::addColumn<int>("status");
    constexpr qint64 kFlood = 256 * 1024 * 1024;
    QTest::newRow("picture without a length") << true << R::chunkedStream(kFlood) << 200;
    // One byte past the cap, the smallest body that has to be refused, with its length announced
    // in the head.
    QTest::newRow("picture with its length")
        << true << R::withStatus(200, QByteArray(KovInputLimits::kMaxInMemoryDownloadBytes + 1, 'p')) << 200;
    // An error page is never written to the file, so it is held while it arrives.
    QTest::newRow("error page of a file download") << false << R::chunkedStream(kFlood, 404) << 404;
}

void TestKovHttpDownload::bodyKeptInMemoryIsCapped()
{
    QFETCH(bool, picture);
    QFETCH(R, response);
    QFETCH(int, status);
    m_server->route("GET", "/f.bin", response);
    const QString target = m_dir->filePath("f.bin");
    QVERIFY(writeFile(target, "OLD"));
    m_log.clear();
    // The peak is reset before the base is read. Otherwise the peak of an earlier row would be
    // charged to this download.
    QVERIFY(ProcessMemory::resetPeak());
    const qint64 before = ProcessMemory::residentBytes();

    auto done = std::make_shared<Done>();
    auto request = picture ? downloadImage(m_server->url("/f.bin"), target, KovHttpImageCacheFlag::CacheInMemory, done)
                           : download(m_server->url("/f.bin"), target, done);
    request->setMaxRetryCount(2);
    m_manager->appendRequest(request);
    QTRY_COMPARE_WITH_TIMEOUT(done->calls, 1, kWait);

    QCOMPARE(done->status, status);
    QCOMPARE(done->libCode, KovHttpLibCode::BodyTooLarge);
    QVERIFY(!done->image || done->image->isNull());
    // Cut off, not retried: the same answer would come again.
    QCOMPARE(m_server->requestCount("/f.bin"), 1);
    // 8388608 is 8 MiB, the cap for bodies held in memory. One warning for the request also means
    // it was cut off once.
    QCOMPARE(m_log.count("past the cap of 8388608 bytes, cut off", spdlog::level::warn), 1);
    QCOMPARE(readFile(target), QByteArray("OLD"));
    QVERIFY(!QFile::exists(target + ".Dpf"));
    // The server runs in this process. When it holds a whole body instead of generating a stream,
    // that copy would count in the memory measured here.
    if (response.streamBytes == 0)
        return; // the server's own copy of the body would count
    // The body up to the cap, the room its buffer takes while it grows, and what the transport
    // keeps beside it.
    const qint64 grown = ProcessMemory::peakResidentBytes() - before;
    qInfo("peak grew %lld KiB, the server sent %lld KiB", grown >> 10, m_server->streamedBytes() >> 10);
    QVERIFY2(grown < 2 * KovInputLimits::kMaxInMemoryDownloadBytes + ProcessMemory::kNetworkTransitBytes
                         + ProcessMemory::kAllocatorSlackBytes,
             qPrintable(QString::number(grown >> 20) + " MiB"));
    // Four times the cap is 32 MiB, out of 256 MiB on offer: the server was stopped early and the
    // rest was not read and thrown away.
    QVERIFY2(m_server->streamedBytes() < 4 * KovInputLimits::kMaxInMemoryDownloadBytes,
             qPrintable(QString::number(m_server->streamedBytes() >> 20) + " MiB"));
}

// A QCoreApplication is enough: it supplies the event loop for the callbacks, and QImage encodes
// and decodes without a GUI application.
QTEST_GUILESS_MAIN(TestKovHttpDownload)
#include "tst_kovhttpdownload.moc"
