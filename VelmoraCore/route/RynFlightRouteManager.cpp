/*
 * Keeps routes as one file each plus an index file of their ids, and does the route file work in
 * one worker thread at a time. The GUI thread owns m_routes; the worker works on the id index and
 * the files under m_jobMutex and answers through signals, which queued delivery brings back to the
 * GUI thread. Saves go into a queue that m_queueMutex guards together with the running flag. Each
 * job ends in finishJob, which empties that queue before it clears the flag, so a save made during
 * a load, export or import is still written. The default waypoint is apart from this: it is read
 * and written directly in the calling thread.
 */
#include "VelmoraCore/route/RynFlightRouteManager.h"

#include "VelmoraCore/route/RynFlightRouteAbstractConfig.h"
#include "VelmoraCore/route/RynFlightRouteDataItem.h"
#include "VelmoraCore/route/RynRouteJson.h"
#include "VelmoraCore/route/RynWayPointDataItem.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraProtocol/messages/RynProtoMissionTypes.h"

#include "KovCore/util/KovInputLimits.h"
#include "KovCore/util/KovLogText.h"
#include "KovCore/util/KovWholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>
#include <system_error>

// One queued save or removal. It carries copies of what the worker needs, so that no route object
// is touched outside the GUI thread.
struct RynFlightRouteManager::RynFlightRouteDataExportInfo_t
{
    nlohmann::json value; // the route's JSON for a save; unused for a removal
    std::string id;
    bool remove = false;
    QString name; // a removed route's, for the operator should it stay on disk
};

namespace {

// A route lies in "<id>.frd", the list of ids in "index.fridx".
const char *const kRouteSuffix = "frd";
const char *const kIndexName = "index";
const char *const kIndexSuffix = "fridx";

QString fileName(const QString &name, const QString &suffix)
{
    return QStringLiteral("%1.%2").arg(name, suffix);
}

QString indexFileName()
{
    return fileName(QLatin1String(kIndexName), QLatin1String(kIndexSuffix));
}

bool validId(const std::string &id)
{
    return RynFlightRouteAbstractConfig::isValidId(QString::fromStdString(id));
}

// Missing is kept apart from the failures, since a file that was never written is an ordinary case
// for some callers.
enum class ReadResult { Ok, Missing, OpenFailed, TooLarge };

// The whole file, refused unread when larger than cap or when it is no regular file: a pipe at
// a route path would otherwise hold the reader for ever.
ReadResult readCapped(const QString &path, qint64 cap, QByteArray &out)
{
    KovInputLimits::ReadResult read = KovInputLimits::readRegularFile(path, cap);
    switch (read.error) {
    // out is filled on success alone and otherwise left as it was, so a caller that reuses its
    // buffer clears it first.
    case KovInputLimits::ReadError::None: out = std::move(read.data); return ReadResult::Ok;
    case KovInputLimits::ReadError::Missing: return ReadResult::Missing;
    case KovInputLimits::ReadError::TooLarge: return ReadResult::TooLarge;
    default: return ReadResult::OpenFailed;
    }
}

nlohmann::json parse(const QByteArray &bytes)
{
    // Checked ahead of the parser, because deeply nested brackets cost stack when the value is
    // built and freed. Too deep counts as damaged.
    if (!KovInputLimits::jsonDepthWithin(bytes))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    // The last argument turns exceptions off: damaged text gives a discarded value, which is
    // neither object nor array. Callers therefore test the type they expect and need no separate
    // error check.
    return nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
}

// The name a refused route is reported by: its own, else the file it came in.
QString routeLabel(const nlohmann::json &value, const QString &fileName)
{
    QString name;
    RynRouteJson::readString(value, "name", name);
    // A name of blanks alone would leave the operator with an empty label, so it counts as none.
    return name.trimmed().isEmpty() ? fileName : name;
}

size_t wayPointCount(const nlohmann::json &value)
{
    const nlohmann::json *points = RynRouteJson::member(value, "points");
    return points && points->is_array() ? points->size() : 0;
}

// Only the members a route is read from go on to the GUI thread; whatever else a file carries is
// freed here, in the worker.
nlohmann::json routeMembers(nlohmann::json &value)
{
    nlohmann::json members = nlohmann::json::object();
    for (const char *key :
         {"id", "name", "type", "number", "repeatTimes", "lineSpacing", "angle", "polygon", "points"}) {
        const auto it = value.find(key);
        // Moves the members out, which leaves value hollow: whatever the caller still wants from
        // it has to be read before.
        if (it != value.end())
            members[key] = std::move(*it);
    }
    return members;
}

QByteArray textOf(const nlohmann::json &value, int indent)
{
    return QByteArray::fromStdString(RynRouteJson::dump(value, indent));
}

// Replaces target by a copy of source. Nothing to copy leaves target as it was; missing tells
// whether there was no source at all.
KovWholeFile::Result copyReplacing(const QString &source, const QString &target, qint64 cap, bool &missing)
{
    KovInputLimits::ReadResult read = KovInputLimits::readRegularFile(source, cap);
    missing = read.error == KovInputLimits::ReadError::Missing;
    if (!read.ok()) {
        KovWholeFile::Result result;
        // The system error is handed on because an export reports it as its result.
        result.systemError = read.systemError;
        result.errorString = KovInputLimits::readErrorString(read);
        return result;
    }
    return KovWholeFile::replace(target, read.data);
}

std::string fileNameOf(const QString &path)
{
    return QFileInfo(path).fileName().toStdString();
}

} // namespace

