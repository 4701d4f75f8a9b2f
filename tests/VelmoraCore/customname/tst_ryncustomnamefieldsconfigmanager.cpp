/*
 * Runs the custom-name manager against real files under a temporary directory and checks what its
 * callers, its signals, its log and its cache files show afterwards. Most tests follow one path:
 * build a manager, attach a signal spy, load or save, then compare the table in memory with the
 * bytes on disk. A second manager built on the same cache folder stands for a restart. The
 * settings singleton is pointed at the temporary directory once, and the cache folder is wiped
 * before each test, so no test may rely on names that another one saved.
 */
#include "tests/support/FifoWatchdog.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SmallTmpfs.h"

#include "VelmoraCore/customname/RynCustomNameFieldsConfigManager.h"
#include "VelmoraCore/params/RynParamsDataElement.h"
#include "VelmoraCore/params/RynResParamsDataItem.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraCore/telemetry/RynCustomNameField.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

using LoadResult = OskSettingsEnums::LoadCustomNameResult;
using SaveResult = OskSettingsEnums::SaveCustomNameResult;

namespace {

// An unreadable file and an empty one both give an empty array, so a caller that needs to know
// that the file exists has to compare against content it expects.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only if every byte was accepted: a short write or the -1 of a failed one differs from the
// size. The file closes on return, so the manager can read it straight afterwards.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString customNameOf(const RynCustomNameFieldsConfigManager::Fields &fields, const QString &eid)
{
    for (const auto &field : fields) {
        if (field->eid == eid)
            return field->customName;
    }
    return QStringLiteral("<none>");
}

} // namespace

// The two custom-name tables: their defaults, the file form, import and export, the cache that
// start-up reloads, and damaged or oversized files that must leave the loaded names alone.
class TestRynCustomNameFieldsConfigManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void defaultsAndExportedFileForm();
    void editedNamesAreCachedAndReloaded();
    void importMergesAndCachesTheFileAsItIs();
    void fullDiskKeepsTheFiles();
    void damagedImports_data();
    void damagedImports();
    void damagedCacheLeavesItsTableAndLoadsTheOther();
    void cacheThatIsNoFileIsSkipped();
    void namesReachTheReservedItem();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    LogCapture m_log{spdlog::level::trace, LogCapture::Restore::Never};
    QTemporaryDir m_dir;
};

// The directory must be valid before the settings get paths inside it. The settings object is a
// process-wide singleton, so this one call holds for all the tests below.
void TestRynCustomNameFieldsConfigManager::initTestCase()
{
    QVERIFY(m_dir.isValid());
    OskSettings::getInstance()->init(path(QStringLiteral("cache")), path(QStringLiteral("user")));
}

// Qt Test calls this before each test function and again before each data row. Removing the cache
// folder brings the next manager back to its default names, and clearing the log lets the tests
// expect exact message counts.
void TestRynCustomNameFieldsConfigManager::init()
{
    QDir(RynCustomNameFieldsConfigManager::cacheFolder()).removeRecursively();
    m_log.clear();
}

void TestRynCustomNameFieldsConfigManager::defaultsAndExportedFileForm()
{
    // With an empty cache folder, loading is no error: each table logs one message, no refresh is
    // signalled and the defaults stay in place.
    RynCustomNameFieldsConfigManager manager;
    QSignalSpy refreshed(&manager, &RynCustomNameFieldsConfigManager::resTeleFieldsRefreshed);
    manager.loadAllFromCache();
    QCOMPARE(refreshed.count(), 0);
    QCOMPARE(m_log.count("<CustomFields> no cached ResParams customName config when loadAll"), 1);
    QCOMPARE(m_log.count("<CustomFields> no cached ResTele customName config when loadAll"), 1);

    // This table numbers its eids from "0" to "29", while the other one starts at 500, so its last
    // entry, res29, has eid 500 + 29 = "529" in the export below.
    const auto params = manager.resParamsFields();
    QCOMPARE(int(params.size()), 30);
    QCOMPARE(params.front()->eid, QStringLiteral("0"));
    QCOMPARE(params.back()->eid, QStringLiteral("29"));
    QCOMPARE(params.back()->customName, QStringLiteral("res29"));

    QCOMPARE(manager.saveAsResTeleDataToFile(path(QStringLiteral("tele.gfn"))), SaveResult::Success);
    // The byte comparison pins the exact layout: one item per line without indentation, keys in
    // alphabetical order, an empty top-level name and no newline after the last brace.
    const QByteArray file = readAll(path(QStringLiteral("tele.gfn")));
    QVERIFY(
        file.startsWith("{\n\"fields\": [\n{\n\"customName\": \"res0\",\n\"eid\": \"500\",\n\"name\": \"res0\"\n},\n"));
    QVERIFY(file.endsWith("\"eid\": \"529\",\n\"name\": \"res29\"\n}\n],\n\"name\": \"\"\n}"));
    QCOMPARE(manager.saveAsResTeleDataToFile(path(QStringLiteral("no/such/folder/x.gfn"))), SaveResult::FailedOpenFile);
}

