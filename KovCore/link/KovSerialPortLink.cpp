/*
 * Runs a serial port in a link thread on behalf of a front object. Open requests pass through the
 * thread object to the worker, which owns the QSerialPort, and its answers, closed notices and
 * bytes come back through the thread object's signals. Closing an open port raises aboutToClose,
 * which is wired straight to the worker's closed signal, so a requested close and a lost device
 * are reported the same way. The worker's open flag is kept beside the port's own state and is
 * changed before each close.
 */
#include "KovCore/link/KovSerialPortLink.h"

#include "KovCore/link/KovSerialPortLinkConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QSerialPort>

#include <spdlog/spdlog.h>

namespace {
constexpr int kSerialDestroyWaitMs = 1000;
constexpr int kSerialStopWaitMs = 5000;
constexpr int kFailedReadsForLoss = 3;
} // namespace

KovSerialPortLink::KovSerialPortLink(QObject *parent) : KovAbstractLink(parent)
{
    auto *thread = new KovSerialPortLinkThread(this);
    setLinkThread(thread);
    connect(thread, &KovSerialPortLinkThread::serialPortOpenResp, this, &KovSerialPortLink::_respOpenLink);
    connect(thread, &KovSerialPortLinkThread::serialPortClosed, this, &KovSerialPortLink::_respCloseLink);
    connect(thread, &KovSerialPortLinkThread::bytesReceived, this, &KovAbstractLink::dataReceived);
}

KovSerialPortLink::~KovSerialPortLink()
{
    // The thread object is this link's child, so its thread is ended before the base destructors
    // delete it.
    linkThread()->quitAndJoin(kSerialDestroyWaitMs);
}

bool KovSerialPortLink::start()
{
    linkThread()->startThread();
    return true;
}

void KovSerialPortLink::open(const std::shared_ptr<KovLinkAbstractConfig> &config)
{
    openInLinkThread(config);
}

void KovSerialPortLink::open()
{
    // Opens with the settings the front object already holds, which open(config) leaves unchanged.
    open(linkConfig());
}

void KovSerialPortLink::stop()
{
    linkThread()->quitAndWait(kSerialStopWaitMs);
}

KovSerialPortLinkThread::KovSerialPortLinkThread(QObject *parent)
    : KovAbstractLinkThread(parent, HandlerDelivery::RunningWorker)
{}

KovSerialPortLinkThread::~KovSerialPortLinkThread() = default;

KovAbstractLinkWorker *KovSerialPortLinkThread::createWorker()
{
    return new KovSerialPortLinkWorker();
}

void KovSerialPortLinkThread::connectWorker(KovAbstractLinkWorker *worker)
{
    auto *serialWorker = static_cast<KovSerialPortLinkWorker *>(worker);
    connect(serialWorker, &KovSerialPortLinkWorker::serialportOpenResp, this,
            &KovSerialPortLinkThread::serialPortOpenResp);
    connect(serialWorker, &KovSerialPortLinkWorker::serialPortClosed, this, &KovSerialPortLinkThread::serialPortClosed);
    connect(serialWorker, &KovSerialPortLinkWorker::bytesReceived, this, &KovSerialPortLinkThread::bytesReceived);
}

const char *KovSerialPortLinkThread::workerNotReadyText() const
{
    return "program error serialport linkworker not ready";
}

KovSerialPortLinkWorker::KovSerialPortLinkWorker(QObject *parent)
    : KovAbstractLinkWorker(parent)
    , m_serialPort(new QSerialPort(this))
    , m_linkConfig(new KovSerialPortLinkConfig(this))
{
    connect(m_serialPort, &QSerialPort::readyRead, this, &KovSerialPortLinkWorker::readBytes, Qt::DirectConnection);
    // Signal to signal: each close() of the open port sends serialPortClosed without further code,
    // until the destructor cuts this connection.
    connect(m_serialPort, &QSerialPort::aboutToClose, this, &KovSerialPortLinkWorker::serialPortClosed,
            Qt::DirectConnection);
    // The lambda passes the error on as an int, so the header needs only a forward declaration of
    // QSerialPort.
    connect(
        m_serialPort, &QSerialPort::errorOccurred, this,
        [this](QSerialPort::SerialPortError error) { onPortError(error); }, Qt::DirectConnection);

    const QString originDir = QCoreApplication::applicationDirPath() + QStringLiteral("/data/origin");
    // mkpath also creates the missing parent folder.
    if (!QDir(originDir).exists())
        QDir().mkpath(originDir);
}

KovSerialPortLinkWorker::~KovSerialPortLinkWorker()
{
    // Cut before close(), which would otherwise send a closed notice or enter onPortError() from a
    // worker being destroyed.
    disconnect(m_serialPort, &QSerialPort::aboutToClose, this, &KovSerialPortLinkWorker::serialPortClosed);
    disconnect(m_serialPort, &QSerialPort::errorOccurred, this, nullptr);
    if (m_serialPort->isOpen())
        m_serialPort->close();
    m_isOpen = false;
    m_recvdDataHandleFunc = nullptr;
}