RynFlightRouteManager::RynFlightRouteManager(QObject *parent) : QObject(parent)
{
    // The worker's signals cross threads, and a queued connection can carry these pointers only
    // once their types are registered.
    qRegisterMetaType<std::shared_ptr<nlohmann::json>>();
    qRegisterMetaType<std::shared_ptr<RynFlightRouteDataItem>>();
    qRegisterMetaType<std::shared_ptr<RynWayPointDataItem>>();
    // The relay signals are emitted in the worker while this object lives in the GUI thread, so
    // the slots run there, in the order of emission. That order lets a reload announce itself,
    // deliver its routes and end in sequence.
    connect(this, &RynFlightRouteManager::flightRoutesAboutToBeRefreshedFromLocalPrivate, this,
            &RynFlightRouteManager::handleFlightRoutesAboutToBeRefreshedFromLocal);
    connect(this, &RynFlightRouteManager::flightRouteCreatedFromLocalPrivate, this,
            &RynFlightRouteManager::handleFlightRouteCreatedFromLocal);
    connect(this, &RynFlightRouteManager::flightRouteRefreshedFromLocalPrivate, this,
            &RynFlightRouteManager::handleFlightRouteRefreshedFromLocal);
    connect(this, &RynFlightRouteManager::flightRoutesImported, this,
            &RynFlightRouteManager::handleFlightRoutesImported);
    connect(this, &RynFlightRouteManager::flightRouteSavedPrivate, this,
            &RynFlightRouteManager::handleFlightRouteSaved);
    connect(this, &RynFlightRouteManager::flightRouteRemoveFailedPrivate, this,
            &RynFlightRouteManager::flightRouteRemoveFailed);
    connect(this, &RynFlightRouteManager::_jobFinished, this, &RynFlightRouteManager::handleJobFinished);
    // The folder must be known first, as the default waypoint's path is built from it.
    m_routeFolder = OskSettings::getInstance()->getFlightRouteCachePath(true);
    loadDefaultWayPointData();
}

RynFlightRouteManager::~RynFlightRouteManager()
{
    // Destroying a std::thread that is still joinable ends the program. The join also lets a
    // running job write the saves queued behind it, so closing may take as long as that job.
    if (m_worker && m_worker->joinable())
        m_worker->join();
}

QString RynFlightRouteManager::routeFilePath(const std::string &id) const
{
    // Whatever a file or an import says, only the store's own id form may name a file.
    if (!validId(id))
        return {};
    // The empty path for an invalid id is the signal callers test for before they touch the disk.
    return m_routeFolder + QLatin1Char('/') + fileName(QString::fromStdString(id), QLatin1String(kRouteSuffix));
}

QString RynFlightRouteManager::indexFilePath() const
{
    return m_routeFolder + QLatin1Char('/') + indexFileName();
}

QString RynFlightRouteManager::defaultWayPointFilePath() const
{
    // This name can not meet a route file's: ids are 32 hexadecimal digits and end in another
    // suffix.
    return m_routeFolder + QStringLiteral("/default_waypoint.json");
}

// ---- Jobs ------------------------------------------------------------------------------------

bool RynFlightRouteManager::startJob(void (RynFlightRouteManager::*job)(QString), const QString &argument)
{
    // The finished thread object of the last job stays until the next start; it has to be joined
    // before it can be replaced.
    if (m_worker) {
        // Its job has cleared the flag already; at most its last steps are left.
        if (m_worker->joinable())
            m_worker->join();
        m_worker.reset();
    }
    try {
        // The argument is copied into the thread, so the caller's string may go away at once.
        m_worker = std::make_unique<std::thread>(job, this, argument);
    } catch (const std::system_error &error) {
        // The callers have set the flag and perhaps queued an entry. Left like that, later saves
        // would queue behind a job that does not exist, so both are undone here.
        spdlog::error("<FlightRouteMgr> can not start the route file thread: {}", error.what());
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_jobQueue.clear();
        m_loadRunning = false;
        return false;
    }
    return true;
}

