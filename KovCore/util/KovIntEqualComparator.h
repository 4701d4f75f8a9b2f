#pragma once

#include "KovCore/util/KovValueComparator.h"

// Matches a value equal (by QVariant equality) to an int.
class KOVCORE_EXPORT KovIntEqualComparator : public KovValueComparator
{
public:
    explicit KovIntEqualComparator(int expected);

    KovMonitorValueLevel compare(QVariant value) override;

private:
    qint32 m_expected = 0;
};
