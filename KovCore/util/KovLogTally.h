#pragma once

#include "KovCore/KovCoreGlobal.h"
#include "KovCore/util/KovLogLevel.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <string>

class QTimer;

// Sums up the log lines that outside peers can make the program write at will (a connection, a
// refusal, a dropped client). Per kind of line and peer, the first line is written at once; those
// that follow within the interval are only counted, and when the interval has ended one line
// gives the last of them with their count. A peer that stayed quiet for a whole interval starts
// afresh. Past kMaxPeers tallies the newcomers of a kind share one, so a crowd of addresses
// cannot grow it either. An owner whose lines read otherwise gives its own wording of them.
//
// Lives in the thread of its owner, which must run an event loop: the summaries are written from
// a timer there. Whatever is still counted is written when the tally goes.
class KOVCORE_EXPORT KovLogTally : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultIntervalMs = 60000;
    static constexpr int kMaxPeers = 256;

    // What a written line stands for: the line noted first, written at once, or a summary of the
    // lines held back since the last one written.
    struct Written
    {
        bool summary = false;
        std::string last; // the line noted last
        qint64 count = 1; // the lines it stands for: 1 for the first, else those held back
        QString peer;
        qint64 seconds = 0; // since the last line written, rounded up; 0 for the first
    };
    // The line to write. Without one the first line is written as noted, and a summary is the last
    // line with "(N lines like this from PEER in S s)" after it.
    using Wording = std::function<std::string(const Written &written)>;

    explicit KovLogTally(QObject *parent = nullptr, Wording wording = {});
    ~KovLogTally() override;

    // For tests that cannot wait out a minute.
    void setIntervalMs(int ms) { m_intervalMs = ms; }

    // One line of a kind (a short constant name) about a peer: written now, or counted.
    void note(KovLogLevel level, const char *kind, const QString &peer, const std::string &line);
    // Writes every summary still open, due or not.
    void flush();

private:
    struct Tally
    {
        KovLogLevel level = KovLogInfo;
        QString peer;
        qint64 count = 0; // lines held back since the last one written
        std::string lastLine;
        qint64 lastWrittenMs = 0; // on m_clock
    };

    void writeDue(bool all);
    static void write(KovLogLevel level, const std::string &line);

    QHash<QString, Tally> m_tallies; // by kind and peer
    QElapsedTimer m_clock;
    QTimer *m_timer = nullptr;
    int m_intervalMs = kDefaultIntervalMs;
    Wording m_wording;
};
