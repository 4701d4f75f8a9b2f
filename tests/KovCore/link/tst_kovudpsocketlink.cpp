#include "LinkRecorder.h"
#include "tests/support/LoopbackUdp.h"
#include "tests/support/TestNet.h"
#include "tests/support/UdpReceiveBufferCap.h"
#include "KovCore/link/KovUdpSocketLink.h"
#include "KovCore/link/KovUdpSocketLinkConfig.h"
#include "KovCore/link/KovUdpSocketLinkWorker_p.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QSemaphore>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kWaitMs = 15000;
const QHostAddress kLoopback(QHostAddress::LocalHost);

std::shared_ptr<KovUdpSocketLinkConfig> udpConfig(quint16 sendPort, quint16 recvPort,
                                                  const QString &broadcast = QStringLiteral("127.0.0.1"))
{
    auto config = std::make_shared<KovUdpSocketLinkConfig>(sendPort, recvPort);
    config->setBroadcastAddress(broadcast);
    return config;
}

bool openLink(KovUdpSocketLink &link, const std::shared_ptr<KovLinkAbstractConfig> &config, bool expected = true)
{
    QSignalSpy openSpy(&link, &KovAbstractLink::openLinkResp);
    link.open(config);
    return openSpy.wait(kWaitMs) && openSpy.size() == 1 && openSpy.at(0).at(0).toBool() == expected;
}

// A link on a free TestNet port beside a loopback peer that it sends to (its send port) and that
// sends to it. What the link delivers goes to rec unless the test registers a handler of its own.
struct LoopbackLink
{
    // Bound at once, so a test may open the link with settings of its own.
    explicit LoopbackLink(const QHostAddress &peerAddress = kLoopback)
    {
        peerBound = peer.bind(peerAddress, 0);
        link.registerRecvdDatagramHandleFunc(LinkRecorder::datagramFunc(rec));
    }

    // Settings towards the peer on recvPort.
    std::shared_ptr<KovUdpSocketLinkConfig> config() const { return udpConfig(peer.localPort(), recvPort); }
    bool open() { return peerBound && openLink(link, config()); }
    QString peerName() const { return QStringLiteral("127.0.0.1:%1").arg(peer.localPort()); }
    // The peer sends bytes to the link.
    bool send(const QByteArray &bytes) { return peer.writeDatagram(bytes, kLoopback, recvPort) == bytes.size(); }

    QUdpSocket peer;
    bool peerBound = false;
    const quint16 recvPort = TestNet::freeUdpPort();
    const std::shared_ptr<LinkRecorder> rec = LinkRecorder::create();
    // Last, so that its thread ends before what its handlers use.
    KovUdpSocketLink link;
};

QNetworkDatagram nextDatagram(QUdpSocket &socket, int timeoutMs = kWaitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!socket.hasPendingDatagrams() && timer.elapsed() < timeoutMs)
        socket.waitForReadyRead(200);
    return socket.hasPendingDatagrams() ? socket.receiveDatagram() : QNetworkDatagram();
}

QByteArray sequenceDatagram(quint32 seq)
{
    QByteArray bytes = patternBytes(24, int(seq));
    bytes[0] = char(seq >> 24);
    bytes[1] = char(seq >> 16);
    bytes[2] = char(seq >> 8);
    bytes[3] = char(seq);
    return bytes;
}

quint32 sequenceOf(const QByteArray &bytes)
{
    return (quint32(quint8(bytes[0])) << 24) | (quint32(quint8(bytes[1])) << 16) | (quint32(quint8(bytes[2])) << 8)
           | quint32(quint8(bytes[3]));
}

// A datagram handler that holds the link thread in the first datagram until released.
struct LinkThreadHold
{
    std::shared_ptr<QSemaphore> entered = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>();

    void install(KovUdpSocketLink &link) const
    {
        auto held = std::make_shared<std::atomic_bool>(false);
        link.registerRecvdDatagramHandleFunc(
            [entered = entered, gate = gate, held](const KovDatagramSource &, const QByteArray &) {
                if (held->exchange(true))
                    return;
                entered->release();
                gate->acquire();
            });
    }
};

// Sends 64-byte datagrams to a loopback port as fast as it can, from its own thread, until stopped.
class Flood
{
public:
    explicit Flood(quint16 port)
        : m_thread([this, port]() {
            QUdpSocket socket;
            const QByteArray bytes = patternBytes(64);
            while (m_running.load())
                socket.writeDatagram(bytes, QHostAddress(QHostAddress::LocalHost), port);
        })
    {}
    ~Flood() { stop(); }
    void stop()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic_bool m_running{true};
    std::thread m_thread;
};

// Datagrams of a timing run start with a sequence number and the steady clock's time of sending.
void stampDatagram(char *bytes, quint32 seq, qint64 sentNs)
{
    bytes[0] = char(seq >> 24);
    bytes[1] = char(seq >> 16);
    bytes[2] = char(seq >> 8);
    bytes[3] = char(seq);
    std::memcpy(bytes + 4, &sentNs, sizeof(sentNs));
}

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What one receiver got of a timing run: each datagram's sequence number and how long it took from
// sending to its reader.
class Arrivals
{
public:
    void add(const char *data, qint64 size)
    {
        if (size < 12)
            return;
        qint64 sentNs = 0;
        std::memcpy(&sentNs, data + 4, sizeof(sentNs));
        const qint64 delayNs = steadyNs() - sentNs;
        const quint32 seq = sequenceOf(QByteArray::fromRawData(data, 4));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_delays.insert(seq, delayNs);
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_delays.clear();
    }
    qint64 count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_delays.size();
    }
    // -1 when it never came.
    qint64 delayNs(quint32 seq) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_delays.value(seq, -1);
    }
    qint64 countFrom(quint32 firstSeq, quint32 endSeq) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::count_if(m_delays.keyBegin(), m_delays.keyEnd(),
                             [firstSeq, endSeq](quint32 seq) { return seq >= firstSeq && seq < endSeq; });
    }

