#pragma once

#include "VelmoraMaps/VelmoraMapsGlobal.h"
#include "VelmoraMaps/nfz/NfzRecord.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The no-fly zones the station knows: an immutable list replaced as a whole by each load of a
// zone document (a JSON array of zone objects, or an object whose "data" is one). A failed load
// keeps the zones of the last good one; a document with a zone off the globe (or a radius out of
// range) fails whole, its error naming the first such zone.
//
// Loads are started and published in the thread the store lives in (the GUI thread), which is
// told of every new list by zonesChanged. findById, queryIntersectingBbox and zoneCount may run in
// any thread: they copy the snapshot pointer under the mutex and read outside it.
class QThread;

class VELMORAMAPS_EXPORT NfzZoneManager : public QObject
{
    Q_OBJECT
public:
    // The cap on a zone file, the same as on an import that may have written it.
    static constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;
    // A circle wider than half the Earth's circumference covers all of it: no sound zone does.
    static constexpr double kMaxRadiusMetres = 20000000.0;

    explicit NfzZoneManager(QObject *parent = nullptr);
    ~NfzZoneManager() override;

    // A missing file is an empty list; a file that is not a regular one, or is larger than
    // kMaxFileBytes, is refused unread.
    bool reloadFromFile(const QString &path);
    // The same load with the reading and parsing in a thread of its own, so a large file never
    // holds up the caller; the list is published, and reloadFinished emitted, in the store's
    // thread. A load started later (of either kind) wins over one still running.
    void reloadFromFileInBackground(const QString &path);
    // Zero bytes are an empty list.
    bool reloadFromJsonUtf8(const QByteArray &bytes);

    // A zone document read into its records but not yet published. A caller that reads and
    // checks a document in a thread of its own publishes the records it got with publishZones,
    // so the document is parsed once and never in the store's thread.
    struct Load
    {
        bool ok = false;
        std::vector<NfzRecord> records;
        QString error;           // why the document was refused, when not ok
        bool outOfRange = false; // refused for a zone off the globe or a radius out of range
    };
    // Touches no store, so it may run in any thread; logs as a reload would.
    static Load loadJsonUtf8(const QByteArray &bytes);
    // Publishes zones read earlier, shared as they are, as a successful load would. Store's thread
    // only; wins over a background load still running.
    void publishZones(std::shared_ptr<const std::vector<NfzRecord>> zones);

    std::optional<NfzRecord> findById(qint64 id) const;
    // Zones whose box meets the given one, in document order; boxes that only touch meet.
    std::vector<NfzRecord> queryIntersectingBbox(double minLat, double maxLat, double minLng, double maxLng) const;
    quint64 zoneCount() const;
    QString lastError() const { return m_errorText; }

    // The current list as it is; empty before the first load. Never changed once published.
    std::shared_ptr<const std::vector<NfzRecord>> snapshot() const;

signals:
    // A new list was published (a load of any kind, also one that left the list empty).
    void zonesChanged();
    // A background load ended. False leaves the list unchanged: the file was refused (lastError
    // tells why) or a later load took its place.
    void reloadFinished(bool ok);

private:
    static Load loadFile(const QString &path);
    bool publish(Load load);
    void setSnapshot(std::vector<NfzRecord> records);
    void setSnapshot(std::shared_ptr<const std::vector<NfzRecord>> published);

    mutable std::mutex m_mutex;
    std::shared_ptr<const std::vector<NfzRecord>> m_snapshot; // guarded by m_mutex
    QString m_errorText;
    quint64 m_loadGeneration = 0;           // store's thread only
    QList<QPointer<QThread>> m_loadWorkers; // background loads not yet deleted; store's thread only
};

// Reads a polygon's geometry text ([[lng, lat], ...] or [[[lng, lat], ...], ...], further rings
// ignored) into ring as (x latitude, y longitude). False with error set when the text is unusable
// or gives fewer than 3 points; the points read so far stay in ring.
VELMORAMAPS_EXPORT bool parseNfzGeometry(const std::string &text, QList<QPointF> &ring, QString &error);
// The colour of a zone's "color" text (#RGB, #RRGGBB, #AARRGGBB or an SVG name), else fallback.
VELMORAMAPS_EXPORT QColor parseNfzColor(const std::optional<std::string> &text, const QColor &fallback);
