/*
 * Supplies the default sent and received output, which forwards the line unmarked to output().
 */
#include "VelmoraCore/console/IOskConsole.h"

IOskConsole::~IOskConsole() = default;

void IOskConsole::outputBySender(KovLogLevel level, const QString &text)
{
    output(level, text);
}

void IOskConsole::outputByReceiver(KovLogLevel level, const QString &text)
{
    output(level, text);
}
