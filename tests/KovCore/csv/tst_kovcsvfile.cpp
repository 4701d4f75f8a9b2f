/*
 * Runs KovCsvFile against real files in a temporary folder and compares the resulting bytes, so
 * separators, line ends and encoding are checked as they land on disk. The tests cover two ways of
 * working: an explicit open() and close() around several calls, and the auto-open-close mode,
 * where the calls open the file themselves. In the explicit mode a test closes the file, or
 * destroys its object, before reading it through a second handle, since rows may still be buffered
 * until then. Functions ending in _data() supply the rows that the test of the same name fetches
 * with QFETCH.
 */
#include "KovCore/csv/KovCsvFile.h"

#include "tests/support/SmallTmpfs.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// The marker text keeps a file that can't be opened apart from an empty one, and shows up readably
// in a failed comparison.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

// The local QFile closes on return, so the bytes are on disk before the test opens the same path.
// A failed check returns from this helper only, by default; the calling test records the failure
// and carries on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestKovCsvFile : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void defaults();
    void writeRow_data();
    void writeRow();
    void separatorMismatchWritesNothing_data();
    void separatorMismatchWritesNothing();
    void emptyFileSeparatorAcceptsAny();
    void closedFileRefuses();
    void rowsAppendAcrossOpensAndReachDiskOnClose();
    void autoOpenCloseWritesGbkRowByRow();
    void autoOpenCloseReportsOpenFailure();
    void headerData_data();
    void headerData();
    void readRowsBack();
    void appendModeReadsNothingFromTheEnd();
    void autoOpenCloseReadAllReadsWholeFile();
    void fullDiskLeavesOnlyWholeLines();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test calls this before every test function and again before every data row. KovCsvFile
// appends by default, so a row that found its predecessor's rows.csv would see extra lines.
void TestKovCsvFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestKovCsvFile::defaults()
{
    KovCsvFile csv;
    QCOMPARE(csv.separator(), QStringLiteral(","));
    // 7 is ReadOnly (1) + WriteOnly (2) + Append (4). The append bit is why later tests see new
    // rows land behind existing content, and why a read right after open() finds nothing.
    QCOMPARE(csv.openMode().toInt(), 7);
    QVERIFY(!csv.autoOpenClose());
    QVERIFY(csv.getLastErrorString().isEmpty());
    QVERIFY(csv.headerData().isEmpty());
}

void TestKovCsvFile::writeRow_data()
{
    // When asText is true the single element of fields is the finished row text for the QString
    // overload; otherwise the list goes to the joining overload.
    QTest::addColumn<bool>("asText");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("fields joined") << false << QStringList{"a", "b", "c"} << QStringLiteral(",")
                                   << QByteArray("a,b,c\n");
    // Three fields always give two separators, so empty first and last fields come out as ",x,".
    QTest::newRow("empty fields kept") << false << QStringList{"", "x", ""} << QStringLiteral(",")
                                       << QByteArray(",x,\n");
    // The flight-data recorder hands tab-separated cells as one row text checked against ",".
    QTest::newRow("row text unchanged") << true << QStringList{"1\t2.5\t-3"} << QStringLiteral(",")
                                        << QByteArray("1\t2.5\t-3\n");
    // Fields are written as given: no quoting, no escaping.
    QTest::newRow("no quoting or escaping") << false << QStringList{"x,y", "say \"hi\"", "two\nlines"}
                                            << QStringLiteral(",") << QByteArray("x,y,say \"hi\",two\nlines\n");
    // The file's separator is still the default ",", and the null argument falls back to it
    // instead of counting as a mismatch.
    QTest::newRow("empty separator argument is the file's")
        << false << QStringList{"a", "b"} << QString() << QByteArray("a,b\n");
    QTest::newRow("chinese as utf-8") << false << QStringList{QStringLiteral("高度"), "12.5"} << QStringLiteral(",")
                                      << QStringLiteral("高度,12.5\n").toUtf8();
}

void TestKovCsvFile::writeRow()
{
    QFETCH(bool, asText);
    QFETCH(QStringList, fields);
    QFETCH(QString, separator);
    QFETCH(QByteArray, expected);

    KovCsvFile csv;
    csv.setFilePath(path("rows.csv"));
    QVERIFY(csv.open());
    QVERIFY(asText ? csv.writeRow(fields.first(), separator) : csv.writeRow(fields, separator));
    csv.close();
    QCOMPARE(fileBytes(path("rows.csv")), expected);
    QVERIFY(csv.getLastErrorString().isEmpty());
}

void TestKovCsvFile::separatorMismatchWritesNothing_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("error");

    QTest::newRow("row text") << QStringLiteral("text") << QStringLiteral("sepatator is not match");
    QTest::newRow("field list") << QStringLiteral("fields") << QStringLiteral("sepatator is not match");
    // Reading reports the mismatch under its own prefix, with nothing after the colon in this
    // case.
    QTest::newRow("read all") << QStringLiteral("readAll") << QStringLiteral("file read error:");
}

