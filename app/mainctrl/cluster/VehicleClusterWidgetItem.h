#pragma once

#include "KovWidgets/basic/KovWidget.h"

class KovAircraftAttiDial;
class KovImageButton;
class KovLabel;

// One row of the cluster panel: the vehicle of one id with an attitude dial, its id and flight
// state, and texts for attitude, position, speeds and a summary, plus a button that asks to
// centre the map on the vehicle. The row only shows what it is handed.
//
// GUI thread only.
class VehicleClusterWidgetItem : public KovWidget
{
    Q_OBJECT
public:
    explicit VehicleClusterWidgetItem(int vehicleId, QWidget *parent = nullptr);
    ~VehicleClusterWidgetItem() override;

    // Everything at once; all zeros leave the row without a position to locate.
    void setVehicleData(int vehicleId, float yaw, float pitch, float roll, double lon, double lat, double alt,
                        double northSpeed, double eastSpeed, double upSpeed);
    void setAttitude(float yaw, float pitch, float roll);
    void setPosition(double lon, double lat, double alt, double northSpeed, double eastSpeed, double upSpeed);
    void setFlightState(quint8 flightState);
    void setSummary(const QString &flightMode, float voltage, const QString &fixText);
    // A vehicle whose link went quiet keeps its last values; its id and state turn grey.
    void setLinkLost(bool lost);

    int vehicleId() const { return m_vehicleId; }
    bool isPositionValid() const { return m_positionValid; }
    bool isLinkLost() const { return m_linkLost; }

    static bool isValidLatLon(double lat, double lon);

signals:
    void locateOnMapRequested(double latitude, double longitude);

private:
    void reset();
    void handleLocateClicked();

    int m_vehicleId;
    double m_lastLatitude = 0.0;
    double m_lastLongitude = 0.0;
    bool m_positionValid = false;
    bool m_linkLost = false;
    KovAircraftAttiDial *m_attiDial = nullptr;
    KovImageButton *m_locateButton = nullptr;
    KovLabel *m_idLabel = nullptr;
    KovLabel *m_flightStateLabel = nullptr;
    KovLabel *m_attitudeLabel = nullptr;
    KovLabel *m_positionLabel = nullptr;
    KovLabel *m_flightLabel = nullptr;
    KovLabel *m_summaryLabel = nullptr;
};