void TestRynCustomNameFieldsConfigManager::editedNamesAreCachedAndReloaded()
{
    {
        RynCustomNameFieldsConfigManager manager;
        QSignalSpy refreshed(&manager, &RynCustomNameFieldsConfigManager::resParamsFieldsRefreshed);
        // Only one field is handed over, yet the table keeps its other entries, as loading merges
        // by eid. The name mixes Chinese text with quotation marks to test encoding and escaping
        // together.
        auto edited = std::make_shared<RynCustomNameField>(RynCustomNameField{"3", "res3", "油门曲线\"A\""});
        QCOMPARE(manager.loadResParamsData({edited}), LoadResult::Success);
        QCOMPARE(refreshed.count(), 1);
        QCOMPARE(customNameOf(manager.resParamsFields(), "3"), QStringLiteral("油门曲线\"A\""));
    }
    // The first manager is gone by now, so whatever the next one knows about this name must come
    // from the file. In it the Chinese text stands as plain UTF-8 and only the quotation marks are
    // escaped.
    const QString cached = RynCustomNameFieldsConfigManager::cacheFolder() + QStringLiteral("/RynResParams.gfn");
    QVERIFY(readAll(cached).contains("\"customName\": \"油门曲线\\\"A\\\"\""));

    RynCustomNameFieldsConfigManager restarted;
    QSignalSpy refreshed(&restarted, &RynCustomNameFieldsConfigManager::resParamsFieldsRefreshed);
    restarted.loadAllFromCache();
    QCOMPARE(refreshed.count(), 1);
    QCOMPARE(customNameOf(restarted.resParamsFields(), "3"), QStringLiteral("油门曲线\"A\""));
}

void TestRynCustomNameFieldsConfigManager::importMergesAndCachesTheFileAsItIs()
{
    // Each row tests one merge rule. 501 is renamed; 999 matches no field; 502 has no customName
    // and keeps res2; for 503, given twice, the later name wins; 504 has a number as its eid,
    // matches nothing and keeps res4; 505 has a number as its name and ends up with an empty one.
    const QByteArray file = R"({"name":"水泵","extra":1,"fields":[
        {"eid":"501","customName":"流量"},
        {"eid":"999","customName":"nobody"},
        {"eid":502},
        {"eid":"503","customName":"first"},
        {"eid":"503","customName":"second"},
        {"eid":504,"customName":"number eid"},
        {"eid":"505","customName":7}]})";
    QVERIFY(writeAll(path(QStringLiteral("import.gfn")), file));
    RynCustomNameFieldsConfigManager manager;
    QSignalSpy refreshed(&manager, &RynCustomNameFieldsConfigManager::resTeleFieldsRefreshed);

    QCOMPARE(manager.loadResTeleDataFromFile(path(QStringLiteral("import.gfn"))), LoadResult::Success);
    QCOMPARE(refreshed.count(), 1);
    const auto fields = manager.resTeleFields();
    QCOMPARE(customNameOf(fields, "501"), QStringLiteral("流量"));
    QCOMPARE(customNameOf(fields, "502"), QStringLiteral("res2"));
    QCOMPARE(customNameOf(fields, "503"), QStringLiteral("second"));
    QCOMPARE(customNameOf(fields, "504"), QStringLiteral("res4"));
    QCOMPARE(customNameOf(fields, "505"), QString());
    // Only the 502 row lacks a key, so there is one message. Values of the wrong type and unknown
    // eids are not reported by it.
    QCOMPARE(m_log.count("lost eid or customName of customField, ignore the field"), 1);
    // The cache receives the imported bytes unchanged, not a fresh export of the table, so the
    // extra key and the unmatched rows survive in it.
    QCOMPARE(readAll(RynCustomNameFieldsConfigManager::cacheFolder() + QStringLiteral("/RynResTele.gfn")), file);
}

