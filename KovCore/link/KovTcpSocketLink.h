#pragma once

#include "KovCore/KovCoreGlobal.h"
#include "KovCore/link/KovAbstractLink.h"

#include <QAbstractSocket>
#include <QString>

class QTcpSocket;
class QTimer;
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

// Owns the QTcpSocket; lives and works in the link thread. Connecting and disconnecting run on the
// link thread's event loop with their own deadlines instead of blocking it.
class KOVCORE_EXPORT KovTcpSocketLinkWorker : public KovAbstractLinkWorker
{
    Q_OBJECT
public:
    static constexpr int kConnectTimeoutMs = 8000;
    static constexpr int kDisconnectTimeoutMs = 3000;

    explicit KovTcpSocketLinkWorker(QObject *parent = nullptr);
    ~KovTcpSocketLinkWorker() override; // drops the connection without a closed notice

    KovLinkAbstractConfig *linkConfig() const override;
    void openLink() override;
    void closeLink() override;
    bool sendData(const QByteArray &bytes) override;
    bool linkIsOpen() const override;

    QString lastError() const;

signals:
    void tcpSocketOpenResp(bool success);
    void tcpSocketClosed();

public slots:
    void readBytes();

private:
    void onConnected();
    void onConnectTimeout();
    void onSocketError(QAbstractSocket::SocketError error);
    void onConnectionLost();
    void onAboutToClose();
    void failConnect(const QString &error);
    void answerOpen(bool success);

    QTcpSocket *m_socket = nullptr;
    KovTcpSocketLinkConfig *m_linkConfig = nullptr;
    QTimer *m_connectTimer = nullptr;
    QTimer *m_disconnectTimer = nullptr;
    QString m_lastError;
    // Open requests that wait for the connection attempt in progress; each gets one answer.
    int m_pendingOpenAnswers = 0;
    // Set once an open answered true, until the closed notice for that connection has gone out.
    bool m_linkUp = false;
};
