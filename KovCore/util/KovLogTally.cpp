/*
 * Holds back repeated log lines with one single-shot timer for the whole table. note writes or
 * counts a line and starts the timer if it is idle; writeDue then writes the summaries that are
 * due, drops quiet entries and sets the timer for the earliest one left. Times are read from
 * m_clock, which starts in the constructor. flush and the destructor go through writeDue as well,
 * for all entries.
 */
#include "KovCore/util/KovLogTally.h"

#include <QTimer>

#include <spdlog/spdlog.h>

namespace {

const QString kOtherPeers = QStringLiteral("other peers");

QString tallyKey(const char *kind, const QString &peer)
{
    // The newline keeps the parts apart: without it "ab" with "c" and "a" with "bc" would share a
    // tally.
    return QString::fromLatin1(kind) + QLatin1Char('\n') + peer;
}

} // namespace

KovLogTally::KovLogTally(QObject *parent, Wording wording)
    : QObject(parent)
    , m_timer(new QTimer(this))
    , m_wording(std::move(wording))
{
    if (!m_wording) {
        m_wording = [](const Written &written) {
            if (!written.summary)
                return written.last;
            return fmt::format("{} ({} lines like this from {} in {} s)", written.last, written.count,
                               written.peer.toStdString(), written.seconds);
        };
    }
    m_clock.start();
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { writeDue(false); });
}

KovLogTally::~KovLogTally()
{
    flush();
}

void KovLogTally::note(KovLogLevel level, const char *kind, const QString &peer, const std::string &line)
{
    const qint64 now = m_clock.elapsed();
    QString tallyPeer = peer;
    auto it = m_tallies.find(tallyKey(kind, tallyPeer));
    // A peer that already has a tally keeps it when the table is full. The shared entry may itself
    // be added past the limit, one for each kind.
    if (it == m_tallies.end() && m_tallies.size() >= kMaxPeers) {
        tallyPeer = kOtherPeers;
        it = m_tallies.find(tallyKey(kind, tallyPeer));
    }
    if (it == m_tallies.end()) {
        write(level, m_wording(Written{false, line, 1, tallyPeer, 0}));
        m_tallies.insert(tallyKey(kind, tallyPeer), Tally{level, tallyPeer, 0, {}, now});
    } else {
        // A summary is written at the level of its last line.
        it->level = level;
        it->lastLine = line;
        ++it->count;
    }
    // Restarting a running timer would push back entries that are due earlier.
    if (!m_timer->isActive())
        m_timer->start(m_intervalMs);
}

void KovLogTally::flush()
{
    writeDue(true);
}

void KovLogTally::writeDue(bool all)
{
    const qint64 now = m_clock.elapsed();
    qint64 nextDueMs = -1;
    for (auto it = m_tallies.begin(); it != m_tallies.end();) {
        Tally &tally = it.value();
        const qint64 dueMs = tally.lastWrittenMs + m_intervalMs;
        // A timer that fires a little early finds the entry not yet due and is set again for the
        // rest.
        if (!all && dueMs > now) {
            nextDueMs = nextDueMs < 0 ? dueMs : qMin(nextDueMs, dueMs);
            ++it;
            continue;
        }
        // A flush drops such entries too, even before their interval has ended.
        if (tally.count == 0) {
            // Quiet for a whole interval: the next line of this peer is written at once.
            it = m_tallies.erase(it);
            continue;
        }
        // Rounds up: 60000 ms gives 60 and 60001 ms gives 61.
        const qint64 seconds = (now - tally.lastWrittenMs + 999) / 1000;
        write(tally.level, m_wording(Written{true, tally.lastLine, tally.count, tally.peer, seconds}));
        tally.count = 0;
        tally.lastLine.clear();
        tally.lastWrittenMs = now;
        const qint64 nextMs = now + m_intervalMs;
        nextDueMs = nextDueMs < 0 ? nextMs : qMin(nextDueMs, nextMs);
        ++it;
    }
    if (nextDueMs >= 0)
        m_timer->start(int(qMax<qint64>(0, nextDueMs - now)));
    else
        m_timer->stop();
}

void KovLogTally::write(KovLogLevel level, const std::string &line)
{
    // The line is passed as an argument, so braces in it are not read as a format.
    switch (level) {
    case KovLogDebug: spdlog::debug("{}", line); break;
    case KovLogInfo: spdlog::info("{}", line); break;
    case KovLogWarning: spdlog::warn("{}", line); break;
    case KovLogError: spdlog::error("{}", line); break;
    }
}