// The cache and an export, a few kilobytes each, on a disk with no room left: the files stay as
// they were, the caller learns why, and a restart loads the names saved before.
void TestRynCustomNameFieldsConfigManager::fullDiskKeepsTheFiles()
{
    const QString folder = RynCustomNameFieldsConfigManager::cacheFolder();
    // The disk is mounted over the cache folder and holds three blocks of 4096 bytes. Being
    // declared before the managers, it is destroyed after them.
    SmallTmpfs disk(folder, 3 * 4096);
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("no tmpfs: ") + disk.errorString()));
    const QString cached = folder + QStringLiteral("/RynResParams.gfn");
    const QString exported = folder + QStringLiteral("/export.gfn");
    {
        RynCustomNameFieldsConfigManager manager;
        QCOMPARE(
            manager.loadResParamsData({std::make_shared<RynCustomNameField>(RynCustomNameField{"3", "res3", "旧"})}),
            LoadResult::Success);
        QCOMPARE(manager.saveAsResParamsDataToFile(exported), SaveResult::Success);
    }
    const QByteArray oldCache = readAll(cached);
    const QByteArray oldExport = readAll(exported);
    // The lower bound shows that a whole table was written, the upper one that each file fits into
    // one block. The two files thus take two of the three blocks, and the filler uses up the rest.
    QVERIFY(oldCache.size() > 1000 && oldCache.size() < 4096);
    QVERIFY(!disk.fill().isEmpty());
    // The expected text is built from errno in the running locale, so the comparison does not
    // depend on the system language.
    const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));

    RynCustomNameFieldsConfigManager manager;
    manager.loadAllFromCache();
    QCOMPARE(manager.loadResParamsData({std::make_shared<RynCustomNameField>(RynCustomNameField{"3", "res3", "新"})}),
             LoadResult::FailedOpenFile);
    QCOMPARE(manager.lastWriteError(), noSpace);
    QCOMPARE(
        m_log.count(QStringLiteral("<CustomFields> loadResParamsData failed, %1 not written: %2").arg(cached, noSpace),
                    spdlog::level::warn),
        1);
    QCOMPARE(manager.saveAsResParamsDataToFile(exported), SaveResult::FailedOpenFile);
    QCOMPARE(manager.lastWriteError(), noSpace);
    // Equal bytes prove that a failed save does not touch its target. Truncating the file in place
    // would have lost the old names before the lack of space showed.
    QCOMPARE(readAll(cached), oldCache);
    QCOMPARE(readAll(exported), oldExport);

    // An import is in use at once; its caller hears that it was not kept.
    const QString source = path(QStringLiteral("import-full.gfn"));
    QVERIFY(writeAll(source, R"({"fields":[{"eid":"3","customName":"导入"}]})"));
    QCOMPARE(manager.loadResParamsDataFromFile(source), LoadResult::Success);
    QCOMPARE(customNameOf(manager.resParamsFields(), "3"), QStringLiteral("导入"));
    QCOMPARE(manager.lastWriteError(), noSpace);
    QCOMPARE(readAll(cached), oldCache);

    // The restart gets neither the refused edit nor the import, because the cache still holds the
    // first name.
    RynCustomNameFieldsConfigManager restarted;
    restarted.loadAllFromCache();
    QCOMPARE(customNameOf(restarted.resParamsFields(), "3"), QStringLiteral("旧"));
    // Hidden files are listed too, so a temporary file left by a failed save would show up. QDir
    // sorts without regard to case by default, which puts RynResParams.gfn after filler.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"export.gfn", "filler", "RynResParams.gfn"}));
}

