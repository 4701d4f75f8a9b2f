#include "VelmoraCore/link/LinkManager.h"

#include "KovCore/link/KovSerialPortLink.h"
#include "KovCore/link/KovSerialPortLinkConfig.h"
#include "KovCore/link/KovUdpSocketLink.h"
#include "KovCore/link/KovUdpSocketLinkConfig.h"
#include "VelmoraCore/protocol/RynFrameRouter.h"
#include "VelmoraCore/protocol/VelmoraProtocolProcesser.h"
#include "VelmoraProtocol/frame/RynProtoFrameHeader.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <spdlog/spdlog.h>

namespace {

// Telemetry requests are never acknowledged: the telemetry they ask for is no reply anyone waits
// for to the millisecond. Every other frame the station sends may be answered.
bool awaitsReply(const QByteArray &frame)
{
    const RynProtoFrameHeader header(reinterpret_cast<const uint8_t *>(frame.constData()), std::size_t(frame.size()));
    if (!header.complete())
        return true;
    const RynProtoRegistry::MsgInfo *msg = RynProtoRegistry::findMsg(header.messageId());
    return !msg || msg->kind != RynProtoRegistry::MsgKind::TeleRequest;
}

} // namespace

LinkManager::LinkManager(QObject *parent) : QObject(parent)
{
    m_processer = new VelmoraProtocolProcesser(this);
    m_frameRouter = new RynFrameRouter(this);
    // The frames cross to the GUI thread once, whatever the number of vehicles: the router then
    // calls only the receivers of each frame's sender.
    m_processer->setFrameRouter(m_frameRouter);
    m_serialLink = new KovSerialPortLink(this);
    m_udpLink = new KovUdpSocketLink(this);

    connect(m_serialLink, &KovAbstractLink::openLinkResp, this, &LinkManager::serialportLinkOpenResp);
    connect(m_serialLink, &KovAbstractLink::linkClosed, this, &LinkManager::serialportLinkDisconnected);
    connect(m_udpLink, &KovAbstractLink::openLinkResp, this, &LinkManager::udpLinkOpenResp);
    connect(m_udpLink, &KovAbstractLink::linkClosed, this, &LinkManager::udpLinkDisconnected);

    // The handlers run in the link threads; they outlive nothing they capture because the
    // destructor ends both threads before the processor is deleted.
    VelmoraProtocolProcesser *processer = m_processer;
    KovAbstractLink *serialLink = m_serialLink;
    KovAbstractLink *udpLink = m_udpLink;
    m_serialLink->registerRecvdDataHandleFunc(
        [processer, serialLink](const QByteArray &bytes) { processer->handleSerialLinkData(bytes, serialLink); });
    m_udpLink->registerRecvdDatagramHandleFunc(
        [processer, udpLink](const KovDatagramSource &sender, const QByteArray &bytes) {
            processer->handleUdpLinkData(sender, bytes, udpLink);
        });
}

LinkManager::~LinkManager()
{
    // Both threads end, open or not: a serial port whose open answer is still on its way can
    // already be delivering bytes to the processor.
    m_serialLink->stop();
    m_udpLink->stop();
    delete m_serialLink;
    delete m_udpLink;
}

bool LinkManager::hasLink(KovAbstractLink *link) const
{
    return link && (link == m_serialLink || link == m_udpLink);
}

bool LinkManager::serialportLinkIsOpen() const
{
    return m_serialLink->isOpen();
}

bool LinkManager::udpSocketLinkIsOpen() const
{
    return m_udpLink->isOpen();
}

bool LinkManager::linkIsOpen() const
{
    return serialportLinkIsOpen() || udpSocketLinkIsOpen();
}

void LinkManager::setSerialPortLinkConfig(const std::shared_ptr<KovSerialPortLinkConfig> &config)
{
    m_serialLink->setLinkConfig(config);
}

void LinkManager::setUdpSocketLinkConfig(const std::shared_ptr<KovUdpSocketLinkConfig> &config)
{
    m_udpLink->setLinkConfig(config);
}

void LinkManager::openSerialPortLink(const std::shared_ptr<KovLinkAbstractConfig> &config)
{
    m_serialCloseAsked = false;
    if (config)
        m_serialLink->open(config);
    else
        m_serialLink->open();
}

void LinkManager::openUdpSocketLink(const std::shared_ptr<KovLinkAbstractConfig> &config)
{
    m_udpCloseAsked = false;
    if (config)
        m_udpLink->open(config);
    else
        m_udpLink->open();
}

void LinkManager::closeSerialPortLink()
{
    m_serialCloseAsked = true;
    m_serialLink->close();
}

void LinkManager::closeUdpSocketLink()
{
    m_udpCloseAsked = true;
    m_udpLink->close();
}

bool LinkManager::takesNewVehiclesFrom(const KovAbstractLink *link) const
{
    if (link && link == m_serialLink)
        return !m_serialCloseAsked && m_serialLink->isOpen();
    if (link && link == m_udpLink)
        return !m_udpCloseAsked && m_udpLink->isOpen();
    return false;
}

bool LinkManager::sendToLink(const QByteArray &bytes, const QString &address)
{
    if (m_serialLink->isOpen())
        return m_serialLink->sendData(bytes);
    if (m_udpLink->isOpen())
        return m_udpLink->broadcastData(bytes, address, awaitsReply(bytes));
    spdlog::error("<Link> no valid link to send data");
    return false;
}

bool LinkManager::sendToSerialLink(const QByteArray &bytes)
{
    return m_serialLink->isOpen() && m_serialLink->sendData(bytes);
}

bool LinkManager::sendToUdpLink(const QByteArray &bytes)
{
    return m_udpLink->isOpen() && m_udpLink->broadcastData(bytes, QString());
}
