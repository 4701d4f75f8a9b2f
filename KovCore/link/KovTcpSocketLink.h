#pragma once

#include "KovCore/KovCoreGlobal.h"
#include "KovCore/link/KovAbstractLink.h"
#include "KovCore/link/KovStreamSocketLinkWorker.h"

class QTcpSocket;
class KovTcpSocketLinkConfig;

// A link to a device that listens on a TCP port. Created and driven in one thread; the socket
// lives in the link thread, where the received-data handler is called (nothing is re-emitted).
// A connection that the peer ends, or that breaks, is reported with linkClosed and the link can
// be opened again. The link thread never blocks on the network, so destroying the link ends the
// thread at once even while a connection attempt is still pending. A running worker keeps the
// received-data handler it was given when the thread started.
class KOVCORE_EXPORT KovTcpSocketLink : public KovAbstractLink
{
    Q_OBJECT
public:
    explicit KovTcpSocketLink(QObject *parent = nullptr);
    ~KovTcpSocketLink() override; // stops and joins the link thread

    bool start() override;
    // Takes the settings (unless the link is open) and connects; an open link answers true at once.
    void open(const std::shared_ptr<KovLinkAbstractConfig> &config) override;
    using KovAbstractLink::open; // without settings: does nothing
};

// Link thread object of KovTcpSocketLink; lives in the front object's thread.
class KOVCORE_EXPORT KovTcpSocketLinkThread : public KovAbstractLinkThread
{
    Q_OBJECT
public:
    explicit KovTcpSocketLinkThread(QObject *parent = nullptr);
    ~KovTcpSocketLinkThread() override;

signals:
    void tcpSocketOpenResp(bool success);
    void tcpSocketClosed();

protected:
    KovAbstractLinkWorker *createWorker() override;
    void connectWorker(KovAbstractLinkWorker *worker) override;
    const char *workerNotReadyText() const override;
};

// Owns the QTcpSocket; lives and works in the link thread.
class KOVCORE_EXPORT KovTcpSocketLinkWorker : public KovStreamSocketLinkWorker
{
    Q_OBJECT
public:
    static constexpr int kConnectTimeoutMs = 8000;
    static constexpr int kDisconnectTimeoutMs = 3000;

    explicit KovTcpSocketLinkWorker(QObject *parent = nullptr);
    ~KovTcpSocketLinkWorker() override;

    KovLinkAbstractConfig *linkConfig() const override;

signals:
    void tcpSocketOpenResp(bool success);
    void tcpSocketClosed();

protected:
    QAbstractSocket::SocketState socketState() const override;
    bool socketHasError() const override;
    void connectToPeer() override;
    void disconnectFromPeer() override;
    void abortSocket() override;
    void flushSocket() override;
    void emitOpenResp(bool success) override;
    void emitClosed() override;

private:
    QTcpSocket *m_socket = nullptr;
    KovTcpSocketLinkConfig *m_linkConfig = nullptr;
};
