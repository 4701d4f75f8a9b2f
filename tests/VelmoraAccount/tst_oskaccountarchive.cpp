// The account archive on disk: its byte layout, the atomic owner-only write, and every way a
// damaged file is refused without reading past its end.
#include "tests/support/LogCapture.h"
#include "tests/support/SmallTmpfs.h"

#include "VelmoraAccount/OskAccountArchive.h"
#include "VelmoraAccount/VelmoraAccountData.h"

#include "KovCore/util/KovObfuscate.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cerrno>
#include <cstring>

namespace {

// A length as it stands in the archive: four bytes, lowest first, on any host, so 10 becomes 0a 00
// 00 00. The value is signed so that rows can write negative lengths.
QByteArray le32(qint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian<qint32>(value, bytes.data());
    return bytes;
}

// One record field: the length, then the bytes. The length counts UTF-8 bytes and not characters;
// abcd gives 04 00 00 00 and four letters, eight bytes in all.
QByteArray field(const QByteArray &utf8)
{
    return le32(static_cast<qint32>(utf8.size())) + utf8;
}

// Turns a plain record into what the file holds. Both conversions go by size and not by a
// terminator, which matters because the length prefixes are full of zero bytes.
QByteArray scramble(const QByteArray &plain)
{
    return QByteArray::fromStdString(KovObfuscate::obfuscateData(plain.toStdString()));
}

QByteArray unscramble(const QByteArray &stored)
{
    return QByteArray::fromStdString(KovObfuscate::fromObfuscateData(stored.toStdString()));
}

// A short write counts as failure. Empty content is fine: zero bytes written equals its size, so
// the row with the empty file can use this too.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty, which then fails the comparison with the expected
// content.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Most tests either write a record through archive() and look at the file, or place bytes in the
// file and read them with unarchive(). A plain record is the uid, token and teamCode in that
// order, each with its length in front, and the whole is scrambled on disk. The archive object is
// shared by all tests; init() points it at a fresh folder each time. The captured log is part of
// what is checked, as different failures must report different things.
class TestOskAccountArchive : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void layoutOfASmallRecord();
    void roundTrip_data();
    void roundTrip();
    void damagedFilesAreRefused_data();
    void damagedFilesAreRefused();
    void writeReplacesWholeFileOwnerOnly();
    void fullDiskKeepsTheLastLogin();
    void writeIntoMissingFolderCreatesNothing();
    void missingFileIsQuiet();
    void folderInPlaceOfFile();

private:
    LogCapture m_log;
    std::unique_ptr<QTemporaryDir> m_dir;
    OskAccountArchive m_archive;
    QString m_path;
};

// Runs for each data row as well. Replacing the folder object deletes the former folder with its
// files, and the log is cleared last so that only messages of the test itself are counted.
void TestOskAccountArchive::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath("VelmoraAccount.data");
    m_archive.setFilePath(m_path.toStdString());
    m_log.clear();
}

void TestOskAccountArchive::layoutOfASmallRecord()
{
    VelmoraAccountData data;
    data.uid = "abcd";
    data.token = "";
    QVERIFY(m_archive.archive(data));

    const QByteArray stored = readFile(m_path);
    // 4 + 4 bytes for the uid, then 4 for each of the two empty fields: an empty field still
    // writes its length of zero. Scrambling does not change the size.
    QCOMPARE(stored.size(), 16);
    QCOMPARE(unscramble(stored), field("abcd") + le32(0) + le32(0));
    QVERIFY(stored != unscramble(stored));

    VelmoraAccountData back;
    // The record holds a teamCode of length zero, and that must replace the old value. Only a
    // record without the field leaves it alone.
    back.teamCode = "old";
    QVERIFY(m_archive.unarchive(back));
    QCOMPARE(back.uid, QStringLiteral("abcd"));
    QCOMPARE(back.token, QString());
    QCOMPARE(back.teamCode, QString());
}

