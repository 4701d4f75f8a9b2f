#include "KovCore/link/UsbCanLinkThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLibrary>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <memory>

namespace {

constexpr int kWaitMs = 15000;

// The fake adapter library's scripting side, resolved from the very file the link loads.
struct FakeUsbCan
{
    void (*reset)() = nullptr;
    void (*setResult)(const char *, int) = nullptr;
    void (*queueFrames)(const void *, int) = nullptr;
    int (*framesWaiting)() = nullptr;
    int (*callCount)(const char *) = nullptr;
    int (*callLog)(char *, int) = nullptr;
    int (*transmitted)(void *, int) = nullptr;
    void (*lastInitConfig)(unsigned char *) = nullptr;

    bool load()
    {
        QLibrary lib(QCoreApplication::applicationDirPath() + QStringLiteral("/kerneldlls/usbcan"));
        if (!lib.load())
            return false;
        reset = reinterpret_cast<decltype(reset)>(lib.resolve("FakeUsbCan_reset"));
        setResult = reinterpret_cast<decltype(setResult)>(lib.resolve("FakeUsbCan_setResult"));
        queueFrames = reinterpret_cast<decltype(queueFrames)>(lib.resolve("FakeUsbCan_queueFrames"));
        framesWaiting = reinterpret_cast<decltype(framesWaiting)>(lib.resolve("FakeUsbCan_framesWaiting"));
        callCount = reinterpret_cast<decltype(callCount)>(lib.resolve("FakeUsbCan_callCount"));
        callLog = reinterpret_cast<decltype(callLog)>(lib.resolve("FakeUsbCan_callLog"));
        transmitted = reinterpret_cast<decltype(transmitted)>(lib.resolve("FakeUsbCan_transmitted"));
        lastInitConfig = reinterpret_cast<decltype(lastInitConfig)>(lib.resolve("FakeUsbCan_lastInitConfig"));
        return reset && setResult && queueFrames && framesWaiting && callCount && callLog && transmitted
               && lastInitConfig;
    }

    QString log() const
    {
        QByteArray buffer(callLog(nullptr, 0) + 1, '\0');
        callLog(buffer.data(), static_cast<int>(buffer.size()));
        return QString::fromLatin1(buffer.constData());
    }

    QList<VCI_CAN_OBJ> sentFrames() const
    {
        QList<VCI_CAN_OBJ> frames(transmitted(nullptr, 0));
        transmitted(frames.data(), static_cast<int>(frames.size()));
        return frames;
    }
};

FakeUsbCan fake;

UsbCanLinkConfig testConfig()
{
    UsbCanLinkConfig config;
    config.deviceType = 4;
    config.deviceIndex = 1;
    config.canIndex = 2;
    for (int i = 0; i < 16; ++i)
        config.initConfig[static_cast<size_t>(i)] = static_cast<quint8>(0xA0 + i);
    return config;
}

QList<VCI_CAN_OBJ> makeFrames(int count, quint32 firstId)
{
    QList<VCI_CAN_OBJ> frames;
    for (int i = 0; i < count; ++i) {
        VCI_CAN_OBJ frame{};
        frame.id = firstId + static_cast<quint32>(i);
        frame.dataLen = 8;
        for (int b = 0; b < 8; ++b)
            frame.data[b] = static_cast<quint8>(i + b);
        frames.append(frame);
    }
    return frames;
}

QList<quint32> idsOf(const QList<VCI_CAN_OBJ> &frames)
{
    QList<quint32> ids;
    for (const VCI_CAN_OBJ &frame : frames)
        ids.append(frame.id);
    return ids;
}

const QString kOpenCalls =
    QStringLiteral("VCI_OpenDevice(4,1,0),VCI_InitCAN(4,1,2),VCI_StartCAN(4,1,2),VCI_ClearBuffer(4,1,2)");
const QString kCloseCalls = QStringLiteral("VCI_ClearBuffer(4,1,2),VCI_CloseDevice(4,1)");

bool openLink(UsbCanLinkThread &link)
{
    QSignalSpy opened(&link, &UsbCanLinkThread::canDevOpenResp);
    link.openLink();
    return opened.wait(kWaitMs) && opened.first().first().toBool();
}

} // namespace

