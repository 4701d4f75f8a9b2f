// The value side of the HTTP client: request fields and parsing, reply callbacks, log redaction.
#include "tests/support/LogCapture.h"

#include "KovCore/http/KovHttpLogRedact.h"
#include "KovCore/http/KovHttpPart.h"
#include "KovCore/http/KovHttpReply.h"
#include "KovCore/http/KovHttpRequest.h"

#include <QImage>
#include <QtTest>

#include <nlohmann/json.hpp>

using Headers = QMap<QString, QString>;

namespace {

// {"a": and then arrays levels deep: one level more than the number of arrays.
QByteArray nested(int arrays)
{
    // Counts brackets, so nested(2) gives {"a":[[]]}, which is three levels. At least one array is
    // needed, because nested(0) leaves the key without a value and is not JSON.
    return R"({"a":)" + QByteArray(arrays, '[') + QByteArray(arrays, ']') + '}';
}

} // namespace

// QtTest runs a slot once for each row of the slot with the same name plus _data, so the column
// names and types there must match the QFETCH lines of its partner. The log capture belongs to the
// object and fills up over all tests. A test that asks whether something was logged therefore
// clears it first, or it may find a message from an earlier test or row.
class TestKovHttpRequest : public QObject
{
    Q_OBJECT

private slots:
    void newRequestDefaults();
    void paramsTextAccumulates();
    void mergeHeaders();
    void setupFormsRespectPurpose();
    void attemptTimeoutGrowsPerRetry_data();
    void attemptTimeoutGrowsPerRetry();
    void jsonReply_data();
    void jsonReply();
    void rawCallbackRunsBeforeJson();
    void downloadCallbacks();
    void contentLength();
    void redactBody_data();
    void redactBody();
    void redactUrl();
    void redactOutsideBody_data();
    void redactOutsideBody();
    void redactHeader_data();
    void redactHeader();
    void maskOneAddress_data();
    void maskOneAddress();

private:
    // Kept for the whole program: the lanes' threads log at any time.
    LogCapture m_log{spdlog::level::trace, LogCapture::Restore::Never};
};

void TestKovHttpRequest::newRequestDefaults()
{
    // The request is const and nothing is set up, so the values checked are those the constructor
    // leaves. The transfer timeout of 16000 matters elsewhere too: the last attempt of a retried
    // request falls back to it.
    const KovHttpRequest r;
    QCOMPARE(r.method(), KovHttpMethod::GET);
    QCOMPARE(r.operPurpose(), KovHttpOperPurpose::NormalRequest);
    QCOMPARE(r.expectTime(), 3000u);
    QCOMPARE(r.transferTimeoutMs(), 16000);
    QCOMPARE(r.maxRetryCount(), qint16(0));
    QCOMPARE(r.retryStrategy(), KovHttpRetryStrategy::FixedTimeout);
    QCOMPARE(r.intervalStep(), 0);
    QCOMPARE(r.httpIdx(), 0);
    QVERIFY(!r.isDownloadImage());
    QVERIFY(!r.canceled());
    QVERIFY(r.discardLocalCacheWhenCanceled());
    // The purpose is passed at construction, and the setup functions later check it before they
    // store anything.
    QCOMPARE(KovHttpRequest(KovHttpOperPurpose::DownloadFile).operPurpose(), KovHttpOperPurpose::DownloadFile);
}

void TestKovHttpRequest::paramsTextAccumulates()
{
    KovHttpRequest r;
    // Of the five pieces three survive. "b=" keeps an empty value and "=d" an empty key, but "c"
    // has no equals sign and "x=y=z" has two, so both are dropped without an error.
    r.setupData(KovHttpMethod::GET, QStringLiteral("http://h/p"), QStringLiteral("a=1&b=&c&=d&x=y=z"), {}, {});
    const KovHttpParamsList expected{{"a", "1"}, {"b", ""}, {"", "d"}};
    QCOMPARE(r.paramsList(), expected);
    // A second setup appends to the list instead of replacing it: three pairs plus one make four.
    // Reusing a request object therefore carries its earlier parameters along.
    r.setupData(KovHttpMethod::GET, QStringLiteral("http://h/p"), QStringLiteral("e=5"), {}, {});
    QCOMPARE(r.paramsList().size(), 4);
    QCOMPARE(r.paramsList().last(), qMakePair(QStringLiteral("e"), QStringLiteral("5")));
    // The parameters join the URL only on the wire.
    QCOMPARE(r.completeUrl(), QStringLiteral("http://h/p"));
}

