/*
 * Runs a serial port link against a pair of joined device paths from SocatPty: the link opens path
 * A, and a QSerialPort in the test's thread plays the device on path B. Received bytes reach the
 * recorder in the link's thread and are also emitted as dataReceived in the test's thread. The
 * peer is driven with blocking calls, while the link's signals need the test's event loop and are
 * awaited with spies. A pair has to be started before its paths are used, and the link must have
 * answered an open before data is sent.
 */
#include "LinkRecorder.h"
#include "tests/support/SocatPty.h"
#include "KovCore/link/KovSerialPortLink.h"
#include "KovCore/link/KovSerialPortLinkConfig.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QSerialPort>
#include <QSignalSpy>
#include <QtTest>

namespace {

constexpr int kWaitMs = 15000;

std::shared_ptr<KovSerialPortLinkConfig> serialConfig(const QString &port, int baudrate = 115200)
{
    auto config = std::make_shared<KovSerialPortLinkConfig>();
    config->setPortName(port);
    config->setBaudrate(baudrate);
    return config;
}

// Reads from the peer until size bytes arrived or the time is up.
QByteArray readPeer(QSerialPort &peer, qsizetype size, int timeoutMs = kWaitMs)
{
    QByteArray got = peer.readAll();
    QDeadlineTimer deadline(timeoutMs);
    while (got.size() < size && !deadline.hasExpired()) {
        // Waits in steps of at most 200 ms and not past the deadline: with 50 ms left, the step is
        // 50 ms.
        peer.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 200)));
        got += peer.readAll();
    }
    return got;
}

// write only fills the port's buffer, so the loop keeps pushing until the system has taken every
// byte or the time is up. A true result does not mean that the link has read them yet.
bool writePeer(QSerialPort &peer, const QByteArray &bytes)
{
    if (peer.write(bytes) != bytes.size())
        return false;
    QDeadlineTimer deadline(kWaitMs);
    while (peer.bytesToWrite() > 0 && !deadline.hasExpired())
        peer.waitForBytesWritten(200);
    return peer.bytesToWrite() == 0;
}

bool openLink(KovSerialPortLink &link, const QString &port, int baudrate = 115200)
{
    // The spy exists before open is called, so the answer cannot be missed. No answer in time,
    // more than one answer, or a negative one all make the result false.
    QSignalSpy openSpy(&link, &KovAbstractLink::openLinkResp);
    link.open(serialConfig(port, baudrate));
    return openSpy.wait(kWaitMs) && openSpy.size() == 1 && openSpy.at(0).at(0).toBool();
}

} // namespace

class TestKovSerialPortLink : public QObject
{
    Q_OBJECT

private slots:
    void transfersBothWays_data();
    void transfersBothWays();
    void openFailsOnMissingPort();
    void peerLossIsReportedAndLinkReopens();
    void closeReportsOnceAndReopens();
    void openWhileOpenKeepsPort();
    void handlerChangesReachRunningWorker();
    void destroyWhileReceiving();
};

void TestKovSerialPortLink::transfersBothWays_data()
{
    QTest::addColumn<int>("baudrate");
    QTest::addColumn<int>("size");
    QTest::newRow("9600, one frame") << 9600 << 32;
    // 64 * 1024 is 65536 bytes, which may arrive in many pieces, so the test joins the pieces and
    // compares the whole.
    QTest::newRow("115200, 64 KiB") << 115200 << 64 * 1024;
    QTest::newRow("921600, 64 KiB") << 921600 << 64 * 1024;
    QTest::newRow("43000 (non-standard), 4 KiB") << 43000 << 4096;
}

void TestKovSerialPortLink::transfersBothWays()
{
    QFETCH(int, baudrate);
    QFETCH(int, size);

    SocatPty pty;
    QVERIFY2(pty.start(), qPrintable(pty.errorString()));
    KovSerialPortLink link;
    // Attached before the link opens, so that no received byte can go by unrecorded.
    auto rec = LinkRecorder::attachData(link);
    QSignalSpy dataSpy(&link, &KovAbstractLink::dataReceived);
    QVERIFY(openLink(link, pty.devicePathA(), baudrate));
    QVERIFY(link.isOpen());

    QSerialPort peer(pty.devicePathB());
    peer.setBaudRate(baudrate);
    QVERIFY2(peer.open(QIODevice::ReadWrite), qPrintable(peer.errorString()));

    const QByteArray outbound = patternBytes(size, 7);
    QVERIFY(link.sendData(outbound));
    // readPeer blocks this thread, so the sending must make progress in the link's own thread; if
    // it needed the test's event loop, this would time out.
    QCOMPARE(readPeer(peer, outbound.size()), outbound);

    const QByteArray inbound = patternBytes(size, 101);
    QVERIFY(writePeer(peer, inbound));
    // The recorder is filled from another thread, so the test first waits for the byte count and
    // only then compares the contents.
    QTRY_COMPARE_WITH_TIMEOUT(rec->byteCount(), inbound.size(), kWaitMs);
    QCOMPARE(rec->bytes(), inbound);
    QVERIFY(!rec->threads().contains(QThread::currentThread()));

    // The same bytes are re-emitted in the front object's thread.
    QByteArray emitted;
    // The handler can be finished while emissions still wait in the queue. Each try rebuilds the
    // text from all recorded signals, and clearing it first keeps earlier tries from being added
    // twice.
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 emitted.clear();
                                 for (const auto &args : std::as_const(dataSpy))
                                     emitted += args.at(0).toByteArray();
                                 return emitted.size() >= inbound.size();
                             }()),
                             kWaitMs);
    QCOMPARE(emitted, inbound);
}

