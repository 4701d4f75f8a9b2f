// The custom field names window against the station's own name manager: save, import and export
// act on the current tab only, tell their result by a toast, keep the tables on the manager's
// lists, and never leave a cancelled file choice doing anything. Files are picked through the
// panel's file chooser, so no dialog blocks.
#include "tests/app/AppTestMain.h"

#include "app/telemetry/RynCustomFieldsConfigPanel.h"
#include "app/telemetry/RynCustomFieldsTableWidget.h"

#include "VelmoraCore/customname/RynCustomNameFieldsConfigManager.h"
#include "VelmoraCore/telemetry/RynCustomNameField.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

namespace {

using Fields = RynCustomNameFieldsConfigManager::Fields;

// Hands out the application's own manager rather than a private one, so an edit made through a
// panel and a check made through this call look at the same entries.
std::shared_ptr<RynCustomNameFieldsConfigManager> manager()
{
    return oskApp()->appCtrler()->customNameFieldsConfigMgr();
}

// Finds a button by its visible caption, compared exactly. The result is nullptr when nothing
// matches, and the callers dereference it without a check, so a caption changed in the panel has
// to be changed in these tests too.
QPushButton *button(RynCustomFieldsConfigPanel &panel, const QString &text)
{
    for (QPushButton *candidate : panel.findChildren<QPushButton *>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

// Tab 0 is the reserved parameters table; any other number gives the telemetry one. The tests pass
// only 0 and 1, which is also why 1 - tab names the opposite table.
RynCustomFieldsTableWidget *table(RynCustomFieldsConfigPanel &panel, int tab)
{
    return tab == 0 ? panel.resParamsTable() : panel.resTeleTable();
}

// Switches the page as a user would, because save, import and export take their target from the
// current tab.
void selectTab(RynCustomFieldsConfigPanel &panel, int tab)
{
    panel.findChild<QTabWidget *>()->setCurrentIndex(tab);
}

// Types a custom name into a row of a tab's table, as the view's editor would hand it over.
void typeName(RynCustomFieldsConfigPanel &panel, int tab, int row, const QString &text)
{
    // Goes through the view's model instead of writing to the entry, so trimming and change
    // signals take part as in a real edit.
    QAbstractItemModel *model = table(panel, tab)->view()->model();
    // Column 1 is the custom name. A failing QVERIFY returns from this helper only: the test is
    // marked failed, but the calling function runs on.
    QVERIFY(model->setData(model->index(row, 1), text, Qt::EditRole));
}

// Reads from a list rather than from a panel, so the same check serves a table's entries and those
// a fresh manager loaded. The row must exist and its entry must not be null.
QString customNameOf(const Fields &fields, int row)
{
    return fields.at(size_t(row))->customName;
}

// The custom name stored for an element in a names file.
QString customNameInFile(const QString &path, const QString &eid)
{
    // Reads the JSON directly instead of loading it with a manager, so the exported format is
    // checked independently of the import code.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<unreadable>");
    // Content that does not parse, or has no "fields" array, ends up as an empty array here, and
    // the lookup then answers "<missing>" instead of failing on its own.
    const QJsonArray fields =
        QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("fields")).toArray();
    for (const QJsonValue &field : fields) {
        if (field.toObject().value(QStringLiteral("eid")).toString() == eid)
            return field.toObject().value(QStringLiteral("customName")).toString();
    }
    // The bracketed markers keep "no such element" and "cannot open" apart from an empty custom
    // name, which is a legal value.
    return QStringLiteral("<missing>");
}

// What a station starting now would read back from the cache files.
Fields cachedFields(int tab)
{
    // A second manager is needed because the application's one already holds unsaved edits in
    // memory; only a new object that loads the cache shows what really reached the disk.
    RynCustomNameFieldsConfigManager fresh;
    fresh.loadAllFromCache();
    return tab == 0 ? fresh.resParamsFields() : fresh.resTeleFields();
}

// A names file as another station exported it: its row 2 renamed.
QString writeNamesFile(const QString &path, int tab, const QString &name)
{
    // A separate manager keeps the rename away from the application's entries, so a later import
    // has something to change.
    RynCustomNameFieldsConfigManager other;
    Fields fields = tab == 0 ? other.resParamsFields() : other.resTeleFields();
    // The list is a copy, but it still points to the entries of this manager. That is how the new
    // name gets into the save below, which is given only a path.
    fields.at(2)->customName = name;
    // The int casts give both branches of the conditional one common type. Zero counts as success,
    // and otherwise the caller gets an empty path to test for.
    const auto result =
        tab == 0 ? int(other.saveAsResParamsDataToFile(path)) : int(other.saveAsResTeleDataToFile(path));
    return result == 0 ? path : QString();
}

} // namespace

// Each test builds its own panel on the manager shared by the whole run, and nothing resets that
// manager between tests. Names changed by one test can still be there in the next, so the tests
// keep to separate rows: 4 for saving, 6 for the failed save, 2 for import and 7 for export.
class TestRynCustomFieldsConfigPanel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void tablesShowTheManagersEntries();
    void saveStoresTheCurrentTabOnly_data();
    void saveStoresTheCurrentTabOnly();
    void saveFailureIsTold();
    void importTakesNamesFromAFile_data();
    void importTakesNamesFromAFile();
    void exportWritesTheCurrentTab_data();
    void exportWritesTheCurrentTab();

private:
    // The file chooser's answers, one per request, and the requests it got.
    QStringList m_answers;
    QList<RynCustomFieldsConfigPanel::FileRequest> m_requests;
    // Lives as long as the test object, so all data rows write into the same folder; the row's tag
    // in the file name keeps their files apart.
    QTemporaryDir m_dir;
};

