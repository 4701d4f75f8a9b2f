/*
 * Checks small helpers: identifiers, coordinates, byte scrambling, text encoding, value
 * comparators, input limits and logging. Where a slot has a partner ending in _data, the partner
 * fills a table and Qt Test runs the slot once per row, fetching the columns by name. Tests of
 * logging first put a capture in place and then compare the exact lines it received. File tests
 * work in a temporary folder that is removed when the test returns.
 */
#include "KovCore/util/KovFunctions.h"
#include "KovCore/util/KovGeoUtils.h"
#include "KovCore/util/KovInputLimits.h"
#include "KovCore/util/KovIntEqualComparator.h"
#include "KovCore/util/KovIntRangeComparator.h"
#include "KovCore/util/KovLogLevel.h"
#include "KovCore/util/KovLogTally.h"
#include "KovCore/util/KovLogText.h"
#include "KovCore/util/KovMonitorValueLevel.h"
#include "KovCore/util/KovObfuscate.h"
#include "KovCore/util/KovQtMessageLog.h"

#include "tests/support/LogCapture.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <limits>
#include <string>

class TestKovUtil : public QObject
{
    Q_OBJECT
private slots:
    void createUuidForms();
    void isValidWgs84Deg_data();
    void isValidWgs84Deg();
    void obfuscateRoundTrip_data();
    void obfuscateRoundTrip();
    void obfuscateIsPositional();
    void convertToGbk_data();
    void convertToGbk();
    void intEqualComparator_data();
    void intEqualComparator();
    void intRangeComparator_data();
    void intRangeComparator();
    void comparatorsAreValues();
    void levelValues();
    void jsonDepthWithin_data();
    void jsonDepthWithin();
    void readRegularFileRefuses();
    void bodyForLogCuts();
    void logTextEscaped_data();
    void logTextEscaped();
    void logTallySumsUpPerPeer();
    void logTallyCrowdSharesOneTally();
    void qtMessagesGoToTheLogger_data();
    void qtMessagesGoToTheLogger();
};

void TestKovUtil::createUuidForms()
{
    // Both patterns are anchored and accept lower case digits only, so upper case or surrounding
    // text fails.
    static const QRegularExpression braced(
        QStringLiteral("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$"));
    static const QRegularExpression bare(QStringLiteral("^[0-9a-f]{32}$"));

    const QString withBraces = KovFunctions::createUuid(false);
    // 32 digits, 4 hyphens and 2 braces make 38 characters.
    QCOMPARE(withBraces.size(), 38);
    QVERIFY2(braced.match(withBraces).hasMatch(), qPrintable(withBraces));

    // A repeated identifier would collapse in the set and leave fewer than 100 entries.
    QSet<QString> seen;
    for (int i = 0; i < 100; ++i) {
        const QString id = KovFunctions::createUuid(true);
        QVERIFY2(bare.match(id).hasMatch(), qPrintable(id));
        seen.insert(id);
    }
    QCOMPARE(seen.size(), 100);
}

void TestKovUtil::isValidWgs84Deg_data()
{
    // Every ordered comparison with NaN is false. A check that only rejects values below the
    // minimum or above the maximum would let NaN through, so each argument gets a row for it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<bool>("valid");
    QTest::newRow("upper corners included") << 90.0 << 180.0 << true;
    QTest::newRow("lower corners included") << -90.0 << -180.0 << true;
    QTest::newRow("origin") << 0.0 << 0.0 << true;
    QTest::newRow("ordinary point") << 45.0 << 120.0 << true;
    // Latitude comes first. The pair 45, 120 is valid, but swapped it puts 120 where at most 90 is
    // allowed.
    QTest::newRow("swapped arguments") << 120.0 << 45.0 << false;
    QTest::newRow("latitude just above 90") << 90.000001 << 0.0 << false;
    QTest::newRow("latitude just below -90") << -90.000001 << 0.0 << false;
    QTest::newRow("longitude just below -180") << 0.0 << -180.000001 << false;
    QTest::newRow("longitude just above 180") << 0.0 << 180.000001 << false;
    QTest::newRow("nan latitude") << nan << 0.0 << false;
    QTest::newRow("nan longitude") << 0.0 << nan << false;
    QTest::newRow("infinite latitude") << inf << 0.0 << false;
    QTest::newRow("negative infinite longitude") << 0.0 << -inf << false;
}