void TestOskAccountArchive::roundTrip_data()
{
    QTest::addColumn<QByteArray>("plain"); // empty: written by archive() from the fields below
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("teamCode");

    // The non-ASCII text shows that lengths are in bytes: the token has 7 characters but takes 11
    // bytes in UTF-8.
    QTest::newRow("written record, non-ASCII")
        << QByteArray() << QStringLiteral("10086") << QStringLiteral("tk.测试.9") << QStringLiteral("团队-7");
    // The record may stop exactly after the token. The teamCode is then not read, and the caller's
    // value stays.
    QTest::newRow("ends after the token keeps teamCode")
        << field("u1") + field("tk") << QStringLiteral("u1") << QStringLiteral("tk") << QStringLiteral("kept");
    QTest::newRow("bytes after teamCode are ignored")
        << field("u1") + field("tk") + field("T2") + QByteArray("\x01\x02", 2) << QStringLiteral("u1")
        << QStringLiteral("tk") << QStringLiteral("T2");
}

void TestOskAccountArchive::roundTrip()
{
    QFETCH(QByteArray, plain);
    QFETCH(QString, uid);
    QFETCH(QString, token);
    QFETCH(QString, teamCode);

    // An empty plain record selects the full round trip; the other rows place a handmade record
    // that archive() would not write.
    if (plain.isEmpty()) {
        VelmoraAccountData data;
        data.uid = uid;
        data.token = token;
        data.teamCode = teamCode;
        // The userName is not part of the record, so it must come back empty.
        data.userName = "not stored";
        QVERIFY(m_archive.archive(data));
    } else {
        QVERIFY(writeFile(m_path, scramble(plain)));
    }

    VelmoraAccountData back;
    // Marker values: they show whether unarchive() writes to fields that it did not find in the
    // file.
    back.teamCode = "kept";
    back.email = "untouched";
    QVERIFY(m_archive.unarchive(back));
    QCOMPARE(back.uid, uid);
    QCOMPARE(back.token, token);
    QCOMPARE(back.teamCode, teamCode);
    QCOMPARE(back.userName, QString());
    QCOMPARE(back.email, QStringLiteral("untouched"));
    QCOMPARE(m_log.count("<unarchive>"), 0);
}