private:
    mutable std::mutex m_mutex;
    QHash<quint32, qint64> m_delays;
};

// The two readers a side-by-side round sets against each other, each on the receive buffer a
// stock kernel grants.
enum class Reader {
    Link,
    // A thread of its own blocked in recv, one datagram per call.
    Plain,
};

const char *nameOf(Reader reader)
{
    return reader == Reader::Link ? "link" : "plain";
}

// When each datagram of a run leaves: its sequence number and ns after the run's start (equal
// times go back to back).
using Schedule = QList<QPair<quint32, qint64>>;

// What one reader got of one run, and what its sender really sent.
struct RunResult
{
    QString failure; // why the run could not be made; empty when it was
    qint64 sent = 0;
    qint64 sendingNs = 0;       // from the first datagram sent to the last
    qint64 judgedSendingNs = 0; // the same, of the datagrams judged
    int lagSkips = 0;           // times the sender, kept from its core, went on from where it was
    qint64 firstDelayNs = -1;   // of the datagram given to received(); -1: lost
    qint64 received = 0;        // from the datagram given to received() on
};

// One run of a side-by-side round: a fresh reader of the kind asked for (a link keeps what the
// traffic taught it, so every run opens one of its own), one datagram through it first (a link's
// first read sets up what every later read uses), then the schedule from a sender thread of its
// own, and the wait for stragglers. The readers of both kinds start inside the same core split
// from the same thread, so they run at the same priority on the same cores; only one runs at a
// time, so neither takes a core from the other, and the sender sends one stream, which a single
// thread keeps at 100 000 datagrams a second where it would not keep twice that to both readers.
//
// The sender's socket is connected (the kernel keeps its route) and its timer slack is a
// microsecond, so it keeps its schedule. A sender kept from its core for longer than half a
// millisecond goes on from where it was instead of sending what it missed at once: a machine's
// load would otherwise turn steady traffic into bursts.
RunResult runOnce(Reader reader, const LoopbackUdp::CoreSplit &cores, int receiveBuffer, const Schedule &schedule,
                  quint32 firstSeq)
{
    constexpr quint32 kWarmUpSeq = 999999; // after every sequence number judged
    RunResult result;
    auto arrivals = std::make_shared<Arrivals>();
    std::unique_ptr<LoopbackUdp::PlainReader> plain;
    std::unique_ptr<KovUdpSocketLink> link;
    quint16 port = 0;
    if (reader == Reader::Plain) {
        plain = std::make_unique<LoopbackUdp::PlainReader>(
            receiveBuffer, [arrivals](const char *data, qint64 size) { arrivals->add(data, size); });
        port = plain->port();
        if (port == 0) {
            result.failure = QStringLiteral("the plain reader's socket could not be made");
            return result;
        }
    } else {
        port = TestNet::freeUdpPort();
        link = std::make_unique<KovUdpSocketLink>();
        link->registerRecvdDatagramHandleFunc([arrivals](const KovDatagramSource &, const QByteArray &data) {
            arrivals->add(data.constData(), data.size());
        });
        if (!openLink(*link, udpConfig(9, port))) {
            result.failure = QStringLiteral("the link did not open");
            return result;
        }
        if (UdpReceiveBufferCap::capBoundSocket(port, receiveBuffer) <= 0) {
            result.failure = QStringLiteral("the link's receive buffer could not be set");
            return result;
        }
    }

    const auto send = [&](const Schedule &what) {
        constexpr qint64 kMaxLagNs = 500000;
        std::thread([&] {
            cores.placeSender(0);
            const int fd = LoopbackUdp::connectedSocket(port);
            ::prctl(PR_SET_TIMERSLACK, 1000UL);
            // Written in place: a datagram made anew for each send costs allocations, which the
            // sanitizer makes dearer than the send itself, and would slow a burst down.
            QByteArray datagram(84, 't');
            const qint64 runStartNs = steadyNs() + 1000000; // the thread is up by then
            qint64 startNs = runStartNs;
            qint64 firstNs = 0;
            qint64 firstJudgedNs = -1;
            for (const auto &[seq, atNs] : what) {
                if (steadyNs() - startNs > atNs + kMaxLagNs) {
                    startNs = steadyNs() - atNs;
                    ++result.lagSkips;
                }
                while (steadyNs() - startNs < atNs) {
                    const qint64 leftNs = atNs - (steadyNs() - startNs);
                    if (leftNs > 200000)
                        std::this_thread::sleep_for(std::chrono::nanoseconds(leftNs - 100000));
                }
                const qint64 nowNs = steadyNs();
                if (result.sent == 0)
                    firstNs = nowNs;
                if (seq >= firstSeq && firstJudgedNs < 0)
                    firstJudgedNs = nowNs;
                if (seq >= firstSeq)
                    result.judgedSendingNs = nowNs - firstJudgedNs;
                stampDatagram(datagram.data(), seq, nowNs);
                if (::send(fd, datagram.constData(), std::size_t(datagram.size()), 0) == datagram.size())
                    ++result.sent;
            }
            result.sendingNs = steadyNs() - firstNs;
            if (fd >= 0)
                ::close(fd);
        }).join();
    };
    const auto settle = [&arrivals](qint64 expected) {
        QElapsedTimer quiet;
        quiet.start();
        qint64 last = -1;
        while (arrivals->count() < expected && quiet.elapsed() < 500) {
            if (arrivals->count() != last) {
                last = arrivals->count();
                quiet.restart();
            }
            QTest::qWait(5);
        }
    };

    // A loaded machine may keep the reader from its core for a while, so the datagram is awaited
    // as long as anything in these tests is.
    send({qMakePair(kWarmUpSeq, qint64(0))});
    QElapsedTimer warmUp;
    warmUp.start();
    while (arrivals->count() == 0 && warmUp.elapsed() < kWaitMs)
        QTest::qWait(5);
    if (arrivals->count() == 0) {
        result.failure = QStringLiteral("the %1 did not get a datagram within %2 ms").arg(nameOf(reader)).arg(kWaitMs);
        return result;
    }
    arrivals->clear();
    result = RunResult();
    send(schedule);
    settle(result.sent);
    result.firstDelayNs = arrivals->delayNs(firstSeq);
    result.received = arrivals->countFrom(firstSeq, kWarmUpSeq);
    return result;
}