void TestKovUtil::isValidWgs84Deg()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(bool, valid);
    QCOMPARE(KovGeoUtils::isValidWgs84Deg(lat, lon), valid);
}

void TestKovUtil::obfuscateRoundTrip_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("short text") << QByteArray("token-abc");
    // The length is part of the data: 40 zero bytes must come back as 40, not end at the first as
    // a C string would.
    QTest::newRow("zero bytes keep their length") << QByteArray(40, '\0');
    // 256 bytes run through the 32-byte table eight times, so the round trip covers the wrap as
    // well as bytes above 127.
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    QTest::newRow("every byte value, past one table length") << QByteArray::fromStdString(all);
    QTest::newRow("utf-8 text") << QStringLiteral("账号档案 uid=42").toUtf8();
}

void TestKovUtil::obfuscateRoundTrip()
{
    QFETCH(QByteArray, plain);
    const std::string input = plain.toStdString();
    const std::string scrambled = KovObfuscate::obfuscateData(input);
    QCOMPARE(scrambled.size(), input.size());
    // A change is demanded from 8 bytes on; the empty row necessarily comes out equal to its
    // input.
    if (input.size() >= 8)
        QVERIFY(scrambled != input);
    QCOMPARE(KovObfuscate::fromObfuscateData(scrambled), input);
    // The operation is its own inverse, whichever way round it is applied.
    QCOMPARE(KovObfuscate::obfuscateData(KovObfuscate::fromObfuscateData(input)), input);
}

void TestKovUtil::obfuscateIsPositional()
{
    // Zero bytes reveal the table: byte i of the output is table[i % 32].
    const std::string zeros(96, '\0');
    // XOR with zero yields the table byte itself. 96 bytes give three full passes, which the loop
    // compares with one another.
    const std::string table = KovObfuscate::obfuscateData(zeros);
    for (int i = 0; i < 32; ++i) {
        QCOMPARE(table[i + 32], table[i]);
        QCOMPARE(table[i + 64], table[i]);
    }
    // A table of one repeated byte would hide nothing of a text's shape.
    QVERIFY(table.substr(0, 32) != std::string(32, table[0]));

    // With 33 equal letters, index 32 is the first to meet table[0] again, so it has to match
    // index 0.
    std::string text(33, 'a');
    const std::string out = KovObfuscate::obfuscateData(text);
    QCOMPARE(out[32], out[0]);
    // XOR promotes its operands to int. Casting both sides to unsigned char compares the bare
    // bytes, whatever the sign of char.
    QCOMPARE(static_cast<unsigned char>(out[0]), static_cast<unsigned char>('a' ^ table[0]));
}

void TestKovUtil::convertToGbk_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("gbk");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("ascii unchanged") << QStringLiteral("lat,lon\t1.5") << QByteArray("lat,lon\t1.5");
    // Two bytes for each character, d6d0 and cec4, with no byte order mark or terminator.
    QTest::newRow("chinese") << QStringLiteral("中文") << QByteArray::fromHex("d6d0cec4");
}

void TestKovUtil::convertToGbk()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, gbk);
    // Whether Qt knows GBK by name depends on its build and platform, so the expected bytes are
    // chosen at run time.
    if (!QStringEncoder("GBK").isValid()) {
        // Without a GBK encoder the text falls back to the local 8-bit encoding.
        QCOMPARE(KovFunctions::convertToGbk(text), text.toLocal8Bit());
        return;
    }
    QCOMPARE(KovFunctions::convertToGbk(text), gbk);
}

void TestKovUtil::intEqualComparator_data()
{
    QTest::addColumn<int>("expected");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("level");
    // The level column holds the enumerator as a number: 0 is normal and 2 is error. No row
    // expects 1, the warning level.
    QTest::newRow("equal int") << 5 << QVariant(5) << 0;
    QTest::newRow("other int") << 5 << QVariant(6) << 2;
    QTest::newRow("negative equal") << -3 << QVariant(-3) << 0;
    // An invalid variant converts to 0, which would equal the expected 0. The required error means
    // that validity has to count before the number does.
    QTest::newRow("invalid variant") << 0 << QVariant() << 2;
}

void TestKovUtil::intEqualComparator()
{
    QFETCH(int, expected);
    QFETCH(QVariant, value);
    QFETCH(int, level);
    KovIntEqualComparator comparator(expected);
    QCOMPARE(static_cast<int>(comparator.compare(value)), level);
}