void TestKovCsvFile::separatorMismatchWritesNothing()
{
    QFETCH(QString, operation);
    QFETCH(QString, error);

    // Existing content shows that a refused call neither appends to the file nor truncates it.
    writeFile(path("rows.csv"), "kept\n");
    KovCsvFile csv;
    csv.setFilePath(path("rows.csv"));
    QVERIFY(csv.open());

    // readAll adds to the caller's list, so after a refusal the row put in beforehand must still
    // be the only one.
    QList<QStringList> rows{{"earlier"}};
    bool ok = true;
    if (operation == QLatin1String("text"))
        ok = csv.writeRow(QStringLiteral("a;b"), QStringLiteral(";"));
    else if (operation == QLatin1String("fields"))
        ok = csv.writeRow(QStringList{"a", "b"}, QStringLiteral(";"));
    else
        ok = csv.readAll(rows, QStringLiteral(";"));
    QVERIFY(!ok);
    QCOMPARE(csv.getLastErrorString(), error);
    QCOMPARE(rows.size(), 1);

    csv.close();
    QCOMPARE(fileBytes(path("rows.csv")), QByteArray("kept\n"));
}

void TestKovCsvFile::emptyFileSeparatorAcceptsAny()
{
    KovCsvFile csv;
    // An empty separator on the file turns the match check off. Each row is then joined with
    // whatever its own call passes, even if that differs from row to row.
    csv.setSeparator(QString());
    csv.setFilePath(path("rows.csv"));
    QVERIFY(csv.open());
    QVERIFY(csv.writeRow(QStringList{"a", "b"}, QStringLiteral(";")));
    QVERIFY(csv.writeRow(QStringList{"c", "d"}, QStringLiteral("|")));
    csv.close();
    QCOMPARE(fileBytes(path("rows.csv")), QByteArray("a;b\nc|d\n"));
}

void TestKovCsvFile::closedFileRefuses()
{
    KovCsvFile csv;
    csv.setFilePath(path("never.csv"));

    QVERIFY(!csv.writeRow(QStringLiteral("a,b"), QStringLiteral(",")));
    QCOMPARE(csv.getLastErrorString(), QStringLiteral("file not open"));
    QVERIFY(!csv.writeUtf8Lines("a\tb\n"));

    QString line;
    QStringList fields;
    QList<QStringList> rows;
    QVERIFY(!csv.readRow(line));
    QVERIFY(!csv.readRow(fields, QStringLiteral(",")));
    QVERIFY(!csv.readAll(rows, QStringLiteral(",")));
    QCOMPARE(csv.getLastErrorString(), QStringLiteral("file not open"));
    // Neither setting the path nor a refused call may create the file; that is left to open().
    QVERIFY(!QFile::exists(path("never.csv")));
}

void TestKovCsvFile::rowsAppendAcrossOpensAndReachDiskOnClose()
{
    writeFile(path("flight.csv"), "earlier\n");

    KovCsvFile csv;
    csv.setFilePath(path("flight.csv"));
    QVERIFY(csv.open());
    QVERIFY(csv.writeRow(QStringLiteral("r1"), QStringLiteral(",")));
    csv.close();
    QCOMPARE(fileBytes(path("flight.csv")), QByteArray("earlier\nr1\n"));

    // A second recording of the same name continues the file.
    QVERIFY(csv.open());
    QVERIFY(csv.writeRow(QStringLiteral("r2"), QStringLiteral(",")));
    csv.close();
    csv.close(); // closing twice is harmless
    QCOMPARE(fileBytes(path("flight.csv")), QByteArray("earlier\nr1\nr2\n"));

    // An object that goes away with its file open still gets its rows to disk.
    auto owned = std::make_unique<KovCsvFile>();
    owned->setFilePath(path("flight.csv"));
    QVERIFY(owned->open());
    QVERIFY(owned->writeRow(QStringList{"r3", "x"}, QStringLiteral(",")));
    // Lines encoded beforehand go in as they are, after the rows before them.
    const QByteArray encoded = QStringLiteral("r4\t电池低电压\nr5\t1:00:00\n").toUtf8();
    // This call takes no separator, so tabs are accepted in a file whose separator is ",". The
    // caller supplies the line ends as well.
    QVERIFY(owned->writeUtf8Lines(encoded));
    owned.reset();
    QCOMPARE(fileBytes(path("flight.csv")), QByteArray("earlier\nr1\nr2\nr3,x\n") + encoded);
}

