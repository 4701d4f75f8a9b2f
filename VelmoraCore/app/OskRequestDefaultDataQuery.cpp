/*
 * Answers identity queries without caching: a call reads the login manager or the settings at that
 * moment, so a request gets the values current when it is built.
 */
#include "VelmoraCore/app/OskRequestDefaultDataQuery.h"

#include "VelmoraCore/settings/OskSettings.h"

#include "VelmoraAccount/OskLoginManager.h"

OskRequestDefaultDataQuery::OskRequestDefaultDataQuery(const std::weak_ptr<OskLoginManager> &loginMgr, QObject *parent)
    : QObject(parent)
    , m_loginMgr(loginMgr)
{}

OskRequestDefaultDataQuery::~OskRequestDefaultDataQuery() = default;

QString OskRequestDefaultDataQuery::uid()
{
    // The locked pointer keeps the manager alive until the return value is made. Once it has been
    // destroyed, lock gives null and the result is an empty QString instead of an error.
    const std::shared_ptr<OskLoginManager> loginMgr = m_loginMgr.lock();
    return loginMgr ? loginMgr->uid() : QString();
}

QString OskRequestDefaultDataQuery::token()
{
    const std::shared_ptr<OskLoginManager> loginMgr = m_loginMgr.lock();
    return loginMgr ? loginMgr->token() : QString();
}

QString OskRequestDefaultDataQuery::deviceId()
{
    return OskSettings::getDeviceUniqueId();
}

int OskRequestDefaultDataQuery::systemType()
{
    return static_cast<int>(OskSettings::getSystemType());
}

QString OskRequestDefaultDataQuery::teamCode()
{
    const std::shared_ptr<OskLoginManager> loginMgr = m_loginMgr.lock();
    return loginMgr ? loginMgr->teamCode() : QString();
}