void TestKovSerialPortLink::openFailsOnMissingPort()
{
    QTemporaryDir dir;
    KovSerialPortLink link;
    QSignalSpy openSpy(&link, &KovAbstractLink::openLinkResp);
    // A path inside a newly made, empty directory cannot exist, whatever devices the machine has.
    const QString missing = dir.filePath(QStringLiteral("no-such-tty"));
    link.open(serialConfig(missing));
    QVERIFY(openSpy.wait(kWaitMs));
    QCOMPARE(openSpy.at(0).at(0).toBool(), false);
    // The reason is there by the time the answer is.
    QCOMPARE(link.lastOpenError(), QStringLiteral("serial port %1: No such file or directory").arg(missing));
    QVERIFY(!link.isOpen());
    QVERIFY(!link.sendData("x"));

    // With no settings anywhere the worker's defaults name no port.
    openSpy.clear();
    // The spy was cleared, so index 0 below is the answer to this call and not the earlier
    // failure.
    link.open();
    QVERIFY(openSpy.wait(kWaitMs));
    QCOMPARE(openSpy.at(0).at(0).toBool(), false);
}

void TestKovSerialPortLink::peerLossIsReportedAndLinkReopens()
{
    auto first = std::make_unique<SocatPty>();
    QVERIFY2(first->start(), qPrintable(first->errorString()));
    KovSerialPortLink link;
    auto rec = LinkRecorder::attachData(link);
    QVERIFY(openLink(link, first->devicePathA()));

    QSignalSpy closedSpy(&link, &KovAbstractLink::linkClosed);
    // Saved before the kill, because the expected message is built from it afterwards.
    const QString devicePath = first->devicePathA();
    // Nobody calls close here: the device vanishes under the open link, which has to notice this
    // by itself and report it.
    first->kill();
    QVERIFY(closedSpy.wait(kWaitMs));
    QCOMPARE(closedSpy.size(), 1);
    QVERIFY(!link.isOpen());
    QVERIFY(!link.sendData("lost"));
    // The reason says the device went, then what the system reported for the failing call.
    const QString reasonStart = QStringLiteral("serial port %1: the device closed or went away: ").arg(devicePath);
    QVERIFY2(link.lastLossReason().startsWith(reasonStart), qPrintable(link.lastLossReason()));
    QVERIFY2(link.lastLossReason().size() > reasonStart.size(), qPrintable(link.lastLossReason()));

    SocatPty second;
    QVERIFY2(second.start(), qPrintable(second.errorString()));
    QVERIFY(openLink(link, second.devicePathA()));
    QSerialPort peer(second.devicePathB());
    QVERIFY2(peer.open(QIODevice::ReadWrite), qPrintable(peer.errorString()));
    QVERIFY(writePeer(peer, "back again"));
    // Nothing was sent through the first pair, so the recorder, still attached to the same link,
    // holds exactly these bytes.
    QTRY_COMPARE_WITH_TIMEOUT(rec->bytes(), QByteArray("back again"), kWaitMs);
    QVERIFY(link.sendData("reply"));
    QCOMPARE(readPeer(peer, 5), QByteArray("reply"));
    // Reopening and new traffic add no further notice, so the loss was reported just once.
    QCOMPARE(closedSpy.size(), 1);
}

void TestKovSerialPortLink::closeReportsOnceAndReopens()
{
    SocatPty pty;
    QVERIFY2(pty.start(), qPrintable(pty.errorString()));
    KovSerialPortLink link;
    QVERIFY(openLink(link, pty.devicePathA()));

    QSignalSpy closedSpy(&link, &KovAbstractLink::linkClosed);
    link.close();
    QVERIFY(closedSpy.wait(kWaitMs));
    QVERIFY(!link.isOpen());
    QVERIFY(!link.sendData("closed"));

    // A second close has nothing to close: no notice. The reopen's answer comes after anything
    // the close could have produced, since both travel the same queue.
    link.close();
    QVERIFY(openLink(link, pty.devicePathA()));
    QCOMPARE(closedSpy.size(), 1);
    QVERIFY(link.isOpen());
}

