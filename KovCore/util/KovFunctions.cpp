/*
 * Runs handed-over functions with their exceptions caught and logged, and turns text into GBK
 * bytes or makes fresh UUID strings; the helpers share no state.
 */
#include "KovCore/util/KovFunctions.h"

#include <QStringEncoder>
#include <QUuid>

#include <spdlog/spdlog.h>

#include <exception>

namespace KovFunctions {

FuncExecuteProxy::FuncExecuteProxy(std::function<void()> func) : m_func(std::move(func)) {}

bool FuncExecuteProxy::exec() const
{
    // Nothing to run counts as success; calling an empty std::function would throw
    // std::bad_function_call.
    if (!m_func)
        return true;
    try {
        m_func();
        return true;
    } catch (const std::exception &e) {
        spdlog::error("<thread> main-thread task threw an exception: {}", e.what());
    } catch (...) {
        spdlog::error("<thread> main-thread task threw an unknown exception");
    }
    return false;
}

QByteArray convertToGbk(const QString &text)
{
    QStringEncoder encoder("GBK");
    if (!encoder.isValid())
        return text.toLocal8Bit();
    // Characters GBK cannot hold come out as the encoder's substitute; the rest of the row stays.
    return encoder.encode(text);
}

QString createUuid(bool removeSeparators)
{
    QString text = QUuid::createUuid().toString(QUuid::WithBraces).toLower();
    if (removeSeparators) {
        // Two braces and four hyphens go from the 38 characters, which leaves 32.
        text.remove(QLatin1Char('{'));
        text.remove(QLatin1Char('}'));
        text.remove(QLatin1Char('-'));
    }
    return text;
}

} // namespace KovFunctions