void TestKovUtil::intRangeComparator_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("level");
    QTest::newRow("lower bound included") << 1 << 10 << QVariant(1) << 0;
    QTest::newRow("upper bound included") << 1 << 10 << QVariant(10) << 0;
    QTest::newRow("below") << 1 << 10 << QVariant(0) << 2;
    QTest::newRow("above") << 1 << 10 << QVariant(11) << 2;
    // Text is converted before it is compared, so "7" falls within 1 to 10 just as the number
    // would.
    QTest::newRow("numeric text") << 1 << 10 << QVariant(QStringLiteral("7")) << 0;
    QTest::newRow("non-numeric text counts as 0, outside") << 1 << 10 << QVariant(QStringLiteral("abc")) << 2;
    QTest::newRow("non-numeric text counts as 0, inside") << -1 << 1 << QVariant(QStringLiteral("abc")) << 0;
    // Reversed bounds are not swapped. No value is both at least 10 and at most 1, so even 5,
    // which lies between them, is an error.
    QTest::newRow("minimum above maximum") << 10 << 1 << QVariant(5) << 2;
}

void TestKovUtil::intRangeComparator()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(QVariant, value);
    QFETCH(int, level);
    KovIntRangeComparator comparator(minimum, maximum);
    QCOMPARE(static_cast<int>(comparator.compare(value)), level);
    // Ties the table's numbers to the named levels; a comparator of this kind has no result
    // between normal and error here.
    QCOMPARE(comparator.compare(value), level == 0 ? KovMonitorValueNormal : KovMonitorValueError);
}

void TestKovUtil::comparatorsAreValues()
{
    KovIntRangeComparator range(1, 10);
    KovIntRangeComparator other(100, 200);
    // Assignment must carry the bounds over: 5 is normal for 1 to 10 but would be an error for the
    // earlier 100 to 200.
    other = range;
    QCOMPARE(other.compare(5), KovMonitorValueNormal);

    KovIntEqualComparator equal(5);
    // Calling through the base reference checks that the derived comparison is reached and still
    // knows its expected value.
    KovValueComparator &base = equal;
    QCOMPARE(base.compare(5), KovMonitorValueNormal);
    QCOMPARE(base.compare(4), KovMonitorValueError);
}

void TestKovUtil::levelValues()
{
    // Both scales cross library borders as plain 32-bit numbers.
    static_assert(sizeof(KovLogLevel) == 4 && sizeof(KovMonitorValueLevel) == 4);
    // Each number is pinned on its own, so inserting or reordering an enumerator fails here before
    // it can change the meaning of a number passed between libraries.
    QCOMPARE(int(KovLogDebug), 0);
    QCOMPARE(int(KovLogInfo), 1);
    QCOMPARE(int(KovLogWarning), 2);
    QCOMPARE(int(KovLogError), 3);
    QCOMPARE(int(KovMonitorValueNormal), 0);
    QCOMPARE(int(KovMonitorValueWarning), 1);
    QCOMPARE(int(KovMonitorValueError), 2);
    // Queued signals carry them.
    QVERIFY(QMetaType::fromType<KovLogLevel>().isValid());
    QVERIFY(QMetaType::fromType<KovMonitorValueLevel>().isValid());
}