// Qt Test runs this before each data row as well, so the toast count, the queued answers and the
// recorded requests start from nothing every time.
void TestRynCustomFieldsConfigPanel::init()
{
    KovToast::resetTestRecord();
    m_answers.clear();
    m_requests.clear();
    RynCustomFieldsConfigPanel::setFileChooser([this](const RynCustomFieldsConfigPanel::FileRequest &request) {
        m_requests.append(request);
        // With no answer queued, the chooser returns an empty string, which is what a cancelled
        // dialog gives.
        return m_answers.isEmpty() ? QString() : m_answers.takeFirst();
    });
}

// The chooser is static and its lambda captures this object, so it is taken out again after every
// test or data row.
void TestRynCustomFieldsConfigPanel::cleanup()
{
    RynCustomFieldsConfigPanel::setFileChooser({});
}

void TestRynCustomFieldsConfigPanel::tablesShowTheManagersEntries()
{
    RynCustomFieldsConfigPanel panel;
    QCOMPARE(panel.windowTitle(), QStringLiteral("参数名"));
    QCOMPARE(panel.property("form").toBool(), true);
    auto *tabs = panel.findChild<QTabWidget *>();
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(0), QStringLiteral("预留参数名称"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("预留遥测数据名称"));
    QCOMPARE(button(panel, QStringLiteral("保存"))->property("btnClass").toString(), QStringLiteral("warningBtn"));
    // The size is read without calling show() first, so it has to be set by the panel itself and
    // cannot depend on a layout pass.
    QCOMPARE(button(panel, QStringLiteral("导入"))->size(), QSize(72, 32));

    const Fields params = manager()->resParamsFields();
    const Fields tele = manager()->resTeleFields();
    QCOMPARE(panel.resParamsTable()->fields().size(), params.size());
    QCOMPARE(panel.resTeleTable()->fields().size(), tele.size());
    // Compares the entry pointers, not the names: a table holding equal copies would fail here,
    // and edits in such a table would never reach the manager.
    QCOMPARE(panel.resParamsTable()->fields().front(), params.front());
    QCOMPARE(panel.resTeleTable()->fields().back(), tele.back());
    // Column 0 shows the built-in name, read through the model as the view would read it.
    QCOMPARE(panel.resTeleTable()->view()->model()->data(panel.resTeleTable()->view()->model()->index(0, 0)).toString(),
             tele.front()->name);
}