void TestKovHttpRequest::mergeHeaders()
{
    KovHttpRequest r;
    r.setHeaders({{"A", "0"}, {"B", "2"}});
    // A key present on both sides takes the new value, while keys missing from the argument stay.
    // This is what separates merging from setHeaders.
    r.mergeHeaders({{"A", "1"}});
    QCOMPARE(r.headers(), (Headers{{"A", "1"}, {"B", "2"}}));
    // Merging an empty map changes nothing; it is not a way to clear the headers.
    r.mergeHeaders({});
    QCOMPARE(r.headers(), (Headers{{"A", "1"}, {"B", "2"}}));
}

void TestKovHttpRequest::setupFormsRespectPurpose()
{
    m_log.clear();
    KovHttpRequest normal;
    // The form that takes parts belongs to uploads. On a request with another purpose it returns
    // without storing anything, so method, address and parts all keep their defaults, and the log
    // line is the one sign that the call had no effect.
    normal.setupData(QStringLiteral("http://h/up"), {}, {}, {std::make_shared<KovHttpPart>()});
    QCOMPARE(normal.method(), KovHttpMethod::GET);
    QVERIFY(normal.url().isEmpty());
    QVERIFY(normal.httpParts().isEmpty());
    QVERIFY(m_log.contains("setupData not effect, because request purpose is not KovHttpOperPurpose::UploadFile"));

    // The download form has the same guard, with its own purpose named in the message.
    normal.setupDataForDownload(KovHttpMethod::GET, QStringLiteral("http://h/f"), {}, {}, QStringLiteral("/tmp/f"));
    QVERIFY(normal.downloadFilePath().isEmpty());
    QVERIFY(m_log.contains("setupData not effect, because request purpose is not KovHttpOperPurpose::DownloadFile"));

    KovHttpRequest upload(KovHttpOperPurpose::UploadFile);
    upload.setupData(QStringLiteral("http://h/up"), {}, {}, {std::make_shared<KovHttpPart>()});
    // No method was passed to the upload form; it sets POST itself.
    QCOMPARE(upload.method(), KovHttpMethod::POST);
    QCOMPARE(upload.httpParts().size(), 1);

    KovHttpRequest image(KovHttpOperPurpose::DownloadFile);
    image.setupDataForDownloadImage(KovHttpMethod::GET, QStringLiteral("http://h/t.png"), {}, {},
                                    KovHttpImageCacheFlag::CacheInMemory, QStringLiteral("/tmp/t.png"));
    QVERIFY(image.isDownloadImage());
    // The data goes to a temporary name first, formed by adding a suffix to the full target name,
    // extension included.
    QCOMPARE(image.downloadTempFilePath(), QStringLiteral("/tmp/t.png.Dpf"));
}

void TestKovHttpRequest::attemptTimeoutGrowsPerRetry_data()
{
    QTest::addColumn<int>("strategy");
    QTest::addColumn<int>("base");
    QTest::addColumn<QList<int>>("expected");
    // With a base of 5000 and a step of 2000 the retries get 5000, 7000 and 9000. The fourth and
    // last attempt would be 11000 by the same sum, but takes the default of 16000 instead.
    QTest::newRow("stepped, last attempt gets the default") << 1 << 5000 << QList<int>{5000, 7000, 9000, 16000};
    QTest::newRow("fixed, last attempt gets the default") << 0 << 5000 << QList<int>{5000, 5000, 5000, 16000};
    // A base above the default is not cut down on the last attempt: of 20000 and 16000 the larger
    // one is used.
    QTest::newRow("fixed above the default") << 0 << 20000 << QList<int>{20000, 20000, 20000, 20000};
}