// The fifo column makes the test create a pipe instead of writing the content. In the "no such
// file" row the expected result itself tells the test to write nothing.
void TestRynCustomNameFieldsConfigManager::damagedImports_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("fifo");

    QTest::newRow("not JSON") << QByteArray("{\"fields\": [") << int(LoadResult::FailedInvalidData) << false;
    QTest::newRow("an array") << QByteArray("[]") << int(LoadResult::FailedInvalidData) << false;
    QTest::newRow("fields missing") << QByteArray(R"({"name":"x"})") << int(LoadResult::FailedInvalidData) << false;
    QTest::newRow("fields not an array") << QByteArray(R"({"fields":{}})") << int(LoadResult::FailedInvalidData)
                                         << false;
    QTest::newRow("comments") << QByteArray("{/* c */\"fields\":[]}") << int(LoadResult::FailedInvalidData) << false;
    // Valid JSON that only its size can rule out: the padding alone is as long as the limit, and
    // the rest pushes the file past it. Were it accepted, eid 0 would be called "big" and the test
    // would notice.
    QByteArray huge = R"({"fields":[{"eid":"0","customName":"big"}],"pad":")";
    huge += QByteArray(RynCustomNameFieldsConfigManager::kMaxImportBytes, 'x') + "\"}";
    QTest::newRow("larger than 1 MiB") << huge << int(LoadResult::FailedInvalidData) << false;
    // The outer object and the arrays make 101 levels. Since fields is an array here, the depth is
    // what has to get the file refused.
    const QByteArray deep = R"({"fields":)" + QByteArray(100, '[') + QByteArray(100, ']') + "}";
    QTest::newRow("nested past the limit") << deep << int(LoadResult::FailedInvalidData) << false;
    QTest::newRow("a FIFO") << QByteArray() << int(LoadResult::FailedOpenFile) << true;
    QTest::newRow("no such file") << QByteArray() << int(LoadResult::FailedFileNotExist) << false;
}

void TestRynCustomNameFieldsConfigManager::damagedImports()
{
    QFETCH(QByteArray, content);
    QFETCH(int, result);
    QFETCH(bool, fifo);

    RynCustomNameFieldsConfigManager manager;
    // A name that differs from the default is loaded and cached first; otherwise a wrongly reset
    // table would look the same as an untouched one. The spy is attached after this load so that
    // it counts only the import.
    auto named = std::make_shared<RynCustomNameField>(RynCustomNameField{"0", "res0", "kept"});
    QCOMPARE(manager.loadResParamsData({named}), LoadResult::Success);
    const QString cached = RynCustomNameFieldsConfigManager::cacheFolder() + QStringLiteral("/RynResParams.gfn");
    const QByteArray cacheBefore = readAll(cached);
    QSignalSpy refreshed(&manager, &RynCustomNameFieldsConfigManager::resParamsFieldsRefreshed);
    const QString file = path(QStringLiteral("damaged.gfn"));
    // The rows share one path. A file or pipe left by the row before would make creating the FIFO
    // fail, or turn the missing file into an existing one.
    QFile::remove(file);
    if (fifo)
        QVERIFY(FifoWatchdog::make(file));
    else if (result != int(LoadResult::FailedFileNotExist))
        QVERIFY(writeAll(file, content));

    {
        // Opening a FIFO for reading normally blocks until a writer appears, so the load has to
        // recognise it and return by itself. The watchdog covers the rows with ordinary files as
        // well.
        FifoWatchdog watchdog(file);
        QCOMPARE(int(manager.loadResParamsDataFromFile(file)), result);
        QVERIFY(!watchdog.fired());
    }
    QCOMPARE(refreshed.count(), 0);
    QCOMPARE(customNameOf(manager.resParamsFields(), "0"), QStringLiteral("kept"));
    QCOMPARE(readAll(cached), cacheBefore);
}