// One row per tab, since each has its own success text. Qt Test turns the plain literals into
// QString as UTF-8, so the Chinese text needs no wrapper.
void TestRynCustomFieldsConfigPanel::saveStoresTheCurrentTabOnly_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("toast");
    QTest::newRow("reserved parameters") << 0 << "预留参数自定义名称保存成功";
    QTest::newRow("reserved telemetry") << 1 << "预留遥测自定义名称保存成功";
}

void TestRynCustomFieldsConfigPanel::saveStoresTheCurrentTabOnly()
{
    QFETCH(int, tab);
    QFETCH(QString, toast);
    const int other = 1 - tab;
    // The tab number is part of both names, so the second data row cannot pass on a name left by
    // the first.
    const QString savedName = QStringLiteral("保存%1").arg(tab);
    const QString unsavedName = QStringLiteral("未保存%1").arg(tab);

    RynCustomFieldsConfigPanel panel;
    selectTab(panel, tab);
    // Watches only the signal that belongs to the tab being saved. The spy must exist before the
    // click, as it records nothing emitted earlier.
    QSignalSpy refreshed(manager().get(), tab == 0 ? &RynCustomNameFieldsConfigManager::resParamsFieldsRefreshed
                                                   : &RynCustomNameFieldsConfigManager::resTeleFieldsRefreshed);
    // The blanks around the name check trimming: for tab 0, "  保存0 " must come back as "保存0", both
    // in the table and in the cache.
    typeName(panel, tab, 4, QStringLiteral("  %1 ").arg(savedName));
    // Leaves a pending edit in the tab that is not current. A save that wrote both lists would
    // store it, and the last check would catch that.
    typeName(panel, other, 4, unsavedName);

    // click() runs the connected slots before it returns, so the toast, the signal and the files
    // can be checked at once.
    button(panel, QStringLiteral("保存"))->click();
    QCOMPARE(KovToast::lastText(), toast);
    QCOMPARE(KovToast::shownCount(), 1);
    QCOMPARE(refreshed.size(), 1);
    QCOMPARE(customNameOf(table(panel, tab)->fields(), 4), savedName);

    // A station starting now has the saved tab's name and not the other tab's edit.
    QCOMPARE(customNameOf(cachedFields(tab), 4), savedName);
    // Checked as "not the unsaved name" because the cached value depends on earlier rows: in the
    // second row, tab 0 may already hold "保存0" from the first.
    QVERIFY(customNameOf(cachedFields(other), 4) != unsavedName);
}

void TestRynCustomFieldsConfigPanel::saveFailureIsTold()
{
    // The cache file's place taken by a folder: it cannot be replaced.
    const QString blocked = RynCustomNameFieldsConfigManager::cacheFolder() + QStringLiteral("/RynResTele.gfn");
    const QString kept = m_dir.filePath(QStringLiteral("kept.gfn"));
    // When this test runs alone there may be no cache file yet; then there is nothing to move
    // aside or to put back.
    const bool hadCache = QFile::exists(blocked);
    if (hadCache)
        QVERIFY(QFile::rename(blocked, kept));
    // mkpath also creates missing parent folders, so the obstacle is set up even where the cache
    // folder does not exist yet.
    QVERIFY(QDir().mkpath(blocked));

    RynCustomFieldsConfigPanel panel;
    selectTab(panel, 1);
    QSignalSpy refreshed(manager().get(), &RynCustomNameFieldsConfigManager::resTeleFieldsRefreshed);
    typeName(panel, 1, 6, QStringLiteral("失败名"));
    button(panel, QStringLiteral("保存"))->click();
    QCOMPARE(KovToast::lastText(), QStringLiteral("预留遥测自定义名称保存失败，未保存到磁盘：not a regular file"));
    // A failed save must not announce a refresh, since nothing new was stored.
    QCOMPARE(refreshed.size(), 0);
    // The name stays typed in; a later save may still store it.
    QCOMPARE(customNameOf(panel.resTeleTable()->fields(), 6), QStringLiteral("失败名"));

    // The folder has to go first: QFile::rename does not overwrite an existing target, so the kept
    // file could not return to its place.
    QVERIFY(QDir(blocked).removeRecursively());
    if (hadCache)
        QVERIFY(QFile::rename(kept, blocked));
    // Same panel, nothing typed again: the second save can only store the name if the failed one
    // left it in the entry.
    button(panel, QStringLiteral("保存"))->click();
    QCOMPARE(KovToast::lastText(), QStringLiteral("预留遥测自定义名称保存成功"));
    QCOMPARE(customNameOf(cachedFields(1), 6), QStringLiteral("失败名"));
}

