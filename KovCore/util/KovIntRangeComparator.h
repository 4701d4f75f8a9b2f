#pragma once

#include "KovCore/util/KovValueComparator.h"

// Matches a value whose int conversion lies in [minimum, maximum]; a value that does not convert
// counts as 0.
class KOVCORE_EXPORT KovIntRangeComparator : public KovValueComparator
{
public:
    KovIntRangeComparator(int minimum, int maximum);

    KovMonitorValueLevel compare(QVariant value) override;

private:
    qint32 m_minimum = 0;
    qint32 m_maximum = 0;
};
