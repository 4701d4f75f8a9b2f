#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraProtocol/messages/RynProtoNfzTypes.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct _RynPFrame_t;
struct NfzRecord;
class KovAbstractLink;
class MultiVehicleManager;
class NfzZoneManager;
class RynCmdRequestMessage;
class VehicleController;

// Results of starting an upload or a manual bind, and the codes its end is reported with.
namespace NfzUploadResult {
enum : int {
    Started = 0,
    NoVehicle = 1, // no active vehicle, or it did not send the request
    Busy = 2,      // a transfer is running
    EmptyIds = 3,
    ZoneNotFound = 4, // the store is gone, or an id is not in it
    // No vertices, more than 255 in one zone, a vertex off the globe, or more than 65535 in all.
    InvalidGeometry = 5,
    VehicleChanged = -2102,
    Timeout = 5000,
};
} // namespace NfzUploadResult

// Sends no-fly zones of the store to the active vehicle as one acknowledged multi-frame request:
// the totals, one frame per zone and the update time; and a manual four-vertex zone. Follows the
// active vehicle of the manager; a change of it ends a running transfer and takes its request out
// of the old vehicle's queue, so nothing keeps flowing once the station says idle.
//
// GUI thread only: the calls, the manager's signal and the vehicle's acknowledgements and
// time-outs all arrive there.
class VELMORACORE_EXPORT NfzVehicleController : public QObject
{
    Q_OBJECT
public:
    static constexpr quint32 kAckTimeoutMs = 2000;
    static constexpr quint8 kMaxResendCount = 2;
    static constexpr int kMaxZoneVertices = 255;
    static constexpr int kMaxTotalVertices = 65535;

    NfzVehicleController(MultiVehicleManager *vehicleManager, const std::shared_ptr<NfzZoneManager> &zoneManager,
                         QObject *parent = nullptr);
    ~NfzVehicleController() override;

    int uploadZonesByIds(const std::vector<qint64> &ids);
    int bindManualZone(const std::array<RynProtoNfzVertex_t, 4> &vertices);
    bool isTransferring() const { return m_transferring; }

signals:
    void uploadStarted(const std::vector<qint64> &ids);
    void uploadFinished(bool ok, int code, const std::vector<qint64> &ids);
    void manualBindStarted();
    void manualBindFinished(bool ok, int code);
    void transferProgress(int percent);

private slots:
    void handleActiveVehicleChanged(const std::shared_ptr<VehicleController> &vehicle);
    void handleRynPFrameReceived(std::shared_ptr<_RynPFrame_t> frame, KovAbstractLink *link,
                                 std::shared_ptr<RynCmdRequestMessage> request);
    void handleRynAckTimeout(std::shared_ptr<RynCmdRequestMessage> request);

private:
    std::shared_ptr<VehicleController> activeVehicle() const { return m_vehicle.lock(); }
    void setActiveVehicle(const std::shared_ptr<VehicleController> &vehicle);
    // Starts the transfer of phase with request; false (and idle again) when the vehicle refused it.
    bool sendTransfer(VehicleController &vehicle, const std::shared_ptr<RynCmdRequestMessage> &request, int phase);
    // Takes the running request out of the queue it went to.
    void abandonRequest();
    void finishUpload(bool ok, int code);
    void finishManualBind(bool ok, int code);
    static bool isNfzUploadCmd(uint8_t id);
    static bool isManualBindCmd(uint8_t id);
    static RynProtoNfzUpdateTime_t currentLocalUpdateTime();

    QPointer<MultiVehicleManager> m_vehicleManager;
    std::weak_ptr<NfzZoneManager> m_zoneManager;
    std::weak_ptr<VehicleController> m_vehicle;
    QList<QMetaObject::Connection> m_vehicleConnections;
    bool m_transferring = false;
    int m_phase = 0; // 0 idle, 1 zone upload, 2 manual bind
    std::vector<qint64> m_uploadIds;
    std::shared_ptr<RynCmdRequestMessage> m_request;   // of the running transfer
    std::weak_ptr<VehicleController> m_requestVehicle; // the vehicle whose queue holds it
};

// The vertices of one zone as uploaded, (latitude, longitude) each: a polygon's ring (at most
// kMaxZoneVertices points), or the four corners of the box of a circle or of a circle sent as a
// closed 64-gon. None when the zone gives no usable vertices.
VELMORACORE_EXPORT std::optional<RynProtoNfzZoneData_t> buildNfzZoneData(const NfzRecord &record, uint16_t zoneNumber);
// Appends the four corners of the record's box; false (nothing appended) when the box is not valid.
VELMORACORE_EXPORT bool appendBboxVertices(RynProtoNfzZoneData_t &zone, const NfzRecord &record);