void TestKovUtil::jsonDepthWithin_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("within");
    // Depth is the number of brackets open at once, objects and arrays alike. This text reaches 1;
    // the array in the next row makes it 2, over the limit of 1.
    QTest::newRow("flat object") << QByteArray(R"({"a":1})") << 1 << true;
    QTest::newRow("one too deep") << QByteArray(R"({"a":[1]})") << 1 << false;
    // The raw literal keeps the backslash, so the check sees an escaped quote inside the string
    // and must not take it for the string's end.
    QTest::newRow("brackets in strings do not count") << QByteArray(R"({"a":"[[[[\"[["})") << 1 << true;
    QTest::newRow("escaped quote keeps the string open") << QByteArray(R"(["\"[[["])") << 1 << true;
    // Each inner array closes before the next opens, so the depth peaks at 2 however many siblings
    // there are.
    QTest::newRow("siblings do not add up") << QByteArray("[[],[],[],[]]") << 2 << true;
    // The text is balanced, so depth alone is the reason to refuse it. A parser that recurses per
    // level could exhaust the stack on such input.
    QTest::newRow("50000 levels") << QByteArray(50000, '[') + QByteArray(50000, ']') << 64 << false;
    // Text need not be well formed to be measured: after six closers with nothing open, the two
    // openers still fit the limit of 2.
    QTest::newRow("stray closers") << QByteArray("]]]]}}[[") << 2 << true;
}

void TestKovUtil::jsonDepthWithin()
{
    QFETCH(QByteArray, text);
    QFETCH(int, limit);
    QFETCH(bool, within);
    QCOMPARE(KovInputLimits::jsonDepthWithin(text, limit), within);
}

void TestKovUtil::readRegularFileRefuses()
{
    using namespace KovInputLimits;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    const QString fifo = dir.filePath(QStringLiteral("pipe.json"));
    // encodeName gives the path in the file system's own encoding, which the system call needs.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A FIFO without a writer would block a plain open() for ever.
    QCOMPARE(readRegularFile(fifo, 1024).error, ReadError::NotRegular);
    QVERIFY(!isRegularOrMissing(fifo));
    // A folder is refused with the same error as the FIFO.
    QCOMPARE(readRegularFile(dir.path(), 1024).error, ReadError::NotRegular);

    const QString missing = dir.filePath(QStringLiteral("none.json"));
    QCOMPARE(readRegularFile(missing, 1024).error, ReadError::Missing);
    // A missing file is an error for reading but passes this check, so a path where a file is yet
    // to be created is acceptable.
    QVERIFY(isRegularOrMissing(missing));

    const QString big = dir.filePath(QStringLiteral("big.json"));
    QFile file(big);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2000, 'x'));
    // Closing writes out the buffered bytes, so the size checks below see all 2000.
    file.close();
    // The limit is inclusive: 2000 bytes are too many for 1999 and are read whole with 2000.
    QCOMPARE(readRegularFile(big, 1999).error, ReadError::TooLarge);
    const ReadResult whole = readRegularFile(big, 2000);
    QVERIFY(whole.ok());
    QCOMPARE(whole.data, QByteArray(2000, 'x'));
    QVERIFY(isRegularOrMissing(big));
}

void TestKovUtil::bodyForLogCuts()
{
    QCOMPARE(KovInputLimits::bodyForLog("short"), QByteArray("short"));
    const QByteArray logged = KovInputLimits::bodyForLog(QByteArray(100000, 'a'));
    // The margin covers the kept head of the text plus the ending that states the full length.
    QVERIFY(logged.size() < 4200);
    QVERIFY(logged.endsWith("[100000 bytes in all]"));
}

void TestKovUtil::logTextEscaped_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("logged");
    QTest::newRow("printable ASCII stays") << QByteArray("AB-12 code: x_y") << QByteArray("AB-12 code: x_y");
    QTest::newRow("Chinese stays") << QByteArray("航线 1") << QByteArray("航线 1");
    // The length of 12 is given because the text contains a zero byte, at which the constructor
    // would otherwise stop.
    QTest::newRow("NUL, colour and line break")
        << QByteArray("A\0B\x1b[31mC\r\nD", 12) << QByteArray("A\\x00B\\x1b[31mC\\r\\nD");
    QTest::newRow("tab and DEL") << QByteArray("a\tb\x7f") << QByteArray("a\\tb\\x7f");
    // This input is four ordinary characters that look like an escape. With the backslash doubled
    // it cannot be confused with a real zero byte, which is logged with a single one.
    QTest::newRow("backslash doubled, so escapes read back") << QByteArray("a\\x00") << QByteArray("a\\\\x00");
    // The byte c3 announces a two-byte sequence, but "(" cannot continue it. Just the broken lead
    // byte is escaped, and the bracket stays readable.
    QTest::newRow("bytes that are not UTF-8") << QByteArray("a\xff\xc3(") << QByteArray("a\\xff\\xc3(");
    // These bytes spell "/" in two bytes where one suffices. UTF-8 forbids that, so both are shown
    // as raw bytes and not decoded.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QByteArray("\\xc0\\xaf");
    // Decoded, this would be U+D800, half of a surrogate pair, which is not valid in UTF-8.
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << QByteArray("\\xed\\xa0\\x80");
    // The sequence c2 85 is valid UTF-8, so the escape names the code point U+0085 and not the two
    // bytes. The literal is split because a hex escape would otherwise take the following "b" as
    // another digit.
    QTest::newRow("C1 control") << QByteArray("a\xc2\x85"
                                              "b")
                                << QByteArray("a\\u0085b");
    // U+202E reverses the display order of what follows, so a logged line could read differently
    // from its content.
    QTest::newRow("right-to-left override") << QByteArray("a\xe2\x80\xae"
                                                          "b")
                                            << QByteArray("a\\u202eb");
    QTest::newRow("line separator") << QByteArray("a\xe2\x80\xa8"
                                                  "b")
                                    << QByteArray("a\\u2028b");
    QTest::newRow("emoji stays") << QByteArray("\xf0\x9f\x9a\x81") << QByteArray("\xf0\x9f\x9a\x81");
    // The lead byte e8 calls for two more bytes and only one follows, so both are escaped, with no
    // read past the end.
    QTest::newRow("cut sequence at the end") << QByteArray("a\xe8\x88") << QByteArray("a\\xe8\\x88");
}

