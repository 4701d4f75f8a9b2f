/*
 * Rates a value against an expected number or an inclusive range, both fixed at construction.
 */
#include "KovCore/util/KovValueComparator.h"

#include "KovCore/util/KovIntEqualComparator.h"
#include "KovCore/util/KovIntRangeComparator.h"

KovValueComparator::~KovValueComparator() = default;

KovIntEqualComparator::KovIntEqualComparator(int expected) : m_expected(expected) {}

KovMonitorValueLevel KovIntEqualComparator::compare(QVariant value)
{
    return value == QVariant(static_cast<int>(m_expected)) ? KovMonitorValueNormal : KovMonitorValueError;
}

KovIntRangeComparator::KovIntRangeComparator(int minimum, int maximum) : m_minimum(minimum), m_maximum(maximum) {}

KovMonitorValueLevel KovIntRangeComparator::compare(QVariant value)
{
    // toInt gives 0 for a value it cannot convert, which is then rated just like a real 0.
    const int number = value.toInt();
    return (number >= m_minimum && number <= m_maximum) ? KovMonitorValueNormal : KovMonitorValueError;
}
