#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class KovAbstractLink;
class KovLinkAbstractConfig;
class KovSerialPortLink;
class KovSerialPortLinkConfig;
class KovUdpSocketLink;
class KovUdpSocketLinkConfig;
class RynFrameRouter;
class VelmoraProtocolProcesser;

// One connection of the station: a serial link and a UDP link feeding one protocol processor.
// Only one of the two is meant to be open at a time; outgoing bytes go to the serial link when it
// is open, else to the UDP link. The processor's frames reach the vehicles through the manager's
// frame router, which hands each vehicle only its own.
//
// Lives in the GUI thread. The send operations are also called from request-queue and telemetry
// threads; the links hand the bytes to their own threads.
class VELMORACORE_EXPORT LinkManager : public QObject
{
    Q_OBJECT
public:
    explicit LinkManager(QObject *parent = nullptr);
    ~LinkManager() override; // ends both link threads before the processor goes

    KovSerialPortLink *serialportLink() const { return m_serialLink; }
    KovUdpSocketLink *udpSocketLink() const { return m_udpLink; }
    VelmoraProtocolProcesser *rynProtoProcesser() const { return m_processer; }
    RynFrameRouter *frameRouter() const { return m_frameRouter; }

    bool hasLink(KovAbstractLink *link) const;
    bool serialportLinkIsOpen() const;
    bool udpSocketLinkIsOpen() const;
    bool linkIsOpen() const;

    void setSerialPortLinkConfig(const std::shared_ptr<KovSerialPortLinkConfig> &config);
    void setUdpSocketLinkConfig(const std::shared_ptr<KovUdpSocketLinkConfig> &config);

    // An empty config opens with the settings handed over before. The answer comes later as
    // serialportLinkOpenResp / udpLinkOpenResp.
    void openSerialPortLink(const std::shared_ptr<KovLinkAbstractConfig> &config);
    void openUdpSocketLink(const std::shared_ptr<KovLinkAbstractConfig> &config);
    void closeSerialPortLink();
    void closeUdpSocketLink();
    // False once a close of that link was asked for, until it is opened again: frames cut before
    // the close may still be on their way, and a heartbeat among them must not bring a vehicle
    // back onto a link the operator has just closed.
    bool takesNewVehiclesFrom(const KovAbstractLink *link) const;

    // Serial first (the address is then unused), else UDP to the address (host:port or port).
    bool sendToLink(const QByteArray &bytes, const QString &address);
    bool sendToSerialLink(const QByteArray &bytes);
    bool sendToUdpLink(const QByteArray &bytes);

signals:
    void serialportLinkOpenResp(bool success);
    void serialportLinkDisconnected();
    void udpLinkOpenResp(bool success);
    void udpLinkDisconnected();

private:
    VelmoraProtocolProcesser *m_processer = nullptr;
    RynFrameRouter *m_frameRouter = nullptr;
    KovSerialPortLink *m_serialLink = nullptr;
    KovUdpSocketLink *m_udpLink = nullptr;
    bool m_serialCloseAsked = false;
    bool m_udpCloseAsked = false;
};
