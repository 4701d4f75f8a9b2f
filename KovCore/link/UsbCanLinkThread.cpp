#include "KovCore/link/UsbCanLinkThread.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QMutexLocker>
#include <QTimer>
#include <QtDebug>

#include <spdlog/spdlog.h>

#include <algorithm>

UsbCanLinkThread::UsbCanLinkThread(QObject *parent) : QThread(parent)
{
    qRegisterMetaType<VCI_CAN_OBJ>("VCI_CAN_OBJ");
    qRegisterMetaType<QList<VCI_CAN_OBJ>>("QList<VCI_CAN_OBJ>");
    connect(this, &UsbCanLinkThread::workerReady, this, &UsbCanLinkThread::onWorkerReady);
}

UsbCanLinkThread::~UsbCanLinkThread()
{
    m_pendingOpen = false;
    if (isRunning()) {
        // The worker never blocks for long (one library call at a time), so the join is short.
        quit();
        wait();
    }
    QMutexLocker lock(&m_mutex);
    m_recvedFramesFunc = nullptr;
}

void UsbCanLinkThread::setLinkConfig(const UsbCanLinkConfig &config)
{
    QMutexLocker lock(&m_mutex);
    m_config = config;
    m_hasConfig = true;
    if (UsbCanLinkWorker *worker = m_worker)
        QMetaObject::invokeMethod(
            worker, [worker, config] { worker->setLinkConfig(config); }, Qt::QueuedConnection);
}

void UsbCanLinkThread::openLink()
{
    // The worker may already be up while its ready notice is still queued to this thread; the
    // open waiting for that notice then carries this request too, instead of a second answer.
    if (m_pendingOpen)
        return;
    if (m_workerReady.load()) {
        emit _invokeOpen();
        return;
    }
    m_pendingOpen = true;
    start(QThread::InheritPriority);
}

void UsbCanLinkThread::closeLink()
{
    emit _invokeClose();
}

bool UsbCanLinkThread::sendData(const QList<VCI_CAN_OBJ> &frames)
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_worker || frames.isEmpty() || !m_worker->isOpen())
            return false;
    }
    emit _invokeSendData(frames);
    return true;
}

void UsbCanLinkThread::registerRecvedCanFramesFunc(ReceivedCanFramesFunc func)
{
    QMutexLocker lock(&m_mutex);
    m_recvedFramesFunc = func;
    if (UsbCanLinkWorker *worker = m_worker) {
        QMetaObject::invokeMethod(
            worker, [worker, func] { worker->setRecvedCanFramesFunc(func); }, Qt::QueuedConnection);
    }
}

bool UsbCanLinkThread::workerIsReady() const
{
    return m_workerReady.load();
}

bool UsbCanLinkThread::linkIsOpen()
{
    QMutexLocker lock(&m_mutex);
    return m_worker && m_worker->isOpen();
}

void UsbCanLinkThread::run()
{
    auto *worker = new UsbCanLinkWorker();
    {
        QMutexLocker lock(&m_mutex);
        if (m_recvedFramesFunc)
            worker->setRecvedCanFramesFunc(m_recvedFramesFunc);
        // A thread started before the first open must still open with the settings given earlier.
        if (m_hasConfig)
            worker->setLinkConfig(m_config);
    }
    connect(this, &UsbCanLinkThread::_invokeOpen, worker, &UsbCanLinkWorker::openLink);
    connect(this, &UsbCanLinkThread::_invokeClose, worker, &UsbCanLinkWorker::closeLink);
    connect(this, &UsbCanLinkThread::_invokeSendData, worker, &UsbCanLinkWorker::sendData);
    connect(worker, &UsbCanLinkWorker::canDevOpenResp, this, &UsbCanLinkThread::canDevOpenResp);
    connect(worker, &UsbCanLinkWorker::canDevClosed, this, &UsbCanLinkThread::canDevClosed);
    connect(worker, &UsbCanLinkWorker::framesReceived, this, &UsbCanLinkThread::canFramesReceived);
    connect(worker, &UsbCanLinkWorker::errorOccured, this, &UsbCanLinkThread::errorOccured);
    connect(worker, &UsbCanLinkWorker::sendDataResp, this, &UsbCanLinkThread::sendDataResp);
    {
        QMutexLocker lock(&m_mutex);
        m_worker = worker;
    }
    m_workerReady = true;
    emit workerReady(true);

    exec();

    m_workerReady = false;
    {
        QMutexLocker lock(&m_mutex);
        m_worker = nullptr;
    }
    delete worker; // in its own thread: closes the adapter and drops the requests still queued
}