void TestKovHttpRequest::attemptTimeoutGrowsPerRetry()
{
    QFETCH(int, strategy);
    QFETCH(int, base);
    QFETCH(QList<int>, expected);
    KovHttpRequest r;
    r.setMaxRetryCount(3);
    r.setTransferTimeoutMs(base);
    // The step of 2000 is passed for the fixed strategy as well, so those rows also show that it
    // is ignored there.
    r.setRetryStrategy(static_cast<KovHttpRetryStrategy>(strategy), 2000);
    QList<int> got;
    // Three retries mean four attempts. Count 0 is the first try and count 3, equal to the
    // maximum, is the last one, which gets the special timeout.
    for (qint16 i = 0; i <= 3; ++i) {
        r.setCurrentRetryCount(i);
        got.append(r.attemptTransferTimeoutMs());
    }
    QCOMPARE(got, expected);
}

void TestKovHttpRequest::jsonReply_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("libCode");
    QTest::addColumn<QByteArray>("expectedJson");
    // Whether a parse error is logged is a column of its own, since the callback receives the same
    // empty object for a broken body and for a status that is not parsed at all.
    QTest::addColumn<bool>("warns");
    QTest::newRow("200 parsed") << 200 << QByteArray(R"({"code":0})") << 0 << QByteArray(R"({"code":0})") << false;
    // An empty body with status 200 counts as a parse failure. The callback still gets an object,
    // not a null pointer, and the log says why it is empty.
    QTest::newRow("200 empty body") << 200 << QByteArray() << 0 << QByteArray("{}") << true;
    QTest::newRow("200 not json") << 200 << QByteArray("<html>") << 0 << QByteArray("{}") << true;
    QTest::newRow("404 not parsed") << 404 << QByteArray(R"({"code":1})") << 203 << QByteArray("{}") << false;
    // Parsing depends on status 200 exactly, not on the whole success range, so a partial reply
    // yields an empty object even though its body is valid JSON. No warning is logged, because no
    // parse was tried.
    QTest::newRow("206 not parsed") << 206 << QByteArray(R"({"code":1})") << 0 << QByteArray("{}") << false;
    // The object plus 63 arrays make 64 levels, the deepest body accepted. One more array, in the
    // next row, turns it into an empty object with a warning.
    QTest::newRow("200 nested to the limit") << 200 << nested(63) << 0 << nested(63) << false;
    QTest::newRow("200 nested past the limit") << 200 << nested(64) << 0 << QByteArray("{}") << true;
}

void TestKovHttpRequest::jsonReply()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, libCode);
    QFETCH(QByteArray, expectedJson);
    QFETCH(bool, warns);

    auto request = std::make_shared<KovHttpRequest>();
    int calls = 0;
    // The start values of -1 occur in no row, so a status or code that was not handed over cannot
    // pass for a right one.
    int gotStatus = -1;
    int gotLib = -1;
    std::shared_ptr<nlohmann::json> gotJson;
    std::shared_ptr<KovHttpRequest> gotRequest;
    // Capturing locals by reference works because invokeCallbacks calls the function before it
    // returns; the checks after it rely on that too.
    request->setJsonReplyCbFunc(
        [&](int s, std::shared_ptr<nlohmann::json> j, int l, std::shared_ptr<KovHttpRequest> r) {
            ++calls;
            gotStatus = s;
            gotJson = j;
            gotLib = l;
            gotRequest = r;
        });
    // Cleared for each row, or the warning of the empty body row would still be found by the rows
    // that expect none.
    m_log.clear();
    KovHttpReply reply(request);
    reply.setRawData(status, body, libCode);
    reply.invokeCallbacks();

    QCOMPARE(calls, 1);
    QCOMPARE(gotStatus, status);
    QCOMPARE(gotLib, libCode);
    // Compares pointers: the callback gets the very request object the reply was built with.
    QCOMPARE(gotRequest, request);
    // Must come before the next check, which dereferences the pointer.
    QVERIFY(gotJson);
    // Compares parsed values, so spacing and key order in the text make no difference.
    QCOMPARE(*gotJson, nlohmann::json::parse(expectedJson.toStdString()));
    QCOMPARE(m_log.contains("parse http resp json error"), warns);
}

