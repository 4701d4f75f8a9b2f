#pragma once

#include "KovWidgets/basic/KovWidget.h"

class KovAircraftAttiDial;
class KovImageButton;
class KovLabel;

// One row of the cluster panel: the vehicle of one id with an attitude dial, its id and flight
// state, and texts for attitude, position, speeds and a summary, plus a button that asks to
// centre the map on the vehicle. The row only shows what it is handed, and only while it is told
// its vehicle is live: a row without a vehicle, or of one whose data is lost, shows "--" in the
// lost grey with its dial at rest, and so does a part of the row no value was handed for since
// the last reset. A figure handed as NaN is unknown: it reads "--", and an unknown angle leaves
// the dial at rest.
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
    // Whether the row's vehicle is there and its data arrives; the values handed are kept for
    // when it is live again.
    void setLive(bool live);
    // Back to a row without values: all zeros, nothing known, no position to locate.
    void reset();

    int vehicleId() const { return m_vehicleId; }
    bool isPositionValid() const { return m_positionValid; }
    bool isLive() const { return m_live; }

    static bool isValidLatLon(double lat, double lon);

    // The panel gives every row the same fixed height, however its lines wrap: were the row to
    // report a height for its width, every new text in any row would have the panel measure the
    // wrapped lines of all its rows again.
    bool hasHeightForWidth() const override { return false; }

signals:
    void locateOnMapRequested(double latitude, double longitude);

private:
    void showAttitude();
    void showPosition();
    void showFlightState();
    void showSummary();
    void showLiveness();
    void handleLocateClicked();

    int m_vehicleId;
    double m_lastLatitude = 0.0;
    double m_lastLongitude = 0.0;
    bool m_positionValid = false;
    bool m_live = false;
    // The values last handed, and whether each part was handed one since the last reset.
    float m_yaw = 0.0f;
    float m_pitch = 0.0f;
    float m_roll = 0.0f;
    double m_altitude = 0.0;
    double m_horizontalSpeed = 0.0;
    double m_upSpeed = 0.0;
    quint8 m_flightState = 0;
    QString m_flightMode;
    float m_voltage = 0.0f;
    QString m_fixText;
    bool m_attitudeKnown = false;
    bool m_positionKnown = false;
    bool m_flightStateKnown = false;
    bool m_summaryKnown = false;
    KovAircraftAttiDial *m_attiDial = nullptr;
    KovImageButton *m_locateButton = nullptr;
    KovLabel *m_idLabel = nullptr;
    KovLabel *m_flightStateLabel = nullptr;
    KovLabel *m_attitudeLabel = nullptr;
    KovLabel *m_positionLabel = nullptr;
    KovLabel *m_flightLabel = nullptr;
    KovLabel *m_summaryLabel = nullptr;
};