// What the link and the plain reader lost in each round that counted.
struct Losses
{
    QList<qint64> link;
    QList<qint64> plain;
    int tried = 0; // rounds
};

// Side-by-side rounds: in each, a run to the link and a run to a plain reader, back to back, in
// turns first (a load that comes and goes meets either as often), each on a receive buffer of
// the size asked for. Returns how many datagrams each lost from firstSeq on, in each round that
// counted; prints each run. A round counts when both senders sent the stretch judged within half
// as long again as its time (and half a millisecond): a sender the load held back sent slower
// traffic than the test is about, which a link that waits too long may well keep (on loopback a
// sender does the receiving side's kernel work too, and under heavy load it kept half the rate).
// Up to three times the rounds asked for are tried. failure: why a run could not be made.
Losses sideBySideRounds(int rounds, int receiveBuffer, const Schedule &schedule, quint32 firstSeq, QString *failure)
{
    // First, so that the readers' threads start on the receivers' cores.
    const LoopbackUdp::CoreSplit cores;
    qint64 expected = 0;
    qint64 firstAtNs = -1;
    qint64 lastAtNs = 0;
    for (const auto &[seq, atNs] : schedule) {
        if (seq < firstSeq)
            continue;
        ++expected;
        firstAtNs = firstAtNs < 0 ? atNs : firstAtNs;
        lastAtNs = atNs;
    }
    const qint64 allowedNs = (lastAtNs - firstAtNs) * 3 / 2 + 500000;
    Losses losses;
    for (; losses.link.size() < rounds && losses.tried < 3 * rounds && failure->isEmpty(); ++losses.tried) {
        const int round = losses.tried;
        const Reader first = round % 2 ? Reader::Plain : Reader::Link;
        const Reader second = round % 2 ? Reader::Link : Reader::Plain;
        qint64 lost[2] = {0, 0}; // by the link, by the plain reader
        bool counts = true;
        for (const Reader reader : {first, second}) {
            const RunResult run = runOnce(reader, cores, receiveBuffer, schedule, firstSeq);
            if (!run.failure.isEmpty()) {
                *failure = run.failure;
                break;
            }
            // Judged against what its sender really sent of the stretch judged.
            const qint64 sentJudged = expected - (qint64(schedule.size()) - run.sent);
            lost[reader == Reader::Link ? 0 : 1] = sentJudged - run.received;
            const bool kept = run.judgedSendingNs <= allowedNs;
            counts = counts && kept;
            qInfo("round %d, %s: sent %lld in %.1f ms, the stretch judged in %.1f ms%s (%d times the sender went on "
                  "from where it was), first judged datagram after %.3f ms, lost %lld of %lld",
                  round, nameOf(reader), run.sent, double(run.sendingNs) / 1e6, double(run.judgedSendingNs) / 1e6,
                  kept ? "" : ", too slow to count", run.lagSkips, double(run.firstDelayNs) / 1e6,
                  sentJudged - run.received, sentJudged);
        }
        if (counts && failure->isEmpty()) {
            losses.link << lost[0];
            losses.plain << lost[1];
        }
    }
    return losses;
}

// The address sanitizer makes the link's datagram (a turn of its event loop, a copy, a handler
// call) many times dearer than a plain reader's recv, and a loaded machine then leaves the link
// too little of a core to keep 100 000 a second at all (8 % more lost in the median round at a
// load of 55), which says nothing of its pacing. So under the sanitizer the side-by-side tests
// send a quarter of the rate into a quarter of the buffer: the buffer lasts as long, and the
// pacer, whose decisions follow how long the buffer lasts at the rate it sees, meets the same
// case for a quarter of the CPU.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kSanitizerScale = 4;
#else
constexpr int kSanitizerScale = 1;
#endif

void reportSanitizerScale(qint64 rate, int receiveBuffer)
{
    if (kSanitizerScale > 1) {
        qInfo("under the address sanitizer: %lld datagrams a second into a receive buffer of %d bytes, which lasts "
              "as long as a stock one at %lld a second",
              rate, receiveBuffer, rate * kSanitizerScale);
    }
}

qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// The link may lose at most margin more than the plain reader in its best round: a loaded
// machine only adds loss, a link that waits where it should not loses in every round. Skips where
// fewer than fewestRounds counted. Prints both readers' best and median rounds.
void judgeBestRounds(const Losses &losses, int fewestRounds, qint64 margin, const char *what)
{
    if (losses.link.size() < fewestRounds) {
        QSKIP(qPrintable(QStringLiteral("the sender kept the rate of %1 in %2 of %3 rounds: this machine is too busy "
                                        "to judge it")
                             .arg(QLatin1String(what))
                             .arg(losses.link.size())
                             .arg(losses.tried)));
    }
    const qint64 linkBest = *std::min_element(losses.link.begin(), losses.link.end());
    const qint64 plainBest = *std::min_element(losses.plain.begin(), losses.plain.end());
    qInfo("of %s, the link lost %lld in its best round, the plain reader %lld (the link at most %lld more); in the "
          "median round %lld and %lld",
          what, linkBest, plainBest, margin, median(losses.link), median(losses.plain));
    QVERIFY2(
        linkBest - plainBest <= margin,
        qPrintable(QStringLiteral("the link lost %1 of %2 in its best round").arg(linkBest).arg(QLatin1String(what))));
}

// An up, multicast-capable interface other than loop-back, with an IPv4 address; none: invalid.
QNetworkInterface multicastInterface(QHostAddress *address)
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::CanMulticast) || !flags.testFlag(QNetworkInterface::IsUp)
            || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
                *address = entry.ip();
                return iface;
            }
        }
    }
    return {};
}

} // namespace

class TestKovUdpSocketLink : public QObject
{
    Q_OBJECT

private slots:
    void deliversEachDatagramWithItsSender();
    void manyDatagramsArriveWithoutLoss();
    void broadcastDataDestinations_data();
    void broadcastDataDestinations();
    void sendDataFollowsBroadcastAddress();
    void sendFailuresAreReported();
    void multicastJoinsGroup();
    void multicastWithoutGroupFailsAndStaysBound();
    void reopenOnAnotherPortWhileOpen();
    void checkPortIsOk();
    void destroyWhileFlooded();
    void sendsStayPromptWhileFlooded();
    void addressedSendsPassAHeldLinkThread();
    void backlogBeyondOnePassIsDrained();
    void burstAfterATrickleLosesNoMoreThanAPlainReader();
    void steadyTrafficLosesNoMoreThanAPlainReader();
    void unaskedDatagramsAndRepliesAllArrive_data();
    void unaskedDatagramsAndRepliesAllArrive();
    void settingsChangedAfterOpenStayOut_data();
    void settingsChangedAfterOpenStayOut();
};

void TestKovUdpSocketLink::deliversEachDatagramWithItsSender()
{
    LoopbackLink f;
    auto plain = LinkRecorder::attachData(f.link);
    QSignalSpy dataSpy(&f.link, &KovAbstractLink::dataReceived);
    QVERIFY(f.open());
    QVERIFY(f.link.isOpen());

    const QList<QByteArray> sent{QByteArray("hello"), QByteArray(), patternBytes(1472)};
    for (const QByteArray &bytes : sent)
        QVERIFY(f.send(bytes));
    QTRY_COMPARE_WITH_TIMEOUT(f.rec->count(), sent.size(), kWaitMs);
    QCOMPARE(f.rec->chunks(), sent);
    QCOMPARE(f.rec->senders(), QList<QString>(sent.size(), f.peerName()));
    QVERIFY(!f.rec->threads().contains(QThread::currentThread()));
    QCOMPARE(plain->count(), 0);
    QCOMPARE(dataSpy.size(), 0);
}

void TestKovUdpSocketLink::manyDatagramsArriveWithoutLoss()
{
    LoopbackLink f;
    QVERIFY(f.open());

    // Paced by what has arrived, so the test never outruns the socket's queue; a link that naps
    // between datagrams (about a thousand a second at best) cannot finish in the time allowed.
    constexpr quint32 total = 20000;
    constexpr quint32 window = 1000;
    QElapsedTimer timer;
    timer.start();
    quint32 next = 0;
    while (next < total && timer.elapsed() < 60000) {
        while (next < total && next < quint32(f.rec->count()) + window) {
            QVERIFY(f.send(sequenceDatagram(next)));
            ++next;
        }
        QThread::yieldCurrentThread();
    }
    QTRY_COMPARE_WITH_TIMEOUT(f.rec->count(), int(total), kWaitMs);
    const qint64 elapsedMs = timer.elapsed();
    qInfo("%u datagrams in %lld ms", total, elapsedMs);
    QVERIFY2(elapsedMs < 15000, "datagrams were delivered at less than about 1300 per second");

    const QList<QByteArray> chunks = f.rec->chunks();
    for (quint32 i = 0; i < total; ++i) {
        if (chunks.at(int(i)) != sequenceDatagram(i))
            QFAIL(qPrintable(QStringLiteral("datagram %1 is %2").arg(i).arg(sequenceOf(chunks.at(int(i))))));
    }
}