void TestKovHttpRequest::rawCallbackRunsBeforeJson()
{
    auto request = std::make_shared<KovHttpRequest>();
    QStringList order;
    // Setting both callbacks is allowed and both run. The raw one gets the body bytes as they
    // arrived, before the JSON callback sees the parsed value.
    request->setRawDataReplyCbFunc(
        [&](int, const QByteArray &body, int) { order << "raw:" + QString::fromUtf8(body); });
    request->setJsonReplyCbFunc(
        [&](int, std::shared_ptr<nlohmann::json>, int, std::shared_ptr<KovHttpRequest>) { order << "json"; });
    KovHttpReply reply(request);
    reply.setRawData(200, R"({"a":1})", 0);
    reply.invokeCallbacks();
    QCOMPARE(order, (QStringList{R"(raw:{"a":1})", "json"}));
}

void TestKovHttpRequest::downloadCallbacks()
{
    // File and image callbacks: only the file one runs.
    auto both = std::make_shared<KovHttpRequest>(KovHttpOperPurpose::DownloadFile);
    // The counters are shared by the three replies below, so each later check includes the calls
    // made before it.
    int fileCalls = 0;
    int imageCalls = 0;
    both->setDownloadFileReplyCbFunc([&](int s, int l) {
        ++fileCalls;
        // A failed QCOMPARE in a lambda returns from the lambda alone, but the failure is still
        // recorded for the test.
        QCOMPARE(s, 200);
        QCOMPARE(l, 0);
    });
    both->setDownloadImageReplyCbFunc([&](int, int, std::shared_ptr<QImage>) { ++imageCalls; });
    KovHttpReply r1(both);
    r1.setDownloadResult(200, 0, nullptr);
    r1.invokeCallbacks();
    QCOMPARE(fileCalls, 1);
    QCOMPARE(imageCalls, 0);

    // Only the image callback: it runs, with no image when none was decoded.
    auto imageOnly = std::make_shared<KovHttpRequest>(KovHttpOperPurpose::DownloadFile);
    // Starts as a real image, so a null pointer at the end proves that the callback ran and was
    // given none.
    std::shared_ptr<QImage> got = std::make_shared<QImage>();
    imageOnly->setDownloadImageReplyCbFunc([&](int, int l, std::shared_ptr<QImage> img) {
        ++imageCalls;
        QCOMPARE(l, KovHttpLibCode::FileError);
        got = img;
    });
    KovHttpReply r2(imageOnly);
    r2.setDownloadResult(200, KovHttpLibCode::FileError, nullptr);
    r2.invokeCallbacks();
    QCOMPARE(imageCalls, 1);
    QVERIFY(!got);

    // A JSON callback wins over the download callbacks, with no parsed value.
    auto withJson = std::make_shared<KovHttpRequest>(KovHttpOperPurpose::DownloadFile);
    // Starts false, so true shows both that the callback ran and that its value was null. After a
    // normal reply the same callback gets an object, so code shared with downloads has to check
    // the pointer.
    bool jsonNull = false;
    withJson->setJsonReplyCbFunc(
        [&](int, std::shared_ptr<nlohmann::json> j, int, std::shared_ptr<KovHttpRequest>) { jsonNull = !j; });
    withJson->setDownloadFileReplyCbFunc([&](int, int) { ++fileCalls; });
    KovHttpReply r3(withJson);
    r3.setDownloadResult(200, 0, nullptr);
    r3.invokeCallbacks();
    QVERIFY(jsonNull);
    // Still 1 from the first reply: the file callback of this request was passed over.
    QCOMPARE(fileCalls, 1);
}

