#pragma once

#include "KovCore/KovCoreGlobal.h"
#include "KovCore/link/KovLinkAbstractConfig.h"

#include <QHostAddress>
#include <QString>

// Settings of a TCP-client link: the address and port of the device that listens.
class KOVCORE_EXPORT KovTcpSocketLinkConfig : public KovLinkAbstractConfig
{
    Q_OBJECT
public:
    KovTcpSocketLinkConfig(const QHostAddress &address, quint16 port, QObject *parent = nullptr);
    // A copy is an object of its own: it is not tied to the lifetime of its source, so a copy held
    // by a shared pointer can never be destroyed twice.
    explicit KovTcpSocketLinkConfig(const KovTcpSocketLinkConfig *other, QObject *parent = nullptr);
    ~KovTcpSocketLinkConfig() override;

    LinkType linkType() const override;
    void copyFrom(const KovLinkAbstractConfig *other) override;
    // "tcp:<address>:<port>"
    QString linkKey() const override;
    std::unique_ptr<KovLinkAbstractConfig> clone() const override;

    QHostAddress address() const;
    quint16 port() const;

private:
    QHostAddress m_address;
    quint16 m_port = 0;
};