void TestKovUdpSocketLink::broadcastDataDestinations_data()
{
    QTest::addColumn<QString>("destination"); // %1: the peer's port
    QTest::addColumn<bool>("sent");
    QTest::newRow("address and port") << QStringLiteral("127.0.0.1:%1") << true;
    QTest::newRow("loopback broadcast and port") << QStringLiteral("127.255.255.255:%1") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("three parts") << QStringLiteral("127.0.0.1:%1:1") << false;
    QTest::newRow("port not a number") << QStringLiteral("127.0.0.1:x%1") << false;
    QTest::newRow("address not an address") << QStringLiteral("no.such.host:%1") << false;
}

void TestKovUdpSocketLink::broadcastDataDestinations()
{
    QFETCH(QString, destination);
    QFETCH(bool, sent);

    LoopbackLink f(QHostAddress::AnyIPv4); // the peer on every address, so the loopback broadcast reaches it too
    QVERIFY(f.open());

    const QString text = destination.contains(QLatin1String("%1")) ? destination.arg(f.peer.localPort()) : destination;
    QCOMPARE(f.link.broadcastData("payload", text), sent);
    // A marker sent afterwards shows whether anything went out before it.
    QVERIFY(f.link.broadcastData("marker", f.peerName()));
    if (sent)
        QCOMPARE(nextDatagram(f.peer).data(), QByteArray("payload"));
    const QNetworkDatagram marker = nextDatagram(f.peer);
    QCOMPARE(marker.data(), QByteArray("marker"));
    QCOMPARE(marker.senderPort(), int(f.recvPort));
}

void TestKovUdpSocketLink::sendDataFollowsBroadcastAddress()
{
    // Two peers on one port, told apart by their loopback address; the fixture's is 127.0.0.1.
    LoopbackLink f;
    QUdpSocket peerTwo;
    if (!peerTwo.bind(QHostAddress(QStringLiteral("127.0.0.2")), f.peer.localPort()))
        QSKIP("127.0.0.2 cannot be bound on this machine");

    QSignalSpy closedSpy(&f.link, &KovAbstractLink::linkClosed);
    QVERIFY(f.open());
    QVERIFY(f.link.sendData("one"));
    QCOMPARE(nextDatagram(f.peer).data(), QByteArray("one"));

    f.link.setBroadcastAddress(QStringLiteral("127.0.0.2"));
    QVERIFY(f.link.sendData("two"));
    QCOMPARE(nextDatagram(peerTwo).data(), QByteArray("two"));
    QCOMPARE(static_cast<KovUdpSocketLinkConfig *>(f.link.linkConfig().get())->broadcastAddress(),
             QStringLiteral("127.0.0.1"));

    // The next open brings the stored settings back.
    f.link.close();
    QVERIFY(closedSpy.wait(kWaitMs));
    QSignalSpy openSpy(&f.link, &KovAbstractLink::openLinkResp);
    f.link.open();
    QVERIFY(openSpy.wait(kWaitMs));
    QVERIFY(openSpy.at(0).at(0).toBool());
    QVERIFY(f.link.sendData("one again"));
    QCOMPARE(nextDatagram(f.peer).data(), QByteArray("one again"));
    QVERIFY(!peerTwo.hasPendingDatagrams());
}

void TestKovUdpSocketLink::sendFailuresAreReported()
{
    LoopbackLink f;
    const QString destination = f.peerName();
    QVERIFY(!f.link.sendData("no worker"));
    QVERIFY(!f.link.broadcastData("no worker", destination));

    QSignalSpy readySpy(&f.link, &KovAbstractLink::ready);
    QVERIFY(f.link.start());
    QVERIFY(readySpy.wait(kWaitMs));
    QVERIFY(f.link.workerIsReady());
    QVERIFY(!f.link.sendData("not bound"));
    QVERIFY(!f.link.broadcastData("not bound", destination));

    QVERIFY(f.open());
    QVERIFY(!f.link.broadcastData(QByteArray(70000, 'x'), destination)); // larger than any datagram
    QVERIFY(f.link.broadcastData("fits", destination));
    QCOMPARE(nextDatagram(f.peer).data(), QByteArray("fits"));

    QSignalSpy closedSpy(&f.link, &KovAbstractLink::linkClosed);
    f.link.close();
    QVERIFY(closedSpy.wait(kWaitMs));
    QVERIFY(!f.link.sendData("closed"));
    QVERIFY(!f.link.broadcastData("closed", destination));
}

void TestKovUdpSocketLink::multicastJoinsGroup()
{
    // Joining a group sends a membership report out of a real interface, so this only runs where
    // the person running the tests says that interface's network may see it.
    if (qEnvironmentVariableIntValue("VELMORA_TEST_MULTICAST") != 1)
        QSKIP("multicast join leaves the machine; set VELMORA_TEST_MULTICAST=1 to run it");
    QHostAddress ifaceAddress;
    const QNetworkInterface iface = multicastInterface(&ifaceAddress);
    if (!iface.isValid())
        QSKIP("no up, multicast-capable, non-loop-back interface with an IPv4 address on this machine");

    LoopbackLink f;
    auto config = f.config();
    config->setLinkMode(KovUdpSocketLinkConfig::Multicast);
    config->setMulticastGroupAddress(QStringLiteral("239.255.43.21"));
    QVERIFY(openLink(f.link, config));

    // Time-to-live 0 keeps the datagram on this machine; loop-back hands it to the local member.
    QUdpSocket sender;
    QVERIFY(sender.bind(QHostAddress::AnyIPv4, 0));
    sender.setMulticastInterface(iface);
    sender.setSocketOption(QAbstractSocket::MulticastTtlOption, 0);
    sender.setSocketOption(QAbstractSocket::MulticastLoopbackOption, 1);
    QCOMPARE(sender.writeDatagram("to the group", QHostAddress(QStringLiteral("239.255.43.21")), f.recvPort),
             qint64(12));
    QTRY_COMPARE_WITH_TIMEOUT(f.rec->count(), 1, kWaitMs);
    QCOMPARE(f.rec->chunks().at(0), QByteArray("to the group"));
    QVERIFY(f.rec->senders().at(0).endsWith(QStringLiteral(":%1").arg(sender.localPort())));

    QSignalSpy closedSpy(&f.link, &KovAbstractLink::linkClosed);
    f.link.close();
    QVERIFY(closedSpy.wait(kWaitMs));
}

