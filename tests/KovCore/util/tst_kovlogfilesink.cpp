// The programs' log file sink: the rotating sink's file names and rotation, and no open of
// anything but a regular file, at the start and at every rotation.
#include "KovCore/util/KovLogFileSink.h"

#include "tests/support/FifoWatchdog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestKovLogFileSink : public QObject
{
    Q_OBJECT
private slots:
    void refusesAnythingButARegularFile_data();
    void refusesAnythingButARegularFile();
    void rotatesUnderTheLibraryNames();
    void rotationOpensOnlyARegularFile();
};

void TestKovLogFileSink::refusesAnythingButARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO") << "fifo"
                          << "not a regular file";
    QTest::newRow("link to a file") << "link"
                                    << "a link in place of the file";
    QTest::newRow("folder") << "folder" << QString::fromLocal8Bit(std::strerror(EISDIR));
}

void TestKovLogFileSink::refusesAnythingButARegularFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.log"));
    const QString target = dir.filePath(QStringLiteral("target.txt"));
    if (kind == QLatin1String("fifo")) {
        QVERIFY(FifoWatchdog::make(path));
    } else if (kind == QLatin1String("link")) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(QFile::link(target, path));
    } else {
        QVERIFY(QDir().mkpath(path));
    }
    QString error;
    QVERIFY(!KovLogFileSink::create(path, 1024, 2, &error));
    QCOMPARE(error, reason);
    QVERIFY(!QFile::exists(target) || QFileInfo(target).size() == 0);
}

void TestKovLogFileSink::rotatesUnderTheLibraryNames()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("spdlog_run.log"));
    {
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier run\n");
    }
    QString error;
    const auto sink = KovLogFileSink::create(path, 200, 2, &error);
    QVERIFY2(sink, qPrintable(error));
    spdlog::logger logger("test", sink);
    logger.set_pattern("%v");
    for (int i = 0; i < 12; ++i)
        logger.info("line {:02} {}", i, std::string(40, 'x'));
    logger.flush();

    // Continued, not truncated, at the start; then four lines of 49 bytes a file under the cap of
    // 200, two rotated files, and the oldest lines (the earlier run's among them) gone.
    const QByteArray x(40, 'x');
    QCOMPARE(fileBytes(path), "line 11 " + x + "\n");
    QVERIFY(fileBytes(dir.filePath(QStringLiteral("spdlog_run.1.log"))).startsWith("line 07 "));
    QVERIFY(fileBytes(dir.filePath(QStringLiteral("spdlog_run.2.log"))).startsWith("line 03 "));
    QCOMPARE(fileBytes(dir.filePath(QStringLiteral("spdlog_run.2.log"))).count('\n'), 4);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("spdlog_run.3.log"))));
}

void TestKovLogFileSink::rotationOpensOnlyARegularFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.log"));
    QString error;
    const auto sink = KovLogFileSink::create(path, 200, 1, &error);
    QVERIFY2(sink, qPrintable(error));
    spdlog::logger logger("test", sink);
    logger.set_pattern("%v");
    QStringList errors;
    logger.set_error_handler([&errors](const std::string &message) { errors << QString::fromStdString(message); });

    // The rotated file's name taken by a folder: the rotation cannot move the file away, and the
    // file it opens afresh is the one it had. A FIFO put at the name meanwhile is never opened.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("run.1.log/keep"))));
    QVERIFY(QFile::remove(path));
    QVERIFY(FifoWatchdog::make(path));
    FifoWatchdog watchdog(path);
    for (int i = 0; i < 8; ++i)
        logger.info("line {} {}", i, std::string(40, 'x'));
    logger.flush();
    QVERIFY(!watchdog.fired());
    QVERIFY2(!errors.isEmpty(), "the refused file is reported");
    QVERIFY2(errors.filter(QStringLiteral("not a regular file")).size() >= 1, qPrintable(errors.join('\n')));
}

QTEST_GUILESS_MAIN(TestKovLogFileSink)
#include "tst_kovlogfilesink.moc"
