/*
 * Sends Qt's messages to spdlog's default logger. install puts logQtMessage in place and keeps the
 * handler it replaced in s_previous; that one gets the message when there is no logger, sees fatal
 * messages as well, and is put back by uninstall.
 */
#include "KovCore/util/KovQtMessageLog.h"

#include "KovCore/util/KovInputLimits.h"
#include "KovCore/util/KovLogText.h"

#include <QtGlobal>

#include <spdlog/spdlog.h>

#include <atomic>
#include <cstring>

namespace {

std::atomic<QtMessageHandler> s_previous{nullptr};
std::atomic<bool> s_installed{false};

spdlog::level::level_enum levelOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return spdlog::level::debug;
    case QtInfoMsg: return spdlog::level::info;
    case QtWarningMsg: return spdlog::level::warn;
    case QtCriticalMsg: return spdlog::level::err;
    case QtFatalMsg: return spdlog::level::critical;
    }
    return spdlog::level::warn;
}

void logQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    spdlog::logger *logger = spdlog::default_logger_raw();
    const QtMessageHandler previous = s_previous.load();
    if (!logger) {
        if (previous)
            previous(type, context, message);
        return;
    }
    // Cut first, then escaped, so escapes can make the text longer than the cap, and a character
    // split by the cut shows as \x escapes.
    const std::string text = KovLogText::escaped(KovInputLimits::bodyForLog(message.toUtf8()));
    const char *category = context.category;
    if (category && *category && std::strcmp(category, "default") != 0)
        logger->log(levelOf(type), "<Qt> {}: {}", KovLogText::escaped(category), text);
    else
        logger->log(levelOf(type), "<Qt> {}", text);
    if (type == QtFatalMsg) {
        // Qt aborts when this returns; the logger's queue may not get there, standard error does.
        logger->flush();
        if (previous)
            previous(type, context, message);
    }
}

} // namespace

namespace KovQtMessageLog {

void install()
{
    // The exchange lets one call through. A second install would store logQtMessage as its own
    // predecessor, and the fallback without a logger would then call itself endlessly.
    if (s_installed.exchange(true))
        return;
    s_previous.store(qInstallMessageHandler(logQtMessage));
}

void uninstall()
{
    // Without an install before it this does nothing, so a handler set elsewhere stays.
    if (!s_installed.exchange(false))
        return;
    qInstallMessageHandler(s_previous.load());
}

} // namespace KovQtMessageLog
