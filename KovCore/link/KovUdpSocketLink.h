#pragma once

#include "KovCore/KovCoreGlobal.h"
#include "KovCore/link/KovAbstractLink.h"
#include "KovCore/link/KovDatagramSource.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

class KovUdpSocketLinkConfig;
class KovUdpSocketLinkThread;

// Called in the link thread for every received datagram, with its sender's address and port.
using ReceivedDatagramHandleFunc = std::function<void(const KovDatagramSource &sender, const QByteArray &data)>;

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