void TestKovSerialPortLink::openWhileOpenKeepsPort()
{
    SocatPty pty;
    QVERIFY2(pty.start(), qPrintable(pty.errorString()));
    SocatPty other;
    QVERIFY2(other.start(), qPrintable(other.errorString()));
    KovSerialPortLink link;
    auto rec = LinkRecorder::attachData(link);
    QVERIFY(openLink(link, pty.devicePathA()));

    // The open port answers true and stays the one in use; the front's settings are untouched.
    QVERIFY(openLink(link, other.devicePathA()));
    // Settings passed to open are not stored in the front object, so this is still null after two
    // opens.
    QVERIFY(!link.linkConfig());
    QSerialPort peer(pty.devicePathB());
    QVERIFY2(peer.open(QIODevice::ReadWrite), qPrintable(peer.errorString()));
    QVERIFY(writePeer(peer, "still here"));
    // The bytes enter at the far end of the first pair; had the link moved to the other pair, none
    // of them would arrive.
    QTRY_COMPARE_WITH_TIMEOUT(rec->bytes(), QByteArray("still here"), kWaitMs);

    // After a close the newer settings take effect.
    QSignalSpy closedSpy(&link, &KovAbstractLink::linkClosed);
    link.close();
    QVERIFY(closedSpy.wait(kWaitMs));
    QSignalSpy openSpy(&link, &KovAbstractLink::openLinkResp);
    // No settings are given, so the worker falls back on those from the second open, which had no
    // effect while the port was open. That is why "moved" must come out at the other pair.
    link.open(nullptr);
    QVERIFY(openSpy.wait(kWaitMs));
    QCOMPARE(openSpy.at(0).at(0).toBool(), true);
    QSerialPort otherPeer(other.devicePathB());
    QVERIFY2(otherPeer.open(QIODevice::ReadWrite), qPrintable(otherPeer.errorString()));
    QVERIFY(link.sendData("moved"));
    QCOMPARE(readPeer(otherPeer, 5), QByteArray("moved"));
}

void TestKovSerialPortLink::handlerChangesReachRunningWorker()
{
    SocatPty pty;
    QVERIFY2(pty.start(), qPrintable(pty.errorString()));
    KovSerialPortLink link;
    auto first = LinkRecorder::attachData(link);
    QVERIFY(openLink(link, pty.devicePathA()));
    QSerialPort peer(pty.devicePathB());
    QVERIFY2(peer.open(QIODevice::ReadWrite), qPrintable(peer.errorString()));
    QSignalSpy dataSpy(&link, &KovAbstractLink::dataReceived);

    // The worker is already running with the first handler, so the removal has to reach it without
    // a reopen.
    link.unregisterRecvdDataHandleFunc();
    QVERIFY(writePeer(peer, "unheard"));
    QVERIFY(dataSpy.wait(kWaitMs)); // still re-emitted without a handler
    // Checked after the chunk has been emitted, so the zero means the handler was skipped and not
    // that the data is still on its way.
    QCOMPARE(first->count(), 0);

    auto second = LinkRecorder::attachData(link);
    QVERIFY(writePeer(peer, "heard"));
    // The earlier bytes are not kept for a later handler: the new recorder begins with "heard".
    QTRY_COMPARE_WITH_TIMEOUT(second->bytes(), QByteArray("heard"), kWaitMs);
    QCOMPARE(first->count(), 0);
}

void TestKovSerialPortLink::destroyWhileReceiving()
{
    SocatPty pty;
    QVERIFY2(pty.start(), qPrintable(pty.errorString()));
    // Declared before the link and shared with its handler, so it can still be read after the link
    // is destroyed.
    auto rec = LinkRecorder::create();
    auto link = std::make_unique<KovSerialPortLink>();
    link->registerRecvdDataHandleFunc(LinkRecorder::dataFunc(rec));
    QVERIFY(openLink(*link, pty.devicePathA()));
    QSerialPort peer(pty.devicePathB());
    QVERIFY2(peer.open(QIODevice::ReadWrite), qPrintable(peer.errorString()));
    QVERIFY(writePeer(peer, patternBytes(16 * 1024)));
    // Waits for the first chunk and not for all 16384 bytes, so the link can be destroyed while it
    // is still receiving.
    QTRY_VERIFY_WITH_TIMEOUT(rec->count() > 0, kWaitMs);
    peer.write(patternBytes(16 * 1024)); // still arriving while the link goes away

    QElapsedTimer timer;
    timer.start();
    link.reset();
    QVERIFY2(timer.elapsed() < 1000 + 2000, "the link thread was not joined within its wait");
    // Taken once the destructor has returned. The peer then goes on writing for up to a second,
    // and a handler call in that time would raise the count and fail the comparison.
    const int afterDestroy = rec->count();
    peer.waitForBytesWritten(1000);
    QCOMPARE(rec->count(), afterDestroy);

    // The port is free again for a new link.
    KovSerialPortLink again;
    QVERIFY(openLink(again, pty.devicePathA()));
}

// Answers and data come from the link's thread through the event loop, so an application object is
// needed, but no window system.
QTEST_GUILESS_MAIN(TestKovSerialPortLink)
#include "tst_kovserialportlink.moc"
