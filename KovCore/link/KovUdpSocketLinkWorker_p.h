#pragma once

// Private to the UDP link: its worker in the link thread.

#include "KovCore/link/KovAbstractLink.h"
#include "KovCore/link/KovUdpReadPacer.h"
#include "KovCore/link/KovUdpSocketLink.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

class QTimer;
class QUdpSocket;
class KovUdpSocketLinkConfig;
struct KovUdpSendChannel;

// Owns the QUdpSocket; lives and works in the link thread. Reads each datagram as the socket
// announces it, or on a timer while dense traffic that nobody waits for gathers in the socket, as
// its pacer decides. Replies follow sends: for kReplyWindow after one, each datagram is read as it
// comes.
class KovUdpSocketLinkWorker : public KovAbstractLinkWorker
{
    Q_OBJECT
public:
    // One receive pass ends after this many datagrams or this much time, whichever comes first,
    // so requests queued to the link thread wait at most about that long behind inbound traffic.
    static constexpr int kMaxDatagramsPerPass = 64;
    static constexpr std::chrono::microseconds kDrainPassTime{1000};
    static constexpr std::chrono::milliseconds kReplyWindow{100};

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
    // Starts the wait the pacer asked for, unless a reply is awaited.
    void beginWait(KovUdpReadPacer::TimePoint now, std::chrono::milliseconds wait);
    void stopPacing();
    // The receive buffer the kernel holds now, in its own count; 0 when it cannot be read.
    int receiveBufferBytes() const;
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
    KovUdpReadPacer m_pacer;
    QTimer *m_paceTimer = nullptr;
    bool m_lastPassCutShort = false; // more was waiting when the last pass ended
    bool m_pacedPassContinues = false; // the pace timer fires for the rest of a cut-short pass
};
