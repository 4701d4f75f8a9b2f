/*
 * Keeps link managers in a map by key and, separately, a shared pointer to the active one.
 * Creating looks the key up first, then builds a manager, registers it, makes it active and
 * announces it, in that order. Removing drops the map's reference only, so a removed manager lives
 * on while the active pointer or a caller still holds it.
 */
#include "VelmoraCore/link/LinkManagerFactory.h"

#include "VelmoraCore/link/LinkManager.h"

#include <spdlog/spdlog.h>

LinkManagerFactory::LinkManagerFactory() : QObject(nullptr)
{
    // Lets the shared pointer carried by the change signal pass through queued connections.
    qRegisterMetaType<std::shared_ptr<LinkManager>>();
}

LinkManagerFactory::~LinkManagerFactory() = default;

LinkManagerFactory &LinkManagerFactory::getInstance()
{
    // Built on the first call and destroyed at program exit.
    static LinkManagerFactory instance;
    return instance;
}

QString LinkManagerFactory::rynLocalLinkMgrKey()
{
    return QStringLiteral("ryn-local-link-key");
}

std::shared_ptr<LinkManager> LinkManagerFactory::createLinkManager(const QString &key)
{
    if (key.isEmpty()) {
        spdlog::warn("<LinkMgrFactory> createLinkManager: linkMgrKey is empty");
        return {};
    }
    if (auto existing = findLinkManager(key))
        return existing;

    auto manager = std::make_shared<LinkManager>();
    // Registered before the signal goes out, so a slot that looks the key up already finds the
    // manager.
    m_linkManagers[key] = manager;
    m_activeLinkMgr = manager;
    emit acvtiveLinkManagerChanged(manager);
    return manager;
}

std::shared_ptr<LinkManager> LinkManagerFactory::findLinkManager(const QString &key) const
{
    if (key.isEmpty())
        return {};
    const auto it = m_linkManagers.find(key);
    return it == m_linkManagers.end() ? nullptr : it->second;
}

std::shared_ptr<LinkManager> LinkManagerFactory::findLinkManager(KovAbstractLink *link) const
{
    if (!link)
        return {};
    for (const auto &[key, manager] : m_linkManagers) {
        if (manager && manager->hasLink(link))
            return manager;
    }
    return {};
}

void LinkManagerFactory::removeLinkManager(const QString &key)
{
    // An unknown key erases nothing.
    m_linkManagers.erase(key);
}

void LinkManagerFactory::removeLinkManager(const std::shared_ptr<LinkManager> &manager)
{
    for (auto it = m_linkManagers.begin(); it != m_linkManagers.end(); ++it) {
        if (it->second == manager) {
            // The erase invalidates the iterator, so the loop has to end here.
            m_linkManagers.erase(it);
            return;
        }
    }
}

QList<std::shared_ptr<LinkManager>> LinkManagerFactory::allLinkManagers() const
{
    QList<std::shared_ptr<LinkManager>> managers;
    for (const auto &[key, manager] : m_linkManagers) {
        if (manager)
            managers.append(manager);
    }
    return managers;
}

bool LinkManagerFactory::hasAnyOpenLink() const
{
    for (const auto &[key, manager] : m_linkManagers) {
        if (manager && manager->linkIsOpen())
            return true;
    }
    return false;
}

void LinkManagerFactory::setActiveLinkManager(const std::shared_ptr<LinkManager> &manager)
{
    // Setting the same manager again emits nothing.
    if (manager == m_activeLinkMgr)
        return;
    m_activeLinkMgr = manager;
    emit acvtiveLinkManagerChanged(manager);
}
