#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/params/RynParamsFields.h"
#include "VelmoraProtocol/messages/RynProtoParamsTypes.h"

#include <QObject>

// The multirotor position gains of one vehicle, in shown units; the codec scales them on the
// wire. Setters only store. GUI thread only.
class VELMORACORE_EXPORT RynPosCtrlParamsDataItem : public QObject
{
    Q_OBJECT
public:
    explicit RynPosCtrlParamsDataItem(QObject *parent = nullptr);

    RYN_POSITION_GAIN_FIELDS(RYN_PARAMS_ACCESSORS)

    RynProtoPosCtrlParams_t protoData() { return m_data; }
    const RynProtoPosCtrlParams_t &protoData() const { return m_data; }
    void updateProtoData(const RynProtoPosCtrlParams_t &data) { m_data = data; }

private:
    RynProtoPosCtrlParams_t m_data;
};
