#pragma once

#include "KovCore/KovCoreGlobal.h"
#include "KovCore/link/UsbCanLinkConfig.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <vector>

class QLibrary;
class QTimer;
class UsbCanLinkWorker;

// Called in the link thread with the frames one poll of the adapter delivered.
using ReceivedCanFramesFunc = std::function<void(const QList<VCI_CAN_OBJ> &frames)>;

// A link to a CAN bus through a USB-CAN adapter, reached through the adapter library
// "kerneldlls/usbcan" next to the program, which is loaded at run time. The thread object is the
// front: its owner creates it and calls it in one thread; the worker it creates inside the running
// thread owns the library and the adapter. Answers come back as signals in the owner's thread;
// received frames go to the registered callable in the link thread first. Destroying the object
// ends and joins the thread, closing the adapter when it is open.
class KOVCORE_EXPORT UsbCanLinkThread : public QThread
{
    Q_OBJECT
public:
    explicit UsbCanLinkThread(QObject *parent = nullptr);
    ~UsbCanLinkThread() override;

    // Used by the next open; also reaches a running worker, behind the requests already queued.
    void setLinkConfig(const UsbCanLinkConfig &config);
    // Opens at once when the worker exists, otherwise starts the thread and opens once it does.
    // Opens asked for while one is waiting for the worker join it: one answer.
    void openLink();
    void closeLink();
    // Queues the frames for the adapter; false when there is nothing to send or the adapter is not
    // open. The outcome of the transmission follows as sendDataResp.
    bool sendData(const QList<VCI_CAN_OBJ> &frames);
    void registerRecvedCanFramesFunc(ReceivedCanFramesFunc func);
    bool workerIsReady() const;
    bool linkIsOpen();

signals:
    void _invokeSendData(const QList<VCI_CAN_OBJ> &frames);
    void canFramesReceived(const QList<VCI_CAN_OBJ> &frames);
    void _invokeOpen();
    void _invokeClose();
    void canDevOpenResp(bool success);
    void canDevClosed();
    void workerReady(bool ready);
    // 0: opening the adapter failed, 1: initialising the channel failed, 2: starting it failed.
    void errorOccured(int code);
    void sendDataResp(bool success);

protected:
    void run() override;

private slots:
    void onWorkerReady(bool ready);

private:
    mutable QMutex m_mutex; // guards the worker's publication, the settings and the callable
    UsbCanLinkWorker *m_worker = nullptr;
    UsbCanLinkConfig m_config;
    bool m_hasConfig = false;
    ReceivedCanFramesFunc m_recvedFramesFunc;
    std::atomic_bool m_workerReady{false};
    bool m_pendingOpen = false; // touched only in the owner's thread
};

// Owns the adapter library and the adapter; created by UsbCanLinkThread::run() and used only in
// the link thread, except for isOpen(), which any thread may read.
class KOVCORE_EXPORT UsbCanLinkWorker : public QObject
{
    Q_OBJECT
public:
    static constexpr int kReceiveBufferFrames = 2048;
    static constexpr int kReceiveWaitMs = 10;
    // How often an open adapter is asked for waiting frames. Short enough that frames are taken
    // within milliseconds, long enough that an idle bus costs no measurable processor time.
    static constexpr int kPollIntervalMs = 2;

    explicit UsbCanLinkWorker(QObject *parent = nullptr);
    ~UsbCanLinkWorker() override; // closes an open adapter without a closed notice

    void setLinkConfig(const UsbCanLinkConfig &config);
    void setRecvedCanFramesFunc(ReceivedCanFramesFunc func);
    bool isOpen() const;

public slots:
    void openLink();
    void closeLink();
    void sendData(const QList<VCI_CAN_OBJ> &frames);
    void onReadTimeout();

signals:
    void framesReceived(const QList<VCI_CAN_OBJ> &frames);
    void canDevOpenResp(bool success);
    void canDevClosed();
    void sendDataResp(bool success);
    void errorOccured(int code);

private:
    using OpenDeviceFn = qint32 (*)(quint32 deviceType, quint32 deviceIndex, quint32 reserved);
    using CloseDeviceFn = qint32 (*)(quint32 deviceType, quint32 deviceIndex);
    using ChannelFn = qint32 (*)(quint32 deviceType, quint32 deviceIndex, quint32 canIndex);
    using InitCanFn = qint32 (*)(quint32 deviceType, quint32 deviceIndex, quint32 canIndex, void *initConfig);
    using TransmitFn = qint32 (*)(quint32 deviceType, quint32 deviceIndex, quint32 canIndex, VCI_CAN_OBJ *frames,
                                  quint32 count);
    using ReceiveFn = qint32 (*)(quint32 deviceType, quint32 deviceIndex, quint32 canIndex, VCI_CAN_OBJ *frames,
                                 quint32 count, qint32 waitMs);
    using ReadErrInfoFn = qint32 (*)(quint32 deviceType, quint32 deviceIndex, quint32 canIndex, void *errInfo);

    struct LibraryTable
    {
        OpenDeviceFn openDevice = nullptr;
        CloseDeviceFn closeDevice = nullptr;
        InitCanFn initCan = nullptr;
        ChannelFn startCan = nullptr;
        TransmitFn transmit = nullptr;
        ReceiveFn receive = nullptr;
        ChannelFn getReceiveNum = nullptr;
        ChannelFn clearBuffer = nullptr;
        ReadErrInfoFn readErrInfo = nullptr;
        // Resolved so a library that lacks them is noticed, never called.
        QFunctionPointer resetCan = nullptr;
        QFunctionPointer setReference = nullptr;
        QFunctionPointer readBoardInfo = nullptr;
        QFunctionPointer readCanStatus = nullptr;
    };

    void loadLibrary();
    bool libraryUsable() const;
    void readErrInfo();
    void failOpen(const char *warning, int code, bool closeDevice);

    QLibrary *m_library = nullptr;
    LibraryTable m_lib;
    UsbCanLinkConfig m_config;
    bool m_hasConfig = false;
    std::atomic_bool m_isOpen{false};
    QTimer *m_pollTimer = nullptr;
    std::vector<VCI_CAN_OBJ> m_receiveBuffer;
    ReceivedCanFramesFunc m_recvedFramesFunc;
};