// The two valid rows cover both tabs; the others each spoil one thing and expect the failure text,
// or no toast at all when the choice was cancelled.
void TestRynCustomFieldsConfigPanel::importTakesNamesFromAFile_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("kind");  // what the chosen file is
    QTest::addColumn<QString>("toast"); // empty: none

    QTest::newRow("parameters file") << 0 << "valid"
                                     << "预留参数自定义名称文件导入成功";
    QTest::newRow("telemetry file") << 1 << "valid"
                                    << "预留遥测自定义名称文件导入成功";
    QTest::newRow("missing file") << 1 << "missing"
                                  << "预留遥测自定义名称文件导入失败";
    QTest::newRow("not a names file") << 0 << "garbage"
                                      << "预留参数自定义名称文件导入失败";
    QTest::newRow("above the size cap") << 1 << "oversize"
                                        << "预留遥测自定义名称文件导入失败";
    QTest::newRow("dialog cancelled") << 0 << "cancel"
                                      << "";
}

void TestRynCustomFieldsConfigPanel::importTakesNamesFromAFile()
{
    QFETCH(int, tab);
    QFETCH(QString, kind);
    QFETCH(QString, toast);

    // Built from the row's tag, so a name imported by an earlier row is never mistaken for this
    // one.
    const QString importedName = QStringLiteral("导入%1").arg(QTest::currentDataTag());
    const QString path = m_dir.filePath(QStringLiteral("%1.gfn").arg(QString::fromLatin1(QTest::currentDataTag())));
    if (kind == QLatin1String("valid")) {
        QVERIFY(!writeNamesFile(path, tab, importedName).isEmpty());
    } else if (kind == QLatin1String("garbage") || kind == QLatin1String("oversize")) {
        QVERIFY(!writeNamesFile(path, tab, importedName).isEmpty());
        QFile file(path);
        // ReadWrite keeps the existing content, where WriteOnly alone would empty the file before
        // it could be cut or padded.
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (kind == QLatin1String("garbage")) {
            // Half of the bytes leave the JSON cut off in the middle, so it no longer parses.
            QVERIFY(file.resize(file.size() / 2));
        } else {
            // Still a names file, only padded past the cap with trailing blanks.
            file.seek(file.size());
            // The padding alone is as long as the cap, so together with the names already in the
            // file the total lies above it. JSON allows trailing blanks, which leaves the size as
            // the only reason to refuse the file.
            file.write(QByteArray(int(RynCustomNameFieldsConfigManager::kMaxImportBytes), ' '));
        }
    }
    // For the "missing" kind the path is handed over although no file was created there.
    m_answers << (kind == QLatin1String("cancel") ? QString() : path);

    RynCustomFieldsConfigPanel panel;
    selectTab(panel, tab);
    // Read instead of assumed: the "missing file" row may start with the name that the "telemetry
    // file" row imported.
    const QString before = customNameOf(table(panel, tab)->fields(), 2);
    button(panel, QStringLiteral("导入"))->click();

    QCOMPARE(m_requests.size(), 1);
    QCOMPARE(m_requests.first().caption, QStringLiteral("导入配置文件"));
    QCOMPARE(m_requests.first().filter, QStringLiteral("文件(*.gfn)"));
    QCOMPARE(m_requests.first().folder, QDir::homePath());
    QCOMPARE(m_requests.first().save, false);
    // The request must name this panel as the parent, so that a real dialog would belong to its
    // window.
    QCOMPARE(m_requests.first().parent, &panel);

    if (toast.isEmpty()) {
        QCOMPARE(KovToast::shownCount(), 0);
    } else {
        QCOMPARE(KovToast::lastText(), toast);
    }
    const bool imported = kind == QLatin1String("valid");
    QCOMPARE(customNameOf(table(panel, tab)->fields(), 2), imported ? importedName : before);
    // The other tab must not pick up the name, whether or not the import worked.
    QCOMPARE(customNameOf(table(panel, 1 - tab)->fields(), 2) == importedName, false);
    // Save was never clicked, yet a fresh manager must find the name, so a successful import has
    // to write the cache as well.
    if (imported)
        QCOMPARE(customNameOf(cachedFields(tab), 2), importedName);
}

