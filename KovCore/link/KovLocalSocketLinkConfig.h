#pragma once

#include "KovCore/KovCoreGlobal.h"
#include "KovCore/link/KovLinkAbstractConfig.h"

#include <QString>

// Settings of a local-socket link: the name of the local server to connect to.
class KOVCORE_EXPORT KovLocalSocketLinkConfig : public KovLinkAbstractConfig
{
    Q_OBJECT
public:
    explicit KovLocalSocketLinkConfig(QObject *parent = nullptr);
    ~KovLocalSocketLinkConfig() override;

    LinkType linkType() const override;
    void copyFrom(const KovLinkAbstractConfig *other) override;
    // "localsocket:" + server name, exactly as set.
    QString linkKey() const override;
    std::unique_ptr<KovLinkAbstractConfig> clone() const override;

    QString serverName() const;
    void setServerName(const QString &serverName);

private:
    QString m_serverName;
};