void TestKovCsvFile::autoOpenCloseWritesGbkRowByRow()
{
    KovCsvFile csv;
    csv.setFilePath(path("auto.csv"));
    csv.setAutoOpenClose(true);
    QVERIFY(csv.autoOpenClose());

    // An explicit open is refused because each call in this mode does its own open and close.
    QVERIFY(!csv.open());
    QCOMPARE(csv.getLastErrorString(), QStringLiteral("can not open file in auto close mode"));

    QVERIFY(csv.writeRow(QStringList{QStringLiteral("高度"), "12.5"}, QStringLiteral(",")));
    // Closed again after each row: the next row opens it anew and lands behind the first.
    QVERIFY(csv.writeRow(QStringLiteral("ok"), QStringLiteral(",")));

    // The expected bytes depend on whether this Qt build has a GBK encoder; without one the local
    // 8-bit encoding is expected. In GBK each of the two characters takes two bytes, b8df and
    // b6c8, where UTF-8 would take three.
    QByteArray first = QStringLiteral("高度,12.5\n").toLocal8Bit();
    if (QStringEncoder("GBK").isValid())
        first = QByteArray::fromHex("b8dfb6c8") + ",12.5\n";
    QCOMPARE(fileBytes(path("auto.csv")), first + "ok\n");

    QString line;
    // Must come before the call that warns. It also makes the test fail if the warning never
    // appears.
    QTest::ignoreMessage(QtWarningMsg, "readRow(QString & rowData) not support auto_openclose mode");
    QVERIFY(!csv.readRow(line));
}

void TestKovCsvFile::autoOpenCloseReportsOpenFailure()
{
    KovCsvFile csv;
    // The parent folder doesn't exist and isn't created on demand, so the open inside writeRow
    // fails.
    csv.setFilePath(path("missing-folder/auto.csv"));
    csv.setAutoOpenClose(true);
    QVERIFY(!csv.writeRow(QStringLiteral("a"), QStringLiteral(",")));
    const QString error = csv.getLastErrorString();
    QVERIFY(!error.isEmpty());
    // The text must come from the failed open, not from the general refusal for a closed file.
    QVERIFY(error != QLatin1String("file not open"));

    // A later success does not clear the text.
    csv.setFilePath(path("auto.csv"));
    QVERIFY(csv.writeRow(QStringLiteral("a"), QStringLiteral(",")));
    QCOMPARE(csv.getLastErrorString(), error);
}

void TestKovCsvFile::headerData_data()
{
    QTest::addColumn<bool>("asText");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QStringList>("expectedHeader");
    QTest::addColumn<QByteArray>("expectedLine");

    QTest::newRow("text split at separator")
        << true << QStringLiteral("t,lat,lon") << QStringList() << QStringLiteral(",") << QStringList{"t", "lat", "lon"}
        << QByteArray("t,lat,lon\n");
    // Uses a separator other than the default, so the text form is also shown to adopt the one it
    // is given.
    QTest::newRow("text keeps empty fields") << true << QStringLiteral("t;;lon") << QStringList() << QStringLiteral(";")
                                             << QStringList{"t", "", "lon"} << QByteArray("t;;lon\n");
    QTest::newRow("list sets the separator") << false << QString() << QStringList{"t", "lat"} << QStringLiteral("\t")
                                             << QStringList{"t", "lat"} << QByteArray("t\tlat\n");
}

void TestKovCsvFile::headerData()
{
    QFETCH(bool, asText);
    QFETCH(QString, text);
    QFETCH(QStringList, list);
    QFETCH(QString, separator);
    QFETCH(QStringList, expectedHeader);
    QFETCH(QByteArray, expectedLine);

    KovCsvFile csv;
    csv.setFilePath(path("header.csv"));
    QVERIFY(csv.open());
    // Setting the header writes its line to the open file straight away, so it has to come before
    // the first row.
    QVERIFY(asText ? csv.setHeaderData(text, separator) : csv.setHeaderData(list, separator));
    QCOMPARE(csv.headerData(), expectedHeader);
    QCOMPARE(csv.separator(), separator);

    // From now on rows must use the header's separator.
    QCOMPARE(csv.writeRow(QStringList{"1", "2"}, QStringLiteral("|")), false);
    QVERIFY(csv.writeRow(QStringList{"1", "2"}, separator));
    csv.close();
    // The refused "|" row leaves no trace. For the tab case the file is "t\tlat\n" followed by
    // "1\t2\n".
    QCOMPARE(fileBytes(path("header.csv")), expectedLine + "1" + separator.toUtf8() + "2\n");
}

