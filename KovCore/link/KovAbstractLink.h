#pragma once

#include "KovCore/KovCoreGlobal.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class KovLinkAbstractConfig;
class KovAbstractLinkThread;

// Called in the link thread with the bytes the device delivered.
using ReceivedDataHandleFunc = std::function<void(const QByteArray &data)>;

// A device link as its users see it: the front object lives in the thread that created it (the GUI
// thread for the link managers) and drives a worker that owns the device in the link's own thread.
// open/close answers arrive as openLinkResp/linkClosed in the front object's thread; received
// bytes go to the registered handler in the link thread. sendData may be called from any thread;
// it waits for the link thread to write, so a received-data handler must never wait for a thread
// that sends on the same link.
class KOVCORE_EXPORT KovAbstractLink : public QObject
{
    Q_OBJECT
public:
    explicit KovAbstractLink(QObject *parent = nullptr);
    ~KovAbstractLink() override;

    // Any thread: senders read the settings (a UDP vehicle's reply address) while the front
    // object's thread may hand over new ones.
    std::shared_ptr<KovLinkAbstractConfig> linkConfig() const;
    // Ignored while the link is open: the open device keeps the settings it was opened with.
    void setLinkConfig(const std::shared_ptr<KovLinkAbstractConfig> &config);

    // Starts the link thread without opening the device.
    virtual bool start() = 0;
    virtual void open(const std::shared_ptr<KovLinkAbstractConfig> &config) = 0;
    virtual void open();
    virtual void close();
    // Also handed to the link thread; whether a running worker gets it depends on the kind.
    virtual void registerRecvdDataHandleFunc(ReceivedDataHandleFunc func);
    virtual void unregisterRecvdDataHandleFunc();
    virtual bool isOpen() const;
    // Why the last open failed, in the device's own words with the port it was about; empty while
    // an open is under way and after one succeeded. Set before openLinkResp(false) is emitted.
    QString lastOpenError() const { return m_lastOpenError; }
    // Why the open device closed on its own (unplugged, its peer gone), in the same form; set
    // before that linkClosed is emitted, empty after a close that was asked for and while an open
    // is under way.
    QString lastLossReason() const { return m_lastLossReason; }
    // True only when the device took all the bytes; false without a worker or an open device.
    virtual bool sendData(const QByteArray &bytes);
    virtual void stop();

    bool workerIsReady() const;

signals:
    void ready(bool ready);
    void dataReceived(const QByteArray &data);
    void openLinkResp(bool success);
    void linkClosed();

protected slots:
    void _respOpenLink(bool success);
    void _respOpenFailed(const QString &reason);
    void _respLinkLost(const QString &reason);
    void _respCloseLink();

protected:
    // Replaces the settings even while the link is open (for kinds whose open always takes them).
    void storeLinkConfig(const std::shared_ptr<KovLinkAbstractConfig> &config);
    // Called once by the kind's constructor with its thread object (a Qt child of this object);
    // the requests every kind forwards alike go to it, and its workerReady becomes ready.
    void setLinkThread(KovAbstractLinkThread *thread);
    KovAbstractLinkThread *linkThread() const { return m_linkThread; }
    // Hands the settings to the link thread and opens there (starting the thread if needed).
    void openInLinkThread(const std::shared_ptr<KovLinkAbstractConfig> &config);

private:
    KovAbstractLinkThread *m_linkThread = nullptr; // set in the constructor, never replaced
    mutable QMutex m_linkConfigMutex;              // the pointer is replaced in one thread and read in others
    std::shared_ptr<KovLinkAbstractConfig> m_linkConfig;
    // Written in the front object's thread, read by senders in other threads (request queues).
    std::atomic_bool m_isOpen{false};
    ReceivedDataHandleFunc m_recvdDataHandleFunc;
    QString m_lastOpenError;  // front object's thread only
    QString m_lastLossReason; // front object's thread only
};

// The part of a link that lives in the link thread and owns the device. Created by the link
// thread's run() without a Qt parent and deleted there when the thread's loop ends; every member
// function runs in the link thread.
class KOVCORE_EXPORT KovAbstractLinkWorker : public QObject
{
    Q_OBJECT
public:
    explicit KovAbstractLinkWorker(QObject *parent = nullptr);
    ~KovAbstractLinkWorker() override;

    // The worker's private settings object (a Qt child of the worker) that opens use.
    virtual KovLinkAbstractConfig *linkConfig() const = 0;
    virtual void openLink() = 0;
    virtual void closeLink() = 0;
    // True only when the device took all the bytes.
    virtual bool sendData(const QByteArray &bytes) = 0;
    virtual bool linkIsOpen() const = 0;

