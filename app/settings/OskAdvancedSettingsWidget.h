#pragma once

#include <QPointer>
#include <QScrollArea>

class KovComboBox;
class KovSwitchButton;
class OskSettingsTitleBar;
class QSpinBox;
class TelemetryTcpForwardService;

// The advanced page of the settings window: forwarding of raw telemetry frames to TCP clients. The
// switch starts and stops the forwarding service at once; port, client limit and format can only
// be edited while forwarding is off and are stored as they change. A start that cannot listen (a
// port in use) is reported and turns the switch back off. Reads the settings once, at
// construction. GUI thread only.
class OskAdvancedSettingsWidget : public QScrollArea
{
    Q_OBJECT
public:
    explicit OskAdvancedSettingsWidget(QWidget *parent = nullptr);
    ~OskAdvancedSettingsWidget() override;

    KovSwitchButton *forwardSwitch() const { return m_switchForward; }
    QSpinBox *portSpinBox() const { return m_sbPort; }
    QSpinBox *maxClientsSpinBox() const { return m_sbMaxClients; }
    KovComboBox *formatCombo() const { return m_cbFormat; }

private slots:
    void onTcpForwardToggled(bool checked);
    void onPortChanged(int port);
    void onMaxClientsChanged(int maxClients);
    void onProtocolChanged(int index);

private:
    void initUi();
    void initData();
    void initConnect();
    void setEditControlsEnabled(bool enabled);
    void setSwitchSilently(bool checked);
    void handleListenStateChanged(bool listening, const QString &errorText);

    OskSettingsTitleBar *m_titleBar = nullptr;
    KovSwitchButton *m_switchForward = nullptr;
    QSpinBox *m_sbPort = nullptr;
    QSpinBox *m_sbMaxClients = nullptr;
    KovComboBox *m_cbFormat = nullptr;
    QPointer<TelemetryTcpForwardService> m_forwardService;
    // A switch-on whose listen outcome has not come back yet.
    bool m_startPending = false;
};