void TestRynCustomNameFieldsConfigManager::damagedCacheLeavesItsTableAndLoadsTheOther()
{
    // The folder was removed in init() and no manager exists yet, so the writes below depend on
    // cacheFolder() having created it again.
    const QString folder = RynCustomNameFieldsConfigManager::cacheFolder();
    QVERIFY(writeAll(folder + QStringLiteral("/RynResParams.gfn"), "not json"));
    QVERIFY(writeAll(folder + QStringLiteral("/RynResTele.gfn"), R"({"fields":[{"eid":"529","customName":"末"}]})"));
    RynCustomNameFieldsConfigManager manager;
    QSignalSpy params(&manager, &RynCustomNameFieldsConfigManager::resParamsFieldsRefreshed);
    QSignalSpy tele(&manager, &RynCustomNameFieldsConfigManager::resTeleFieldsRefreshed);

    manager.loadAllFromCache();
    QCOMPARE(params.count(), 0);
    QCOMPARE(tele.count(), 1);
    QCOMPARE(m_log.count("load ResParams customName failed when laodAll, parse file failed"), 1);
    QCOMPARE(customNameOf(manager.resParamsFields(), "0"), QStringLiteral("res0"));
    QCOMPARE(customNameOf(manager.resTeleFields(), "529"), QStringLiteral("末"));
}

void TestRynCustomNameFieldsConfigManager::cacheThatIsNoFileIsSkipped()
{
    const QString folder = RynCustomNameFieldsConfigManager::cacheFolder();
    const QString fifo = folder + QStringLiteral("/RynResTele.gfn");
    QFile::remove(fifo);
    QVERIFY(FifoWatchdog::make(fifo));
    // A failing QVERIFY returns from the function at once; the guard removes the pipe even then.
    // It is declared before the watchdog and so runs after the watchdog is gone.
    const auto removeFifo = qScopeGuard([&] { QFile::remove(fifo); });
    QVERIFY(writeAll(folder + QStringLiteral("/RynResParams.gfn"), R"({"fields":[{"eid":"0","customName":"首"}]})"));
    RynCustomNameFieldsConfigManager manager;
    QSignalSpy params(&manager, &RynCustomNameFieldsConfigManager::resParamsFieldsRefreshed);
    QSignalSpy tele(&manager, &RynCustomNameFieldsConfigManager::resTeleFieldsRefreshed);

    FifoWatchdog watchdog(fifo);
    manager.loadAllFromCache();
    QVERIFY(!watchdog.fired());
    QCOMPARE(params.count(), 1);
    QCOMPARE(tele.count(), 0);
    QCOMPARE(m_log.count("load ResTele customName failed when loadAll, not a regular file"), 1);
    QCOMPARE(customNameOf(manager.resParamsFields(), "0"), QStringLiteral("首"));
}

void TestRynCustomNameFieldsConfigManager::namesReachTheReservedItem()
{
    RynResParamsDataItem item;
    QSignalSpy changed(&item, &RynBaseParamsDataItem::dataChanged);
    const auto field = [](const char *eid, const char *name) {
        return std::make_shared<RynCustomNameField>(RynCustomNameField{eid, QString(), name});
    };

    // The eid is read as a number that selects the element: "7" reaches res7, "abc" counts as 0
    // and reaches res0, and the null entry is skipped. The whole list causes a single dataChanged.
    item.setCustomNameFields({field("7", "高度"), field("abc", "零"), nullptr});
    QCOMPARE(item.res7Element()->displayName(), QStringLiteral("高度"));
    QCOMPARE(item.res0Element()->displayName(), QStringLiteral("零"));
    QCOMPARE(changed.count(), 1);
    // An eid beyond the last element changes nothing and signals nothing, whereas an empty name
    // brings the default "res7" back.
    item.setCustomNameFields({field("99", "nobody")});
    QCOMPARE(changed.count(), 1);
    item.setCustomNameFields({field("7", "")});
    QCOMPARE(item.res7Element()->displayName(), QStringLiteral("res7"));

    item.setRes3(1.5f);
    item.setRes25(-12.5);
    QCOMPARE(item.res3Element()->value(), QStringLiteral("1.50"));
    QCOMPARE(item.res25Element()->displayValue(), QStringLiteral("-12.50"));
    // The three calls since the last count, one rename and two values, add just one dataChanged
    // between them.
    QCOMPARE(changed.count(), 2);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestRynCustomNameFieldsConfigManager)
#include "tst_ryncustomnamefieldsconfigmanager.moc"
