/*
 * Passes the link's operations on to a thread object, which does the socket work through its
 * worker. Settings are stored here before an open is requested, so a later open without arguments
 * can reuse them. The outcome of opening and closing comes back as signals of the thread object,
 * connected once in the constructor.
 */
#include "KovCore/link/KovUdpSocketLink.h"

#include "KovCore/link/KovUdpSocketLinkThread.h"

#include <QUdpSocket>

#include <utility>

namespace {
constexpr int kUdpDestroyWaitMs = 500;
constexpr int kUdpStopWaitMs = 5000;
} // namespace

KovUdpSocketLink::KovUdpSocketLink(QObject *parent)
    : KovAbstractLink(parent)
    , m_thread(new KovUdpSocketLinkThread(this))
{
    setLinkThread(m_thread);
    connect(m_thread, &KovUdpSocketLinkThread::udpSocketOpenResp, this, &KovUdpSocketLink::_respOpenLink);
    connect(m_thread, &KovUdpSocketLinkThread::udpSocketClosed, this, &KovUdpSocketLink::_respCloseLink);
}

KovUdpSocketLink::~KovUdpSocketLink()
{
    // Joining comes before the rest of the teardown, as the link thread may still be calling a
    // handler.
    m_thread->quitAndJoin(kUdpDestroyWaitMs);
    m_recvdDatagramHandleFunc = nullptr;
}

bool KovUdpSocketLink::start()
{
    m_thread->startThread();
    return true;
}

void KovUdpSocketLink::open(const std::shared_ptr<KovLinkAbstractConfig> &config)
{
    storeLinkConfig(config);
    openInLinkThread(config);
}

void KovUdpSocketLink::open()
{
    open(linkConfig());
}

void KovUdpSocketLink::registerRecvdDatagramHandleFunc(ReceivedDatagramHandleFunc func)
{
    // The thread object gets its copy first; after the move below, func may be empty.
    m_thread->registerRecvdDatagramHandleFunc(func);
    m_recvdDatagramHandleFunc = std::move(func);
}

void KovUdpSocketLink::unregisterRecvdDatagramHandleFunc()
{
    m_thread->unregisterRecvdDatagramHandleFunc();
    m_recvdDatagramHandleFunc = nullptr;
}

void KovUdpSocketLink::stop()
{
    m_thread->quitAndWait(kUdpStopWaitMs);
}

bool KovUdpSocketLink::broadcastData(const QByteArray &bytes, const QString &destination, bool awaitsReply)
{
    return m_thread->broadcastData(bytes, destination, awaitsReply);
}

void KovUdpSocketLink::setBroadcastAddress(const QString &address)
{
    m_thread->setBroadcastAddress(address);
}

bool KovUdpSocketLink::checkPortIsOk(quint16 port, QString &error)
{
    // The local socket gives the port up again on return, so success reserves nothing for a later
    // open.
    QUdpSocket socket;
    const bool ok = socket.bind(QHostAddress::Any, port);
    if (!ok)
        error = socket.errorString();
    return ok;
}