// Last step of every job. The caller holds m_jobMutex, since the id index is read and changed
// here.
void RynFlightRouteManager::finishJob()
{
    for (;;) {
        std::vector<std::shared_ptr<RynFlightRouteDataExportInfo_t>> entries;
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            // Empty queue and cleared flag go together under the lock. A save arriving now either
            // sees the flag still set and is picked up in the next round, or sees it cleared and
            // starts its own job; it can not fall in between.
            if (m_jobQueue.empty()) {
                m_loadRunning = false;
                break;
            }
            // The lock covers the swap alone, so a save in the GUI thread does not wait for the
            // disk.
            entries.swap(m_jobQueue);
        }
        std::vector<SaveOutcome> saves = processEntries(entries);
        // Written once for the whole batch and after the route files. Its result decides below
        // whether a new or removed route holds after a restart.
        const KovWholeFile::Result index = writeIndexFile();
        for (SaveOutcome &save : saves) {
            if (save.removal) {
                // Still listed and still there: the route is back after a restart.
                if (save.fileKept && save.wasIndexed && !index.ok())
                    emit flightRouteRemoveFailedPrivate(save.name, index.errorString);
                continue;
            }
            // A new route whose file is written but not listed is gone after a restart.
            if (save.error.isEmpty() && !save.wasIndexed && !index.ok())
                save.error = index.errorString;
            // An empty error means the save holds. For a route listed earlier, a failed index
            // write changes nothing, as the index on disk names it already.
            emit flightRouteSavedPrivate(QString::fromStdString(save.id), save.error);
        }
    }
    // Sent after the flag is cleared, because its handler may want to start the next job.
    emit _jobFinished();
}

std::vector<RynFlightRouteManager::SaveOutcome>
RynFlightRouteManager::processEntries(const std::vector<std::shared_ptr<RynFlightRouteDataExportInfo_t>> &entries)
{
    std::vector<SaveOutcome> saves;
    // Worked through in the order queued: of two saves of one route the later one stays.
    for (const auto &entry : entries) {
        if (!entry)
            continue;
        const QString path = routeFilePath(entry->id);
        if (path.isEmpty()) {
            spdlog::warn("<FlightRouteMgr> route id {} is not a route id, nothing written",
                         KovLogText::escaped(entry->id));
            continue;
        }
        const auto indexed = std::find(m_idIndex.begin(), m_idIndex.end(), entry->id);
        SaveOutcome save;
        save.id = entry->id;
        // Remembered before the index changes below, because finishJob needs the state from before
        // this entry.
        save.wasIndexed = indexed != m_idIndex.end();
        if (entry->remove) {
            save.removal = true;
            save.name = entry->name;
            if (save.wasIndexed)
                m_idIndex.erase(indexed);
            QFile file(path);
            // A file that was not there can not be removed either, but it is not kept: only one
            // that still exists after the failed attempt counts.
            save.fileKept = !file.remove() && file.exists();
            if (save.fileKept)
                spdlog::warn("<FlightRouteMgr> remove {} failed: {}", fileNameOf(path),
                             file.errorString().toStdString());
            saves.push_back(std::move(save));
            continue;
        }
        if (!save.wasIndexed)
            m_idIndex.push_back(entry->id);
        // The old file stays whole when this one can not be written.
        const KovWholeFile::Result written = KovWholeFile::replace(path, textOf(entry->value, 0));
        if (!written.ok()) {
            spdlog::warn("<FlightRouteMgr> open {} failed, can not save {}: {}", fileNameOf(path), entry->id,
                         written.errorString.toStdString());
            // finishJob reads a filled error as a failed save and does not overwrite it with the
            // index's error.
            save.error = written.errorString;
        }
        saves.push_back(std::move(save));
    }
    return saves;
}

KovWholeFile::Result RynFlightRouteManager::writeIndexFile()
{
    // The index is written whole each time, from the ids in memory, so additions and removals of a
    // batch reach the disk together.
    nlohmann::json ids = nlohmann::json::array();
    for (const auto &id : m_idIndex)
        ids.push_back(id);
    const KovWholeFile::Result written = KovWholeFile::replace(indexFilePath(), textOf(ids, 0));
    if (!written.ok())
        spdlog::warn("<FlightRouteMgr> open {} failed, can not save index file: {}", indexFileName().toStdString(),
                     written.errorString.toStdString());
    return written;
}