    void setRecvdDataHandleFunc(ReceivedDataHandleFunc func);

signals:
    // Emitted just before the kind's failed open answer, with the reason.
    void openFailed(const QString &reason);
    // Emitted when the open device went away on its own, just before the kind's closed notice.
    void lost(const QString &reason);

protected:
    ReceivedDataHandleFunc m_recvdDataHandleFunc;
};

// Relays requests from the front object to the worker and answers back; lives (as a Qt child of
// the front object) in the front object's thread, while run() creates the worker in the new
// thread. Requests are queued into the link thread, so they reach the worker in the order they
// were made. Subclasses create their worker and wire its kind-specific answers.
class KOVCORE_EXPORT KovAbstractLinkThread : public QThread
{
    Q_OBJECT
public:
    // Where a received-data handler registered while the thread runs takes effect.
    enum class HandlerDelivery {
        NextWorker,    // a running worker keeps the handler it was given when the thread started
        RunningWorker, // also reaches a running worker, queued behind the requests already made
    };

    explicit KovAbstractLinkThread(QObject *parent = nullptr,
                                   HandlerDelivery handlerDelivery = HandlerDelivery::NextWorker);
    ~KovAbstractLinkThread() override;

    // Keeps a copy of the settings for the next open; a running worker takes it before its next
    // request. Later changes to the caller's object do not reach the link.
    void setLinkConfig(const std::shared_ptr<KovLinkAbstractConfig> &config);
    std::shared_ptr<const KovLinkAbstractConfig> linkConfig() const;
    // Opens at once when the worker exists, otherwise starts the thread and opens once it does.
    // Opens asked for while one is waiting for the worker join it: one answer, newest settings.
    void openLink();
    // Starts the thread (and so a new worker) without opening; nothing happens while it runs.
    void startThread();
    void closeLink();
    // Writes in the link thread and waits for the result; false without a worker, with a closed
    // device, when the device refused the bytes or when the link thread did not answer in time.
    bool sendData(const QByteArray &bytes);
    bool sendData(const char *data, qint64 length);
    virtual void registerRecvdDataHandleFunc(ReceivedDataHandleFunc func);
    virtual void unregisterRecvdDataHandleFunc();
    bool workerIsReady() const;
    // The worker's device state, asked in the link thread; false without a worker.
    bool linkIsOpen();
    // Quits the loop and waits up to waitMs; true when the thread has ended (or never ran).
    bool quitAndWait(int waitMs);
    // As quitAndWait, but never returns while the thread still runs: destroying a running QThread
    // aborts the process, and the worker may still call handlers that belong to the caller.
    void quitAndJoin(int waitMs);

    // How long a caller waits for the link thread to carry out a synchronous request.
    static constexpr int kWorkerCallWaitMs = 5000;

signals:
    void _invokeOpen();
    void _invokeClose();
    void workerReady(bool ready);
    // The worker's reason for a failed open, ahead of the kind's open answer.
    void openFailed(const QString &reason);
    // The worker's reason for a device lost while open, ahead of the kind's closed notice.
    void linkLost(const QString &reason);

protected:
    void run() override;
    // Link thread: makes the worker (settings object and device inside) and hands it whatever
    // kind-specific handlers it needs; run() then gives it the received-data handler.
    virtual KovAbstractLinkWorker *createWorker() = 0;
    // Link thread: connects the worker's kind-specific answers to this object's signals.
    virtual void connectWorker(KovAbstractLinkWorker *worker) = 0;
    // The critical line written when workerReady(false) arrives.
    virtual const char *workerNotReadyText() const = 0;

    // Runs call in the link thread with the worker and returns its result (directly when already
    // in the link thread). false without a worker or when the call was dropped or not started
    // within kWorkerCallWaitMs; a call that was not started by then is never started.
    bool invokeInWorker(const std::function<bool(KovAbstractLinkWorker *)> &call);
    // Queues call into the link thread, after every request already queued; nothing happens
    // without a worker.
    void postToWorker(const std::function<void(KovAbstractLinkWorker *)> &call);
    ReceivedDataHandleFunc recvdDataHandleFunc() const;

private slots:
    void onWorkerReady(bool ready);

private:
    void postLinkConfig();

    const HandlerDelivery m_handlerDelivery;
    mutable QMutex m_mutex; // guards m_worker's publication and the handler copy
    KovAbstractLinkWorker *m_worker = nullptr;
    std::atomic_bool m_workerReady{false};
    std::atomic_bool m_loopEnded{false};                       // set by run() once the loop is over
    bool m_pendingOpen = false;                                // touched only in the owning thread
    std::shared_ptr<const KovLinkAbstractConfig> m_linkConfig; // never changed once made
    ReceivedDataHandleFunc m_recvdDataHandleFunc;
};
