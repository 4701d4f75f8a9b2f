#pragma once

// The station's application object runs main-thread execution events in its event() override;
// tests stand in for it with this one.

#include "KovCore/task/KovMainThreadExecEvent.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

class KovTestMainThreadApp : public QCoreApplication
{
public:
    KovTestMainThreadApp(int &argc, char **argv) : QCoreApplication(argc, argv) {}

    bool event(QEvent *event) override
    {
        if (event->type() == KovMainThreadExecEvent::customEventType()) {
            static_cast<KovMainThreadExecEvent *>(event)->exec();
            return true;
        }
        return QCoreApplication::event(event);
    }
};

// Threads of this process right now (Linux), to prove that everything started was joined. Qt's
// threads are detached, so one that was waited for can stay listed a moment longer: poll it.
inline int kovTestThreadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

#define KOV_TEST_MAIN(TestObject)                                                                                      \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        KovTestMainThreadApp app(argc, argv);                                                                          \
        TestObject test;                                                                                               \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
