#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QObject>

#include <memory>

class KovTimerTaskManager;
class OskAppController;
class OskLoginManager;
class OskRequestDefaultDataQuery;
class OskServerConfig;
class RynTeleDataItemBox;
class VelmoraHttp;

// The services many controllers share: the timer-task manager, the telemetry item box and the
// backend client with its identity-header source. Made, initialised and released in the GUI
// thread; the accessors only copy shared pointers and may be called from any thread.
//
// Life: constructed (services exist, timer thread stopped, client not started) → initWith (headers
// installed, client and timer thread started) → release (tasks cleared, thread ended, client
// stopped). A box that is destroyed while initialised releases itself first, so replacing the
// application's box never leaves the old one's thread or client running.
class VELMORACORE_EXPORT OskToolBox : public QObject
{
    Q_OBJECT
public:
    static constexpr unsigned long kTimerThreadQuitWaitMs = 500;

    explicit OskToolBox(OskServerConfig *serverConfig, QObject *parent = nullptr);
    ~OskToolBox() override;

    void initWith(OskAppController *appCtrler);
    // The headers come from loginMgr (held weakly); without one no header source is installed and
    // the client is not started. The timer-task thread starts in either case.
    void initWith(const std::shared_ptr<OskLoginManager> &loginMgr);
    // Waits at most kTimerThreadQuitWaitMs for the timer-task thread to end; a thread that takes
    // longer is left to end on its own, and its manager lives on until it has.
    void release();

    std::shared_ptr<KovTimerTaskManager> timerTaskMgr() const { return m_timerTaskMgr; }
    std::shared_ptr<RynTeleDataItemBox> teleDataItemBox() const { return m_teleDataItemBox; }
    std::shared_ptr<VelmoraHttp> http() const { return m_http; }

private:
    std::shared_ptr<KovTimerTaskManager> m_timerTaskMgr;
    std::shared_ptr<RynTeleDataItemBox> m_teleDataItemBox;
    std::shared_ptr<VelmoraHttp> m_http;
    std::shared_ptr<OskRequestDefaultDataQuery> m_defaultDataQuery;
    bool m_needsRelease = false;
};
