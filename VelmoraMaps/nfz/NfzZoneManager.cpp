#include "VelmoraMaps/nfz/NfzZoneManager.h"

#include "VelmoraMaps/nfz/NfzGeo.h"

#include "KovCore/util/KovGeoUtils.h"
#include "KovCore/util/KovInputLimits.h"
#include "KovCore/util/KovLogText.h"

#include <QCoreApplication>
#include <QThread>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <cmath>
#include <limits>

using json = nlohmann::json;

namespace {

QString trNfz(const char *text)
{
    return QCoreApplication::translate("NfzZoneManager", text);
}

// Absent and null are the same; a present value of the wrong kind throws the library's type error,
// which ends the whole load. The library's own conversions give the accepted kinds: 32-bit keys
// take booleans too, 64-bit and double keys do not.
template <typename T>
void readKey(const json &object, const char *key, std::optional<T> &out)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return;
    out = it->get<T>();
}

NfzRawRecord readRawRecord(const json &element)
{
    NfzRawRecord raw;
    if (!element.is_object())
        return raw;
    readKey(element, "id", raw.id);
    readKey(element, "areaId", raw.areaId);
    readKey(element, "name", raw.name);
    readKey(element, "type", raw.type);
    readKey(element, "level", raw.level);
    readKey(element, "color", raw.color);
    readKey(element, "height", raw.height);
    readKey(element, "country", raw.country);
    readKey(element, "city", raw.city);
    readKey(element, "beginAt", raw.beginAt);
    readKey(element, "endAt", raw.endAt);
    readKey(element, "description", raw.description);
    readKey(element, "address", raw.address);
    readKey(element, "dataSource", raw.dataSource);
    readKey(element, "shape", raw.shape);
    readKey(element, "lng", raw.lng);
    readKey(element, "lat", raw.lat);
    readKey(element, "radius", raw.radius);
    readKey(element, "geometry", raw.geometry);
    readKey(element, "bboxMinLng", raw.bboxMinLng);
    readKey(element, "bboxMaxLng", raw.bboxMaxLng);
    readKey(element, "bboxMinLat", raw.bboxMinLat);
    readKey(element, "bboxMaxLat", raw.bboxMaxLat);
    readKey(element, "createTime", raw.createTime);
    readKey(element, "updateTime", raw.updateTime);
    return raw;
}

