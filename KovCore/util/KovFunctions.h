#pragma once

#include "KovCore/KovCoreGlobal.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace KovFunctions {

// Carries one function across threads (inside a posted event, for example). Running it never lets
// an exception out: a throwing function is logged and the caller goes on.
class KOVCORE_EXPORT FuncExecuteProxy
{
public:
    FuncExecuteProxy() = default;
    explicit FuncExecuteProxy(std::function<void()> func);

    const std::function<void()> &func() const { return m_func; }
    bool isEmpty() const { return !m_func; }

    // Runs the function when there is one; returns false when it threw.
    bool exec() const;

private:
    std::function<void()> m_func;
};

// Text as GBK bytes; the local 8-bit encoding where no GBK encoder is available.
KOVCORE_EXPORT QByteArray convertToGbk(const QString &text);

// A new random UUID, "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in lower case, or the 32 bare
// hexadecimal digits when removeSeparators is set.
KOVCORE_EXPORT QString createUuid(bool removeSeparators);

} // namespace KovFunctions
