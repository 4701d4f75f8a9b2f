/*
 * Rebuilds zone uploads and manual binds from the frames a simulated vehicle receives. A count
 * frame sets the totals and empties the pending zones, zone frames fill them, and a seven-byte
 * time frame turns them into one finished upload, so the frames have to come in that order. Frames
 * of the wrong size are ignored.
 */
#include "VelmoraVehicleSim/SimVehicleNfz.h"

#include "VelmoraVehicleSim/SimVehicle.h"

#include "VelmoraProtocol/frame/RynPFrame.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <QtEndian>

#include <algorithm>

namespace {

// The caller must have checked that two bytes exist at this position; 0x34, 0x12 gives 0x1234.
quint16 u16At(const std::vector<uint8_t> &data, size_t at)
{
    return quint16(data[at] | (data[at + 1] << 8));
}

qint32 i32At(const std::vector<uint8_t> &data, size_t at)
{
    return qFromLittleEndian<qint32>(data.data() + at);
}

} // namespace

SimNfzRecorder::SimNfzRecorder(SimVehicle *sim) : QObject(sim), m_sim(sim)
{
    connect(sim, &SimVehicle::frameReceived, this, [this](quint8 msgId, quint8) { onFrame(msgId); });
}

std::optional<SimNfzRecorder::Upload> SimNfzRecorder::lastUpload() const
{
    if (m_uploads.isEmpty())
        return std::nullopt;
    return m_uploads.last();
}

void SimNfzRecorder::onFrame(quint8 msgId)
{
    const QList<std::shared_ptr<_RynPFrame_t>> frames = m_sim->receivedFrames();
    // The signal carries only the id, so the payload comes from the vehicle's last recorded frame.
    // The check covers a record that another slot has cleared.
    if (frames.isEmpty() || frames.last()->msg_id != msgId)
        return;
    const _RynPFrame_t &frame = *frames.last();
    const size_t length = std::min<size_t>(frame.len, frame.data.size());
    const std::vector<uint8_t> data(frame.data.begin(), frame.data.begin() + static_cast<std::ptrdiff_t>(length));

    switch (msgId) {
    case RynProtoMsgId::NfzTotalCount:
        if (data.size() < 4)
            return;
        m_zoneCount = u16At(data, 0);
        m_vertexCount = u16At(data, 2);
        m_pending.clear();
        return;
    case RynProtoMsgId::NfzZoneData: {
        if (data.size() < 3)
            return;
        Zone zone;
        zone.number = u16At(data, 0);
        zone.declaredCount = data[2];
        // Vertices of 8 bytes follow a 3-byte head: 19 bytes hold two, at 3 and 11. A shorter tail
        // is dropped, and declaredCount is stored without being compared.
        for (size_t at = 3; at + 8 <= data.size(); at += 8) {
            const qint32 first = i32At(data, at);
            const qint32 second = i32At(data, at + 4);
            zone.rawVertices.append({first, second});
            zone.vertices.append({first / 1e7, second / 1e7});
        }
        m_pending.insert(zone.number, zone);
        return;
    }
    case RynProtoMsgId::NfzUpdateTime: {
        if (data.size() != 7)
            return; // a read of the vehicle's time
        Upload upload;
        upload.zoneCount = m_zoneCount;
        upload.vertexCount = m_vertexCount;
        upload.zones = m_pending.values();
        upload.updateTime.year = u16At(data, 0);
        upload.updateTime.month = data[2];
        upload.updateTime.day = data[3];
        upload.updateTime.hour = data[4];
        upload.updateTime.minute = data[5];
        upload.updateTime.second = data[6];
        m_uploads.append(upload);
        // Emptied before the signal, so a slot finds the upload stored and nothing pending.
        m_pending.clear();
        emit uploadCompleted();
        return;
    }
    case RynProtoMsgId::NfzManualBind: {
        // One lead byte and four groups of 9, each a number and two 32-bit coordinates: 1 + 4 * 9
        // = 37.
        if (data.size() != 37)
            return;
        ManualBind bind;
        bind.leadByte = data[0];
        for (size_t at = 1; at + 9 <= data.size(); at += 9) {
            bind.numbers.append(data[at]);
            bind.rawCoords.append({i32At(data, at + 1), i32At(data, at + 5)});
        }
        m_binds.append(bind);
        return;
    }
    default: return;
    }
}
