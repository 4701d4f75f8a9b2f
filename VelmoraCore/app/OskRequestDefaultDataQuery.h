#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include "VelmoraHttp/OskAbstractRequestDefaultDataQuery.h"

#include <QObject>

#include <memory>

class OskLoginManager;

// The identity headers of every backend request: the user's values from the login manager (empty
// once it is gone; it is never kept alive from here) and the installation's from the settings.
// Called in the thread that builds the request, the GUI thread.
class VELMORACORE_EXPORT OskRequestDefaultDataQuery : public QObject, public OskAbstractRequestDefaultDataQuery
{
    Q_OBJECT
public:
    explicit OskRequestDefaultDataQuery(const std::weak_ptr<OskLoginManager> &loginMgr, QObject *parent = nullptr);
    ~OskRequestDefaultDataQuery() override;

    QString uid() override;
    QString token() override;
    QString deviceId() override;
    int systemType() override;
    QString teamCode() override;

private:
    std::weak_ptr<OskLoginManager> m_loginMgr;
};
