// The station's language on a system set to another: with LANG=C.UTF-8 the dates the station
// shows and the texts and dates of Qt's own file chooser are Chinese (China).
#include "tests/app/AppTestMain.h"

#include "app/map/NfzSyncDialog.h"
#include "VelmoraCore/settings/OskSettings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QTemporaryDir>

namespace {

// Nothing may ask for a locale before the station has chosen its own, so no global ones here.
QLocale china()
{
    return QLocale(QLocale::Chinese, QLocale::China);
}

QDateTime modified()
{
    return QDateTime(QDate(2026, 12, 18), QTime(9, 18, 31));
}

bool touch(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("[]");
    // Written out first: a write left for the close would set the time again.
    return file.flush() && file.setFileTime(modified(), QFileDevice::FileModificationTime);
}

} // namespace

class TestOskAppLocale : public QObject
{
    Q_OBJECT
private slots:
    void numbersAndDatesAreChinese();
    void zoneSyncDateIsChinese();
    void fileChooserColumnsAreChinese();
};

void TestOskAppLocale::numbersAndDatesAreChinese()
{
    QCOMPARE(qgetenv("LANG"), QByteArray("C.UTF-8"));
    QCOMPARE(QLocale().name(), QStringLiteral("zh_CN"));
    QCOMPARE(QLocale::system().name(), QStringLiteral("zh_CN"));
    QCOMPARE(QLocale().toString(modified().date(), QLocale::LongFormat), QStringLiteral("2026年12月18日星期五"));
    // The environment is the user's again, for the C library and child processes.
    QVERIFY(!qEnvironmentVariableIsSet("LC_ALL"));
}

void TestOskAppLocale::zoneSyncDateIsChinese()
{
    const QString cache = QDir(OskSettings::getInstance()->appCachePath()).filePath(QStringLiteral("nfz_cache.json"));
    QVERIFY(touch(cache));
    NfzSyncDialog dialog;
    dialog.refreshStatus();
    const QString expected = china().toString(modified().toLocalTime(), QLocale::LongFormat);
    QVERIFY(expected.contains(QStringLiteral("2026年12月18日")));
    QStringList shown;
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        shown << label->text();
    QVERIFY2(shown.contains(expected), qPrintable(shown.join(QLatin1String(" | "))));
    QFile::remove(cache);
}

void TestOskAppLocale::fileChooserColumnsAreChinese()
{
    QVERIFY(installQtTranslations(qApp));
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("routes")));
    QVERIFY(touch(folder.filePath(QStringLiteral("p1.pfg"))));
    QFileDialog dialog(nullptr, QStringLiteral("选择文件"), folder.path());
    dialog.setViewMode(QFileDialog::Detail);
    auto *model = dialog.findChild<QFileSystemModel *>();
    QVERIFY(model);
    const QModelIndex root = model->index(folder.path());
    QTRY_COMPARE(model->rowCount(root), 2);
    QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("类型"));
    QCOMPARE(model->headerData(3, Qt::Horizontal).toString(), QStringLiteral("修改日期"));
    const QModelIndex dir = model->index(folder.filePath(QStringLiteral("routes")));
    const QModelIndex file = model->index(folder.filePath(QStringLiteral("p1.pfg")));
    QCOMPARE(dir.siblingAtColumn(2).data().toString(), QStringLiteral("文件夹"));
    QCOMPARE(file.siblingAtColumn(3).data().toString(), china().toString(modified(), QLocale::ShortFormat));
    QVERIFY(file.siblingAtColumn(1).data().toString().endsWith(QStringLiteral("字节")));
}

int main(int argc, char *argv[])
{
    // A system set to the C locale, as a minimal desktop or a service manager leaves it.
    for (const char *name : {"LC_ALL", "LC_TIME", "LC_NUMERIC", "LC_MESSAGES", "LANGUAGE"})
        qunsetenv(name);
    qputenv("LANG", "C.UTF-8");
    return AppTest::runAppTest<TestOskAppLocale>(argc, argv, __FILE__);
}

#include "tst_oskapplocale.moc"
