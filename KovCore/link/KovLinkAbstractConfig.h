#pragma once

#include "KovCore/KovCoreGlobal.h"

#include <QObject>
#include <QString>

#include <memory>

// Common base of the settings of every device link. Settings objects travel between the caller
// and a link as std::shared_ptr<KovLinkAbstractConfig>; each link worker keeps a private object of
// its own kind and copies the shared one into it (copyFrom) before every open. What reaches the link
// thread is never the caller's object but a copy taken when the settings were handed over (clone),
// so the caller may keep changing its own object without the running link seeing it.
class KOVCORE_EXPORT KovLinkAbstractConfig : public QObject
{
    Q_OBJECT
public:
    enum LinkType : qint32 {
        SerialPort = 1,
        TcpSocket = 2,
        UdpSocket = 3,
        LocalSocket = 4,
    };
    Q_ENUM(LinkType)

    explicit KovLinkAbstractConfig(QObject *parent = nullptr);
    ~KovLinkAbstractConfig() override;

    virtual LinkType linkType() const = 0;
    // Copies every setting from a configuration of the same kind; other kinds are ignored.
    virtual void copyFrom(const KovLinkAbstractConfig *other);
    // Identifies the device this configuration points at ("serial:COM3", "udp:14550", ...).
    virtual QString linkKey() const = 0;
    // A new settings object of the same kind holding the same settings, without a Qt parent.
    virtual std::unique_ptr<KovLinkAbstractConfig> clone() const = 0;
};