void TestKovUdpSocketLink::multicastWithoutGroupFailsAndStaysBound()
{
    LoopbackLink f;
    auto config = f.config();
    config->setLinkMode(KovUdpSocketLinkConfig::Multicast);
    QVERIFY(openLink(f.link, config, false));
    QVERIFY(!f.link.isOpen());

    // The port stays bound until a close, which releases it and reports the close.
    QSignalSpy closedSpy(&f.link, &KovAbstractLink::linkClosed);
    f.link.close();
    QVERIFY(closedSpy.wait(kWaitMs));
}

void TestKovUdpSocketLink::reopenOnAnotherPortWhileOpen()
{
    LoopbackLink f;
    QVERIFY(f.open());

    const quint16 secondPort = TestNet::freeUdpPort();
    auto second = udpConfig(f.peer.localPort(), secondPort);
    QVERIFY(openLink(f.link, second));
    QVERIFY(f.link.isOpen());
    QCOMPARE(f.link.linkConfig(), std::shared_ptr<KovLinkAbstractConfig>(second));

    QVERIFY(f.send("old port"));
    f.peer.writeDatagram("new port", kLoopback, secondPort);
    QTRY_COMPARE_WITH_TIMEOUT(f.rec->count(), 1, kWaitMs);
    QCOMPARE(f.rec->chunks().at(0), QByteArray("new port"));
}

void TestKovUdpSocketLink::checkPortIsOk()
{
    QString error = QStringLiteral("untouched");
    const quint16 port = TestNet::freeUdpPort();
    QVERIFY(KovUdpSocketLink::checkPortIsOk(port, error));
    QCOMPARE(error, QStringLiteral("untouched"));
    QVERIFY(KovUdpSocketLink::checkPortIsOk(0, error));

    QUdpSocket holder; // holds the port exclusively, and stays free of the check's socket
    QVERIFY(holder.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress));
    QVERIFY(!KovUdpSocketLink::checkPortIsOk(port, error));
    QVERIFY(!error.isEmpty());
    QVERIFY(error != QStringLiteral("untouched"));
}

void TestKovUdpSocketLink::destroyWhileFlooded()
{
    auto f = std::make_unique<LoopbackLink>();
    QVERIFY(f->open());
    const auto rec = f->rec;

    Flood flood(f->recvPort);
    QTRY_VERIFY_WITH_TIMEOUT(rec->count() > 1000, kWaitMs);

    QElapsedTimer timer;
    timer.start();
    f.reset();
    const qint64 joinMs = timer.elapsed();
    const int afterDestroy = rec->count();
    flood.stop();
    const int later = rec->count();
    QVERIFY2(joinMs < 500 + 2000, qPrintable(QStringLiteral("joined after %1 ms").arg(joinMs)));
    QCOMPARE(later, afterDestroy);
}

void TestKovUdpSocketLink::sendsStayPromptWhileFlooded()
{
    // A handler that takes 200 us per datagram can take about 5000 a second; the flood brings
    // many times that, so the socket never runs dry while the sends are made.
    LoopbackLink f;
    f.link.registerRecvdDatagramHandleFunc([rec = f.rec](const KovDatagramSource &sender, const QByteArray &data) {
        QElapsedTimer busy;
        busy.start();
        while (busy.nsecsElapsed() < 200000) {}
        rec->add(sender, data);
    });
    QVERIFY(f.open());

    Flood flood(f.recvPort);
    QTRY_VERIFY_WITH_TIMEOUT(f.rec->count() > 100, kWaitMs);

    // Before a send could wait the link thread's full 5 s and fail; now it waits one bounded pass.
    constexpr int kSends = 20;
    qint64 slowestMs = 0;
    int sentOk = 0;
    while (sentOk < kSends && slowestMs < 1000) {
        QElapsedTimer timer;
        timer.start();
        if (!f.link.sendData(QByteArray::number(sentOk)))
            break;
        ++sentOk;
        slowestMs = std::max(slowestMs, timer.elapsed());
    }
    flood.stop();

    QCOMPARE(sentOk, kSends);
    QVERIFY2(slowestMs < 1000, qPrintable(QStringLiteral("slowest send took %1 ms").arg(slowestMs)));
    for (int i = 0; i < kSends; ++i)
        QCOMPARE(nextDatagram(f.peer).data(), QByteArray::number(i));
}

