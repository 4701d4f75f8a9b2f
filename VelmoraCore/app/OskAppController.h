#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/settings/OskControlDisplayMode.h"

#include "VelmoraAccount/VelmoraAccountEnums.h"

#include "KovCore/link/KovLinkAbstractConfig.h"

#include <nlohmann/json_fwd.hpp>

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class LinkManager;
class MultiVehicleManager;
class MyVehicleController;
class NfzSyncController;
class NfzVehicleController;
class NfzZoneManager;
class OskApplication;
class OskConsoleHandler;
class OskEventReportController;
class OskLoginManager;
class OskMqttController;
class OskToolBox;
class RawEb90FrameTranslator;
class RynCustomNameFieldsConfigManager;
class RynFlightRouteManager;
class RynMissionsController;
class TelemetryTcpForwardService;
class VehicleClusterController;

// The root controller of the core: it owns the vehicle manager and the controllers every window
// and the CLI reach, opens and closes the local link, follows the connection mode, ties the MQTT
// connection to the login and reports this installation to the backend.
//
// GUI thread only. Link open and close answers come queued from the link threads.
class VELMORACORE_EXPORT OskAppController : public QObject
{
    Q_OBJECT
public:
    enum OskConnectionMode : int {
        None = 0,
        Local = 1,
        RemoteMonitor = 2,
    };
    Q_ENUM(OskConnectionMode)

    static constexpr int kDateTimeIntervalMs = 1000;
    static constexpr int kStartupDelayMs = 1000;

    explicit OskAppController(OskApplication *app);
    ~OskAppController() override;

    void init(const std::shared_ptr<OskToolBox> &toolBox);
    // Quit-time: stops the periodic vehicle report.
    void release();

    MultiVehicleManager *multiVehicleMgr() const { return m_multiVehicleMgr; }
    std::shared_ptr<OskLoginManager> loginMgr() const { return m_loginMgr; }
    std::shared_ptr<RynFlightRouteManager> flightRouteMgr() const { return m_flightRouteMgr; }
    std::shared_ptr<RynMissionsController> missionsCtrler() const { return m_missionsCtrler; }
    std::shared_ptr<RynCustomNameFieldsConfigManager> customNameFieldsConfigMgr() const
    {
        return m_customNameFieldsConfigMgr;
    }
    std::shared_ptr<OskEventReportController> eventReportCtrler() const { return m_eventReportCtrler; }
    std::shared_ptr<OskConsoleHandler> consoleHandler() const { return m_consoleHandler; }
    std::shared_ptr<VehicleClusterController> vehicleClusterCtrler() const { return m_vehicleClusterCtrler; }
    std::shared_ptr<MyVehicleController> myVehicleCtrler() const { return m_myVehicleCtrler; }
    std::shared_ptr<NfzZoneManager> nfzZoneManager() const { return m_nfzZoneManager; }
    std::shared_ptr<NfzSyncController> nfzSyncController() const { return m_nfzSyncController; }
    std::shared_ptr<NfzVehicleController> nfzVehicleController() const { return m_nfzVehicleController; }
    OskConnectionMode connectionMode() const { return m_connectionMode; }

    // An empty key means the local link manager's key. The open answer comes by linkConnectResp.
    void connectToLink(const std::shared_ptr<KovLinkAbstractConfig> &config, const QString &mapKey);
    // Empty when the connect was started, else the reason the parameters were refused.
    QString connectToLinkFromCliParams(const nlohmann::json &params);
    // The reason connectToLinkFromCliParams would refuse the parameters, without connecting.
    static QString cliLinkParamsRefusal(const nlohmann::json &params);
    void disconnectFromActiveLinkMgr();
    bool isConnected() const;
    nlohmann::json oskCliConnectionStatusData() const;

    OskControlDisplayMode controlDisplayMode() const;
    void setControlDisplayMode(OskControlDisplayMode mode);
    bool dateTimeTimerEnabled() const;
    void setDateTimeTimerEnabled(bool enabled);
    void applyTelemetryTcpForwardFromSettings();
    // Null before init made it; the settings page follows its listen outcome.
    TelemetryTcpForwardService *telemetryTcpForwardService() const { return m_teleTcpForwardService; }

signals:
    void linkConnectResp(std::shared_ptr<LinkManager> linkMgr, bool success, KovLinkAbstractConfig::LinkType type);
    void linkDisconnected(std::shared_ptr<LinkManager> linkMgr, KovLinkAbstractConfig::LinkType type);
    void currentDateTimeRefreshed(const QString &dateTime);
    void connectionModeChanged(OskAppController::OskConnectionMode mode);
    void controlDisplayModeChanged(OskControlDisplayMode mode);

private slots:
    void handleLinkManagerConnResp(std::shared_ptr<LinkManager> linkMgr, bool success,
                                   KovLinkAbstractConfig::LinkType type);
    void handleLinkManagerDisconnected(std::shared_ptr<LinkManager> linkMgr, KovLinkAbstractConfig::LinkType type);
    void handleLoginResp(int code);
    void handleLoginStateChanged(VelmoraAccountEnums::LoginState state);

private:
    void reportSoftDevice();
    void refreshDateTime();
    void setConnectionMode(OskConnectionMode mode);
    void handleRemoteMonitorStateChanged(bool active);
    void wireLinkManager(const std::shared_ptr<LinkManager> &linkMgr);

    OskApplication *m_app = nullptr;
    std::shared_ptr<OskLoginManager> m_loginMgr;
    MultiVehicleManager *m_multiVehicleMgr = nullptr; // child
    std::shared_ptr<RynFlightRouteManager> m_flightRouteMgr;
    std::shared_ptr<RynMissionsController> m_missionsCtrler;
    std::shared_ptr<RynCustomNameFieldsConfigManager> m_customNameFieldsConfigMgr;
    std::shared_ptr<OskToolBox> m_toolBox;
    std::shared_ptr<OskEventReportController> m_eventReportCtrler;
    std::shared_ptr<OskConsoleHandler> m_consoleHandler;
    std::shared_ptr<VehicleClusterController> m_vehicleClusterCtrler;
    std::shared_ptr<OskMqttController> m_mqttController;
    std::shared_ptr<MyVehicleController> m_myVehicleCtrler;
    std::shared_ptr<NfzZoneManager> m_nfzZoneManager;
    std::shared_ptr<NfzSyncController> m_nfzSyncController;
    std::shared_ptr<NfzVehicleController> m_nfzVehicleController;
    TelemetryTcpForwardService *m_teleTcpForwardService = nullptr; // child
    std::shared_ptr<RawEb90FrameTranslator> m_rawFrameTranslator;
    OskConnectionMode m_connectionMode = None;
    // Why the last link open failed; kept until a link opens, so a script that only sees
    // "connected": false can learn the reason.
    QString m_lastLinkError;
    QTimer m_dateTimeTimer;
};
