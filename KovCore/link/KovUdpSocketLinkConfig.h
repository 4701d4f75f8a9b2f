#pragma once

#include "KovCore/KovCoreGlobal.h"
#include "KovCore/link/KovLinkAbstractConfig.h"

#include <QString>

// Settings of a UDP link: the local receive port it binds, where plain sends go, and the multicast
// group it joins in Multicast mode. The device receive port is not used by the link itself; the
// vehicle side reads it to build its destination text.
class KOVCORE_EXPORT KovUdpSocketLinkConfig : public KovLinkAbstractConfig
{
    Q_OBJECT
public:
    enum UdpLinkMode : qint32 {
        Unicast = 0,
        Multicast = 1,
    };
    Q_ENUM(UdpLinkMode)

    KovUdpSocketLinkConfig(quint16 sendPort, quint16 recvPort, QObject *parent = nullptr);
    ~KovUdpSocketLinkConfig() override;

    LinkType linkType() const override;
    void copyFrom(const KovLinkAbstractConfig *other) override;
    // "udp:" + receive port; the other settings do not take part.
    QString linkKey() const override;
    std::unique_ptr<KovLinkAbstractConfig> clone() const override;

    quint16 sendPort() const;
    quint16 recvPort() const;
    quint16 deviceRecvPort() const;
    void setDeviceRecvPort(quint16 port);
    QString broadcastAddress() const;
    void setBroadcastAddress(const QString &address);
    UdpLinkMode linkMode() const;
    void setLinkMode(UdpLinkMode mode);
    QString multicastGroupAddress() const;
    void setMulticastGroupAddress(const QString &address);

private:
    quint16 m_sendPort = 0;
    quint16 m_recvPort = 0;
    quint16 m_deviceRecvPort = 0;
    QString m_broadcastAddress = QStringLiteral("255.255.255.255");
    UdpLinkMode m_linkMode = Unicast;
    QString m_multicastGroupAddress;
};
