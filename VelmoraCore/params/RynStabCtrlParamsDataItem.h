#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/params/RynParamsFields.h"
#include "VelmoraProtocol/messages/RynProtoParamsTypes.h"

#include <QObject>

// The multirotor attitude gains of one vehicle, in shown units; the codec scales them on the
// wire. Setters only store. GUI thread only.
class VELMORACORE_EXPORT RynStabCtrlParamsDataItem : public QObject
{
    Q_OBJECT
public:
    explicit RynStabCtrlParamsDataItem(QObject *parent = nullptr);

    RYN_ATTITUDE_GAIN_FIELDS(RYN_PARAMS_ACCESSORS)

    RynProtoStabilizeCtrlParams_t protoData() { return m_data; }
    const RynProtoStabilizeCtrlParams_t &protoData() const { return m_data; }
    void updateProtoData(const RynProtoStabilizeCtrlParams_t &data) { m_data = data; }

private:
    RynProtoStabilizeCtrlParams_t m_data;
};
