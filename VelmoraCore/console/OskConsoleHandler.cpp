/*
 * Turns each console call into one logOutput signal; the methods named after a level fix it, the
 * others pass on the caller's.
 */
#include "VelmoraCore/console/OskConsoleHandler.h"

OskConsoleHandler::OskConsoleHandler(QObject *parent) : QObject(parent) {}

OskConsoleHandler::~OskConsoleHandler() = default;

void OskConsoleHandler::debug(const QString &text)
{
    emit logOutput(KovLogDebug, text);
}

void OskConsoleHandler::info(const QString &text)
{
    emit logOutput(KovLogInfo, text);
}

void OskConsoleHandler::warning(const QString &text)
{
    emit logOutput(KovLogWarning, text);
}

void OskConsoleHandler::error(const QString &text)
{
    emit logOutput(KovLogError, text);
}

void OskConsoleHandler::output(KovLogLevel level, const QString &text)
{
    emit logOutput(level, text);
}

void OskConsoleHandler::outputBySender(KovLogLevel level, const QString &text)
{
    // Only the prefix goes through tr(); the text follows as it came, so receivers get one
    // finished line.
    emit logOutput(level, tr("[发送] ") + text);
}

void OskConsoleHandler::outputByReceiver(KovLogLevel level, const QString &text)
{
    emit logOutput(level, tr("[接收] ") + text);
}