// strictCoordinates: a ring point whose coordinate is not a number throws the library's type
// error instead of ending the geometry quietly. A zone load uses it, so that a zone is never kept
// with only the points before a broken one: a partial ring is a smaller zone than the real one.
bool readGeometry(const std::string &text, QList<QPointF> &ring, QString &error, bool strictCoordinates)
{
    ring.clear();
    // The text sits inside a string of the zone document, where the document's own depth check
    // does not look.
    if (!KovInputLimits::jsonDepthWithin(text.data(), text.size())) {
        error = trNfz("geometry nested deeper than %1 levels").arg(KovInputLimits::kMaxJsonDepth);
        return false;
    }
    json geometry;
    try {
        geometry = json::parse(text, nullptr, true, false);
    } catch (const json::exception &e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
    if (!geometry.is_array()) {
        error = trNfz("geometry not array");
        return false;
    }
    if (geometry.empty()) {
        error = trNfz("empty geometry");
        return false;
    }
    const json &first = geometry.front();
    const bool pointList = first.is_array() && first.size() >= 2 && first.front().is_number();
    const json &points = pointList ? geometry : first;
    if (points.is_null() || (points.is_array() && points.empty()) || (points.is_object() && points.empty())) {
        error = trNfz("no ring");
        return false;
    }
    try {
        // Iterates like the library: array elements, object member values, or a lone value once.
        for (const json &point : points) {
            if (point.is_array() && point.size() >= 2)
                ring.append(QPointF(point[1].get<double>(), point[0].get<double>()));
        }
    } catch (const json::exception &e) {
        if (strictCoordinates)
            throw;
        error = QString::fromUtf8(e.what());
        return false;
    }
    return ring.size() >= 3;
}

void ringBbox(const QList<QPointF> &ring, NfzRecord &record)
{
    double minLat = std::numeric_limits<double>::max();
    double maxLat = -std::numeric_limits<double>::max();
    double minLng = std::numeric_limits<double>::max();
    double maxLng = -std::numeric_limits<double>::max();
    for (const QPointF &p : ring) {
        minLat = std::min(minLat, p.x());
        maxLat = std::max(maxLat, p.x());
        minLng = std::min(minLng, p.y());
        maxLng = std::max(maxLng, p.y());
    }
    record.minLat = minLat;
    record.maxLat = maxLat;
    record.minLng = minLng;
    record.maxLng = maxLng;
}

bool takeBoxKeys(const NfzRawRecord &raw, NfzRecord &record)
{
    if (!raw.bboxMinLat || !raw.bboxMaxLat || !raw.bboxMinLng || !raw.bboxMaxLng)
        return false;
    record.minLat = *raw.bboxMinLat;
    record.maxLat = *raw.bboxMaxLat;
    record.minLng = *raw.bboxMinLng;
    record.maxLng = *raw.bboxMaxLng;
    return true;
}

NfzRecord recordFromRaw(const NfzRawRecord &raw)
{
    NfzRecord record;
    record.id = raw.id.value_or(0);
    if (raw.name)
        record.name = QString::fromStdString(*raw.name);
    record.shape = raw.shape.value_or(1);
    record.strokeColor = parseNfzColor(raw.color, QColor(255, 80, 80, 220));
    record.fillColor = record.strokeColor;
    record.fillColor.setAlpha(50);

    if (record.shape != 0) {
        if (raw.geometry && !raw.geometry->empty()) {
            QString ignored;
            readGeometry(*raw.geometry, record.ring, ignored, true);
        }
        if (record.ring.size() >= 3)
            ringBbox(record.ring, record);
        else
            takeBoxKeys(raw, record);
        return record;
    }

    record.lat = raw.lat.value_or(0.0);
    record.lng = raw.lng.value_or(0.0);
    record.radius = raw.radius.value_or(0.0);
    if (!takeBoxKeys(raw, record)) {
        const double r = record.radius > 1.0 ? record.radius : 1.0;
        nfzgeo::bboxFromCircle(record.lat, record.lng, r, record.minLat, record.maxLat, record.minLng, record.maxLng);
    }
    return record;
}

QString figure(double value)
{
    return QString::number(value, 'g', 12);
}

// Why a zone can not be taken in, empty when it can: a centre, ring point or box corner off the
// globe or not a number, or a radius that is negative, not a number or larger than the Earth.
// For the operator.
QString zoneProblem(const NfzRawRecord &raw, const NfzRecord &record)
{
    const auto latitude = [](double value) { return trNfz("纬度%1超出范围(-90~90)").arg(figure(value)); };
    const auto longitude = [](double value) { return trNfz("经度%1超出范围(-180~180)").arg(figure(value)); };
    const auto position = [&](const QString &what, double lat, double lng) -> QString {
        if (!KovGeoUtils::isValidWgs84Deg(lat, 0.0))
            return what + latitude(lat);
        if (!KovGeoUtils::isValidWgs84Deg(0.0, lng))
            return what + longitude(lng);
        return {};
    };
    if (record.shape == 0) {
        if (QString problem = position(trNfz("圆心"), record.lat, record.lng); !problem.isEmpty())
            return problem;
        if (!std::isfinite(record.radius) || record.radius < 0.0 || record.radius > NfzZoneManager::kMaxRadiusMetres)
            return trNfz("半径%1超出范围(0~%2)").arg(figure(record.radius), figure(NfzZoneManager::kMaxRadiusMetres));
    }
    for (qsizetype i = 0; i < record.ring.size(); ++i) {
        const QPointF &point = record.ring.at(i);
        if (QString problem = position(trNfz("第%1个顶点").arg(i + 1), point.x(), point.y()); !problem.isEmpty())
            return problem;
    }
    if (raw.bboxMinLat && raw.bboxMaxLat && raw.bboxMinLng && raw.bboxMaxLng) {
        if (QString problem = position(trNfz("范围"), *raw.bboxMinLat, *raw.bboxMinLng); !problem.isEmpty())
            return problem;
        if (QString problem = position(trNfz("范围"), *raw.bboxMaxLat, *raw.bboxMaxLng); !problem.isEmpty())
            return problem;
    }
    return {};
}

} // namespace

