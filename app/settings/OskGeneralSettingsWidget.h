#pragma once

#include <QScrollArea>

class KovComboBox;
class OskSettingsTitleBar;
class QCheckBox;
class QSpinBox;

// The general page of the settings window: telemetry rate, waypoint labels on the map, map scene
// size and source, track refresh interval and cluster size. Each control writes its setting the
// moment it changes; a value the settings store would refuse is not written, and a toast says
// why. Reads the settings once, at construction. GUI thread only.
class OskGeneralSettingsWidget : public QScrollArea
{
    Q_OBJECT
public:
    explicit OskGeneralSettingsWidget(QWidget *parent = nullptr);
    ~OskGeneralSettingsWidget() override;

    QSpinBox *teleRateSpinBox() const { return m_sbTeleRate; }
    QCheckBox *wayPointLabelCheckBox() const { return m_chkWayPointLabels; }
    KovComboBox *sceneRangeCombo() const { return m_cbSceneRange; }
    KovComboBox *mapProviderCombo() const { return m_cbMapProvider; }
    QSpinBox *trackRefreshSpinBox() const { return m_sbTrackRefresh; }
    QSpinBox *maxClusterSpinBox() const { return m_sbMaxCluster; }

private slots:
    void onMapSceneRangeTypeChanged(int index);
    void onMapProviderTypeChanged(int index);

private:
    void initUi();
    void initData();
    void initConnect();
    void onTeleRateChanged(int perSecond);
    void onWayPointLabelsToggled(bool enabled);
    void onTrackRefreshIntervalChanged(int intervalMs);
    void onMaxClusterCountChanged(int count);

    OskSettingsTitleBar *m_titleBar = nullptr;
    QSpinBox *m_sbTeleRate = nullptr;
    QCheckBox *m_chkWayPointLabels = nullptr;
    KovComboBox *m_cbSceneRange = nullptr;
    KovComboBox *m_cbMapProvider = nullptr;
    QSpinBox *m_sbTrackRefresh = nullptr;
    QSpinBox *m_sbMaxCluster = nullptr;
};