KovLinkAbstractConfig *KovSerialPortLinkWorker::linkConfig() const
{
    return m_linkConfig;
}

void KovSerialPortLinkWorker::openLink()
{
    // An open port answers true and keeps its present settings; new ones take effect only after a
    // close.
    if (m_serialPort->isOpen()) {
        m_isOpen = true;
        emit serialportOpenResp(true);
        return;
    }
    m_serialPort->setBaudRate(m_linkConfig->baundrate(), QSerialPort::AllDirections);
    // The settings are plain ints that must equal QSerialPort's enum values, as 8 does for Data8;
    // nothing is converted here.
    m_serialPort->setDataBits(static_cast<QSerialPort::DataBits>(m_linkConfig->dataBits()));
    m_serialPort->setFlowControl(static_cast<QSerialPort::FlowControl>(m_linkConfig->flowControl()));
    m_serialPort->setParity(static_cast<QSerialPort::Parity>(m_linkConfig->parity()));
    m_serialPort->setPortName(m_linkConfig->portName());
    m_serialPort->setStopBits(static_cast<QSerialPort::StopBits>(m_linkConfig->stopBits()));

    m_failedReads = 0;
    const bool opened = m_serialPort->open(QIODevice::ReadWrite);
    m_isOpen = opened;
    // As it was asked for: the device's own name drops the folder.
    m_openPortName = m_linkConfig->portName();
    // The reason goes out through openFailed before the plain false answer, so a listener has the
    // text first.
    if (!opened) {
        m_lastError = m_serialPort->errorString();
        emit openFailed(QStringLiteral("serial port %1: %2").arg(m_linkConfig->portName(), m_lastError));
    }
    emit serialportOpenResp(opened);
}

void KovSerialPortLinkWorker::closeLink()
{
    if (!m_serialPort->isOpen())
        return;
    // Cleared before close(), so linkIsOpen() already says false when the closed notice goes out.
    m_isOpen = false;
    m_serialPort->close();
}

bool KovSerialPortLinkWorker::sendData(const QByteArray &bytes)
{
    if (!m_serialPort->isOpen())
        return false;
    // True means the port took all the bytes for writing, not that they have been sent; a failed
    // write returns -1 and so gives false.
    return m_serialPort->write(bytes) == bytes.size();
}

bool KovSerialPortLinkWorker::linkIsOpen() const
{
    // Reads the atomic flag rather than the port, so a call from another thread doesn't touch the
    // QSerialPort.
    return m_isOpen.load();
}

QString KovSerialPortLinkWorker::lastError() const
{
    return m_lastError;
}

void KovSerialPortLinkWorker::readBytes()
{
    const QByteArray bytes = m_serialPort->readAll();
    // An empty read is not a good one: it leaves the count of failed reads as it is.
    if (bytes.isEmpty())
        return;
    m_failedReads = 0;
    // The handler runs here in the link thread and must return before the signal is emitted, so a
    // slow one holds up further reads.
    if (m_recvdDataHandleFunc)
        m_recvdDataHandleFunc(bytes);
    emit bytesReceived(bytes);
}

void KovSerialPortLinkWorker::onPortError(int error)
{
    // Errors of a failed open arrive while the port is not open; openLink() reports those itself.
    if (!m_serialPort->isOpen())
        return;
    // A device that went away is either reported as such or, on a hung-up terminal, shows up as
    // reads that keep failing while the port keeps signalling data; a single failed read is not
    // taken for a loss.
    if (error == QSerialPort::ReadError) {
        // With a limit of 3, the first and second failures return here and the third goes on to
        // close the port. A good read in between starts the count again.
        if (++m_failedReads < kFailedReadsForLoss)
            return;
    } else if (error != QSerialPort::ResourceError) {
        // Other errors, such as a failed write, leave the port open.
        return;
    }
    // The system's text alone names the last failed call ("Resource temporarily unavailable",
    // "Inappropriate ioctl for device"), which reads as a fault of the station, not as the device
    // having left.
    m_lastError = QStringLiteral("the device closed or went away: %1").arg(m_serialPort->errorString());
    spdlog::warn("<Link> serial port {} lost: {}", m_openPortName.toStdString(), m_lastError.toStdString());
    // Sent before close(), so the reason reaches listeners ahead of the closed notice that close()
    // triggers.
    emit lost(QStringLiteral("serial port %1: %2").arg(m_openPortName, m_lastError));
    m_failedReads = 0; // closing can report the failing read once more
    m_isOpen = false;
    m_serialPort->close();
}