// The rows stop the reader at each step in turn: for every field first its length, then its bytes.
// Fields are stored as they are read, so a failure at the token leaves the new uid behind, and one
// at the teamCode leaves uid and token. In the messages remainLen counts what is left after the
// part read last.
void TestOskAccountArchive::damagedFilesAreRefused_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("uid"); // what a late failure has already stored
    QTest::addColumn<QString>("token");

    // The value the caller's data holds beforehand, expected wherever a field was not reached.
    const QString none = QStringLiteral("prev");
    const QByteArray id = field("u-1");
    const QByteArray tk = field("tk-1");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("<unarchive> file(%1) is empty") << none << none;
    QTest::newRow("1 byte") << QByteArray("\x03", 1)
                            << QStringLiteral("<unarchive> bad id len len, remainLen: 1, elemLen len:4") << none
                            << none;
    QTest::newRow("3 bytes") << QByteArray("\x03\x00\x00", 3)
                             << QStringLiteral("<unarchive> bad id len len, remainLen: 3, elemLen len:4") << none
                             << none;
    // 7 bytes in all: the length takes 4 and leaves 3, but it asks for 10.
    QTest::newRow("id length past the end")
        << le32(10) + "abc" << QStringLiteral("<unarchive> bad id len, remainLen: 3, elemLen: 10") << none << none;
    // A negative length is smaller than any remainder, so a test for too large a length alone
    // would let it pass.
    QTest::newRow("id length -1") << le32(-1) + "abc"
                                  << QStringLiteral("<unarchive> bad id len, remainLen: 3, elemLen: -1") << none
                                  << none;
    // The largest 32-bit length. Adding a read position to it in 32 bits would overflow, so the
    // outcome must rest on comparing it with the 4 bytes left.
    QTest::newRow("id length of 2 GiB") << le32(0x7fffffff) + "abcd"
                                        << QStringLiteral("<unarchive> bad id len, remainLen: 4, elemLen: 2147483647")
                                        << none << none;
    // Unlike the teamCode, the token is required: a record that ends after the uid is refused.
    QTest::newRow("no token length") << id << QStringLiteral("<unarchive> bad tk len len, remainLen: 0, elemLen len:4")
                                     << QStringLiteral("u-1") << none;
    QTest::newRow("token length cut") << id + QByteArray("\x02\x00", 2)
                                      << QStringLiteral("<unarchive> bad tk len len, remainLen: 2, elemLen len:4")
                                      << QStringLiteral("u-1") << none;
    QTest::newRow("token length past the end")
        << id + le32(100) + "xyz" << QStringLiteral("<unarchive> bad tk len, remainLen: 3, elemLen: 100")
        << QStringLiteral("u-1") << none;
    // The smallest 32-bit value has no positive counterpart, so it cannot be handled by flipping
    // its sign.
    QTest::newRow("token length negative")
        << id + le32(INT32_MIN) << QStringLiteral("<unarchive> bad tk len, remainLen: 0, elemLen: -2147483648")
        << QStringLiteral("u-1") << none;
    // Ending right after the token is allowed, but a single further byte starts a teamCode length
    // that is then incomplete.
    QTest::newRow("1 byte after the token")
        << id + tk + QByteArray("\x05", 1)
        << QStringLiteral("<unarchive> bad teamCode len len, remainLen: 1, elemLen len:4") << QStringLiteral("u-1")
        << QStringLiteral("tk-1");
    QTest::newRow("3 bytes after the token")
        << id + tk + QByteArray("\x05\x00\x00", 3)
        << QStringLiteral("<unarchive> bad teamCode len len, remainLen: 3, elemLen len:4") << QStringLiteral("u-1")
        << QStringLiteral("tk-1");
    QTest::newRow("teamCode length past the end")
        << id + tk + le32(9) + "T" << QStringLiteral("<unarchive> bad teamCode len, remainLen: 1, elemLen: 9")
        << QStringLiteral("u-1") << QStringLiteral("tk-1");
    QTest::newRow("teamCode length negative")
        << id + tk + le32(-4) + "TTTT" << QStringLiteral("<unarchive> bad teamCode len, remainLen: 4, elemLen: -4")
        << QStringLiteral("u-1") << QStringLiteral("tk-1");
    // The fields are well formed, but the teamCode alone fills the limit and the rest goes beyond
    // it. The refusal comes before any field is stored, so uid and token keep their old values.
    QTest::newRow("oversized file") << id + tk + field(QByteArray(OskAccountArchive::kMaxFileSize, 'T'))
                                    << QStringLiteral("is too large") << none << none;
}

void TestOskAccountArchive::damagedFilesAreRefused()
{
    QFETCH(QByteArray, plain);
    QFETCH(QString, message);
    QFETCH(QString, uid);
    QFETCH(QString, token);

    // The folder of a row is made after the rows are listed.
    if (message.contains(QLatin1String("%1")))
        message = message.arg(m_path);
    QVERIFY(writeFile(m_path, scramble(plain)));

    VelmoraAccountData data;
    data.uid = "prev";
    data.token = "prev";
    data.teamCode = "prevTeam";
    QVERIFY(!m_archive.unarchive(data));
    QCOMPARE(data.uid, uid);
    QCOMPARE(data.token, token);
    // No row gets as far as a complete teamCode, so this one never changes.
    QCOMPARE(data.teamCode, QStringLiteral("prevTeam"));
    QCOMPARE(m_log.count(message, spdlog::level::warn), 1);
    // Together with the line above this shows that a damaged file gives one warning and no further
    // message from the reader.
    QCOMPARE(m_log.count("<unarchive>"), 1);
}