void RynFlightRouteManager::runQueueJob(QString)
{
    // Held for the whole job, so that no two jobs use the id index at once.
    std::lock_guard<std::mutex> lock(m_jobMutex);
    finishJob();
}

void RynFlightRouteManager::handleFlightRouteSaved(QString id, QString error)
{
    // The worker knows the route by its id alone. If it was removed or reloaded away in the
    // meantime, nothing matches and the answer is dropped.
    for (const auto &route : std::as_const(m_routes)) {
        if (route->id() != id)
            continue;
        // A later good save clears the unsaved mark by the same path.
        route->setSaved(error.isEmpty());
        if (!error.isEmpty())
            emit flightRouteSaveFailed(route, error);
        return;
    }
}

void RynFlightRouteManager::handleJobFinished()
{
    // Serves the reload that an import had to put off because a save was running. The flag is
    // asked again, since another save may have started before this call was delivered; that job's
    // own end then brings the next chance.
    if (!m_refreshPending || isLoadRunning())
        return;
    // Cleared first, so that the end of the reload's own job does not start another one.
    m_refreshPending = false;
    refreshFromLocal();
}

// ---- Save and remove --------------------------------------------------------------------------

bool RynFlightRouteManager::saveFlightRouteLocal(const std::shared_ptr<RynFlightRouteDataItem> &route)
{
    // Without a configuration there is no id to file the route under.
    if (!route || !route->config())
        return false;
    // The worker skips an entry with an invalid id, so the route gets a usable one before its JSON
    // is taken; the content and the file name then agree.
    if (!RynFlightRouteAbstractConfig::isValidId(route->id())) {
        const QString fresh = RynFlightRouteAbstractConfig::createFreshId();
        spdlog::warn("<FlightRouteMgr> route id \"{}\" is not a route id, route saved as {}",
                     KovLogText::escaped(route->id()), fresh.toStdString());
        route->config()->setId(fresh);
    }
    auto entry = std::make_shared<RynFlightRouteDataExportInfo_t>();
    // Taken now, in the GUI thread: what is written is the route as it stands at this call, and
    // later edits need a save of their own.
    entry->value = std::move(*route->toJson());
    entry->id = route->id().toStdString();
    {
        // The entry and the look at the flag share one lock, the counterpart to the check in
        // finishJob.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_jobQueue.push_back(entry);
        if (m_loadRunning) {
            // The running job writes it before it ends: a save is never dropped.
            spdlog::info("<FlightRouteMgr> load thread running, save of route {} queued behind it", entry->id);
            return true;
        }
        m_loadRunning = true;
    }
    // True means accepted, not written: the outcome arrives later in handleFlightRouteSaved. False
    // means the thread could not start and the entry is gone from the queue.
    return startJob(&RynFlightRouteManager::runQueueJob);
}

bool RynFlightRouteManager::removeFlightRouteLocal(const std::shared_ptr<RynFlightRouteDataItem> &route)
{
    if (!route)
        return false;
    // Unlike a save, a removal is not queued behind a running job but refused, and the caller
    // leaves the route in the list.
    if (m_loadRunning) {
        spdlog::warn("<FlightRouteMgr> load thread already running, remove flight route failed, routeId:{}",
                     KovLogText::escaped(route->id()));
        return false;
    }
    auto entry = std::make_shared<RynFlightRouteDataExportInfo_t>();
    entry->id = route->id().toStdString();
    entry->remove = true;
    // Copied because the route has left the list by the time a failure is reported.
    entry->name = route->name();
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_loadRunning = true;
        m_jobQueue.push_back(entry);
    }
    return startJob(&RynFlightRouteManager::runQueueJob);
}

std::shared_ptr<RynFlightRouteDataItem>
RynFlightRouteManager::addFlightRoute(const std::shared_ptr<RynFlightRouteAbstractConfig> &config,
                                      const std::shared_ptr<RynWayPointDataItem> &defaultWpData)
{
    auto route = std::make_shared<RynFlightRouteDataItem>(config);
    // Done ahead of the save, so the new default stays even when the route itself can not be
    // added.
    if (defaultWpData)
        setDefaultWayPointData(defaultWpData);
    // A route whose save was not accepted never enters the list. The answer to an accepted one can
    // not come too early: it is delivered through the event loop, after the append below.
    if (!saveFlightRouteLocal(route))
        return {};
    m_routes.append(route);
    emit flightRouteAdded(route);
    return route;
}

void RynFlightRouteManager::updateFlightRoute(const std::shared_ptr<RynFlightRouteDataItem> &route)
{
    // An accepted save is judged later by its result; an empty pointer has nothing to mark.
    if (saveFlightRouteLocal(route) || !route)
        return;
    route->setSaved(false);
    emit flightRouteSaveFailed(route, tr("航线文件线程无法启动"));
}