void TestKovUtil::logTextEscaped()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, logged);
    QCOMPARE(QByteArray::fromStdString(KovLogText::escaped(text)), logged);
    // Text that came in as a QString is escaped alike (bytes that were not UTF-8 arrive replaced).
    if (QString::fromUtf8(text).toUtf8() == text)
        QCOMPARE(QByteArray::fromStdString(KovLogText::escaped(QString::fromUtf8(text))), logged);
}

void TestKovUtil::logTallySumsUpPerPeer()
{
    constexpr int kIntervalMs = 300;
    // Declared before the tally so that it is destroyed after it; lines the tally writes as it
    // goes still reach the capture.
    LogCapture capture;
    KovLogTally tally;
    tally.setIntervalMs(kIntervalMs);
    // The first of the five lines is written at once and the other four are held back. A peer or
    // kind seen for the first time has its own tally, so the two notes after the loop are not held
    // back by these.
    for (int i = 1; i <= 5; ++i)
        tally.note(KovLogWarning, "refused", QStringLiteral("10.0.0.1"), "refused #" + std::to_string(i));
    tally.note(KovLogWarning, "refused", QStringLiteral("10.0.0.2"), "refused other");
    tally.note(KovLogInfo, "accepted", QStringLiteral("10.0.0.1"), "accepted #1");
    // The first of each kind and peer at once, at its own level.
    QCOMPARE(capture.texts(), (QStringList{"refused #1", "refused other", "accepted #1"}));
    QCOMPARE(capture.count("accepted #1", spdlog::level::info), 1);

    // At the interval's end the held-back lines of the one busy tally are summed up in one.
    QTRY_COMPARE_WITH_TIMEOUT(capture.texts().size(), 4, 10 * kIntervalMs);
    QCOMPARE(capture.texts().last(), QStringLiteral("refused #5 (4 lines like this from 10.0.0.1 in 1 s)"));
    QCOMPARE(capture.count("refused #5", spdlog::level::warn), 1);

    // After a whole quiet interval a peer's next line is written at once again. Nothing signals
    // the quiet, so the test waits it out.
    QTest::qWait(2 * kIntervalMs);
    capture.clear();
    tally.note(KovLogWarning, "refused", QStringLiteral("10.0.0.1"), "refused again");
    QCOMPARE(capture.texts(), QStringList{"refused again"});
    // What is still held back is written by a flush, as when the tally goes.
    tally.note(KovLogWarning, "refused", QStringLiteral("10.0.0.1"), "refused last");
    // Still 1: the second line inside the new interval is held until the flush.
    QCOMPARE(capture.texts().size(), 1);
    tally.flush();
    QCOMPARE(capture.texts().size(), 2);
    // The match stops before the time, which depends on how long the test took.
    QVERIFY(capture.texts().last().startsWith(QStringLiteral("refused last (1 lines like this from 10.0.0.1")));
}

