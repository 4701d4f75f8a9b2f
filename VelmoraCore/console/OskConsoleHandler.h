#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/console/IOskConsole.h"

#include <QObject>

// The application's console feed: every line becomes one logOutput signal. Stateless, so any
// thread may write; receivers in other threads get the line queued.
class VELMORACORE_EXPORT OskConsoleHandler : public QObject, public IOskConsole
{
    Q_OBJECT
    Q_INTERFACES(IOskConsole)
public:
    explicit OskConsoleHandler(QObject *parent = nullptr);
    ~OskConsoleHandler() override;

    void debug(const QString &text) override;
    void info(const QString &text) override;
    void warning(const QString &text) override;
    void error(const QString &text) override;
    void output(KovLogLevel level, const QString &text) override;
    void outputBySender(KovLogLevel level, const QString &text) override;
    void outputByReceiver(KovLogLevel level, const QString &text) override;

signals:
    void logOutput(KovLogLevel level, const QString &text);
};