class TestUsbCanLink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void openReceiveSendClose();
    void settingsReachTheOpen_data();
    void settingsReachTheOpen();
    void secondOpenBeforeReadyNoticeAnsweredOnce();
    void openFailures_data();
    void openFailures();
    void transmitResult_data();
    void transmitResult();
    void receiveFailureDropsWaitingFrames();
    void largeBacklogSpansPolls();
    void idleLinkDoesNotSpin();
    void destroyWhileOpenClosesAdapter();
};

void TestUsbCanLink::initTestCase()
{
    QVERIFY2(fake.load(), "fake adapter library missing from kerneldlls/");
}

void TestUsbCanLink::init()
{
    fake.reset();
}

void TestUsbCanLink::openReceiveSendClose()
{
    UsbCanLinkThread link;
    QMutex mutex;
    QList<VCI_CAN_OBJ> handled;
    bool handledInLinkThread = true;
    link.registerRecvedCanFramesFunc([&](const QList<VCI_CAN_OBJ> &frames) {
        QMutexLocker lock(&mutex);
        handled += frames;
        handledInLinkThread = handledInLinkThread && QThread::currentThread() != QCoreApplication::instance()->thread();
    });
    QSignalSpy received(&link, &UsbCanLinkThread::canFramesReceived);
    QSignalSpy sendResp(&link, &UsbCanLinkThread::sendDataResp);
    QSignalSpy closed(&link, &UsbCanLinkThread::canDevClosed);

    QVERIFY(!link.sendData(makeFrames(1, 0x10))); // no worker yet
    link.setLinkConfig(testConfig());
    QVERIFY(openLink(link)); // starts the thread; the pending open uses the settings given before
    QVERIFY(link.workerIsReady());
    QVERIFY(link.linkIsOpen());
    QCOMPARE(fake.log(), kOpenCalls);
    unsigned char record[16];
    fake.lastInitConfig(record);
    QVERIFY(std::memcmp(record, testConfig().initConfig.data(), 16) == 0);

    // A second open of an open adapter answers at once and leaves the adapter alone.
    QVERIFY(openLink(link));
    QCOMPARE(fake.log(), kOpenCalls);

    const QList<VCI_CAN_OBJ> incoming = makeFrames(3, 0x100);
    fake.queueFrames(incoming.constData(), static_cast<int>(incoming.size()));
    QVERIFY(received.wait(kWaitMs));
    const auto delivered = received.first().first().value<QList<VCI_CAN_OBJ>>();
    QCOMPARE(idsOf(delivered), idsOf(incoming));
    QVERIFY(std::memcmp(delivered.constData(), incoming.constData(), sizeof(VCI_CAN_OBJ) * 3) == 0);
    {
        QMutexLocker lock(&mutex);
        QCOMPARE(idsOf(handled), idsOf(incoming)); // the callable ran before the signal arrived
        QVERIFY(handledInLinkThread);
    }

    const QList<VCI_CAN_OBJ> outgoing = makeFrames(2, 0x200);
    QVERIFY(!link.sendData({})); // nothing to send is not a send
    QVERIFY(link.sendData(outgoing));
    QVERIFY(sendResp.wait(kWaitMs));
    QCOMPARE(sendResp.count(), 1);
    QCOMPARE(sendResp.first().first().toBool(), true);
    const QList<VCI_CAN_OBJ> sent = fake.sentFrames();
    QCOMPARE(idsOf(sent), idsOf(outgoing));
    QVERIFY(std::memcmp(sent.constData(), outgoing.constData(), sizeof(VCI_CAN_OBJ) * 2) == 0);

    link.closeLink();
    QVERIFY(closed.wait(kWaitMs));
    QVERIFY(fake.log().endsWith(kCloseCalls));
    QVERIFY(!link.linkIsOpen());
    QVERIFY(!link.sendData(outgoing)); // refused, never reported as sent

    // Closing a closed adapter does nothing; the next open works again.
    link.closeLink();
    QVERIFY(openLink(link));
    QCOMPARE(closed.count(), 1);
    QCOMPARE(sendResp.count(), 1);
    QVERIFY(fake.log().endsWith(kCloseCalls + QLatin1Char(',') + kOpenCalls));
}

void TestUsbCanLink::settingsReachTheOpen_data()
{
    QTest::addColumn<bool>("startFirst");
    QTest::addColumn<bool>("setAfterStart");
    QTest::newRow("set, then open starts the thread") << false << false;
    QTest::newRow("set, start, then open") << true << false;
    QTest::newRow("start, set on the running worker, open") << true << true;
}

