#include "KovCore/util/KovWholeFile.h"

#include "tests/support/SmallTmpfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

bool writePlain(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

mode_t modeOf(const QString &path)
{
    struct stat st
    {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(0);
}

// Anything the writer left beside its target: a failed save must not leave its temporary file.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestKovWholeFile : public QObject
{
    Q_OBJECT

private slots:
    void replacesWholeAndKeepsRights_data();
    void replacesWholeAndKeepsRights();
    void fullDiskKeepsTheOldFile();
    void refusesWhatIsNotItsFile_data();
    void refusesWhatIsNotItsFile();
    void missingFolderIsSaid();

private:
    QTemporaryDir m_dir;
};

void TestKovWholeFile::replacesWholeAndKeepsRights_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("oldMode");
    QTest::addColumn<int>("access");
    QTest::addColumn<int>("expectedMode");
    QTest::newRow("new file takes the umask's rights") << false << 0 << int(KovWholeFile::Access::Keep) << -1;
    QTest::newRow("old file keeps its rights") << true << 0640 << int(KovWholeFile::Access::Keep) << 0640;
    QTest::newRow("owner only, new") << false << 0 << int(KovWholeFile::Access::OwnerOnly) << 0600;
    QTest::newRow("owner only over a readable file") << true << 0644 << int(KovWholeFile::Access::OwnerOnly) << 0600;
}

void TestKovWholeFile::replacesWholeAndKeepsRights()
{
    QFETCH(bool, exists);
    QFETCH(int, oldMode);
    QFETCH(int, access);
    QFETCH(int, expectedMode);
    const QString folder = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/state.json");
    if (exists) {
        QVERIFY(writePlain(path, QByteArray(5000, 'o')));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(oldMode)) == 0);
    }
    if (expectedMode < 0) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        expectedMode = int(0666 & ~mask);
    }

    const KovWholeFile::Result result =
        KovWholeFile::replace(path, QByteArray("{\"a\":1}"), KovWholeFile::Access(access));
    QVERIFY2(result.ok(), qPrintable(result.errorString));
    QCOMPARE(fileBytes(path), QByteArray("{\"a\":1}"));
    QCOMPARE(int(modeOf(path)), expectedMode);
    QCOMPARE(entriesOf(folder), QStringList{QStringLiteral("state.json")});
}

void TestKovWholeFile::fullDiskKeepsTheOldFile()
{
    // Two pages: the old file takes one, a filler the other. A save well under QSaveFile's 16 KiB
    // buffer is where Qt's own class renamed an empty file into place and said it had saved.
    SmallTmpfs disk(m_dir.filePath(QStringLiteral("disk")), 8192);
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("no tmpfs: ") + disk.errorString()));
    const QString path = disk.path() + QStringLiteral("/settings.ini");
    const QByteArray old(200, 'o');
    QVERIFY(writePlain(path, old));
    const QString filler = disk.fill();
    QVERIFY(!filler.isEmpty());

    const KovWholeFile::Result result = KovWholeFile::replace(path, QByteArray(2000, 'n'));
    QVERIFY(!result.ok());
    QCOMPARE(result.systemError, ENOSPC);
    QCOMPARE(result.errorString, QString::fromLocal8Bit(std::strerror(ENOSPC)));
    QCOMPARE(fileBytes(path), old);
    QCOMPARE(entriesOf(disk.path()), (QStringList{QStringLiteral("filler"), QStringLiteral("settings.ini")}));

    // Once there is room again the same save goes through.
    QVERIFY(QFile::remove(filler));
    QVERIFY(KovWholeFile::replace(path, QByteArray(2000, 'n')).ok());
    QCOMPARE(fileBytes(path), QByteArray(2000, 'n'));
}

void TestKovWholeFile::refusesWhatIsNotItsFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to a regular file") << QStringLiteral("link");
    QTest::newRow("dangling link") << QStringLiteral("dangling");
    QTest::newRow("fifo") << QStringLiteral("fifo");
    QTest::newRow("folder") << QStringLiteral("folder");
}

void TestKovWholeFile::refusesWhatIsNotItsFile()
{
    QFETCH(QString, kind);
    const QString folder = m_dir.filePath(QStringLiteral("refuse_") + kind);
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/nfz_cache.json");
    const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere_") + kind);
    QVERIFY(writePlain(elsewhere, QByteArray("precious")));
    if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(elsewhere, path));
    else if (kind == QLatin1String("dangling"))
        QVERIFY(QFile::link(elsewhere + QStringLiteral(".none"), path));
    else if (kind == QLatin1String("fifo"))
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    else
        QVERIFY(QDir().mkpath(path));
    const QStringList before = entriesOf(folder);

    const KovWholeFile::Result result = KovWholeFile::replace(path, QByteArray("planted?"));
    QVERIFY(!result.ok());
    QCOMPARE(result.errorString, QStringLiteral("not a regular file"));
    QCOMPARE(fileBytes(elsewhere), QByteArray("precious"));
    QVERIFY(!QFileInfo::exists(elsewhere + QStringLiteral(".none")));
    QCOMPARE(entriesOf(folder), before);
    if (kind == QLatin1String("link"))
        QVERIFY(QFileInfo(path).isSymLink());
}

void TestKovWholeFile::missingFolderIsSaid()
{
    const KovWholeFile::Result result =
        KovWholeFile::replace(m_dir.filePath(QStringLiteral("no/such/folder/index.fridx")), QByteArray("x"));
    QVERIFY(!result.ok());
    QCOMPARE(result.systemError, ENOENT);
    QCOMPARE(result.errorString, QString::fromLocal8Bit(std::strerror(ENOENT)));
}

QTEST_GUILESS_MAIN(TestKovWholeFile)
#include "tst_kovwholefile.moc"