void TestKovHttpRequest::contentLength()
{
    KovHttpReply reply(std::make_shared<KovHttpRequest>());
    // Until a length is set the value is -1, which tells unknown from zero.
    QCOMPARE(reply.contentLength(), qint64(-1));
    reply.setContentLength(1000);
    // A negative length is ignored and does not reset the value to unknown; the 1000 stays.
    reply.setContentLength(-5);
    QCOMPARE(reply.contentLength(), qint64(1000));
    reply.setContentLength(0);
    QCOMPARE(reply.contentLength(), qint64(0));
    // Zero is stored and returned, yet does not count as having a length. Callers can thus divide
    // by the length once hasContentLength is true.
    QVERIFY(!reply.hasContentLength());
}

void TestKovHttpRequest::redactBody_data()
{
    QTest::addColumn<QByteArray>("body");
    // "secrets" are pieces that must be gone from the output and "kept" are pieces that must still
    // be in it, so a row fails on masking too little as well as too much.
    QTest::addColumn<QStringList>("secrets");
    QTest::addColumn<QStringList>("kept");

    // The password goes entirely, while an address keeps its first letter and domain, so a log
    // reader can still tell accounts apart.
    QTest::newRow("login body") << QByteArray(R"({"account":"pilot@example.com","password":"9f8e7d","teamType":1})")
                                << QStringList{"pilot@example.com", "9f8e7d"}
                                << QStringList{"p***@example.com", "\"teamType\":1"};
    // "ann" is also the user name, which is kept, so the row looks for the full address and not
    // for the name alone.
    QTest::newRow("register body") << QByteArray(
        R"({"email":"ann@mail.example.org","captcha":"482913","username":"ann","password":"abc"})")
                                   << QStringList{"ann@mail.example.org", "482913", "\"abc\""}
                                   << QStringList{"\"username\":\"ann\"", "a***@mail.example.org"};
    // Masking reaches into nested objects and covers numbers as well as strings. The number is
    // looked for as ":7", because a bare 7 also occurs in the uid that is kept.
    QTest::newRow("login reply, nested") << QByteArray(
        R"({"code":200,"data":{"uid":"u-17","token":"eyJhbGci.x.y","refreshToken":7}})")
                                         << QStringList{"eyJhbGci", ":7"}
                                         << QStringList{"\"uid\":\"u-17\"", "\"code\":200"};
    // Addresses are found by their form, whatever the key is called, and also in the middle of a
    // sentence.
    QTest::newRow("array of users") << QByteArray(R"([{"mail":"b@x.io"},{"note":"write to c.d@x.io"}])")
                                    << QStringList{"b@x.io", "c.d@x.io"} << QStringList{"write to c***@x.io"};
    // Text that does not parse as JSON is still masked key by key, even with a space after the
    // colon, and the unfinished last value comes out as it was.
    QTest::newRow("truncated json") << QByteArray(R"({"password":"hunter2","token": "tk-1", "uid":"u)")
                                    << QStringList{"hunter2", "tk-1"} << QStringList{"\"uid\":\"u"};
    QTest::newRow("form data") << QByteArray("user=bob&password=hunter2&captcha=1234&x=1")
                               << QStringList{"hunter2", "1234"} << QStringList{"user=bob", "x=1"};
    QTest::newRow("plain text with address")
        << QByteArray("mail sent to eve@example.com") << QStringList{"eve@example.com"}
        << QStringList{"mail sent to e***@example.com"};
    // The whole value is replaced, including the scheme word in front of the token.
    QTest::newRow("bearer token under authorization")
        << QByteArray(R"({"Authorization":"Bearer eyJhbGciOi.p.s","uid":"u-1"})") << QStringList{"eyJhbGciOi", "Bearer"}
        << QStringList{"\"uid\":\"u-1\""};
    // An object under a secret key is masked as a whole, so "cr-7" goes although its own key is
    // just "user". "compass" and "passenger" hold the letters "pass" but are kept: containing the
    // word is not enough to make a key secret.
    QTest::newRow("secrets, api and access keys, credentials")
        << QByteArray(R"({"secret":"s-2","client_secret":"cs-1","apiKey":"ak-3","api_key":"ak-4","accessKey":"ac-5",)"
                      R"("credential":"cr-6","credentials":{"user":"cr-7"},"compass":12,"passenger":"p-1"})")
        << QStringList{"s-2", "cs-1", "ak-3", "ak-4", "ac-5", "cr-6", "cr-7"}
        << QStringList{"\"compass\":12", "\"passenger\":\"p-1\""};
    // The same key names count in form data, and "X-Api-Key" matches although its case and
    // separators differ from "api_key".
    QTest::newRow("form data with pass and keys")
        << QByteArray("user=bob&pass=hunter3&client_secret=cs-8&api_key=ak-9&X-Api-Key=ak-10")
        << QStringList{"hunter3", "cs-8", "ak-9", "ak-10"} << QStringList{"user=bob"};
    // In "mqttPass" the word starts with a capital inside the key and is recognised, here in a
    // body that cannot be parsed.
    QTest::newRow("truncated json with authorization")
        << QByteArray(R"({"authorization": "Bearer tk-11", "mqttPass":"mp-12", "uid":"u)")
        << QStringList{"tk-11", "mp-12"} << QStringList{"\"uid\":\"u"};
    QTest::newRow("nothing secret") << QByteArray(R"({"vehicleCode":"V-1","page":1})") << QStringList{}
                                    << QStringList{"\"vehicleCode\":\"V-1\"", "\"page\":1"};
}