void RynFlightRouteManager::removeFlightRoute(const std::shared_ptr<RynFlightRouteDataItem> &route)
{
    // The removal must be accepted before the list changes: refused, the route stays in the list
    // as well as on disk.
    if (!route || !m_routes.contains(route) || !removeFlightRouteLocal(route))
        return;
    // Sent while the route is still in the list, so that receivers can find their row or selection
    // for it.
    emit flightRouteWillRemoved(route);
    m_routes.removeOne(route);
    emit flightRouteRemoved(route);
}

// ---- Reload -----------------------------------------------------------------------------------

void RynFlightRouteManager::refreshFromLocal()
{
    if (m_loadRunning) {
        spdlog::warn("<FlightRouteMgr> load thread already running, refreshFromLocal failed");
        return;
    }
    m_loadRunning = true;
    m_refreshing = true;
    // No worker means no closing signal from it. The handler is called directly, so that the
    // refreshing state ends and waiting receivers get their answer, with a count of 0.
    if (!startJob(&RynFlightRouteManager::runReloadJob))
        handleFlightRouteRefreshedFromLocal(0);
}

void RynFlightRouteManager::runReloadJob(QString)
{
    std::lock_guard<std::mutex> lock(m_jobMutex);
    QByteArray bytes;
    const ReadResult read = readCapped(indexFilePath(), kMaxIndexFileBytes, bytes);
    // An unreadable file gives null and a damaged one a discarded value; neither is an array, so
    // one test catches both.
    const nlohmann::json index = read == ReadResult::Ok ? parse(bytes) : nlohmann::json();
    if (!index.is_array()) {
        if (read == ReadResult::TooLarge)
            spdlog::warn("<FlightRouteMgr> index file larger than {} bytes, not loaded", kMaxIndexFileBytes);
        // The announcement that clears the list has not been sent, so the routes in memory stay
        // and the reload just ends with 0.
        emit flightRouteRefreshedFromLocalPrivate(0);
        finishJob();
        return;
    }

    std::vector<std::string> ids;
    for (const auto &entry : index) {
        if (entry.is_string() && validId(entry.get<std::string>())) {
            // Of the entries A, B, A the list becomes A, B: a repeated id would load the same file
            // into two routes.
            if (std::find(ids.begin(), ids.end(), entry.get<std::string>()) == ids.end())
                ids.push_back(entry.get<std::string>());
        } else {
            spdlog::warn("<FlightRouteMgr> index entry {} is not a route id, skipped", RynRouteJson::dump(entry, -1));
        }
    }
    // Set before the files are read. A route that fails to load below thus stays listed, and a
    // later save of another route does not drop it from the index.
    m_idIndex = ids;
    const int total = static_cast<int>(ids.size());
    emit flightRoutesAboutToBeRefreshedFromLocalPrivate(total);

    // Numbers the routes that come through, while total counts the listed ids: with five ids of
    // which two fail, the indexes run 0, 1, 2 of 5.
    int created = 0;
    for (const auto &id : ids) {
        const QString path = routeFilePath(id);
        const QString name = QFileInfo(path).fileName();
        bytes.clear();
        const ReadResult result = readCapped(path, kMaxRouteFileBytes, bytes);
        if (result == ReadResult::TooLarge) {
            spdlog::warn("<FlightRouteMgr> {} larger than {} bytes, can not load {} from local", name.toStdString(),
                         kMaxRouteFileBytes, id);
            continue;
        }
        if (result != ReadResult::Ok) {
            spdlog::warn("<FlightRouteMgr> open {} failed, can not load {} from local", name.toStdString(), id);
            continue;
        }
        nlohmann::json parsed = parse(bytes);
        // A damaged file stays on disk as it is; listing it would let the next save overwrite it
        // with an empty route.
        if (!parsed.is_object()) {
            spdlog::warn("<FlightRouteMgr> {} is no route, can not load {} from local", name.toStdString(), id);
            continue;
        }
        // More waypoints than an upload can carry, or a position off the globe, make a route no
        // vehicle can fly; a few MiB of waypoints would also hold the GUI thread for seconds while
        // the route is built. Such a file stays on disk as it is, and the operator is told.
        if (const QString refusal = RynFlightRouteDataItem::refusalOf(parsed); !refusal.isEmpty()) {
            if (const size_t count = wayPointCount(parsed); count > size_t(kRynProtoMaxWayPointCount))
                spdlog::warn("<FlightRouteMgr> {} holds {} waypoints, more than the {} an upload can carry, can "
                             "not load {} from local",
                             name.toStdString(), count, kRynProtoMaxWayPointCount, id);
            else
                spdlog::warn("<FlightRouteMgr> {} refused, can not load {} from local: {}", name.toStdString(), id,
                             refusal.toStdString());
            // The label is read from the file's content here, while it is still whole; a route
            // that passes has its members moved out further on.
            emit flightRouteRefused(routeLabel(parsed, name), refusal);
            continue;
        }
        auto value = std::make_shared<nlohmann::json>(routeMembers(parsed));
        // The file a route was read from is the route: its saves must go back there.
        const auto storedId = value->find("id");
        // Covers a missing id, one that is no string, and one that names another route, as in a
        // file copied by hand. Uncorrected, a save would go to that other route's file.
        if (storedId == value->end() || !storedId->is_string() || storedId->get<std::string>() != id)
            (*value)["id"] = id;
        // The value is handed over for good: the worker does not touch it after this, so the GUI
        // thread may read it without a lock.
        emit flightRouteCreatedFromLocalPrivate(value, created++, total);
    }
    // Carries the number of listed ids, the ones that could not be loaded included.
    emit flightRouteRefreshedFromLocalPrivate(total);
    finishJob();
}