void TestRynCustomFieldsConfigPanel::exportWritesTheCurrentTab_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("target"); // "ok", "no folder", "blank"
    QTest::addColumn<QString>("toast");

    QTest::newRow("parameters") << 0 << "ok"
                                << "预留参数自定义名称文件导出成功";
    QTest::newRow("telemetry") << 1 << "ok"
                               << "预留遥测自定义名称文件导出成功";
    // The reason is the system's own text for ENOENT, fetched at run time, so the expected toast
    // follows the platform's wording and language.
    QTest::newRow("folder missing") << 1 << "no folder"
                                    << QStringLiteral("预留遥测自定义名称文件导出失败，未保存到磁盘：%1")
                                           .arg(QString::fromLocal8Bit(std::strerror(ENOENT)));
    // A path of blanks only is treated like a cancelled choice: no toast, neither success nor
    // failure.
    QTest::newRow("blank path") << 0 << "blank"
                                << "";
}

void TestRynCustomFieldsConfigPanel::exportWritesTheCurrentTab()
{
    QFETCH(int, tab);
    QFETCH(QString, target);
    QFETCH(QString, toast);

    QString path = m_dir.filePath(QStringLiteral("export-%1.gfn").arg(QString::fromLatin1(QTest::currentDataTag())));
    // The "absent" folder is never created, and the export must not create it either, as the check
    // for the file further down shows.
    if (target == QLatin1String("no folder"))
        path = m_dir.filePath(QStringLiteral("absent/names.gfn"));
    m_answers << (target == QLatin1String("blank") ? QStringLiteral("   ") : path);

    RynCustomFieldsConfigPanel panel;
    selectTab(panel, tab);
    // Typed but not saved: the export already carries it.
    const QString typed = QStringLiteral("导出%1").arg(tab);
    // The edit goes straight into the shared entry, so the export can carry it without a save in
    // between.
    typeName(panel, tab, 7, typed);
    button(panel, QStringLiteral("导出"))->click();

    QCOMPARE(m_requests.size(), 1);
    QCOMPARE(m_requests.first().caption, QStringLiteral("保存文件"));
    QCOMPARE(m_requests.first().save, true);
    // The dialog adds the extension before it asks about replacing a file.
    QCOMPARE(m_requests.first().defaultSuffix, QStringLiteral("gfn"));
    // The blank path ends here: no toast was shown and there is no file to inspect.
    if (toast.isEmpty()) {
        QCOMPARE(KovToast::shownCount(), 0);
        return;
    }
    QCOMPARE(KovToast::lastText(), toast);
    if (target != QLatin1String("ok")) {
        QVERIFY(!QFile::exists(path));
        return;
    }
    // The file is searched by the element's id taken from the edited row, so the check does not
    // depend on the order in which entries are written.
    const QString eid = table(panel, tab)->fields().at(7)->eid;
    QCOMPARE(customNameInFile(path, eid), typed);
    // Nothing but the finished file is left behind.
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("export-*")}, QDir::Files).size(),
             QDir(m_dir.path()).entryList({QStringLiteral("export-*.gfn")}, QDir::Files).size());
}

VELMORA_APP_TEST_MAIN(TestRynCustomFieldsConfigPanel)
#include "tst_ryncustomfieldsconfigpanel.moc"