void TestKovUdpSocketLink::addressedSendsPassAHeldLinkThread()
{
    // A send to an address does not wait for the link thread: while a handler holds it, the
    // datagram goes out at once and the send reports success; after a close nothing goes out.
    LoopbackLink f;
    const LinkThreadHold hold;
    hold.install(f.link);
    QVERIFY(f.open());
    QUdpSocket sender;
    QCOMPARE(sender.writeDatagram("hold", kLoopback, f.recvPort), qint64(4));
    QVERIFY(hold.entered->tryAcquire(1, kWaitMs));

    QVERIFY(f.link.broadcastData("while held", f.peerName()));
    const QNetworkDatagram datagram = nextDatagram(f.peer);
    hold.gate->release();
    QCOMPARE(datagram.data(), QByteArray("while held"));
    QCOMPARE(datagram.senderPort(), int(f.recvPort)); // from the link's own socket

    QSignalSpy closedSpy(&f.link, &KovAbstractLink::linkClosed);
    f.link.close();
    QVERIFY(closedSpy.wait(kWaitMs));
    QVERIFY(!f.link.broadcastData("closed", f.peerName()));
}

void TestKovUdpSocketLink::backlogBeyondOnePassIsDrained()
{
    // The handler holds the link thread on the first datagram until the whole burst waits in the
    // socket, so it takes several passes; the last ones come with no new datagram to announce them.
    LoopbackLink f;
    auto gate = std::make_shared<QSemaphore>();
    f.link.registerRecvdDatagramHandleFunc(
        [rec = f.rec, gate](const KovDatagramSource &sender, const QByteArray &data) {
            if (rec->count() == 0)
                gate->acquire();
            rec->add(sender, data);
        });
    QVERIFY(f.open());

    const quint32 total = quint32(KovUdpReadLoop::kMaxDatagramsPerPass) * 4 + 7;
    for (quint32 i = 0; i < total; ++i)
        QVERIFY(f.send(sequenceDatagram(i)));
    gate->release();

    QTRY_COMPARE_WITH_TIMEOUT(f.rec->count(), int(total), kWaitMs);
    const QList<QByteArray> chunks = f.rec->chunks();
    for (quint32 i = 0; i < total; ++i)
        QCOMPARE(sequenceOf(chunks.at(int(i))), i);
}

void TestKovUdpSocketLink::settingsChangedAfterOpenStayOut_data()
{
    QTest::addColumn<bool>("linkThreadBusy");
    QTest::newRow("open starts the link thread") << false;
    QTest::newRow("open queued behind a busy link thread") << true;
}

void TestKovUdpSocketLink::settingsChangedAfterOpenStayOut()
{
    // The caller keeps its settings object and changes it right after the open. Multicast
    // without a group fails to open, so an open that saw the change would answer false.
    QFETCH(bool, linkThreadBusy);
    LoopbackLink f;
    const LinkThreadHold hold;
    hold.install(f.link);
    QSignalSpy openSpy(&f.link, &KovAbstractLink::openLinkResp);
    if (linkThreadBusy) {
        QVERIFY(f.open());
        QVERIFY(f.send("hold"));
        QVERIFY(hold.entered->tryAcquire(1, kWaitMs));
        openSpy.clear();
    }

    auto config = f.config();
    f.link.open(config);
    config->setLinkMode(KovUdpSocketLinkConfig::Multicast);
    hold.gate->release();

    QVERIFY(openSpy.wait(kWaitMs));
    QCOMPARE(openSpy.size(), 1);
    QCOMPARE(openSpy.at(0).at(0).toBool(), true);
    QVERIFY(f.link.isOpen());
}

void TestKovUdpSocketLink::burstAfterATrickleLosesNoMoreThanAPlainReader()
{
    // A trickle of a datagram every 2 ms (one quiet vehicle), then a burst of four times what a
    // stock buffer holds (some 550 small datagrams) at 100 000 a second (a radio link handing over
    // a backlog), to the link and, in turn, to a plain blocking reader on a buffer of the same
    // size. Slow traffic is read as it comes, so the burst finds the link reading, as it
    // finds the plain reader, and the link loses no more of it. A link that kept waiting through
    // the trickle met the burst in a wait and lost a share of it in every round. When the burst's
    // first datagram is read is the pacer's decision, judged by its table; bench_udp_link's
    // BM_UdpLinkBurst measures it beside a plain reader.
    constexpr int kRounds = 12;
    constexpr int kFewestRounds = 6; // that count
    constexpr int kTrickle = 40;
    constexpr qint64 kTrickleGapNs = 2000000;
    constexpr quint32 kBurstSeq = 1000;
    constexpr int kBurst = 2000;
    constexpr qint64 kBurstRate = 100000 / kSanitizerScale;
    constexpr int kReceiveBuffer = UdpReceiveBufferCap::kStockRmemMax / kSanitizerScale;
    // At this rate the buffer lasts some 5 ms, and a reader the load keeps from its core that
    // long loses part of the burst, whichever it is: under load each lost a few hundred in a third
    // of the rounds, the link a little more often (its turn for a datagram costs more), so the
    // median round of nine went either way. (Sent back to back the burst filled the buffer in
    // half a millisecond; at 200 000 a second a loaded machine's sender seldom kept the rate.) A
    // link that waits beyond the buffer loses in every round, a loaded machine only adds loss:
    // each reader is judged by its best round of up to twelve that count. A link that waits 10 ms
    // between reads lost 360 or more of the burst in each; a wait within what the buffer holds is
    // the pacer's decision, which its table judges.
    constexpr qint64 kMargin = kBurst / 20;
    reportSanitizerScale(kBurstRate, kReceiveBuffer);
    Schedule schedule;
    qint64 at = 0;
    for (int i = 0; i < kTrickle; ++i, at += kTrickleGapNs)
        schedule << qMakePair(quint32(i), at);
    for (int i = 0; i < kBurst; ++i)
        schedule << qMakePair(kBurstSeq + quint32(i), at + qint64(i) * 1000000000LL / kBurstRate);

    QString failure;
    const Losses losses = sideBySideRounds(kRounds, kReceiveBuffer, schedule, kBurstSeq, &failure);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    judgeBestRounds(losses, kFewestRounds, kMargin, "the burst");
}