bool parseNfzGeometry(const std::string &text, QList<QPointF> &ring, QString &error)
{
    return readGeometry(text, ring, error, false);
}

QColor parseNfzColor(const std::optional<std::string> &text, const QColor &fallback)
{
    if (!text || text->empty())
        return fallback;
    const QColor color(QString::fromStdString(*text).trimmed());
    return color.isValid() ? color : fallback;
}

NfzZoneManager::NfzZoneManager(QObject *parent) : QObject(parent) {}

// A background load still running when the store goes (the station quitting right after its
// start) is waited for: its thread would otherwise end after the event loop that was to delete it.
NfzZoneManager::~NfzZoneManager()
{
    for (const QPointer<QThread> &worker : std::as_const(m_loadWorkers)) {
        if (worker) {
            worker->wait();
            delete worker;
        }
    }
}

bool NfzZoneManager::reloadFromFile(const QString &path)
{
    ++m_loadGeneration;
    return publish(loadFile(path));
}

void NfzZoneManager::reloadFromFileInBackground(const QString &path)
{
    const quint64 generation = ++m_loadGeneration;
    // Shared by the worker, which fills it, and the finished handler, which runs after it.
    auto load = std::make_shared<Load>();
    QThread *worker = QThread::create([path, load] { *load = loadFile(path); });
    worker->setObjectName(QStringLiteral("NfzZoneLoad"));
    // The handler dies with the store; the worker only touches its own copies.
    connect(worker, &QThread::finished, this, [this, path, generation, load] {
        if (generation != m_loadGeneration) {
            spdlog::info("NfzZoneManager: background load of {} superseded by a later load", KovLogText::escaped(path));
            emit reloadFinished(false);
            return;
        }
        emit reloadFinished(publish(std::move(*load)));
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    m_loadWorkers.removeAll(QPointer<QThread>());
    m_loadWorkers.append(worker);
    worker->start();
}

bool NfzZoneManager::reloadFromJsonUtf8(const QByteArray &bytes)
{
    ++m_loadGeneration;
    return publish(loadJsonUtf8(bytes));
}

void NfzZoneManager::publishZones(std::shared_ptr<const std::vector<NfzRecord>> zones)
{
    ++m_loadGeneration;
    m_errorText.clear();
    const size_t count = zones ? zones->size() : 0;
    setSnapshot(zones ? std::move(zones) : std::make_shared<const std::vector<NfzRecord>>());
    spdlog::info("NfzZoneManager: loaded {} zones", count);
    emit zonesChanged();
}

NfzZoneManager::Load NfzZoneManager::loadFile(const QString &path)
{
    KovInputLimits::ReadResult file = KovInputLimits::readRegularFile(path, kMaxFileBytes);
    if (file.error == KovInputLimits::ReadError::Missing)
        return Load{true, {}, {}};
    if (!file.ok()) {
        Load load;
        // A folder, a FIFO or an oversized file fails as a file that cannot be opened; the
        // reason follows on a line of its own.
        load.error = trNfz("cannot open %1").arg(path);
        spdlog::warn("NfzZoneManager: {}", KovLogText::escaped(load.error));
        spdlog::warn("NfzZoneManager: {}: {}", KovLogText::escaped(path),
                     KovInputLimits::readErrorString(file).toStdString());
        return load;
    }
    return loadJsonUtf8(file.data);
}

NfzZoneManager::Load NfzZoneManager::loadJsonUtf8(const QByteArray &bytes)
{
    Load load;
    if (bytes.isEmpty()) {
        load.ok = true;
        return load;
    }
    if (!KovInputLimits::jsonDepthWithin(bytes)) {
        load.error = trNfz("nfz json: nested deeper than %1 levels").arg(KovInputLimits::kMaxJsonDepth);
        spdlog::warn("NfzZoneManager: {}", KovLogText::escaped(load.error));
        return load;
    }
    std::vector<NfzRecord> &records = load.records;
    try {
        const json document = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, true, false);
        const json *list = nullptr;
        if (document.is_array()) {
            list = &document;
        } else if (document.is_object()) {
            const auto data = document.find("data");
            if (data != document.end() && data->is_array())
                list = &*data;
        }
        if (!list) {
            load.error = trNfz("nfz json: expected array or object.data");
            spdlog::warn("NfzZoneManager: {}", KovLogText::escaped(load.error));
            return load;
        }
        records.reserve(list->size());
        qint64 index = 0;
        for (const json &element : *list) {
            const NfzRawRecord raw = readRawRecord(element);
            NfzRecord record = recordFromRaw(raw);
            // One zone off the globe refuses the document: kept, it would cover the whole map
            // and be cached as if it were sound.
            if (const QString problem = zoneProblem(raw, record); !problem.isEmpty()) {
                records.clear();
                load.outOfRange = true;
                load.error = raw.id ? trNfz("第%1个禁飞区(id %2)的%3").arg(index + 1).arg(*raw.id).arg(problem)
                                    : trNfz("第%1个禁飞区的%2").arg(index + 1).arg(problem);
                spdlog::warn("NfzZoneManager: zone document refused: {}", KovLogText::escaped(load.error));
                return load;
            }
            // Zones without an id still need one of their own to be picked and uploaded.
            if (record.id == 0)
                record.id = ~index;
            records.push_back(std::move(record));
            ++index;
        }
    } catch (const json::exception &e) {
        records.clear();
        load.error = QString::fromUtf8(e.what());
        spdlog::warn("NfzZoneManager parse failed: {}", KovLogText::escaped(e.what()));
        return load;
    }
    load.ok = true;
    return load;
}

bool NfzZoneManager::publish(Load load)
{
    if (!load.ok) {
        m_errorText = load.error;
        return false;
    }
    m_errorText.clear();
    const size_t count = load.records.size();
    setSnapshot(std::move(load.records));
    spdlog::info("NfzZoneManager: loaded {} zones", count);
    emit zonesChanged();
    return true;
}

std::shared_ptr<const std::vector<NfzRecord>> NfzZoneManager::snapshot() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_snapshot;
}

