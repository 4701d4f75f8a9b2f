#pragma once

#include "KovCore/KovCoreGlobal.h"
#include "KovCore/link/KovAbstractLink.h"
#include "KovCore/link/KovUdpSocketLink.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>

struct KovUdpSendChannel;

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
