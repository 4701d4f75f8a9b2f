#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraProtocol/messages/RynProtoMissionTypes.h"

#include <QObject>
#include <QString>

#include <list>
#include <memory>
#include <string>
#include <utility>

struct _RynPFrame_t;
class KovAbstractLink;
class MultiVehicleManager;
class RynAreaRouteConfig;
class RynCmdRequestMessage;
class RynFlightRouteDataItem;
class RynFlightRouteManager;
class RynWayPointDataItem;
class VehicleController;

// The active flight route (the one edited, shown and transferred) and its transfers to and from
// the active vehicle: upload sends its basic parameters and waypoints, download reads them back
// into it. Passes the active route's waypoint signals on, so the map and the waypoint table follow
// one object, and pauses the vehicle's telemetry requests while a transfer runs.
//
// Every transfer ends in exactly one finished signal: by the vehicle's answer, its time-out, or at
// once with Timeout when the vehicle stops being the active one or leaves.
//
// GUI thread only; frames and time-outs arrive through the vehicle controller's signals.
class VELMORACORE_EXPORT RynMissionsController : public QObject
{
    Q_OBJECT
public:
    enum SetMissionsActRouteResult {
        Editing = 0,
        Uploading = 1,
        Success = 2,
        Downloading = 3, // refused: a download would write into the route that replaced it
    };
    Q_ENUM(SetMissionsActRouteResult)

    // upload() and download().
    enum TransferStartResult {
        TransferStarted = 0,
        NoActiveVehicle = 1,
        NoActiveRoute = 2,
        RouteEditing = 3,
        UploadRunning = 4,
        DownloadRunning = 5,
        // Refused before anything is sent: more waypoints than the wire counts.
        RouteDoesNotFit = 6,
        // Refused before anything is sent: a waypoint value no vehicle can take (valueRefusal
        // names it).
        WayPointDoesNotFit = 7,
    };
    Q_ENUM(TransferStartResult)

    // In the finished signals besides the vehicle's result byte and VehicleCmdResult::Timeout.
    static constexpr int kOtherRouteNumber = -2002;
    static constexpr int kOtherWayPointNumber = -2003;
    // A downloaded waypoint whose values no vehicle can take, or whose next waypoint the route
    // does not have (valueRefusal names it); the route keeps its waypoints.
    static constexpr int kWayPointOutOfRange = -2004;
    static constexpr int kMaxWayPointCount = kRynProtoMaxWayPointCount;

    RynMissionsController(MultiVehicleManager *vehicleMgr, const std::shared_ptr<RynFlightRouteManager> &routeMgr,
                          QObject *parent = nullptr);
    ~RynMissionsController() override;

    std::shared_ptr<VehicleController> activeVehicleCtrler() const { return m_activeVehicle.lock(); }
    void setActiveVehicleCtrler(const std::shared_ptr<VehicleController> &vehicle);

    std::shared_ptr<RynFlightRouteDataItem> activeFlightRoute() const { return m_activeRoute; }
    SetMissionsActRouteResult setActiveFlightRoute(const std::shared_ptr<RynFlightRouteDataItem> &route);

    bool isEditing() const;
    void setIsEditing(bool editing);
    void startEditing() { setIsEditing(true); }
    void stopEditing();

    bool isUploading() const { return m_uploading; }
    bool isDownloading() const { return m_downloading; }
    bool isTransferring() const { return m_uploading || m_downloading; }

    std::shared_ptr<RynWayPointDataItem> addWayPoint(RynProtoWayPointType type, double lon, double lat, double alt,
                                                     float vel, float radius, RynProtoHeadingDirection headingDirection,
                                                     RynProtoTraceMode traceMode, RynProtoWayPointHeightType heightType,
                                                     unsigned short hoverTime, short nextWp, float heading);
    void removeWayPoint(const std::shared_ptr<RynWayPointDataItem> &wp);
    std::shared_ptr<RynWayPointDataItem> getWayPointByIndex(int index) const;
    std::shared_ptr<RynWayPointDataItem> getWayPointByNum(int number) const;
    std::list<std::shared_ptr<RynWayPointDataItem>> wayPointList() const;

