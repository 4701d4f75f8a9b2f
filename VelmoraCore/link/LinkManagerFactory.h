#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QList>
#include <QObject>
#include <QString>

#include <map>
#include <memory>

class KovAbstractLink;
class LinkManager;

// The process-wide registry of link managers by key, with the one active manager the rest of the
// application treats as "the" connection. GUI thread only; nothing here is locked.
class VELMORACORE_EXPORT LinkManagerFactory : public QObject
{
    Q_OBJECT
public:
    static LinkManagerFactory &getInstance();
    // The key of the application's single local link manager.
    static QString rynLocalLinkMgrKey();

    // Returns the manager already registered under the key, else creates, registers and
    // activates a new one. Empty for an empty key.
    std::shared_ptr<LinkManager> createLinkManager(const QString &key);
    std::shared_ptr<LinkManager> findLinkManager(const QString &key) const;
    std::shared_ptr<LinkManager> findLinkManager(KovAbstractLink *link) const;
    // Neither removal touches the active manager.
    void removeLinkManager(const QString &key);
    void removeLinkManager(const std::shared_ptr<LinkManager> &manager);
    QList<std::shared_ptr<LinkManager>> allLinkManagers() const;
    bool hasAnyOpenLink() const;

    void setActiveLinkManager(const std::shared_ptr<LinkManager> &manager);
    std::shared_ptr<LinkManager> activeLinkMgr() const { return m_activeLinkMgr; }

signals:
    void acvtiveLinkManagerChanged(std::shared_ptr<LinkManager> manager);

private:
    LinkManagerFactory();
    ~LinkManagerFactory() override;

    std::map<QString, std::shared_ptr<LinkManager>> m_linkManagers;
    std::shared_ptr<LinkManager> m_activeLinkMgr;
};