void TestKovHttpRequest::redactBody()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, secrets);
    QFETCH(QStringList, kept);
    const QString out = KovHttpLogRedact::body(body);
    // The failure message is the masked output itself, which shows what slipped through.
    for (const QString &secret : secrets)
        QVERIFY2(!out.contains(secret), qPrintable(out));
    for (const QString &text : kept)
        QVERIFY2(out.contains(text), qPrintable(out));
}

void TestKovHttpRequest::redactOutsideBody_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("logged"); // a piece the log line must hold
    QTest::addColumn<QString>("secret");

    // The prefix is 19 bytes long, so the body has 19 + 100000 + 1 = 100020 bytes, and that number
    // must appear in the log text. Input this deep would exhaust the stack of a parser that
    // recurses without a limit.
    const QByteArray deep = R"({"code":200,"data":)" + QByteArray(50000, '[') + QByteArray(50000, ']') + "}";
    QTest::newRow("50000 levels deep") << deep << QStringLiteral("[nested too deep] [%1 bytes in all]").arg(deep.size())
                                       << QString();
    QTest::newRow("one level past the limit") << nested(64) << QStringLiteral("[nested too deep]") << QString();
    // One array fewer than the row above, so the body is within the limit and its token is masked
    // in place instead of the body being left out.
    QTest::newRow("nested to the limit, token masked")
        << QByteArray(R"({"token":"tk-deep-1","a":)" + QByteArray(63, '[') + QByteArray(63, ']') + "}")
        << QStringLiteral("\"token\":\"***\"") << QStringLiteral("tk-deep-1");

    // Both secrets stand at the head, in the part that survives the cut, so shortening alone would
    // not remove them.
    const QByteArray big = R"({"code":200,"data":{"token":"tk-big-2","email":"pilot@example.com","blob":")"
                           + QByteArray(8 * 1024 * 1024, 'a') + R"("}})";
    QTest::newRow("8 MiB body, secrets at its head")
        << big << QStringLiteral("... [%1 bytes in all]").arg(big.size()) << QStringLiteral("tk-big-2");
    // The cut falls inside the secret's value: what is left of it is still masked.
    const QByteArray cutInSecret = R"({"blob":")" + QByteArray(4070, 'b') + R"(","password":"pw-cut-in-two-here"})";
    // 9 bytes, 4070 fillers and 14 more bytes put the password's value at offset 4093. A cut at
    // 4096 leaves its first three characters, "pw-", which is the text that must not appear.
    // Changing a key or the filler count moves the cut out of the value.
    QTest::newRow("cut inside a secret") << cutInSecret << QStringLiteral("bytes in all]") << QStringLiteral("pw-");
}