void UsbCanLinkThread::onWorkerReady(bool ready)
{
    if (!ready) {
        qCritical("program error can linkworker not ready");
        return;
    }
    if (!m_pendingOpen)
        return;
    m_pendingOpen = false;
    {
        QMutexLocker lock(&m_mutex);
        if (UsbCanLinkWorker *worker = m_worker; worker && m_hasConfig) {
            const UsbCanLinkConfig config = m_config;
            QMetaObject::invokeMethod(
                worker, [worker, config] { worker->setLinkConfig(config); }, Qt::QueuedConnection);
        }
    }
    emit _invokeOpen();
}

// ---------------------------------------------------------------------------------------------

UsbCanLinkWorker::UsbCanLinkWorker(QObject *parent)
    : QObject(parent)
    , m_pollTimer(new QTimer(this))
    , m_receiveBuffer(kReceiveBufferFrames)
{
    m_pollTimer->setInterval(kPollIntervalMs);
    m_pollTimer->setTimerType(Qt::PreciseTimer);
    connect(m_pollTimer, &QTimer::timeout, this, &UsbCanLinkWorker::onReadTimeout);
    loadLibrary();
}

UsbCanLinkWorker::~UsbCanLinkWorker()
{
    if (m_isOpen.exchange(false)) {
        m_lib.clearBuffer(m_config.deviceType, m_config.deviceIndex, m_config.canIndex);
        m_lib.closeDevice(m_config.deviceType, m_config.deviceIndex);
    }
    m_pollTimer->stop();
    m_lib = LibraryTable();
    m_recvedFramesFunc = nullptr;
}

void UsbCanLinkWorker::setLinkConfig(const UsbCanLinkConfig &config)
{
    m_config = config;
    m_hasConfig = true;
}

void UsbCanLinkWorker::setRecvedCanFramesFunc(ReceivedCanFramesFunc func)
{
    m_recvedFramesFunc = std::move(func);
}

bool UsbCanLinkWorker::isOpen() const
{
    return m_isOpen.load();
}

void UsbCanLinkWorker::openLink()
{
    if (m_isOpen.load()) {
        emit canDevOpenResp(true);
        return;
    }
    if (!libraryUsable() || !m_hasConfig) {
        if (!m_hasConfig)
            qWarning("open can dev failed: no link configuration given");
        failOpen("open can dev failed", 0, false);
        return;
    }

    const quint32 type = m_config.deviceType;
    const quint32 index = m_config.deviceIndex;
    const quint32 can = m_config.canIndex;
    if (m_lib.openDevice(type, index, 0) != 1) {
        failOpen("open can dev failed", 0, false);
        return;
    }
    if (m_lib.initCan(type, index, can, m_config.initConfig.data()) != 1) {
        failOpen("init can dev failed", 1, true);
        return;
    }
    if (m_lib.startCan(type, index, can) != 1) {
        failOpen("startup can dev failed", 2, true);
        return;
    }
    m_lib.clearBuffer(type, index, can); // frames from before the open are stale
    m_isOpen = true;
    emit canDevOpenResp(true);
    if (!m_pollTimer->isActive())
        m_pollTimer->start();
}

void UsbCanLinkWorker::closeLink()
{
    m_pollTimer->stop();
    if (!m_isOpen.exchange(false))
        return;
    m_lib.clearBuffer(m_config.deviceType, m_config.deviceIndex, m_config.canIndex);
    m_lib.closeDevice(m_config.deviceType, m_config.deviceIndex);
    emit canDevClosed();
}

void UsbCanLinkWorker::sendData(const QList<VCI_CAN_OBJ> &frames)
{
    if (frames.isEmpty())
        return;
    if (!m_isOpen.load()) {
        // Closed after the request was queued: the frames never reached the adapter.
        emit sendDataResp(false);
        return;
    }
    std::vector<VCI_CAN_OBJ> copies(frames.cbegin(), frames.cend());
    const qint32 sent = m_lib.transmit(m_config.deviceType, m_config.deviceIndex, m_config.canIndex, copies.data(),
                                       static_cast<quint32>(copies.size()));
    // Adapter libraries report errors as 0 or as -1 (all bits set); neither is a transmission.
    emit sendDataResp(sent > 0);
}