void TestUsbCanLink::settingsReachTheOpen()
{
    QFETCH(bool, startFirst);
    QFETCH(bool, setAfterStart);

    UsbCanLinkThread link;
    UsbCanLinkConfig stale = testConfig();
    stale.deviceType = 9;
    link.setLinkConfig(stale);
    if (!setAfterStart)
        link.setLinkConfig(testConfig());
    if (startFirst) {
        // workerReady is emitted in the link thread itself, possibly before a wait could begin;
        // the flag it sets is what tells the worker is there.
        link.start();
        QTRY_VERIFY_WITH_TIMEOUT(link.workerIsReady(), kWaitMs);
    }
    if (setAfterStart)
        link.setLinkConfig(testConfig());
    QVERIFY(openLink(link));
    QCOMPARE(fake.log(), kOpenCalls);
}

void TestUsbCanLink::secondOpenBeforeReadyNoticeAnsweredOnce()
{
    UsbCanLinkThread link;
    link.setLinkConfig(testConfig());
    QSignalSpy opened(&link, &UsbCanLinkThread::canDevOpenResp);
    QSignalSpy sendResp(&link, &UsbCanLinkThread::sendDataResp);
    link.openLink();
    // No events are processed here, so the worker's ready notice stays queued to this thread.
    QDeadlineTimer deadline(kWaitMs);
    while (!link.workerIsReady() && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    QVERIFY(link.workerIsReady());
    link.openLink();

    QVERIFY(opened.wait(kWaitMs));
    QVERIFY(opened.first().first().toBool());
    // The send's answer comes back behind any open answer the worker had still to give.
    QVERIFY(link.sendData(makeFrames(1, 0x600)));
    QVERIFY(sendResp.wait(kWaitMs));
    QCOMPARE(opened.count(), 1);
    QCOMPARE(fake.log(), kOpenCalls + QStringLiteral(",VCI_Transmit(4,1,2,1)"));
}

void TestUsbCanLink::openFailures_data()
{
    QTest::addColumn<QString>("failingCall");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("calls");

    const QString cleanup = QStringLiteral(",VCI_ReadErrInfo(4,1,2),VCI_ClearBuffer(4,1,2),VCI_CloseDevice(4,1)");
    QTest::newRow("adapter does not open")
        << QStringLiteral("VCI_OpenDevice") << 0 << QStringLiteral("VCI_OpenDevice(4,1,0)");
    QTest::newRow("channel does not initialise")
        << QStringLiteral("VCI_InitCAN") << 1 << QStringLiteral("VCI_OpenDevice(4,1,0),VCI_InitCAN(4,1,2)") + cleanup;
    QTest::newRow("channel does not start")
        << QStringLiteral("VCI_StartCAN") << 2
        << QStringLiteral("VCI_OpenDevice(4,1,0),VCI_InitCAN(4,1,2),VCI_StartCAN(4,1,2)") + cleanup;
    QTest::newRow("no settings given") << QString() << 0 << QString();
}

void TestUsbCanLink::openFailures()
{
    QFETCH(QString, failingCall);
    QFETCH(int, code);
    QFETCH(QString, calls);

    UsbCanLinkThread link;
    if (!failingCall.isEmpty()) {
        fake.setResult(failingCall.toLatin1().constData(), 0);
        link.setLinkConfig(testConfig());
    }
    QStringList answers;
    connect(&link, &UsbCanLinkThread::errorOccured, this,
            [&](int error) { answers << QStringLiteral("error %1").arg(error); });
    connect(&link, &UsbCanLinkThread::canDevOpenResp, this,
            [&](bool success) { answers << QStringLiteral("open %1").arg(success); });
    link.openLink();
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, kWaitMs);
    QCOMPARE(answers, QStringList({QStringLiteral("error %1").arg(code), QStringLiteral("open 0")}));
    QCOMPARE(fake.log(), calls);
    QVERIFY(!link.linkIsOpen());
    QVERIFY(!link.sendData(makeFrames(1, 1)));
}

void TestUsbCanLink::transmitResult_data()
{
    QTest::addColumn<int>("libraryResult");
    QTest::addColumn<bool>("reported");
    QTest::newRow("frames sent") << 2 << true;
    QTest::newRow("nothing sent") << 0 << false;
    QTest::newRow("error value") << -1 << false;
}

