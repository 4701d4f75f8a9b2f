#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QByteArray>

#include <limits>

// The time cell of flight-data rows down to the second, "yyyy-MM-dd_hh:mm:ss." in local time
// (the rows add the milliseconds). Turning a time into a local date and time reads the zone's
// rules and would be the dearest part of a row, so it is done once a minute and the seconds of
// that minute follow by counting. That holds where the zone's offset is whole minutes (its changes
// then fall on minute boundaries), as every zone's is today; elsewhere each second is converted.
//
// One per thread; not shared.
class VELMORACORE_EXPORT RynRowTimeText
{
public:
    // Seconds since the Unix epoch; the text stays valid until the next call.
    const QByteArray &prefix(qint64 second);

private:
    static constexpr qint64 kNone = std::numeric_limits<qint64>::min();
    qint64 m_second = kNone;
    qint64 m_countedMinute = kNone; // the UTC minute whose seconds are counted, kNone when none
    QByteArray m_prefix;
};