void TestKovUdpSocketLink::steadyTrafficLosesNoMoreThanAPlainReader()
{
    // 100 000 small datagrams a second into a stock kernel's buffer, to the link and, in turn, to
    // a plain reader on a buffer of the same size. At this rate such a buffer lasts some 5 ms,
    // too short for a paced wait, so the link reads as it comes and keeps what the plain reader
    // keeps. A link that paces beyond what the buffer holds loses in every round.
    constexpr qint64 kRate = 100000 / kSanitizerScale;
    constexpr int kReceiveBuffer = UdpReceiveBufferCap::kStockRmemMax / kSanitizerScale;
    constexpr int kRounds = 9;
    constexpr int kFewestRounds = 6; // that count
    constexpr int kPerRound = int(kRate / 5);
    // A reader kept from its core for longer than the buffer lasts loses what came meanwhile,
    // whichever it is, and the link, whose datagram costs more, waits for its core a little more
    // often: in its median round under load it lost up to 650 more than the plain reader did in
    // its own (3 % of what was sent). A link that paces beyond the buffer loses in every round, a
    // loaded machine only adds loss: each reader is judged by its best round. A link that waits
    // 10 ms between reads lost 5999 or more in each (30 %); one that waits 5 ms, within what the
    // buffer holds at this rate, lost 3 to 6 % in the median round but nothing in its best, and
    // is left to the pacer's table.
    constexpr qint64 kMargin = kPerRound / 40;
    reportSanitizerScale(kRate, kReceiveBuffer);
    Schedule schedule;
    for (int i = 0; i < kPerRound; ++i)
        schedule << qMakePair(quint32(i), qint64(i) * 1000000000LL / kRate);

    QString failure;
    const Losses losses = sideBySideRounds(kRounds, kReceiveBuffer, schedule, 0, &failure);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    judgeBestRounds(losses, kFewestRounds, kMargin, "the steady traffic");
}

void TestKovUdpSocketLink::unaskedDatagramsAndRepliesAllArrive_data()
{
    // Every largeEvery-th datagram of a burst is large, the rest small: a burst is read in one
    // system call, so large ones share a batch with small ones around them.
    QTest::addColumn<int>("smallBytes");
    QTest::addColumn<int>("largeBytes");
    QTest::addColumn<int>("largeEvery");
    QTest::newRow("largest amid frames") << 24 << 65507 << 40; // the most an IPv4 datagram carries
    QTest::newRow("60000 amid 1400") << 1400 << 60000 << 5;
    QTest::newRow("2049 amid 2048") << 2048 << 2049 << 2;
}

void TestKovUdpSocketLink::unaskedDatagramsAndRepliesAllArrive()
{
    // A link that has sent nothing lately reads on a timer, many datagrams per system call; after
    // a send it reads the reply as it comes. Either way no datagram is lost, cut or reordered, and
    // each keeps its own sender.
    QFETCH(int, smallBytes);
    QFETCH(int, largeBytes);
    QFETCH(int, largeEvery);
    LoopbackLink f; // its peer is peer A
    QUdpSocket peerB;
    QVERIFY(peerB.bind(kLoopback, 0));
    const QString senderA = f.peerName();
    const QString senderB = QStringLiteral("127.0.0.1:%1").arg(peerB.localPort());
    QVERIFY(f.open());

    QList<QByteArray> expected;
    QList<QString> expectedSenders;
    for (int burst = 0; burst < 5; ++burst) {
        for (int i = 0; i < 40; ++i) {
            const int seq = int(expected.size());
            QByteArray bytes = sequenceDatagram(quint32(seq));
            const int size = i % largeEvery == largeEvery / 2 ? largeBytes : smallBytes;
            bytes += patternBytes(std::max(0, size - int(bytes.size())), seq);
            QUdpSocket &peer = i % 2 ? peerB : f.peer;
            QCOMPARE(peer.writeDatagram(bytes, kLoopback, f.recvPort), qint64(bytes.size()));
            expected << bytes;
            expectedSenders << (i % 2 ? senderB : senderA);
        }
        QTRY_COMPARE_WITH_TIMEOUT(f.rec->count(), int(expected.size()), kWaitMs);
    }

    for (int i = 0; i < 10; ++i) {
        QVERIFY(f.link.broadcastData("ask", senderA));
        QCOMPARE(nextDatagram(f.peer).data(), QByteArray("ask"));
        const QByteArray reply = sequenceDatagram(quint32(expected.size()));
        QVERIFY(f.send(reply));
        expected << reply;
        expectedSenders << senderA;
        QTRY_COMPARE_WITH_TIMEOUT(f.rec->count(), int(expected.size()), kWaitMs);
    }

    QCOMPARE(f.rec->chunks(), expected);
    QCOMPARE(f.rec->senders(), expectedSenders);
}

QTEST_GUILESS_MAIN(TestKovUdpSocketLink)
#include "tst_kovudpsocketlink.moc"