    int upload();
    int download();
    // The waypoint and value that made the last upload (WayPointDoesNotFit) or download
    // (kWayPointOutOfRange) fail, for the operator.
    QString valueRefusal() const { return m_valueRefusal; }
    // tooManyWayPoints, when given, tells whether a refusal was for more waypoints than a route
    // holds.
    bool generateAreaRouteWayPoints(const RynAreaRouteConfig *config, bool *tooManyWayPoints = nullptr);

signals:
    void activeFlightRouteChanged();
    void isEditingChanged();
    void isUploadingChanged();
    void isDownloadingChanged();
    void wayPointAdded(std::shared_ptr<RynWayPointDataItem> wp);
    void wayPointWillRemoved(std::shared_ptr<RynWayPointDataItem> wp);
    void wayPointRemoved(std::shared_ptr<RynWayPointDataItem> wp);
    void wayPointPosChanged(std::shared_ptr<RynWayPointDataItem> wp);
    void wayPointsWillBeReset();
    void wayPointsReset();
    void flightRouteUploadingStarted(std::shared_ptr<RynFlightRouteDataItem> route);
    void flightRouteUploadingFinished(std::shared_ptr<RynFlightRouteDataItem> route, int result);
    void flightRouteDownloadingFinished(std::shared_ptr<RynFlightRouteDataItem> route, int result);

private slots:
    void handleFlightRouteAdded(std::shared_ptr<RynFlightRouteDataItem> route);
    void handleFlightRouteWillRemoved(std::shared_ptr<RynFlightRouteDataItem> route);
    void handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicle);
    void handleVehicleLeft(std::shared_ptr<VehicleController> vehicle);
    void handleRynPFrameReceived(std::shared_ptr<_RynPFrame_t> frame, KovAbstractLink *link,
                                 std::shared_ptr<RynCmdRequestMessage> request);
    void handleRynAckTimeout(std::shared_ptr<RynCmdRequestMessage> request);
    void handleDownloadFlightRouteBasicParamsAck(std::shared_ptr<_RynPFrame_t> frame, KovAbstractLink *link,
                                                 std::shared_ptr<RynCmdRequestMessage> request);
    void handleDownloadFlightRouteWayPointsDataAck(std::shared_ptr<_RynPFrame_t> frame, KovAbstractLink *link,
                                                   std::shared_ptr<RynCmdRequestMessage> request);

private:
    // TransferStarted, or the refusal common to both transfers (logged); vehicle is the active one.
    int checkTransferStart(const char *verb, std::shared_ptr<VehicleController> &vehicle) const;
    void setIsUploading(bool uploading);
    void setIsDownloading(bool downloading);
    void finishUpload(int result);
    void markDownloadFlightRouteFailed(int code);
    // Ends whatever transfer runs as failed with Timeout: its vehicle is no longer the one followed.
    void abandonTransfers(const char *reason);
    // A request of the vehicle's queue with the time figures of its commands.
    std::shared_ptr<RynCmdRequestMessage> makeRequest(const std::shared_ptr<_RynPFrame_t> &frame,
                                                      const VehicleController &vehicle) const;
    void sendDownloadWayPointRequestMessage(uint8_t wayPointNo, const std::shared_ptr<VehicleController> &vehicle);
    std::pair<bool, std::shared_ptr<VehicleController>>
    checkDownloadFlightRoutePrepareCondition(const std::string &name);

    MultiVehicleManager *m_vehicleMgr = nullptr;
    std::weak_ptr<VehicleController> m_activeVehicle;
    std::shared_ptr<RynFlightRouteDataItem> m_activeRoute;
    std::shared_ptr<RynFlightRouteManager> m_routeMgr;
    bool m_uploading = false;
    bool m_downloading = false;
    std::shared_ptr<RynFlightRouteDataItem> m_downloadRoute;
    RynProtoDownWayPointBasicParam_t m_downloadBasicParams;
    uint8_t m_nextWayPointNo = 0;
    QString m_valueRefusal;
    // The request each transfer waits for; answers and time-outs of any other (one left in a
    // vehicle's queue by an abandoned transfer) are not this transfer's.
    std::shared_ptr<RynCmdRequestMessage> m_uploadRequest;
    std::shared_ptr<RynCmdRequestMessage> m_downloadRequest;
};
