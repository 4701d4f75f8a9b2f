#pragma once

#include "KovCore/KovCoreGlobal.h"

class KovFuncRunTimeStat;

// Starts a run-time statistic for the life of a scope; a null pointer makes it do nothing.
class KOVCORE_EXPORT KovFuncRunTimeStatGuard
{
public:
    explicit KovFuncRunTimeStatGuard(KovFuncRunTimeStat *stat);
    ~KovFuncRunTimeStatGuard();

    KovFuncRunTimeStatGuard(const KovFuncRunTimeStatGuard &) = delete;
    KovFuncRunTimeStatGuard &operator=(const KovFuncRunTimeStatGuard &) = delete;

private:
    KovFuncRunTimeStat *m_stat = nullptr;
};
