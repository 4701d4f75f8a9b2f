#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include "KovCore/util/KovLogLevel.h"

#include <QObject>
#include <QString>

// Where vehicle-side parts write the console lines of what the station sent and received, without
// knowing who shows them.
class VELMORACORE_EXPORT IOskConsole
{
public:
    virtual ~IOskConsole();

    virtual void debug(const QString &text) = 0;
    virtual void info(const QString &text) = 0;
    virtual void warning(const QString &text) = 0;
    virtual void error(const QString &text) = 0;
    virtual void output(KovLogLevel level, const QString &text) = 0;
    // Sent and received traffic; a console that does not tell them apart shows them as plain lines.
    virtual void outputBySender(KovLogLevel level, const QString &text);
    virtual void outputByReceiver(KovLogLevel level, const QString &text);
};

Q_DECLARE_INTERFACE(IOskConsole, "IOskConsole")