void RynFlightRouteManager::handleFlightRoutesAboutToBeRefreshedFromLocal(int count)
{
    emit flightRoutesAboutToBeRefreshed(count);
    // Comes before the clear, so that receivers still find the old routes and can disconnect from
    // them. The new ones then arrive singly as added routes.
    emit flightRoutesWillBeReset();
    m_routes.clear();
}

void RynFlightRouteManager::handleFlightRouteCreatedFromLocal(std::shared_ptr<nlohmann::json> value, int index,
                                                              int total)
{
    // Built here and not in the worker, because a QObject belongs to the thread that creates it.
    const auto route = RynFlightRouteDataItem::fromJson(value);
    // An unknown route type gives no route: its file stays on disk and listed, and the list has
    // one entry less.
    if (!route)
        return;
    m_routes.append(route);
    emit flightRouteAdded(route);
    emit flightRouteCreatedByRefresh(route, index, total);
}

void RynFlightRouteManager::handleFlightRouteRefreshedFromLocal(int count)
{
    m_refreshing = false;
    emit flightRoutesReset();
    emit flightRoutesRefreshed(count);
}

// ---- Export and import ------------------------------------------------------------------------

void RynFlightRouteManager::exportAllToLocal(const QString &dir)
{
    if (m_loadRunning)
        return;
    m_loadRunning = true;
    startJob(&RynFlightRouteManager::runExportJob, dir);
}

void RynFlightRouteManager::runExportJob(QString dir)
{
    // Created first, including missing parent folders; should that fail, the copies fail and show
    // up in the result.
    QDir().mkpath(dir);
    std::lock_guard<std::mutex> lock(m_jobMutex);
    const int count = static_cast<int>(m_idIndex.size());
    // Stands before the copying, so that a progress display knows its range.
    emit allFlightRoutesAboutToBeExported(count);
    // The first failure's system error, else -1 for a copy refused for another reason.
    int result = 0;
    const auto copy = [&result, &dir](const QString &source, qint64 cap) {
        const QString target = dir + QLatin1Char('/') + QFileInfo(source).fileName();
        bool missing = false;
        const KovWholeFile::Result copied = copyReplacing(source, target, cap, missing);
        // A listed route without a file has nothing to lose.
        if (copied.ok() || missing)
            return;
        spdlog::warn("<FlightRouteMgr> export of {} to {} failed: {}", fileNameOf(source), KovLogText::escaped(target),
                     copied.errorString.toStdString());
        // Keeps the first failure: after errors 13 and 28 the result is 13, and 0 means that no
        // copy failed. The copying goes on regardless, so one bad file does not cost the others.
        if (result == 0)
            result = copied.systemError != 0 ? copied.systemError : -1;
    };
    for (int i = 0; i < count; ++i) {
        const QString source = routeFilePath(m_idIndex[static_cast<size_t>(i)]);
        if (!source.isEmpty())
            copy(source, kMaxRouteFileBytes);
        // Sent for a failed or skipped route too, so the progress reaches its end.
        emit flightRouteExported(i, count);
    }
    // Copied after the routes it lists, as it stands on disk.
    copy(indexFilePath(), kMaxIndexFileBytes);
    emit allFlightRoutesExported(result, count);
    finishJob();
}