void TestOskAccountArchive::writeReplacesWholeFileOwnerOnly()
{
    // The old file has 200 bytes and the new record only 15, so writing over it without replacing
    // it whole would leave a tail of x.
    QVERIFY(writeFile(m_path, QByteArray(200, 'x')));
    // Opens the old file to group and others, so the test fails if the new file takes over those
    // permissions.
    QVERIFY(QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));

    VelmoraAccountData data;
    data.uid = "u";
    data.token = "t";
    data.teamCode = "c";
    QVERIFY(m_archive.archive(data));

    QCOMPARE(readFile(m_path), scramble(field("u") + field("t") + field("c")));
    const QFile::Permissions perms = QFile::permissions(m_path);
    // The mask picks the bits that must be off; an empty result means that none of them is set.
    QCOMPARE(perms & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOwner),
             QFile::Permissions());
    QVERIFY(perms & QFile::ReadOwner);
    // Nothing is left beside the archive (no temporary file).
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"VelmoraAccount.data"});
}

// A write that runs out of space must fail and leave the earlier record whole, so the old login
// can still be read.
void TestOskAccountArchive::fullDiskKeepsTheLastLogin()
{
    SmallTmpfs disk(m_dir->filePath("disk"), 8192);
    // Mounting a tmpfs may not be permitted where the test runs; it is then skipped and not
    // failed.
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("no tmpfs: ") + disk.errorString()));
    const QString path = disk.path() + QStringLiteral("/VelmoraAccount.data");
    const QByteArray old = scramble(field("u-old") + field("tk-old") + field("team-old"));
    QVERIFY(writeFile(path, old));
    // The old record has to be written before this, since afterwards there is no room left.
    QVERIFY(!disk.fill().isEmpty());
    m_archive.setFilePath(path.toStdString());

    VelmoraAccountData data;
    data.uid = "u-new";
    data.token = "tk-new";
    QVERIFY(!m_archive.archive(data));
    QCOMPARE(readFile(path), old);
    // The reason in the message is the system's text for a full disk, fetched the same way here,
    // so the check does not depend on its wording.
    QCOMPARE(m_log.count(QStringLiteral("<Account> the login is not kept for the next start, %1 was not written: %2")
                             .arg(path, QString::fromLocal8Bit(std::strerror(ENOSPC))),
                         spdlog::level::err),
             1);

    // The next start logs in as before.
    OskAccountArchive restarted;
    // A new object shares nothing with m_archive but the path, so the values below must come from
    // the disk.
    restarted.setFilePath(path.toStdString());
    VelmoraAccountData back;
    QVERIFY(restarted.unarchive(back));
    QCOMPARE(back.uid, QStringLiteral("u-old"));
    QCOMPARE(back.token, QStringLiteral("tk-old"));
    QCOMPARE(back.teamCode, QStringLiteral("team-old"));
}

void TestOskAccountArchive::writeIntoMissingFolderCreatesNothing()
{
    const QString missing = m_dir->filePath("gone/VelmoraAccount.data");
    m_archive.setFilePath(missing.toStdString());
    VelmoraAccountData data;
    data.uid = "u";
    // A missing parent folder makes the write fail; it is not created on the way.
    QVERIFY(!m_archive.archive(data));
    QVERIFY(!QFileInfo::exists(m_dir->filePath("gone")));
    QCOMPARE(m_log.count("parent dirpath not exist (" + missing + ") error", spdlog::level::debug), 1);
}

// With no file there is nothing to load: the call returns false and logs nothing at any level,
// whereas an empty file gives a warning.
void TestOskAccountArchive::missingFileIsQuiet()
{
    VelmoraAccountData data;
    QVERIFY(!m_archive.unarchive(data));
    QVERIFY(m_log.lines().empty());
}

void TestOskAccountArchive::folderInPlaceOfFile()
{
    // Makes a folder under the archive's own name, so the path exists but cannot be opened as a
    // file.
    QVERIFY(QDir().mkpath(m_path));
    VelmoraAccountData data;
    QVERIFY(!m_archive.unarchive(data));
    QCOMPARE(m_log.count("<unarchive> open file(" + m_path + ") error", spdlog::level::debug), 1);
    QVERIFY(!m_archive.archive(data));
    // The failed write must not have removed or replaced the folder.
    QVERIFY(QFileInfo(m_path).isDir());
}

// No widgets are involved, so the test runs with a core application and needs no display.
QTEST_GUILESS_MAIN(TestOskAccountArchive)
#include "tst_oskaccountarchive.moc"