void UsbCanLinkWorker::onReadTimeout()
{
    if (!m_isOpen.load())
        return;
    const quint32 type = m_config.deviceType;
    const quint32 index = m_config.deviceIndex;
    const quint32 can = m_config.canIndex;
    const qint32 waiting = m_lib.getReceiveNum(type, index, can);
    if (waiting <= 0)
        return;
    const qint32 wanted = std::min<qint32>(waiting, kReceiveBufferFrames);
    const qint32 received =
        m_lib.receive(type, index, can, m_receiveBuffer.data(), static_cast<quint32>(wanted), kReceiveWaitMs);
    if (received <= 0) {
        readErrInfo();
        m_lib.clearBuffer(type, index, can);
        return;
    }
    // Never trust a count beyond what the buffer was offered.
    const qint32 count = std::min(received, wanted);
    const QList<VCI_CAN_OBJ> frames(m_receiveBuffer.cbegin(), m_receiveBuffer.cbegin() + count);
    if (m_recvedFramesFunc)
        m_recvedFramesFunc(frames);
    emit framesReceived(frames);
}

void UsbCanLinkWorker::loadLibrary()
{
    m_library = new QLibrary(QCoreApplication::applicationDirPath() + QStringLiteral("/kerneldlls/usbcan"), this);
    if (!m_library->load()) {
        spdlog::debug("dll load fail: {}", m_library->errorString().toStdString());
        return;
    }
    m_lib.openDevice = reinterpret_cast<OpenDeviceFn>(m_library->resolve("VCI_OpenDevice"));
    m_lib.closeDevice = reinterpret_cast<CloseDeviceFn>(m_library->resolve("VCI_CloseDevice"));
    m_lib.initCan = reinterpret_cast<InitCanFn>(m_library->resolve("VCI_InitCAN"));
    m_lib.startCan = reinterpret_cast<ChannelFn>(m_library->resolve("VCI_StartCAN"));
    m_lib.transmit = reinterpret_cast<TransmitFn>(m_library->resolve("VCI_Transmit"));
    m_lib.receive = reinterpret_cast<ReceiveFn>(m_library->resolve("VCI_Receive"));
    m_lib.getReceiveNum = reinterpret_cast<ChannelFn>(m_library->resolve("VCI_GetReceiveNum"));
    m_lib.clearBuffer = reinterpret_cast<ChannelFn>(m_library->resolve("VCI_ClearBuffer"));
    m_lib.readErrInfo = reinterpret_cast<ReadErrInfoFn>(m_library->resolve("VCI_ReadErrInfo"));
    m_lib.resetCan = m_library->resolve("VCI_ResetCAN");
    m_lib.setReference = m_library->resolve("VCI_SetReference");
    m_lib.readBoardInfo = m_library->resolve("VCI_ReadBoardInfo");
    m_lib.readCanStatus = m_library->resolve("VCI_ReadCANStatus");
    spdlog::debug("dll load ok");
}

bool UsbCanLinkWorker::libraryUsable() const
{
    // Every entry point an open link calls must be there; a partial library fails at open.
    return m_lib.openDevice && m_lib.closeDevice && m_lib.initCan && m_lib.startCan && m_lib.transmit && m_lib.receive
           && m_lib.getReceiveNum && m_lib.clearBuffer && m_lib.readErrInfo;
}

void UsbCanLinkWorker::readErrInfo()
{
    // Larger than any adapter's error record; the contents are not examined.
    alignas(8) quint8 errInfo[64] = {};
    m_lib.readErrInfo(m_config.deviceType, m_config.deviceIndex, m_config.canIndex, errInfo);
}

void UsbCanLinkWorker::failOpen(const char *warning, int code, bool closeDevice)
{
    qWarning("%s", warning);
    if (closeDevice) {
        readErrInfo();
        m_lib.clearBuffer(m_config.deviceType, m_config.deviceIndex, m_config.canIndex);
        m_lib.closeDevice(m_config.deviceType, m_config.deviceIndex);
    }
    emit errorOccured(code);
    emit canDevOpenResp(false);
}
