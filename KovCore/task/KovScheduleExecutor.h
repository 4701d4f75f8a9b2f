#pragma once

#include "KovCore/KovCoreGlobal.h"
#include "KovCore/task/KovTimerTaskEntity.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <mutex>

class KovDispatcher;
class KovTimerTaskManager;

// The timer-task thread's scheduler: lives in that thread, ticks every 50 ms, and starts each due
// task on the dispatcher's pool or in the GUI thread. It never waits for a task.
class KOVCORE_EXPORT KovScheduleExecutor : public QObject
{
    Q_OBJECT
public:
    static constexpr int TickIntervalMs = 50;

    KovScheduleExecutor(KovTimerTaskManager *manager, KovDispatcher *dispatcher, QObject *parent = nullptr);
    ~KovScheduleExecutor() override;

signals:
    void timerTaskLoopFinished(std::shared_ptr<KovTimerTaskEntity> entity);

public slots:
    void handleTimerTaskLoopFinished(std::shared_ptr<KovTimerTaskEntity> entity);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    // Runs may still be queued in the pool or the GUI thread when the scheduler goes; they reach
    // it only through this anchor, which the destructor empties under its mutex.
    struct Anchor
    {
        std::mutex mutex;
        KovScheduleExecutor *executor = nullptr;
    };

    void processTimeout();
    static void runEntity(const std::shared_ptr<KovTimerTaskEntity> &entity, const std::weak_ptr<Anchor> &anchor);

    int m_timerId = 0;
    QPointer<KovTimerTaskManager> m_manager;
    QPointer<KovDispatcher> m_dispatcher;
    std::shared_ptr<Anchor> m_anchor;
};