void RynFlightRouteManager::importAllFromLocal(const QString &dir)
{
    if (m_loadRunning)
        return;
    m_loadRunning = true;
    m_importing = true;
    // As with a reload, a thread that can not start must still end the import; with 0 the handler
    // clears the state and reloads nothing.
    if (!startJob(&RynFlightRouteManager::runImportJob, dir))
        handleFlightRoutesImported(0);
}

void RynFlightRouteManager::runImportJob(QString dir)
{
    // A unique_lock because it is released by hand before the closing signal.
    std::unique_lock<std::mutex> lock(m_jobMutex);
    const QString indexPath = dir + QLatin1Char('/') + indexFileName();
    if (!QFileInfo::exists(indexPath)) {
        // The flag is cleared before the import is reported, so that the handler finds the way
        // free for a reload unless a save has started meanwhile.
        finishJob();
        lock.unlock();
        emit flightRoutesImported(0);
        return;
    }

    QByteArray bytes;
    const ReadResult read = readCapped(indexPath, kMaxIndexFileBytes, bytes);
    const nlohmann::json index = read == ReadResult::Ok ? parse(bytes) : nlohmann::json();
    if (!index.is_array()) {
        if (read == ReadResult::TooLarge)
            spdlog::warn("<FlightRouteMgr> import refused, {} is larger than {} bytes", KovLogText::escaped(indexPath),
                         kMaxIndexFileBytes);
        finishJob();
        lock.unlock();
        emit flightRoutesImported(0);
        return;
    }

    // Counts the entries as they stand, invalid and repeated ones included; the progress runs over
    // all of them.
    const int count = static_cast<int>(index.size());
    emit flightRoutesAboutToBeImported(count);
    int imported = 0;
    for (int i = 0; i < count; ++i) {
        const nlohmann::json &entry = index[static_cast<size_t>(i)];
        // An entry that is no string becomes an empty id, which routeFilePath turns down like a
        // malformed one such as "../x".
        const std::string id = entry.is_string() ? entry.get<std::string>() : std::string();
        const QString target = routeFilePath(id);
        if (target.isEmpty()) {
            spdlog::warn("<FlightRouteMgr> import: index entry {} is not a route id, skipped",
                         RynRouteJson::dump(entry, -1));
            emit flightRouteImported(i, count);
            continue;
        }
        // Takes the file name from the target, so both folders use the same name for an id.
        const QString source = dir + QLatin1Char('/') + QFileInfo(target).fileName();
        bytes.clear();
        const ReadResult result = readCapped(source, kMaxRouteFileBytes, bytes);
        const nlohmann::json value = result == ReadResult::Ok ? parse(bytes) : nlohmann::json();
        // A file that is no JSON object has no refusal text either; it falls through to the last
        // branch and is only logged.
        const QString refusal = value.is_object() ? RynFlightRouteDataItem::refusalOf(value) : QString();
        if (!refusal.isEmpty()) {
            const QString file = QFileInfo(source).fileName();
            if (const size_t count = wayPointCount(value); count > size_t(kRynProtoMaxWayPointCount))
                spdlog::warn("<FlightRouteMgr> import: {} not imported, it holds {} waypoints, more than the {} an "
                             "upload can carry",
                             KovLogText::escaped(file), count, kRynProtoMaxWayPointCount);
            else
                spdlog::warn("<FlightRouteMgr> import: {} not imported: {}", KovLogText::escaped(file),
                             refusal.toStdString());
            emit flightRouteRefused(routeLabel(value, file), refusal);
        } else if (value.is_object()) {
            // The store's own file of that id, if any, stays whole when this one can not be written.
            if (const KovWholeFile::Result written = KovWholeFile::replace(target, bytes); written.ok()) {
                // An id the store already has keeps its one entry, and its file has just been
                // replaced by the imported one.
                if (std::find(m_idIndex.begin(), m_idIndex.end(), id) == m_idIndex.end())
                    m_idIndex.push_back(id);
                // Counts files written, so a replaced route counts like a new one. Above 0 it
                // leads to a reload.
                ++imported;
            } else {
                const QString file = QFileInfo(source).fileName();
                spdlog::warn("<FlightRouteMgr> import: {} not imported, {} can not be written: {}",
                             KovLogText::escaped(file), fileNameOf(target), written.errorString.toStdString());
                emit flightRouteRefused(routeLabel(value, file), written.errorString);
            }
        } else {
            // The store's own file of that id, if any, stays as it was.
            spdlog::warn("<FlightRouteMgr> import: {} not imported ({})",
                         KovLogText::escaped(QFileInfo(source).fileName()),
                         result == ReadResult::TooLarge ? "too large"
                         : result == ReadResult::Ok     ? "no route"
                                                        : "can not be read");
        }
        emit flightRouteImported(i, count);
    }

    nlohmann::json ids = nlohmann::json::array();
    for (const auto &id : m_idIndex)
        ids.push_back(id);
    // Written here rather than left to finishJob, because its result decides how many routes are
    // reported. The list holds the store's own ids and the imported ones together.
    const KovWholeFile::Result written = KovWholeFile::replace(indexFilePath(), textOf(ids, 0));
    if (!written.ok() && imported > 0) {
        spdlog::warn("<FlightRouteMgr> open {} failed, can not save index file when import: {}",
                     indexFileName().toStdString(), written.errorString.toStdString());
        // The copied files are not listed, so no route came in.
        emit flightRouteRefused(indexFileName(), written.errorString);
    }
    finishJob();
    lock.unlock();
    // With the index not written the count is 0, and the handler then starts no reload.
    emit flightRoutesImported(written.ok() ? imported : 0);
}