void TestKovUtil::logTallyCrowdSharesOneTally()
{
    LogCapture capture;
    {
        KovLogTally tally;
        // Each of the first kMaxPeers peers gets its line written at once. The remaining 2 *
        // kMaxPeers share one tally, which writes its first line, hence kMaxPeers + 1 in all.
        for (int i = 0; i < 3 * KovLogTally::kMaxPeers; ++i)
            tally.note(KovLogWarning, "refused", QStringLiteral("peer %1").arg(i), "refused " + std::to_string(i));
        QCOMPARE(capture.texts().size(), KovLogTally::kMaxPeers + 1);
    }
    // Destroying the tally writes what it held. The shared tally had written one of its 2 *
    // kMaxPeers lines, so the sum reports 2 * kMaxPeers - 1 under "other peers" in place of an
    // address.
    QCOMPARE(capture.texts().size(), KovLogTally::kMaxPeers + 2);
    QVERIFY(capture.texts().last().contains(
        QStringLiteral("(%1 lines like this from other peers").arg(2 * KovLogTally::kMaxPeers - 1)));
}

namespace {
Q_LOGGING_CATEGORY(kLinkCategory, "velmora.link")
} // namespace

void TestKovUtil::qtMessagesGoToTheLogger_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("ownCategory");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("logged");
    QTest::newRow("debug") << int(QtDebugMsg) << false << "link thread up" << int(spdlog::level::debug)
                           << "<Qt> link thread up";
    QTest::newRow("info") << int(QtInfoMsg) << false << "started" << int(spdlog::level::info) << "<Qt> started";
    QTest::newRow("warning") << int(QtWarningMsg) << false << "link thread did not take a request"
                             << int(spdlog::level::warn) << "<Qt> link thread did not take a request";
    QTest::newRow("critical is an error") << int(QtCriticalMsg) << false << "write Datagram failed"
                                          << int(spdlog::level::err) << "<Qt> write Datagram failed";
    QTest::newRow("a category of its own")
        << int(QtWarningMsg) << true << "stalled" << int(spdlog::level::warn) << "<Qt> velmora.link: stalled";
    QTest::newRow("outside text in one escaped line")
        << int(QtCriticalMsg) << false << "address: 1.2.3.4\n[error] FAKE\x1b[31m" << int(spdlog::level::err)
        << "<Qt> address: 1.2.3.4\\n[error] FAKE\\x1b[31m";
    // The 4096 kept characters do not include the prefix, and the ending gives the full length of
    // 10000, so a reader can tell how much was cut.
    QTest::newRow("a long one quoted up to 4 KiB")
        << int(QtWarningMsg) << false << QString(10000, QLatin1Char('a')) << int(spdlog::level::warn)
        << QStringLiteral("<Qt> ") + QString(4096, QLatin1Char('a')) + QStringLiteral("... [10000 bytes in all]");
}

void TestKovUtil::qtMessagesGoToTheLogger()
{
    QFETCH(int, type);
    QFETCH(bool, ownCategory);
    QFETCH(QString, text);
    QFETCH(int, level);
    QFETCH(QString, logged);
    LogCapture log;
    KovQtMessageLog::install();
    // Built by hand, not through qDebug and its like, so that the row can choose the category at
    // run time. "default" is Qt's own name for messages without a category, and the expected lines
    // leave it out.
    const QMessageLogger logger(__FILE__, __LINE__, Q_FUNC_INFO,
                                ownCategory ? kLinkCategory().categoryName() : "default");
    switch (QtMsgType(type)) {
    // The text is passed as an argument and not as the format, so a percent sign in it would be
    // printed as it stands.
    case QtDebugMsg: logger.debug("%s", qUtf8Printable(text)); break;
    case QtInfoMsg: logger.info("%s", qUtf8Printable(text)); break;
    case QtWarningMsg: logger.warning("%s", qUtf8Printable(text)); break;
    // Takes the critical rows. Fatal messages have no row, since Qt ends the process after
    // handling one.
    default: logger.critical("%s", qUtf8Printable(text)); break;
    }
    // Removed before the checks, because a failed QCOMPARE returns at once and would leave the
    // handler installed for later tests.
    KovQtMessageLog::uninstall();
    qDebug("after the handler went");

    const std::vector<LogCapture::Line> lines = log.lines();
    // One line proves two things: the message was logged once, and the qDebug after the removal
    // did not reach the logger.
    QCOMPARE(lines.size(), size_t(1));
    QCOMPARE(int(lines.front().level), level);
    QCOMPARE(QString::fromStdString(lines.front().text), logged);
}

// Runs the slots under a QCoreApplication, so timers and the event loop work without a display.
QTEST_GUILESS_MAIN(TestKovUtil)
#include "tst_kovutil.moc"
