/*
 * Routes sends either straight to the bound socket from the calling thread or through the worker
 * in the link thread. The send channel is created once here and handed to each new worker, which
 * publishes its descriptor there once bound. The datagram handler is kept under a mutex and copied
 * into a worker when that is created.
 */
#include "KovCore/link/KovUdpSocketLinkThread.h"

#include "KovCore/link/KovUdpSendChannel.h"
#include "KovCore/link/KovUdpSocketLinkWorker_p.h"

#include <QMutexLocker>

KovUdpSocketLinkThread::KovUdpSocketLinkThread(QObject *parent)
    : KovAbstractLinkThread(parent)
    , m_sendChannel(std::make_shared<KovUdpSendChannel>())
{}

KovUdpSocketLinkThread::~KovUdpSocketLinkThread()
{
    QMutexLocker lock(&m_datagramMutex);
    m_recvdDatagramHandleFunc = nullptr;
}

void KovUdpSocketLinkThread::registerRecvdDatagramHandleFunc(ReceivedDatagramHandleFunc func)
{
    QMutexLocker lock(&m_datagramMutex);
    m_recvdDatagramHandleFunc = std::move(func);
}

void KovUdpSocketLinkThread::unregisterRecvdDatagramHandleFunc()
{
    QMutexLocker lock(&m_datagramMutex);
    m_recvdDatagramHandleFunc = nullptr;
}

bool KovUdpSocketLinkThread::broadcastData(const QByteArray &bytes, const QString &destination, bool awaitsReply)
{
    bool sentHere = false;
    bool wakeLinkThread = false;
    {
        // Sending threads can share the read lock. It is held until the send is over, because
        // withdrawing the descriptor needs the write lock and the number could otherwise be closed
        // or reused in between.
        QReadLocker locker(&m_sendChannel->lock);
        // Checked before the text is parsed, so a closed link returns false without logging a bad
        // destination.
        if (m_sendChannel->descriptor < 0)
            return false; // no worker, or its socket is not bound
        QHostAddress host;
        quint16 port = 0;
        if (!KovUdpSend::parseDestination(destination, host, port))
            return false;
        bool sent = false;
        // False means an address that is not IPv4; sentHere then stays false and the worker gets
        // the datagram below.
        if (m_sendChannel->sendHere(bytes, host, port, sent)) {
            if (!sent)
                return false;
            sentHere = true;
            // With awaitsReply false, noteSend is not called at all, so the send time stays as it
            // was and timed reading goes on. Otherwise noteSend clears the pacing flag as it reads
            // it, so of several senders at once only one posts a wake-up.
            wakeLinkThread = awaitsReply && m_sendChannel->noteSend();
        }
    }
    if (sentHere) {
        // Posted with the channel let go: the link thread takes the channel's lock itself to close.
        if (wakeLinkThread)
            postToWorker(
                [](KovAbstractLinkWorker *worker) { static_cast<KovUdpSocketLinkWorker *>(worker)->readNow(); });
        return true;
    }
    // Any other kind of address is the socket's to judge, in the link thread.
    return invokeInWorker([bytes, destination](KovAbstractLinkWorker *worker) {
        // The worker parses the destination text again and sends through its own socket.
        return static_cast<KovUdpSocketLinkWorker *>(worker)->broadcastDatagram(bytes, destination);
    });
}

bool KovUdpSocketLinkThread::sendDatagram(const QByteArray &bytes, const QStringList &iplist,
                                          const QList<quint16> &portlist)
{
    return invokeInWorker([bytes, iplist, portlist](KovAbstractLinkWorker *worker) {
        return static_cast<KovUdpSocketLinkWorker *>(worker)->sendDatagram(bytes, iplist, portlist);
    });
}

void KovUdpSocketLinkThread::setBroadcastAddress(const QString &address)
{
    // The address is captured by value because a posted call can run after this function has
    // returned.
    postToWorker([address](KovAbstractLinkWorker *worker) {
        static_cast<KovUdpSocketLinkWorker *>(worker)->setBroadcastAddress(address);
    });
}

KovAbstractLinkWorker *KovUdpSocketLinkThread::createWorker()
{
    auto *worker = new KovUdpSocketLinkWorker();
    // Both sides share ownership of the channel, so it lives on while either still uses it.
    worker->setSendChannel(m_sendChannel);
    // Registration may come from another thread, so the handler is copied under the mutex.
    QMutexLocker lock(&m_datagramMutex);
    worker->setRecvdDatagramHandleFunc(m_recvdDatagramHandleFunc);
    return worker;
}

void KovUdpSocketLinkThread::connectWorker(KovAbstractLinkWorker *worker)
{
    auto *udpWorker = static_cast<KovUdpSocketLinkWorker *>(worker);
    connect(udpWorker, &KovUdpSocketLinkWorker::udpSocketOpenResp, this, &KovUdpSocketLinkThread::udpSocketOpenResp);
    connect(udpWorker, &KovUdpSocketLinkWorker::udpSocketClosed, this, &KovUdpSocketLinkThread::udpSocketClosed);
}

const char *KovUdpSocketLinkThread::workerNotReadyText() const
{
    return "program error udpsocket linkworker not ready";
}
