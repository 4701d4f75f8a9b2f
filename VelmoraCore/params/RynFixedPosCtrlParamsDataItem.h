#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/params/RynParamsFields.h"
#include "VelmoraProtocol/messages/RynProtoParamsTypes.h"

#include <QObject>

// The fixed-wing position gains of one vehicle, in shown units; the codec scales them on the
// wire. Setters only store. GUI thread only.
class VELMORACORE_EXPORT RynFixedPosCtrlParamsDataItem : public QObject
{
    Q_OBJECT
public:
    explicit RynFixedPosCtrlParamsDataItem(QObject *parent = nullptr);

    RYN_POSITION_GAIN_FIELDS(RYN_PARAMS_ACCESSORS)

    RynProtoFixedPosCtrlParams_t protoData() { return m_data; }
    const RynProtoFixedPosCtrlParams_t &protoData() const { return m_data; }
    void updateProtoData(const RynProtoFixedPosCtrlParams_t &data) { m_data = data; }

private:
    RynProtoFixedPosCtrlParams_t m_data;
};
