#pragma once

#include "KovCore/KovCoreGlobal.h"
#include "KovCore/link/KovLinkAbstractConfig.h"

#include <QList>
#include <QString>

// Settings of a serial-port link. Data bits, flow control, parity and stop bits hold the numeric
// values of QSerialPort's enumerations and reach the port unchanged.
class KOVCORE_EXPORT KovSerialPortLinkConfig : public KovLinkAbstractConfig
{
    Q_OBJECT
public:
    explicit KovSerialPortLinkConfig(QObject *parent = nullptr);
    ~KovSerialPortLinkConfig() override;

    LinkType linkType() const override;
    void copyFrom(const KovLinkAbstractConfig *other) override;
    // "serial:" + port name; the other settings do not take part.
    QString linkKey() const override;
    std::unique_ptr<KovLinkAbstractConfig> clone() const override;

    QString portName() const;
    void setPortName(const QString &portName);
    int baundrate() const;
    void setBaudrate(int baudrate);
    int dataBits() const;
    void setDataBits(int dataBits);
    int flowControl() const;
    void setFlowControl(int flowControl);
    int parity() const;
    void setParity(int parity);
    int stopBits() const;
    void setStopBits(int stopBits);

    // The rates the connection dialog offers; the link itself accepts any rate.
    static const QList<unsigned int> &supportBaudrateList();

private:
    QString m_portName;
    int m_baudrate = 115200;
    int m_dataBits = 8;
    int m_flowControl = 0;
    int m_parity = 0;
    int m_stopBits = 1;
};
