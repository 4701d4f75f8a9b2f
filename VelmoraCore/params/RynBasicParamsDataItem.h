#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/params/RynParamsFields.h"
#include "VelmoraProtocol/messages/RynProtoParamsTypes.h"

#include <QObject>
#include <QString>

// The basic parameters of one vehicle, in shown units; the codec scales them on the wire. Setters
// only store. GUI thread only.
class VELMORACORE_EXPORT RynBasicParamsDataItem : public QObject
{
    Q_OBJECT
public:
    explicit RynBasicParamsDataItem(QObject *parent = nullptr);

    RYN_BASIC_PARAMS_FIELDS(RYN_PARAMS_ACCESSORS)

    // The flight controller's six version bytes as Latin-1 text, zero bytes included.
    QString version() const;

    RynProtoBasicParams_t protoData() { return m_data; }
    const RynProtoBasicParams_t &protoData() const { return m_data; }
    void updateProtoData(const RynProtoBasicParams_t &data) { m_data = data; }

protected:
    // The version is the flight controller's; only the leading bytes the text covers change.
    void setVersion(const QString &version);

private:
    RynProtoBasicParams_t m_data;
};
