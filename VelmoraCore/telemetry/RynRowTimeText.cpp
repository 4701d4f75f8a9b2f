/*
 * Builds the text by full conversion once a minute and by overwriting two digits in between.
 */
#include "VelmoraCore/telemetry/RynRowTimeText.h"

#include <QDateTime>

const QByteArray &RynRowTimeText::prefix(qint64 second)
{
    if (second == m_second)
        return m_prefix;
    m_second = second;
    // Rounds down for negative times too: -1 gives minute -1 and second 59, where plain division
    // would give minute 0.
    const qint64 minute = second >= 0 ? second / 60 : -((-second + 59) / 60);
    if (minute != m_countedMinute) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(second * 1000);
        m_prefix = local.toString(QStringLiteral("yyyy-MM-dd_hh:mm:ss.")).toUtf8();
        // With kNone stored, the next new second is converted again instead of counted.
        m_countedMinute = local.offsetFromUtc() % 60 == 0 ? minute : kNone;
        return m_prefix;
    }
    const int seconds = int(second - minute * 60);
    // The text ends in "ss.", so the tens digit is third from the end.
    const qsizetype at = m_prefix.size() - 3;
    m_prefix[at] = char('0' + seconds / 10);
    m_prefix[at + 1] = char('0' + seconds % 10);
    return m_prefix;
}
