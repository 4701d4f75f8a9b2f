#pragma once

// Private to the UDP link: its worker in the link thread.

#include "KovCore/link/KovAbstractLink.h"
#include "KovCore/link/KovUdpReadLoop.h"
#include "KovCore/link/KovUdpSocketLink.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QString>
#include <QStringList>

#include <memory>

class QTimer;
class QUdpSocket;
class KovUdpSocketLinkConfig;
struct KovUdpSendChannel;

// Owns the QUdpSocket; lives and works in the link thread. When and how much it reads is its read
// loop's to decide; the worker gives the loop the socket's operations and hands each datagram to
// the datagram handler.
class KovUdpSocketLinkWorker : public KovAbstractLinkWorker, private KovUdpReadLoop::Io
{
    Q_OBJECT
public:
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

private:
    // KovUdpReadLoop::Io
    KovUdpReadLoop::TimePoint now() const override;
    bool bound() const override;
    bool interrupted() const override;
    int receiveBatch(int wanted) override;
    bool receiveArming() override;
    int receiveBufferBytes() const override;
    std::optional<double> queuedBytes(double &bufferBytes) const override;
    void startTimer(std::chrono::milliseconds wait) override;
    void stopTimer() override;

    bool isBound() const;
    void deliver(quint32 senderIp, quint16 senderPort, const char *data, qint64 size);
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
    std::shared_ptr<KovUdpSendChannel> m_sendChannel;
    QByteArray m_batchBuffer; // batched reads; its pages are backed as datagrams touch them
    QTimer *m_paceTimer = nullptr;
    KovUdpReadLoop m_readLoop{*this};
};