std::optional<NfzRecord> NfzZoneManager::findById(qint64 id) const
{
    const auto records = snapshot();
    if (!records)
        return std::nullopt;
    for (const NfzRecord &record : *records) {
        if (record.id == id)
            return record;
    }
    return std::nullopt;
}

std::vector<NfzRecord> NfzZoneManager::queryIntersectingBbox(double minLat, double maxLat, double minLng,
                                                             double maxLng) const
{
    std::vector<NfzRecord> found;
    const auto records = snapshot();
    if (!records)
        return found;
    for (const NfzRecord &r : *records) {
        if (minLat > r.maxLat || r.minLat > maxLat || minLng > r.maxLng || r.minLng > maxLng)
            continue;
        found.push_back(r);
    }
    return found;
}

quint64 NfzZoneManager::zoneCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_snapshot ? m_snapshot->size() : 0;
}

void NfzZoneManager::setSnapshot(std::vector<NfzRecord> records)
{
    setSnapshot(std::make_shared<const std::vector<NfzRecord>>(std::move(records)));
}

void NfzZoneManager::setSnapshot(std::shared_ptr<const std::vector<NfzRecord>> published)
{
    std::shared_ptr<const std::vector<NfzRecord>> previous;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        previous = std::move(m_snapshot);
        m_snapshot = std::move(published);
    }
    // previous goes here, outside the mutex: freeing 10k records must not hold up readers.
}