void TestUsbCanLink::transmitResult()
{
    QFETCH(int, libraryResult);
    QFETCH(bool, reported);

    UsbCanLinkThread link;
    link.setLinkConfig(testConfig());
    QVERIFY(openLink(link));
    fake.setResult("VCI_Transmit", libraryResult);
    QSignalSpy sendResp(&link, &UsbCanLinkThread::sendDataResp);
    QVERIFY(link.sendData(makeFrames(2, 0x300)));
    QVERIFY(sendResp.wait(kWaitMs));
    QCOMPARE(sendResp.first().first().toBool(), reported);
    // One answer per send: a second send's answer is the next one.
    fake.setResult("VCI_Transmit", 2);
    QVERIFY(link.sendData(makeFrames(2, 0x400)));
    QTRY_COMPARE_WITH_TIMEOUT(sendResp.count(), 2, kWaitMs);
    QCOMPARE(sendResp.at(1).first().toBool(), true);
}

void TestUsbCanLink::receiveFailureDropsWaitingFrames()
{
    UsbCanLinkThread link;
    QSignalSpy received(&link, &UsbCanLinkThread::canFramesReceived);
    link.setLinkConfig(testConfig());
    QVERIFY(openLink(link));
    fake.setResult("VCI_Receive", -1);
    const QList<VCI_CAN_OBJ> incoming = makeFrames(4, 0x500);
    fake.queueFrames(incoming.constData(), static_cast<int>(incoming.size()));
    QTRY_COMPARE_WITH_TIMEOUT(fake.framesWaiting(), 0, kWaitMs);
    QVERIFY(
        fake.log().endsWith(QStringLiteral("VCI_Receive(4,1,2,4,10),VCI_ReadErrInfo(4,1,2),VCI_ClearBuffer(4,1,2)")));
    QCOMPARE(received.count(), 0);
    QVERIFY(link.linkIsOpen());
}

void TestUsbCanLink::largeBacklogSpansPolls()
{
    UsbCanLinkThread link;
    QSignalSpy received(&link, &UsbCanLinkThread::canFramesReceived);
    link.setLinkConfig(testConfig());
    QVERIFY(openLink(link));
    const QList<VCI_CAN_OBJ> incoming = makeFrames(3000, 1);
    fake.queueFrames(incoming.constData(), static_cast<int>(incoming.size()));
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, kWaitMs);
    const auto first = received.at(0).first().value<QList<VCI_CAN_OBJ>>();
    const auto second = received.at(1).first().value<QList<VCI_CAN_OBJ>>();
    QCOMPARE(first.size(), UsbCanLinkWorker::kReceiveBufferFrames);
    QCOMPARE(first.first().id, quint32(1));
    QCOMPARE(second.size(), 3000 - UsbCanLinkWorker::kReceiveBufferFrames);
    QCOMPARE(second.last().id, quint32(3000));
    QVERIFY(fake.log().contains(QStringLiteral("VCI_Receive(4,1,2,2048,10),VCI_Receive(4,1,2,952,10)")));
}

void TestUsbCanLink::idleLinkDoesNotSpin()
{
    UsbCanLinkThread link;
    link.setLinkConfig(testConfig());
    QVERIFY(openLink(link));
    // No signal marks "idle"; the poll rate over a stretch of wall time is the measure.
    const int before = fake.callCount("VCI_GetReceiveNum");
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(500);
    const int polls = fake.callCount("VCI_GetReceiveNum") - before;
    const qint64 elapsedMs = clock.elapsed();
    QVERIFY2(polls > 0, "an open adapter is polled");
    QVERIFY2(polls <= 2 * elapsedMs, qPrintable(QStringLiteral("%1 polls in %2 ms").arg(polls).arg(elapsedMs)));
}

void TestUsbCanLink::destroyWhileOpenClosesAdapter()
{
    auto link = std::make_unique<UsbCanLinkThread>();
    QSignalSpy closed(link.get(), &UsbCanLinkThread::canDevClosed);
    link->setLinkConfig(testConfig());
    QVERIFY(openLink(*link));
    link.reset();
    QVERIFY(fake.log().endsWith(kCloseCalls));
    QCOMPARE(closed.count(), 0);

    delete new UsbCanLinkThread; // never started
}

QTEST_GUILESS_MAIN(TestUsbCanLink)
#include "tst_usbcanlink.moc"
