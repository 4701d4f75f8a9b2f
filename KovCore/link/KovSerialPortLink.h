#pragma once

#include "KovCore/KovCoreGlobal.h"
#include "KovCore/link/KovAbstractLink.h"

#include <QString>

#include <atomic>

class QSerialPort;
class KovSerialPortLinkConfig;

// A link to a device on a serial port. Created and driven in one thread (the GUI thread for the
// link managers); the port lives in the link thread, where the received-data handler is called.
// Received bytes are also re-emitted as dataReceived in the front object's thread. A port that
// goes away while open (device unplugged, pseudo-terminal peer gone) is closed and reported with
// linkClosed; the link can then be opened again. A received-data handler also reaches a running
// worker (queued behind the requests already made).
class KOVCORE_EXPORT KovSerialPortLink : public KovAbstractLink
{
    Q_OBJECT
public:
    explicit KovSerialPortLink(QObject *parent = nullptr);
    ~KovSerialPortLink() override; // stops and joins the link thread

    bool start() override;
    // Opens with these settings; the front object's own settings stay as they are.
    void open(const std::shared_ptr<KovLinkAbstractConfig> &config) override;
    void open() override;
    void stop() override;
};

// Link thread object of KovSerialPortLink; lives in the front object's thread.
class KOVCORE_EXPORT KovSerialPortLinkThread : public KovAbstractLinkThread
{
    Q_OBJECT
public:
    explicit KovSerialPortLinkThread(QObject *parent = nullptr);
    ~KovSerialPortLinkThread() override;

signals:
    void bytesReceived(const QByteArray &data);
    void serialPortOpenResp(bool success);
    void serialPortClosed();

protected:
    KovAbstractLinkWorker *createWorker() override;
    void connectWorker(KovAbstractLinkWorker *worker) override;
    const char *workerNotReadyText() const override;
};

// Owns the QSerialPort; lives and works in the link thread.
class KOVCORE_EXPORT KovSerialPortLinkWorker : public KovAbstractLinkWorker
{
    Q_OBJECT
public:
    explicit KovSerialPortLinkWorker(QObject *parent = nullptr);
    ~KovSerialPortLinkWorker() override; // closes the port without a closed notice

    KovLinkAbstractConfig *linkConfig() const override;
    void openLink() override;
    void closeLink() override;
    bool sendData(const QByteArray &bytes) override;
    bool linkIsOpen() const override;

    QString lastError() const;

signals:
    void bytesReceived(const QByteArray &data);
    void serialportOpenResp(bool success);
    void serialPortClosed();

public slots:
    void readBytes();

private:
    void onPortError(int error);

    QSerialPort *m_serialPort = nullptr;
    KovSerialPortLinkConfig *m_linkConfig = nullptr;
    QString m_lastError;
    QString m_openPortName; // the name the port was last opened by
    std::atomic_bool m_isOpen{false};
    int m_failedReads = 0; // failed reads since the last good one
};
