/*
 * Keeps one payload per parameter set and serves it through reply handlers on the sim. An empty
 * request reads the stored payload, anything else replaces it, and reset-all rebuilds every set
 * from its defaults.
 */
#include "VelmoraVehicleSim/SimParamStore.h"
#include "VelmoraVehicleSim/FramePayload.h"

#include "VelmoraVehicleSim/SimVehicle.h"

#include "VelmoraProtocol/frame/RynPFrame.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

namespace {

constexpr quint8 kSets[] = {
    RynProtoMsgId::BasicParams,        RynProtoMsgId::StabilizeCtrlParams,
    RynProtoMsgId::PosCtrlParams,      RynProtoMsgId::FixedStabilizeCtrlParams,
    RynProtoMsgId::FixedPosCtrlParams, RynProtoMsgId::ResParams,
    RynProtoMsgId::VehicleCode,
};

} // namespace

SimParamStore::SimParamStore(SimVehicle *sim)
    : QObject(sim)
    , m_sim(sim)
    , m_vehicleCode(RynProtoRegistry::replyLength(RynProtoMsgId::VehicleCode, RynProtoRegistry::RequestForm::Read), '0')
{
    // Needs m_vehicleCode, already set in the initializer list, since the vehicle code's default
    // is taken from it.
    restoreDefaults();
    for (quint8 msgId : kSets) {
        sim->setReplyHandler(msgId, [this, msgId](const _RynPFrame_t &request) {
            if (request.len == 0)
                return SimReply::data(m_sets.value(msgId));
            QByteArray written = payloadOf(request);
            // Recorded before the version bytes go in, so lastWrite() shows exactly what was sent.
            m_lastWrites.insert(msgId, written);
            // The basic write lacks the flight controller's version, which reads put back.
            if (msgId == RynProtoMsgId::BasicParams)
                written.insert(kVersionOffset, m_sets.value(msgId).mid(kVersionOffset, kVersionSize));
            m_sets.insert(msgId, written);
            return SimReply::ack(0);
        });
    }
    sim->setReplyHandler(RynProtoMsgId::ResetAllParams, [this](const _RynPFrame_t &) {
        ++m_resetCount;
        restoreDefaults();
        return SimReply::ack(0);
    });
}

// Both copies are needed: m_sets answers the next read, m_vehicleCode is what a reset restores. A
// code written over the link changes only m_sets and is lost on reset.
void SimParamStore::setVehicleCode(const QByteArray &code)
{
    m_vehicleCode = code;
    m_sets.insert(RynProtoMsgId::VehicleCode, code);
}

void SimParamStore::restoreDefaults()
{
    for (quint8 msgId : kSets)
        m_sets.insert(msgId, defaultPayload(msgId));
}

QByteArray SimParamStore::defaultPayload(quint8 msgId) const
{
    const int length = RynProtoRegistry::replyLength(msgId, RynProtoRegistry::RequestForm::Read);
    if (msgId == RynProtoMsgId::VehicleCode)
        return m_vehicleCode;
    // Sized by the registry's read reply length, so the reply passes the length check; bytes not
    // set below stay zero.
    QByteArray payload(length, '\0');
    if (msgId == RynProtoMsgId::BasicParams) {
        payload.replace(kVersionOffset, kVersionSize, QByteArrayLiteral("V2.9.1"));
        payload[31] = 3; // link-loss protection
        payload[33] = char(m_sim->vehicleId());
        payload[42] = 30; // yaw rate limit
        payload[44] = 25; // pitch and roll limit
    }
    return payload;
}
