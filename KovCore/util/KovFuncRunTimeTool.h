#pragma once

#include "KovCore/KovCoreGlobal.h"

#include <QtGlobal>

#include <string>

// Times one scope: logs a warning from its destructor when the scope took longer than the
// threshold (milliseconds of a monotonic clock).
class KOVCORE_EXPORT KovFuncRunTimeTool
{
public:
    explicit KovFuncRunTimeTool(const char *name = "", int threshold = 100, bool verbose = true);
    KovFuncRunTimeTool(const KovFuncRunTimeTool &) = default;
    KovFuncRunTimeTool &operator=(const KovFuncRunTimeTool &) = default;
    ~KovFuncRunTimeTool();

private:
    static qint64 getCurrentMilliseconds();

    qint64 m_beginTime = 0;
    std::string m_name;
    qint64 m_threshold = 100;
    bool m_verbose = true;
};
