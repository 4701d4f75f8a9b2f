#pragma once

#include "KovCore/KovCoreGlobal.h"
#include "KovCore/link/KovAbstractLink.h"
#include "KovCore/link/KovStreamSocketLinkWorker.h"

class QLocalSocket;
class KovLocalSocketLinkConfig;

// A link to a local server (a named endpoint of the operating system). Created and driven in one
// thread; the socket lives in the link thread, where the received-data handler is called before
// the bytes are re-emitted as dataReceived in the front object's thread. A server that goes away
// is reported with linkClosed and the link can be opened again. The link thread never blocks on
// the socket, so destroying the link ends the thread at once even while a connect is pending.
// A received-data handler also reaches a running worker (queued behind the requests already made).
class KOVCORE_EXPORT KovLocalSocketLink : public KovAbstractLink
{
public:
    explicit KovLocalSocketLink(QObject *parent = nullptr);
    ~KovLocalSocketLink() override; // stops and joins the link thread

    bool start() override;
    // Takes the settings (unless the link is open) and connects; an open link answers true at once.
    void open(const std::shared_ptr<KovLinkAbstractConfig> &config) override;
    using KovAbstractLink::open; // without settings: does nothing
};

// Link thread object of KovLocalSocketLink; lives in the front object's thread.
class KOVCORE_EXPORT KovLocalSocketLinkThread : public KovAbstractLinkThread
{
    Q_OBJECT
public:
    explicit KovLocalSocketLinkThread(QObject *parent = nullptr);
    ~KovLocalSocketLinkThread() override;

signals:
    void bytesReceived(const QByteArray &data);
    void socketOpenResp(bool success);
    void socketClosed();

protected:
    KovAbstractLinkWorker *createWorker() override;
    void connectWorker(KovAbstractLinkWorker *worker) override;
    const char *workerNotReadyText() const override;
};

// Owns the QLocalSocket; lives and works in the link thread.
class KOVCORE_EXPORT KovLocalSocketLinkWorker : public KovStreamSocketLinkWorker
{
    Q_OBJECT
public:
    static constexpr int kConnectTimeoutMs = 30000;
    static constexpr int kDisconnectTimeoutMs = 30000;

    explicit KovLocalSocketLinkWorker(QObject *parent = nullptr);
    ~KovLocalSocketLinkWorker() override;

    KovLinkAbstractConfig *linkConfig() const override;

signals:
    void bytesReceived(const QByteArray &data);
    void openResp(bool success);
    void socketClosed();

protected:
    QAbstractSocket::SocketState socketState() const override;
    bool socketHasError() const override;
    void connectToPeer() override;
    void disconnectFromPeer() override;
    void abortSocket() override;
    void flushSocket() override;
    void emitOpenResp(bool success) override;
    void emitClosed() override;
    void emitBytesReceived(const QByteArray &bytes) override;

private:
    QLocalSocket *m_socket = nullptr;
    KovLocalSocketLinkConfig *m_linkConfig = nullptr;
};
