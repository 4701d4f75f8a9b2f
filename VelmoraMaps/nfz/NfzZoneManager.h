#pragma once

#include "VelmoraMaps/VelmoraMapsGlobal.h"
#include "VelmoraMaps/nfz/NfzRecord.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The no-fly zones the station knows: an immutable list replaced as a whole by each load of a
// zone document (a JSON array of zone objects, or an object whose "data" is one). A failed load
// keeps the zones of the last good one.
//
// Loads run in the GUI thread. findById, queryIntersectingBbox and zoneCount may run in any
// thread: they copy the snapshot pointer under the mutex and read outside it.
class VELMORAMAPS_EXPORT NfzZoneManager
{
public:
    NfzZoneManager() = default;
    ~NfzZoneManager() = default;
    NfzZoneManager(const NfzZoneManager &) = delete;
    NfzZoneManager &operator=(const NfzZoneManager &) = delete;

    // A missing file is an empty list.
    bool reloadFromFile(const QString &path);
    // Zero bytes are an empty list.
    bool reloadFromJsonUtf8(const QByteArray &bytes);

    std::optional<NfzRecord> findById(qint64 id) const;
    // Zones whose box meets the given one, in document order; boxes that only touch meet.
    std::vector<NfzRecord> queryIntersectingBbox(double minLat, double maxLat, double minLng, double maxLng) const;
    quint64 zoneCount() const;
    QString lastError() const { return m_errorText; }

    // The current list as it is; empty before the first load. Never changed once published.
    std::shared_ptr<const std::vector<NfzRecord>> snapshot() const;

private:
    void setSnapshot(std::vector<NfzRecord> records);

    mutable std::mutex m_mutex;
    std::shared_ptr<const std::vector<NfzRecord>> m_snapshot; // guarded by m_mutex
    QString m_errorText;
};

// Reads a polygon's geometry text ([[lng, lat], ...] or [[[lng, lat], ...], ...], further rings
// ignored) into ring as (x latitude, y longitude). False with error set when the text is unusable
// or gives fewer than 3 points; the points read so far stay in ring.
VELMORAMAPS_EXPORT bool parseNfzGeometry(const std::string &text, QList<QPointF> &ring, QString &error);
// The colour of a zone's "color" text (#RGB, #RRGGBB, #AARRGGBB or an SVG name), else fallback.
VELMORAMAPS_EXPORT QColor parseNfzColor(const std::optional<std::string> &text, const QColor &fallback);
