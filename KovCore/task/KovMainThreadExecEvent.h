#pragma once

#include "KovCore/KovCoreGlobal.h"
#include "KovCore/util/KovFunctions.h"

#include <QEvent>

#include <functional>
#include <memory>

// Carries one function into the GUI thread. It is posted to the application object, whose event()
// override recognises MainThreadExecEvent and calls exec(); Qt deletes the event (and the function
// with everything it captured) after delivery.
class KOVCORE_EXPORT KovMainThreadExecEvent : public QEvent
{
public:
    // KovEventTypes::mainThreadExec(), taken while KovCore loads; customEventType() reads the same
    // number from the registry and is safe to call from any library's own start-up.
    static const QEvent::Type MainThreadExecEvent;

    KovMainThreadExecEvent(std::unique_ptr<KovFunctions::FuncExecuteProxy> proxy, QEvent::Type type);
    ~KovMainThreadExecEvent() override;

    static QEvent::Type customEventType();

    const KovFunctions::FuncExecuteProxy *proxy() const { return m_proxy.get(); }

    // Runs the carried function when there is one; an exception it throws is logged, not passed on.
    void exec() const;

    // Wraps the function and posts it to QCoreApplication::instance() at normal priority. Returns
    // false (and drops the function) when there is no application object to post to.
    static bool post(std::function<void()> func);

private:
    std::unique_ptr<KovFunctions::FuncExecuteProxy> m_proxy;
};
