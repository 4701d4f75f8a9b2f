#pragma once

#include "KovCore/KovCoreGlobal.h"
#include "KovCore/link/KovAbstractLink.h"
#include "KovCore/util/KovInputLimits.h"

#include <QAbstractSocket>
#include <QString>

class QIODevice;
class QTimer;

// The part every stream-socket worker shares (TCP client, local socket): connecting and
// disconnecting run on the link thread's event loop with their own deadlines instead of blocking
// it, every open request gets exactly one answer, and a connection that the peer ends or that
// breaks is reported once with the closed notice. The kinds supply the socket, how it connects,
// and the names of their answers. Lives and works in the link thread.
class KOVCORE_EXPORT KovStreamSocketLinkWorker : public KovAbstractLinkWorker
{
    Q_OBJECT
public:
    // A peer that does not read leaves what is written in the socket's buffer: past this many
    // unsent bytes a send is refused (false), until the peer has taken half of them.
    static constexpr qint64 kMaxUnsentBytes = KovInputLimits::kMaxUnsentBytesPerPeer;

    ~KovStreamSocketLinkWorker() override; // drops the connection without a closed notice

    void openLink() override;
    void closeLink() override;
    bool sendData(const QByteArray &bytes) override;
    bool linkIsOpen() const override;

    QString lastError() const;

public slots:
    void readBytes();

protected:
    // kindText names the kind in log lines ("tcp", "local socket").
    KovStreamSocketLinkWorker(const char *kindText, int connectTimeoutMs, int disconnectTimeoutMs,
                              QObject *parent = nullptr);

    // Called once by the kind's constructor with its socket (a Qt child of the worker). The kind
    // also connects its socket's connected, disconnected and errorOccurred notices to the
    // handlers below, directly.
    void attachSocket(QIODevice *socket);
    void onConnected();
    void onSocketError();
    void onConnectionLost();

    virtual QAbstractSocket::SocketState socketState() const = 0;
    virtual bool socketHasError() const = 0;
    // Starts connecting with the worker's settings; the outcome comes through the handlers, and
    // may come before this returns.
    virtual void connectToPeer() = 0;
    virtual void disconnectFromPeer() = 0;
    virtual void abortSocket() = 0;
    virtual void flushSocket() = 0;
    virtual void emitOpenResp(bool success) = 0;
    virtual void emitClosed() = 0;
    // After the received-data handler has had the bytes.
    virtual void emitBytesReceived(const QByteArray &bytes);

private:
    void onConnectTimeout();
    void onAboutToClose();
    void failConnect(const QString &error);
    void answerOpen(bool success);

    const char *const m_kindText;
    const int m_connectTimeoutMs;
    const int m_disconnectTimeoutMs;
    QIODevice *m_socket = nullptr;
    QTimer *m_connectTimer = nullptr;
    QTimer *m_disconnectTimer = nullptr;
    QString m_lastError;
    // Open requests that wait for the connection attempt in progress; each gets one answer.
    int m_pendingOpenAnswers = 0;
    // Set once an open answered true, until the closed notice for that connection has gone out.
    bool m_linkUp = false;
    // Sends refused since the peer stopped reading; 0 while sends go through.
    quint64 m_refusedSends = 0;
};