void TestKovHttpRequest::redactOutsideBody()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, logged);
    QFETCH(QString, secret);
    const QString out = KovHttpLogRedact::body(body);
    // Failure messages show 200 characters, as the output can run to thousands.
    QVERIFY2(out.contains(logged), qPrintable(out.left(200)));
    // 4096 characters of body plus 64 for the note about the full size. The bound holds for all
    // rows, however large the input.
    QVERIFY2(out.size() <= 4096 + 64, qPrintable(QString::number(out.size())));
    if (!secret.isEmpty())
        QVERIFY2(!out.contains(secret), qPrintable(out.left(200)));
    // Applies to each row, though the 8 MiB one is the row that holds this address.
    QVERIFY(!out.contains(QLatin1String("pilot@")));
}

void TestKovHttpRequest::redactUrl()
{
    // The address has its @ written as %40 and the token holds an encoded slash, so values must be
    // recognised and masked in their encoded form too.
    const QString url = KovHttpLogRedact::url(QStringLiteral(
        "http://h/account/user-profile?uid=7&token=abc%2Fdef&email=pilot%40example.com&api_key=k-1&pass=p-2&page=2"));
    QVERIFY2(!url.contains("abc"), qPrintable(url));
    QVERIFY2(!url.contains("pilot"), qPrintable(url));
    QVERIFY2(!url.contains("k-1") && !url.contains("p-2"), qPrintable(url));
    // The text stops at "&email=", so how the masked address is written in a URL is left open.
    // Path, order and harmless parameters must stay as they were.
    QVERIFY2(url.startsWith("http://h/account/user-profile?uid=7&token=***&email="), qPrintable(url));
    QVERIFY2(url.endsWith("&api_key=***&pass=***&page=2"), qPrintable(url));
}

void TestKovHttpRequest::redactHeader_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("logged");

    QTest::newRow("X-Token") << "X-Token"
                             << "tok-123"
                             << "***";
    QTest::newRow("Authorization") << "Authorization"
                                   << "Bearer x"
                                   << "***";
    QTest::newRow("Proxy-Authorization") << "Proxy-Authorization"
                                         << "Basic eA=="
                                         << "***";
    // The header's name decides, not its value: "ak-1" has nothing about it that would mark it as
    // a key.
    QTest::newRow("X-Api-Key") << "X-Api-Key"
                               << "ak-1"
                               << "***";
    QTest::newRow("Cookie") << "Cookie"
                            << "sid=1"
                            << "***";
    // Values of other headers are returned unchanged, so the log still tells which user and team a
    // request was for.
    QTest::newRow("uid kept") << "uid"
                              << "7"
                              << "7";
    QTest::newRow("Team-Code kept") << "Team-Code"
                                    << "T1"
                                    << "T1";
}

void TestKovHttpRequest::redactHeader()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QString, logged);
    QCOMPARE(KovHttpLogRedact::headerValue(name, value), logged);
}

void TestKovHttpRequest::maskOneAddress_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("logged");
    // The first character, three stars and everything from the @ on. The stars are always three
    // here, so they do not give away the name's length.
    QTest::newRow("address") << "pilot.one@example.com"
                             << "p***@example.com";
    // What the search for addresses in a text would miss is masked all the same.
    QTest::newRow("address with non-ASCII domain") << "飞手@例子.中国"
                                                   << "飞***@例子.中国";
    // Without an @ no part is known to be harmless, so the whole text is replaced.
    QTest::newRow("no @") << "pilot"
                          << "***";
    // With no first character to show, the domain is dropped as well.
    QTest::newRow("nothing before @") << "@example.com"
                                      << "***";
    // Empty stays empty, so a log line can tell a missing address from a masked one.
    QTest::newRow("empty") << ""
                           << "";
}

void TestKovHttpRequest::maskOneAddress()
{
    QFETCH(QString, typed);
    QFETCH(QString, logged);
    QCOMPARE(KovHttpLogRedact::maskEmailAddress(typed), logged);
}

// Gives the tests a QCoreApplication without a display; QImage does not need a GUI application.
QTEST_GUILESS_MAIN(TestKovHttpRequest)
#include "tst_kovhttprequest.moc"
