#pragma once

#include "KovCore/KovCoreGlobal.h"
#include "KovCore/link/KovAbstractLink.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QString>
#include <QStringList>

#include <chrono>

class QTimer;
class QUdpSocket;
class KovUdpSocketLinkConfig;
class KovUdpSocketLinkThread;
struct KovUdpSendChannel;

// Called in the link thread for every received datagram, with its sender as "ip:port".
using ReceivedDatagramHandleFunc = std::function<void(const QString &sender, const QByteArray &data)>;

// A UDP link: binds its receive port on every IPv4 address (joining a multicast group in Multicast
// mode) and hands each datagram, with its sender, to the datagram handler in the link thread.
// Created and driven in one thread; the send operations may be called from any thread and report
// whether the datagram was handed to the network. sendData sends one datagram to the settings'
// broadcast address and send port.
class KOVCORE_EXPORT KovUdpSocketLink : public KovAbstractLink
{
    Q_OBJECT
public:
    explicit KovUdpSocketLink(QObject *parent = nullptr);
    ~KovUdpSocketLink() override; // stops and joins the link thread

    bool start() override;
    // Opens with these settings and keeps them as the front object's settings, also while open.
    void open(const std::shared_ptr<KovLinkAbstractConfig> &config) override;
    void open() override;
    // Handlers (data and datagram alike) reach the next worker only; a running worker keeps the
    // ones it was given, so their targets must outlive the link thread.
    virtual void registerRecvdDatagramHandleFunc(ReceivedDatagramHandleFunc func);
    virtual void unregisterRecvdDatagramHandleFunc();
    void stop() override;

    // One datagram to "ip:port", or to "port" on 255.255.255.255; false for any other text.
    // awaitsReply false: nothing answers this datagram, so the link need not read each datagram
    // the moment it comes for a while, as it does after other sends.
    bool broadcastData(const QByteArray &bytes, const QString &destination, bool awaitsReply = true);
    // Takes effect on the next sendData; the next open brings back the stored settings' address.
    void setBroadcastAddress(const QString &address);

    // Whether the port can be bound on every address right now; error gets the reason when not.
    static bool checkPortIsOk(quint16 port, QString &error);

private:
    KovUdpSocketLinkThread *m_thread = nullptr;
    ReceivedDatagramHandleFunc m_recvdDatagramHandleFunc;
};

// Link thread object of KovUdpSocketLink; lives in the front object's thread.
class KOVCORE_EXPORT KovUdpSocketLinkThread : public KovAbstractLinkThread
{
    Q_OBJECT
public:
    explicit KovUdpSocketLinkThread(QObject *parent = nullptr);
    ~KovUdpSocketLinkThread() override;

    void registerRecvdDatagramHandleFunc(ReceivedDatagramHandleFunc func);
    void unregisterRecvdDatagramHandleFunc();
    bool broadcastData(const QByteArray &bytes, const QString &destination, bool awaitsReply = true);
    bool sendDatagram(const QByteArray &bytes, const QStringList &iplist, const QList<quint16> &portlist);
    void setBroadcastAddress(const QString &address);

signals:
    void udpSocketOpenResp(bool success);
    void udpSocketClosed();

protected:
    KovAbstractLinkWorker *createWorker() override;
    void connectWorker(KovAbstractLinkWorker *worker) override;
    const char *workerNotReadyText() const override;

private:
    ReceivedDatagramHandleFunc m_recvdDatagramHandleFunc; // guarded like the base's handler
    mutable QMutex m_datagramMutex;
    // The bound socket, for sends made straight from the calling thread.
    std::shared_ptr<KovUdpSendChannel> m_sendChannel;
};

// Owns the QUdpSocket; lives and works in the link thread.
class KOVCORE_EXPORT KovUdpSocketLinkWorker : public KovAbstractLinkWorker
{
    Q_OBJECT
public:
    // One receive pass ends after this many datagrams or this much time, whichever comes first,
    // so requests queued to the link thread wait at most about that long behind inbound traffic.
    static constexpr int kMaxDatagramsPerPass = 64;
    static constexpr std::chrono::microseconds kDrainPassTime{1000};
    // While traffic is slow every datagram is read as it comes: a wake-up per datagram costs
    // little then, and a datagram that waited would only be late. Dense traffic that nobody
    // waits for (a fleet's telemetry and heartbeats) may wait up to kPaceMs in the socket, so the
    // link thread wakes once per period instead of once per datagram. Traffic is dense when the
    // last kPaceMs or more of reading brought at least kDensePerMs datagrams a millisecond, and it
    // turns slow again as soon as a paced wait gathers fewer. The kernel drops what does not fit
    // the receive buffer it granted, so pacing starts only where the measured rate takes kPaceMs
    // or more to fill a quarter of it, and a wait is never longer than lets the rate fill that
    // quarter: it starts at kMinPaceMs and grows by doubling at most (a rate that rises while
    // paced has a margin of four, twice that before the buffer is half full). A wait that found
    // the buffer half full ends pacing for kPaceRetryMs. Replies follow sends: for
    // kReplyWindowMs after one, each datagram is read as it comes.
    static constexpr int kPaceMs = 10;
    static constexpr int kMinPaceMs = 1;
    static constexpr int kDensePerMs = 1;
    static constexpr qint64 kPaceRetryMs = 1000;
    static constexpr int kPaceBufferShare = 4;
    static constexpr qint64 kReplyWindowMs = 100;

