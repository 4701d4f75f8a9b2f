/*
 * Builds the shared services in the constructor, starts them in initWith and stops them in
 * release. A flag set by initWith and cleared by release tells the destructor whether a release is
 * still due. A timer thread that outlasts its release is handed to a process-wide list until it
 * finishes.
 */
#include "VelmoraCore/app/OskToolBox.h"

#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskRequestDefaultDataQuery.h"
#include "VelmoraCore/config/OskServerConfig.h"
#include "VelmoraCore/telemetry/RynTeleDataItemBox.h"

#include "VelmoraAccount/OskLoginManager.h"
#include "VelmoraHttp/VelmoraHttp.h"

#include "KovCore/task/KovTimerTaskManager.h"

#include <QCoreApplication>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <vector>

namespace {

// A thread object that goes while its thread runs joins it without limit: one hung timer-task
// thread would hang the quit. Such a manager is kept here until its thread has ended; when the
// process ends first it is never destroyed, on purpose. GUI thread only.
void keepUntilFinished(const std::shared_ptr<KovTimerTaskManager> &manager)
{
    // Held through a plain pointer, so no static destructor at exit destroys the list and joins a
    // hung thread.
    static auto *const kept = new std::vector<std::shared_ptr<KovTimerTaskManager>>();
    KovTimerTaskManager *thread = manager.get();
    const auto forget = [thread] {
        kept->erase(
            std::remove_if(kept->begin(), kept->end(),
                           [thread](const std::shared_ptr<KovTimerTaskManager> &held) { return held.get() == thread; }),
            kept->end());
    };
    kept->push_back(manager);
    // Queued to the application object, so the erase runs in the GUI thread; run directly, it
    // could drop the last reference inside the very thread that is ending.
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(thread, &QThread::finished, app, forget, Qt::QueuedConnection);
    // It may have ended before the connection was made.
    if (thread->isFinished())
        forget();
}

} // namespace

OskToolBox::OskToolBox(OskServerConfig *serverConfig, QObject *parent)
    : QObject(parent)
    , m_timerTaskMgr(std::make_shared<KovTimerTaskManager>())
    , m_teleDataItemBox(std::make_shared<RynTeleDataItemBox>())
    , m_http(std::make_shared<VelmoraHttp>(serverConfig ? serverConfig->backendBaseUrl() : QString()))
{
    if (!serverConfig)
        spdlog::error("<toolbox> no server configuration, the backend client has no base url");
}

OskToolBox::~OskToolBox()
{
    if (m_needsRelease)
        release();
    m_defaultDataQuery.reset();
    m_http.reset();
    m_teleDataItemBox.reset();
    m_timerTaskMgr.reset();
}

void OskToolBox::initWith(OskAppController *appCtrler)
{
    if (appCtrler)
        m_teleDataItemBox->setCustomNameFieldsConfigManager(appCtrler->customNameFieldsConfigMgr());
    initWith(appCtrler ? appCtrler->loginMgr() : std::shared_ptr<OskLoginManager>());
}

void OskToolBox::initWith(const std::shared_ptr<OskLoginManager> &loginMgr)
{
    // Set even without a login manager, because the timer thread starts regardless and has to be
    // ended.
    m_needsRelease = true;
    if (loginMgr) {
        spdlog::debug("<toolbox> init");
        m_defaultDataQuery = std::make_shared<OskRequestDefaultDataQuery>(loginMgr);
        // The header source is in place before the client starts.
        m_http->setRequestDefaultDataQuery(m_defaultDataQuery);
        m_http->start();
    }
    // A repeated initWith leaves a running thread alone.
    if (!m_timerTaskMgr->isRunning())
        m_timerTaskMgr->start(QThread::InheritPriority);
}

void OskToolBox::release()
{
    m_needsRelease = false;
    bool stillRunning = false;
    if (m_timerTaskMgr->isRunning()) {
        m_timerTaskMgr->clearTasks(true);
        m_timerTaskMgr->quit();
        // wait returns false on timeout: a thread needing 700 ms against the 500 ms limit leaves
        // stillRunning true, and the client is stopped all the same.
        stillRunning = !m_timerTaskMgr->wait(kTimerThreadQuitWaitMs);
    }
    m_http->stop();
    if (stillRunning) {
        spdlog::warn("<toolbox> timer task thread did not end within {} ms, going on without it",
                     kTimerThreadQuitWaitMs);
        // The list's copy is what keeps the manager alive when the destructor resets the box's own
        // pointer.
        keepUntilFinished(m_timerTaskMgr);
    }
}