void RynFlightRouteManager::handleFlightRoutesImported(int count)
{
    m_importing = false;
    // Nothing came in, so the routes in memory are still right and are not rebuilt.
    if (count <= 0)
        return;
    if (isLoadRunning()) {
        // A save started in between; the reload follows once it is done.
        m_refreshPending = true;
        return;
    }
    refreshFromLocal();
}

// ---- Default waypoint -------------------------------------------------------------------------

void RynFlightRouteManager::loadDefaultWayPointData()
{
    // Runs in the constructor and in its thread, before a job can exist.
    const QString path = defaultWayPointFilePath();
    QByteArray bytes;
    switch (readCapped(path, kMaxRouteFileBytes, bytes)) {
    case ReadResult::Missing:
        // Ordinary until a default has been set for the first time, hence no warning.
        spdlog::debug("<FlightRouteMgr> default waypoint data file not exist: {}", path.toStdString());
        return;
    case ReadResult::OpenFailed:
    case ReadResult::TooLarge:
        spdlog::warn("<FlightRouteMgr> open {} failed, can not load default waypoint data", path.toStdString());
        return;
    case ReadResult::Ok: break;
    }
    // The parser does not throw here, but reading fields of an unexpected type may; a bad file
    // then leaves the store without a default instead of failing its construction.
    try {
        const nlohmann::json value = parse(bytes);
        if (value.is_null() || value.is_discarded())
            return;
        // No owning route: the default is a template and belongs to none.
        m_defaultWayPoint = RynWayPointDataItem::fromJson(nullptr, value);
        if (m_defaultWayPoint)
            spdlog::info("<FlightRouteMgr> default waypoint data loaded from {}", path.toStdString());
    } catch (const std::exception &e) {
        spdlog::warn("<FlightRouteMgr> parse default waypoint data json failed: {}", e.what());
    }
}

void RynFlightRouteManager::setDefaultWayPointData(const std::shared_ptr<RynWayPointDataItem> &wp)
{
    if (!wp) {
        spdlog::warn("<FlightRouteMgr> setDefaultWayPointData failed, defaultWpData is null");
        return;
    }
    // The pointer itself is kept, no copy: a later change to this waypoint changes the default in
    // memory, but reaches the disk only with the next call.
    m_defaultWayPoint = wp;
    const QString error = saveDefaultWayPointDataToLocal();
    // Announced even when the write failed, as the new default holds for this session; the failure
    // follows as a signal of its own.
    emit defaultWayPointDataChanged(wp);
    if (!error.isEmpty())
        emit defaultWayPointSaveFailed(error);
}

// Gives the error text, empty for success and also when there was nothing to write.
QString RynFlightRouteManager::saveDefaultWayPointDataToLocal()
{
    if (!m_defaultWayPoint) {
        spdlog::debug("<FlightRouteMgr> saveDefaultWayPointDataToLocal: no default waypoint data to save");
        return {};
    }
    const QString path = defaultWayPointFilePath();
    const auto value = m_defaultWayPoint->toJson();
    if (!value) {
        spdlog::warn("<FlightRouteMgr> failed to convert default waypoint data to json");
        return {};
    }
    // Written at once, past the job queue, so the caller has the result on return. A failed
    // replacement leaves the earlier file whole.
    const KovWholeFile::Result written = KovWholeFile::replace(path, textOf(*value, 4));
    if (!written.ok()) {
        spdlog::warn("<FlightRouteMgr> open {} failed, can not save default waypoint data: {}",
                     KovLogText::escaped(path), written.errorString.toStdString());
        return written.errorString;
    }
    spdlog::info("<FlightRouteMgr> default waypoint data saved to {}", KovLogText::escaped(path));
    return {};
}