    explicit KovUdpSocketLinkWorker(QObject *parent = nullptr);
    ~KovUdpSocketLinkWorker() override; // releases the port without a closed notice

    KovLinkAbstractConfig *linkConfig() const override;
    void openLink() override;
    void closeLink() override;
    bool sendData(const QByteArray &bytes) override;
    bool linkIsOpen() const override;

    bool sendDatagram(const QByteArray &bytes, const QStringList &iplist, const QList<quint16> &portlist);
    bool broadcastDatagram(const QByteArray &bytes, const QString &broadcastAddress);
    void setBroadcastAddress(const QString &address);
    void setRecvdDatagramHandleFunc(ReceivedDatagramHandleFunc func);
    // Where the socket is made known to senders in other threads while it is bound.
    void setSendChannel(std::shared_ptr<KovUdpSendChannel> channel);
    // Ends a paced wait: what came meanwhile is read now, and the datagrams after it as they come.
    void readNow();

    static qint64 nowMs(); // steady clock

signals:
    void udpSocketOpenResp(bool success);
    void udpSocketClosed();

public slots:
    void readBytes();

private:
    // One bounded pass through the socket, which arms its notice again.
    void readAnnounced();
    // One bounded pass on the pace timer, straight from the descriptor.
    void readPaced();
    // Up to wanted datagrams in one system call, each handed to the handler; what the call gave.
    int receiveBatch(int wanted);
    // How a pass of readPass ended.
    enum class PassEnd
    {
        Drained, // nothing more was waiting
        CutShort, // the pass reached its datagram or time limit with more waiting
        Interrupted, // the thread is asked to stop
    };
    // Batches straight from the descriptor, up to a pass's datagrams or time; taken counts them.
    PassEnd readPass(int &taken);
    void deliver(quint32 senderIp, quint16 senderPort, const char *data, qint64 size);
    // No send within the reply window.
    bool quiet() const;
    // Publishes that the link thread reads on its timer; false when a send came first.
    bool armPacing();
    void stopPacing();
    // Sets the next paced wait from the buffer the kernel holds now and how fast the socket's
    // queue filled since the last drain.
    void adaptPace();
    // Whether datagrams read as they come have been dense enough, lately, to be read on a timer;
    // sets the first wait when so.
    bool trafficCallsForPacing();
    // Starts counting the datagrams read as they come anew.
    void restartRateWindow(bool dense);
    void noteSend();
    bool isBound() const;
    // Ends the socket's binding; no other thread sends on it afterwards.
    void abortSocket();
    bool writeDatagram(const QByteArray &bytes, const QHostAddress &host, quint16 port);
    void leaveJoinedGroups();

    QUdpSocket *m_udpSocket = nullptr;
    KovUdpSocketLinkConfig *m_linkConfig = nullptr;
    ReceivedDatagramHandleFunc m_recvdDatagramHandleFunc;
    QList<QNetworkInterface> m_joinedInterfaces;
    QHostAddress m_joinedGroup;
    QByteArray m_receiveBuffer;
    // "address:port" texts of the senders seen, by address and port: a fleet on one link
    // interleaves its vehicles datagram by datagram. Bounded, as any host can send.
    QHash<quint64, QString> m_senderTexts;
    std::shared_ptr<KovUdpSendChannel> m_sendChannel;
    QByteArray m_batchBuffer; // batched reads; its pages are backed as datagrams touch them
    QTimer *m_paceTimer = nullptr;
    bool m_pacing = false;           // reading on m_paceTimer, the socket's notice left silent
    bool m_lastPassCutShort = false; // more was waiting when the last pass ended
    bool m_pacedPassContinues = false; // the pace timer fires for the rest of a cut-short pass
    int m_paceMs = kMinPaceMs;     // the next paced wait; 0 after a wait that was too long
    qint64 m_unpacedSinceMs = 0;
    std::chrono::steady_clock::time_point m_drainedAt; // the socket's queue was last left empty
    // Datagrams read as they come since m_rateWindowStart; m_dense: the last whole window was dense.
    std::chrono::steady_clock::time_point m_rateWindowStart;
    qint64 m_rateWindowCount = 0;
    bool m_dense = false;
    double m_pacedQueuedBytes = 0; // what the last paced wait let gather, as the kernel counts it
    double m_pacedSleptMs = 0;
    qint64 m_pacedTaken = 0;       // datagrams the passes after that wait took
    // The kernel's charge for one datagram of the traffic seen (payload and overhead), measured by
    // the paced passes; until then a small datagram's on loopback, rounded up.
    double m_bytesPerDatagram = 1024;
};
