#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/params/RynParamsFields.h"
#include "VelmoraProtocol/messages/RynProtoParamsTypes.h"

#include <QObject>

// The fixed-wing attitude gains of one vehicle, in shown units; the codec scales them on the
// wire. Setters only store. GUI thread only.
class VELMORACORE_EXPORT RynFixedStabCtrlParamsDataItem : public QObject
{
    Q_OBJECT
public:
    explicit RynFixedStabCtrlParamsDataItem(QObject *parent = nullptr);

    RYN_ATTITUDE_GAIN_FIELDS(RYN_PARAMS_ACCESSORS)

    RynProtoFixedStabilizeCtrlParams_t protoData() { return m_data; }
    const RynProtoFixedStabilizeCtrlParams_t &protoData() const { return m_data; }
    void updateProtoData(const RynProtoFixedStabilizeCtrlParams_t &data) { m_data = data; }

private:
    RynProtoFixedStabilizeCtrlParams_t m_data;
};
