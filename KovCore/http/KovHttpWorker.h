#pragma once

#include "KovCore/http/KovHttpRequest.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QtNetwork/qtnetworkglobal.h>

#if QT_CONFIG(ssl)
#include <QSslConfiguration>
#endif

#include <atomic>
#include <chrono>
#include <memory>

class KovHttp;
class KovHttpReply;
class QFile;
class QHttpMultiPart;
class QImage;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QUrl;

// The network side of one lane. Created inside the lane thread and used only there, except
// appendRequest and cancelRequest, which any thread may call: they touch the queue under its
// mutex and wake the lane thread with queued signals.
class KovHttpWorker : public QObject
{
    Q_OBJECT
public:
    explicit KovHttpWorker(KovHttp *lane, QObject *parent = nullptr);
    ~KovHttpWorker() override;

    void setCaCertificatesPath(const QString &path);
    void setConcurrentNum(qint16 num) { m_concurrentNum = num; }
    void setMaxReqCapacity(qint16 capacity) { m_maxReqCapacity = capacity; }
    void setRoutineLogQuiet(bool quiet) { m_routineLogQuiet = quiet; }

    void appendRequest(const std::shared_ptr<KovHttpRequest> &request);
    void cancelRequest(const std::shared_ptr<KovHttpRequest> &request);
    // Returns how many queued requests were dropped.
    int clearPendingRequests();
    int runningCount() const { return static_cast<int>(m_attempts.size()); }

signals:
    void newReqAppendedNotifyPrivate();
    void reqCanceledNotifyPrivate(std::shared_ptr<KovHttpRequest> req);

private slots:
    void handleNewReqAppendedNotify();
    void handleReplyFinished(QNetworkReply *netReply);
    void handleReplyReadyRead();
    void handleReplyMetaDataChanged(QNetworkReply *netReply);
    void handleReplyDownloadProgress(QNetworkReply *netReply, qint64 bytesReceived, qint64 bytesTotal);
    void handleReqCanceledNotify(std::shared_ptr<KovHttpRequest> req);
    void handleNetworkStateChanged(bool connected);

private:
    // How the bytes of one download attempt reach its temporary file.
    enum class WriteMode {
        Undecided,
        Skip,     // an error answer: its body must never land in the file
        Truncate, // a full body: the file starts over
        Append,   // a 206 that continues exactly where the file ends
        Mismatch, // a 206 for another range: the attempt is dropped and the file starts over
    };
    // One attempt in flight, from its sending until its network reply has finished.
    struct Attempt
    {
        std::shared_ptr<KovHttpRequest> request;
        QNetworkReply *netReply = nullptr;
        // Made at the first bytes of the answer, or at its end when none came.
        std::shared_ptr<KovHttpReply> reply;
        // The library code of a reply the worker cut off itself; 0 otherwise.
        int refusedCode = 0;
        // A body kept in memory, taken out of the reply as it arrives: a reply reads only a
        // bounded buffer ahead, so the cap is checked while the bytes come, whatever a header said.
        QByteArray body;
        // The temporary file of a download that writes one.
        std::shared_ptr<QFile> file;
        WriteMode mode = WriteMode::Undecided;
        qint64 startSize = 0; // what the file held before this attempt wrote to it
        int redirects = 0;    // hops followed so far
        // An ordinary request's whole attempt, hops included, ends at its deadline.
        int deadlineMs = 0;
        std::chrono::steady_clock::time_point deadline;
        // The outcome, once the reply has finished.
        int statusCode = 0;
        int libCode = 0;
    };
    // What the end of a download adds to its result.
    struct DownloadResult
    {
        bool hasFileWritingErr = false;
        std::shared_ptr<QImage> image;
    };

    void startNextRequest();
    void sendRequest(const std::shared_ptr<KovHttpRequest> &request);
    // Logs why a request cannot go on the wire and returns the library code it ends with; 0 when
    // it can.
    int unsendableCode(const KovHttpRequest &request) const;
    void logAttemptStart(const KovHttpRequest &request, const QUrl &url) const;
    QNetworkReply *dispatch(const QNetworkRequest &netRequest, const KovHttpRequest &request,
                            std::unique_ptr<QHttpMultiPart> multiPart);
    void trackAttempt(QNetworkReply *netReply, const std::shared_ptr<KovHttpRequest> &request, int deadlineMs);
    void watchReply(QNetworkReply *netReply, Attempt attempt);
    // Sends the next hop of a GET or HEAD that was answered with a redirect, on a reply of its own;
    // false when there is none to follow, or the hop is refused (then in the attempt's refusal).
    bool followRedirect(Attempt &attempt);
    // Whether the answer on the reply is a redirect this worker follows itself.
    static bool answersWithHop(const QNetworkReply *netReply);
    void retryRequest(const std::shared_ptr<KovHttpRequest> &request);
    // Takes the outcome of a finished reply into the attempt.
    void evaluateOutcome(Attempt &attempt);
    void scheduleRetry(Attempt &attempt, const QString &urlText);
    void reportResult(Attempt &attempt, const QString &urlText);
    const std::shared_ptr<KovHttpReply> &replyOf(Attempt &attempt);
    void collectReplyInfo(QNetworkReply *netReply, const std::shared_ptr<KovHttpReply> &reply);
    void postReply(const std::shared_ptr<KovHttpReply> &reply);
    // Hands memory the allocator keeps free back to the system.
    void returnFreedMemory();
    void finishUnsent(const std::shared_ptr<KovHttpRequest> &request, int libCode);
    // An ordinary request's attempt ends by its transfer time-out as a whole, not only after that
    // long without data, so an answer trickling in cannot hold a place in the lane for ever.
    void armDeadline(QNetworkReply *netReply, const Attempt &attempt);
    // Whether the body of this attempt is kept in memory rather than written to a file.
    static bool keepsBodyInMemory(const Attempt &attempt);
    // Takes what arrived of a body kept in memory, or cuts the answer off once its body is
    // announced or found past the cap for its kind; false when it was cut off, and the attempt is
    // then gone.
    bool takeArrivedBody(Attempt &attempt);
    bool bodyPastCap(qint64 size, const KovHttpRequest &request) const;

    // Downloads.
    static std::shared_ptr<QFile> createDownloadFile(const QString &path);
    void prepareResume(const std::shared_ptr<KovHttpRequest> &request);
    WriteMode decideWriteMode(const Attempt &attempt);
    // false with the reason when the file cannot be opened, or is not the download's own.
    static bool openDownloadFile(Attempt &attempt, QString *error);
    // The abort finishes the reply at once and its record goes with it: callers touch the attempt
    // no more after this.
    void abortAttempt(Attempt &attempt);
    void dropRetriedAttemptFile(Attempt &attempt);
    DownloadResult completeDownload(Attempt &attempt);

    KovHttp *m_lane = nullptr;
    QNetworkAccessManager *m_accessManager = nullptr;
    QList<std::shared_ptr<KovHttpRequest>> m_pendingRequests;
    QMutex m_queueMutex;
    // The attempts in flight; their number is the running count.
    QMap<QNetworkReply *, Attempt> m_attempts;
    QString m_caCertificatesPath;
#if QT_CONFIG(ssl)
    QSslConfiguration m_sslConfiguration;
#endif
    qint16 m_concurrentNum = 2;
    qint16 m_maxReqCapacity = -1;
    std::atomic<bool> m_routineLogQuiet{false}; // read by appendRequest in the caller's thread
};
