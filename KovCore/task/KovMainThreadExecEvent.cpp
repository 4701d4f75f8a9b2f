/*
 * Brings a function into the GUI thread by wrapping it in a proxy and posting it as an event to
 * the application object. post may be called from another thread and returns without waiting for
 * the function to run.
 */
#include "KovCore/task/KovMainThreadExecEvent.h"

#include "KovCore/task/KovEventTypes.h"

#include <QCoreApplication>

#include <spdlog/spdlog.h>

const QEvent::Type KovMainThreadExecEvent::MainThreadExecEvent = KovEventTypes::mainThreadExec();

KovMainThreadExecEvent::KovMainThreadExecEvent(std::unique_ptr<KovFunctions::FuncExecuteProxy> proxy, QEvent::Type type)
    : QEvent(type)
    , m_proxy(std::move(proxy))
{}

KovMainThreadExecEvent::~KovMainThreadExecEvent() = default;

QEvent::Type KovMainThreadExecEvent::customEventType()
{
    return KovEventTypes::mainThreadExec();
}

void KovMainThreadExecEvent::exec() const
{
    if (m_proxy)
        m_proxy->exec();
}

bool KovMainThreadExecEvent::post(std::function<void()> func)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        spdlog::error("<thread> no application object to run a main-thread task, task dropped");
        return false;
    }
    auto proxy = std::make_unique<KovFunctions::FuncExecuteProxy>(std::move(func));
    // The event must come from new, because postEvent takes ownership of it. The type comes from
    // customEventType() since the static constant may not be initialised yet during start-up.
    QCoreApplication::postEvent(app, new KovMainThreadExecEvent(std::move(proxy), customEventType()),
                                Qt::NormalEventPriority);
    return true;
}
