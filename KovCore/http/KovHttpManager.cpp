/*
 * Spreads requests over a fixed set of lanes in turn and starts, stops and configures them
 * together. Each request remembers its lane's index, which cancelRequest() uses to find that lane
 * again. m_running turns requests away while the manager is stopped, and a lane refuses by itself
 * those that slip past. Settings are handed to every lane but reach the workers only at the next
 * start().
 */
#include "KovCore/http/KovHttpManager.h"

#include "KovCore/http/KovHttp.h"
#include "KovCore/http/KovHttpLogRedact.h"
#include "KovCore/http/KovHttpRequest.h"
#include "KovCore/util/KovLogText.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMutexLocker>

#include <spdlog/spdlog.h>

#include <algorithm>

KovHttpManager::KovHttpManager(quint8 laneCount, QObject *parent) : QObject(parent)
{
    // A count of 0 still gives one lane, which the m_lanes.first() calls below rely on.
    const int count = std::max<int>(laneCount, 1);
    for (int i = 0; i < count; ++i)
        m_lanes.append(new KovHttp(this));
    spdlog::info("<http> mgr({}) worker count = {}", static_cast<const void *>(this), count);
}

KovHttpManager::~KovHttpManager()
{
    stop();
}

void KovHttpManager::start()
{
    // Lanes first: a request let in by the flag must find its lane accepting again.
    for (KovHttp *lane : std::as_const(m_lanes))
        lane->start();
    m_running.store(true);
}

void KovHttpManager::stop()
{
    // Cleared first so that new requests are refused here while the lanes are being joined.
    m_running.store(false);
    // The lane list never changes after construction, so the lanes are joined without holding the
    // lock: a callback in a lane thread that appends a request must not wait for its own thread.
    for (KovHttp *lane : std::as_const(m_lanes)) {
        lane->quit();
        lane->wait();
    }
}

void KovHttpManager::appendRequest(const std::shared_ptr<KovHttpRequest> &request)
{
    if (!request || m_lanes.isEmpty())
        return;
    if (!m_running.load()) {
        spdlog::warn("<http> mgr({}) is stopped, request refused, url: {}", static_cast<const void *>(this),
                     KovLogText::escaped(KovHttpLogRedact::url(request->url())));
        // Any lane would do, since all were created in the same thread; the request still gets its
        // callbacks, with NotSent.
        m_lanes.first()->postUnsentReply(request, KovHttpLibCode::NotSent);
        return;
    }
    KovHttp *lane = nullptr;
    {
        QMutexLocker locker(&m_lanesMutex);
        // With 3 lanes the index runs 0, 1, 2; the next call finds 3 and wraps to 0.
        if (m_nextLaneIndex < 0 || m_nextLaneIndex >= m_lanes.size())
            m_nextLaneIndex = 0;
        // Set before the hand-over, so a cancel from another thread already finds the right lane.
        request->setHttpIdx(m_nextLaneIndex);
        lane = m_lanes.at(m_nextLaneIndex);
        ++m_nextLaneIndex;
    }
    // A stop() that slipped in since the check above makes the lane refuse the request itself.
    lane->appendRequest(request);
}

void KovHttpManager::cancelRequest(const std::shared_ptr<KovHttpRequest> &request, bool discardLocalCache)
{
    if (!m_running.load() || !request)
        return;
    const qint32 idx = request->httpIdx();
    // An index outside the list falls back to the first lane.
    KovHttp *lane = (idx < 0 || idx >= m_lanes.size()) ? m_lanes.first() : m_lanes.at(idx);
    lane->cancelRequest(request, discardLocalCache);
}

void KovHttpManager::setConcurrentPerIns(qint16 n)
{
    m_concurrentPerIns = n;
    QMutexLocker locker(&m_lanesMutex);
    // Running workers keep their old number until the lanes are started again.
    for (KovHttp *lane : std::as_const(m_lanes))
        lane->setConcurrentNum(n);
}

void KovHttpManager::setMaxReqCapacityPerIns(qint16 n)
{
    m_maxReqCapacityPerIns = n;
    QMutexLocker locker(&m_lanesMutex);
    for (KovHttp *lane : std::as_const(m_lanes))
        lane->setMaxReqCapacity(n);
}

void KovHttpManager::setRoutineLogQuiet(bool quiet)
{
    m_routineLogQuiet = quiet;
    QMutexLocker locker(&m_lanesMutex);
    for (KovHttp *lane : std::as_const(m_lanes))
        lane->setRoutineLogQuiet(quiet);
}

void KovHttpManager::setCaCertificatesPath(const QString &path, const QStringList &allowedDigests)
{
    QByteArray content;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        content = file.readAll();
    // An unreadable file and an empty one both end here, leaving the earlier path and digest as
    // they were.
    if (content.isEmpty()) {
        spdlog::error("ca file data is empty, path = {}", path.toStdString());
        return;
    }
    m_caCertificatesPath = path;
    m_caBundleDigest = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
    // Compared as text with toHex() output, so the allowed digests must be lowercase SHA-256 hex
    // of 64 characters; an empty list refuses every bundle. On refusal the lanes keep their
    // previous path, although the two members above already describe the refused file.
    if (!allowedDigests.contains(m_caBundleDigest)) {
        spdlog::error("ca bundle is modifed. Don't load it, and it's will make http request fail.");
        return;
    }
    QMutexLocker locker(&m_lanesMutex);
    for (KovHttp *lane : std::as_const(m_lanes))
        lane->setCaCertificatesPath(path);
}

int KovHttpManager::laneCount() const
{
    return static_cast<int>(m_lanes.size());
}