void TestKovCsvFile::readRowsBack()
{
    writeFile(path("in.csv"), QStringLiteral("a,b,c\n1,,3\n名,x\n").toUtf8());

    KovCsvFile csv;
    csv.setFilePath(path("in.csv"));
    // Without this the default append mode would place the first read at the end of the file.
    csv.setOpenMode(QIODevice::ReadOnly);
    QVERIFY(csv.open());

    // readRow replaces the list it is given, whereas readAll below keeps what is there and adds to
    // it.
    QStringList fields{"stale"};
    QVERIFY(csv.readRow(fields, QStringLiteral(",")));
    // The line end is not stripped: it stays on the last field, and callers that need the bare
    // value must trim it.
    QCOMPARE(fields, (QStringList{"a", "b", "c\n"}));
    QString line;
    QVERIFY(csv.readRow(line));
    QCOMPARE(line, QStringLiteral("1,,3\n"));

    // Two lines have been consumed by now, so readAll picks up at the third and adds just that
    // one.
    QList<QStringList> rows{{"kept"}};
    QVERIFY(csv.readAll(rows, QStringLiteral(",")));
    QCOMPARE(rows, (QList<QStringList>{{"kept"}, {QStringLiteral("名"), "x\n"}}));
    QVERIFY(csv.atEnd());
}

void TestKovCsvFile::appendModeReadsNothingFromTheEnd()
{
    writeFile(path("in.csv"), "a,b\n");

    KovCsvFile csv;
    csv.setFilePath(path("in.csv"));
    QVERIFY(csv.open());
    QList<QStringList> rows;
    // Starting at the end of the file counts as success with no rows, not as a read error.
    QVERIFY(csv.readAll(rows, QStringLiteral(",")));
    QVERIFY(rows.isEmpty());
}

void TestKovCsvFile::autoOpenCloseReadAllReadsWholeFile()
{
    writeFile(path("in.csv"), "a,b\nc,d\n");

    KovCsvFile csv;
    csv.setFilePath(path("in.csv"));
    csv.setAutoOpenClose(true);
    QList<QStringList> rows;
    // In this mode the same default open mode still reads from the first line, unlike after an
    // explicit open().
    QVERIFY(csv.readAll(rows, QStringLiteral(",")));
    QCOMPARE(rows, (QList<QStringList>{{"a", "b\n"}, {"c", "d\n"}}));

    // Closed afterwards: the next row goes through its own open and lands at the end.
    QVERIFY(csv.writeRow(QStringLiteral("e,f"), QStringLiteral(",")));
    QCOMPARE(fileBytes(path("in.csv")), QByteArray("a,b\nc,d\ne,f\n"));
}

void TestKovCsvFile::fullDiskLeavesOnlyWholeLines()
{
    // Two pages: the third batch of three 1000-byte lines fits only in part.
    SmallTmpfs disk(path(QStringLiteral("disk")), 8192);
    // Mounting can be refused by the environment, so the test is skipped there instead of failing.
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("no tmpfs: ") + disk.errorString()));
    const QString file = disk.path() + QStringLiteral("/rows.csv");
    const QByteArray line = QByteArray(999, 'x') + '\n';

    KovCsvFile csv;
    csv.setFilePath(file);
    // Unbuffered sends each write to the file system within the call, so a full disk is reported
    // by the write itself and not at close. The flag is added to the current mode to keep
    // appending.
    csv.setOpenMode(csv.openMode() | QIODeviceBase::Unbuffered);
    QVERIFY(csv.open());
    qsizetype kept = -1;
    QVERIFY(csv.writeUtf8Lines(line.repeated(3), &kept));
    QCOMPARE(kept, 3 * line.size());
    // Two batches take 6000 of the 8192 bytes and leave 2192.
    QVERIFY(csv.writeUtf8Lines(line.repeated(3), &kept));
    QVERIFY(!csv.writeUtf8Lines(line.repeated(3), &kept));
    // The third batch needs 3000 bytes: two lines fit, and the 192 bytes left over can't hold the
    // third. kept counts the bytes of whole lines from this call, 2000, and the file ends at 8000
    // with no partial line.
    QCOMPARE(kept, 2 * line.size());
    QCOMPARE(csv.getLastErrorString(), QString::fromLocal8Bit(std::strerror(ENOSPC)));
    QCOMPARE(QFileInfo(file).size(), 8 * line.size());

    // A single row that does not fit leaves nothing of itself either, and the file takes rows again
    // once there is space.
    QVERIFY(!csv.writeRow(QString::fromLatin1(line.chopped(1)), QStringLiteral(",")));
    QCOMPARE(QFileInfo(file).size(), 8 * line.size());
    // These 4 bytes fit in the remaining 192, and the file is still open: an earlier failure
    // doesn't block later writes.
    QVERIFY(csv.writeUtf8Lines("a,b\n", &kept));
    csv.close();
    QCOMPARE(fileBytes(file), line.repeated(8) + "a,b\n");
}

// The guiless main creates a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestKovCsvFile)
#include "tst_kovcsvfile.moc"
