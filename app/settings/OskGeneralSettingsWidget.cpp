/*
 * Shows the general settings and stores each one as its control changes. The constructor builds
 * the controls, loads them from OskSettings and connects them last, so loading writes nothing
 * back. The handlers do not depend on each other; what they share is the settings store. Two of
 * them check their value first, because their spin boxes are given wider ranges than the store
 * accepts.
 */
#include "app/settings/OskGeneralSettingsWidget.h"

#include "app/settings/OskSettingsForm.h"
#include "app/settings/OskSettingsTitleBar.h"

#include "KovWidgets/basic/KovComboBox.h"
#include "KovWidgets/feedback/KovToast.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/settings/OskSettings.h"

#include <QCheckBox>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

namespace {

// The store's own rules (OskSettings refuses the rest as well).
constexpr int kMinTrackRefreshMs = 200;
// The toast texts spell out these limits and the 200 ms above, so the numbers must be changed in
// both places.
constexpr int kMinClusterCount = 1;
constexpr int kMaxClusterCount = 255;

// These numbers are what the settings hold, carried as item data in the two combo boxes. They are
// not item positions: the standard scene is the first item, at index 0, but is stored as 1.
constexpr int kSceneRangeStandard = 1;
constexpr int kSceneRangeExtended = 2;
constexpr int kMapProviderBaidu = 0;
constexpr int kMapProviderAmap = 1;

} // namespace

// Connecting before loading would send every loaded value through its handler, to be stored and
// logged again.
OskGeneralSettingsWidget::OskGeneralSettingsWidget(QWidget *parent) : QScrollArea(parent)
{
    initUi();
    initData();
    initConnect();
}

OskGeneralSettingsWidget::~OskGeneralSettingsWidget() = default;

void OskGeneralSettingsWidget::initUi()
{
    QVBoxLayout *layout = setUpSettingsPage(this, tr("通用"), m_titleBar, 6, 24);
    QWidget *content = widget();

    layout->addWidget(OskSettingsForm::label(tr("遥测数据帧率"), content));
    layout->addSpacing(12);
    // The operator picks requests per second, while the store holds the gap between them in
    // milliseconds. The range of 1 to 20 thus stands for gaps of 1000 down to 50 ms.
    m_sbTeleRate = OskSettingsForm::spinBox(1, 20, content);
    layout->addWidget(m_sbTeleRate);
    layout->addSpacing(24);

    m_chkWayPointLabels = new QCheckBox(tr("地图上显示航点信息标签"), content);
    DrawUiUtils::setFontPixelSize(m_chkWayPointLabels, 16);
    m_chkWayPointLabels->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(m_chkWayPointLabels);
    layout->addSpacing(24);

    layout->addWidget(OskSettingsForm::label(tr("地图场景大小(重启生效)"), content));
    layout->addSpacing(12);
    m_cbSceneRange = OskSettingsForm::comboBox(content);
    m_cbSceneRange->addItem(tr("标准"), kSceneRangeStandard);
    m_cbSceneRange->addItem(tr("扩展"), kSceneRangeExtended);
    layout->addWidget(m_cbSceneRange);
    layout->addSpacing(24);

    layout->addWidget(OskSettingsForm::label(tr("地图源(重启生效)"), content));
    layout->addSpacing(12);
    m_cbMapProvider = OskSettingsForm::comboBox(content);
    m_cbMapProvider->addItem(tr("百度地图"), kMapProviderBaidu);
    m_cbMapProvider->addItem(tr("高德地图"), kMapProviderAmap);
    layout->addWidget(m_cbMapProvider);
    layout->addSpacing(24);

    layout->addWidget(OskSettingsForm::label(tr("飞行轨迹刷新间隔"), content));
    // Values from 0 to 199 can be entered here but are turned down by
    // onTrackRefreshIntervalChanged.
    m_sbTrackRefresh = OskSettingsForm::spinBox(0, 10000, content);
    layout->addWidget(m_sbTrackRefresh);
    layout->addSpacing(24);

    layout->addWidget(OskSettingsForm::label(tr("最大集群数量(重启生效)"), content));
    // The box goes up to 1000, but onMaxClusterCountChanged stores nothing above 255.
    m_sbMaxCluster = OskSettingsForm::spinBox(1, 1000, content);
    layout->addWidget(m_sbMaxCluster);
    layout->addStretch();
}

void OskGeneralSettingsWidget::initData()
{
    const OskSettings *settings = OskSettings::getInstance();
    const int intervalMs = settings->getTeleReqInterval();
    // Turns the stored gap into a rate and guards against dividing by zero. A gap of 200 ms shows
    // as 5. A gap of 300 ms shows as 3, since the division drops the remainder, and stays 300 in
    // the store until the operator changes the rate. A gap above 1000 ms gives 0, which the spin
    // box raises to its minimum.
    m_sbTeleRate->setValue(intervalMs > 0 ? 1000 / intervalMs : m_sbTeleRate->minimum());
    m_chkWayPointLabels->setChecked(settings->displayWayPointRelationDataInMapEnabled());
    // Both combo boxes are set by item data, so the stored number finds its item wherever it
    // stands in the list.
    OskSettingsForm::selectItemByData(m_cbSceneRange, settings->mapSceneRangeType());
    OskSettingsForm::selectItemByData(m_cbMapProvider, settings->mapProviderType());
    m_sbTrackRefresh->setValue(settings->getTrackRefreshInterval());
    m_sbMaxCluster->setValue(settings->maxClusterCount());
}

void OskGeneralSettingsWidget::initConnect()
{
    connect(m_sbTeleRate, &QSpinBox::valueChanged, this, &OskGeneralSettingsWidget::onTeleRateChanged);
    connect(m_chkWayPointLabels, &QCheckBox::toggled, this, &OskGeneralSettingsWidget::onWayPointLabelsToggled);
    connect(m_cbSceneRange, &QComboBox::currentIndexChanged, this,
            &OskGeneralSettingsWidget::onMapSceneRangeTypeChanged);
    connect(m_cbMapProvider, &QComboBox::currentIndexChanged, this,
            &OskGeneralSettingsWidget::onMapProviderTypeChanged);
    connect(m_sbTrackRefresh, &QSpinBox::valueChanged, this, &OskGeneralSettingsWidget::onTrackRefreshIntervalChanged);
    connect(m_sbMaxCluster, &QSpinBox::valueChanged, this, &OskGeneralSettingsWidget::onMaxClusterCountChanged);
}

// The reverse of the sum in initData, again in whole numbers: 3 per second is stored as 333 ms,
// and 1000 / 333 gives 3 again on the next load. Each rate from 1 to 20 comes back unchanged this
// way. Zero or less is dropped before the division.
void OskGeneralSettingsWidget::onTeleRateChanged(int perSecond)
{
    if (perSecond <= 0) {
        return;
    }
    const int intervalMs = 1000 / perSecond;
    OskSettings::getInstance()->setTeleReqInterval(intervalMs);
    spdlog::info("<Settings> set telemetry request interval to {} ms", intervalMs);
}

void OskGeneralSettingsWidget::onWayPointLabelsToggled(bool enabled)
{
    OskSettings::getInstance()->setDisplayWayPointRelationDataInMapEnabled(enabled);
    spdlog::info("<Settings> set waypoint labels in map to {}", enabled);
}

// The signal's index is not needed; the number to store is the current item's data. The caption
// tells the operator that it takes effect after a restart.
void OskGeneralSettingsWidget::onMapSceneRangeTypeChanged(int /*index*/)
{
    const int type = m_cbSceneRange->currentData(Qt::UserRole).toInt();
    OskSettings::getInstance()->setMapSceneRangeType(type);
    spdlog::info("<Settings> set map scene range type to {}", type);
}

void OskGeneralSettingsWidget::onMapProviderTypeChanged(int /*index*/)
{
    const int type = m_cbMapProvider->currentData(Qt::UserRole).toInt();
    OskSettings::getInstance()->setMapProviderType(type);
    spdlog::info("<Settings> set map provider type to {}", type);
}

// A value under 200 is not stored and stays visible in the box, while the store keeps the last
// accepted one. For example, 199 brings the toast and 200 is written.
void OskGeneralSettingsWidget::onTrackRefreshIntervalChanged(int intervalMs)
{
    if (intervalMs < kMinTrackRefreshMs) {
        KovToast::showText(tr("飞行轨迹刷新间隔不能小于200ms"), this);
        return;
    }
    OskSettings::getInstance()->setTrackRefreshInterval(intervalMs);
    spdlog::info("<Settings> set track refresh interval to {} ms", intervalMs);
}

// Accepts 1 and 255 themselves. Entering 256 brings the toast and leaves the stored count as it
// was, though the box still shows 256.
void OskGeneralSettingsWidget::onMaxClusterCountChanged(int count)
{
    if (count < kMinClusterCount || count > kMaxClusterCount) {
        KovToast::showText(tr("最大集群数量不能小于1或大于255"), this);
        return;
    }
    OskSettings::getInstance()->setMaxClusterCount(count);
    spdlog::info("<Settings> set max cluster count to {}", count);
}
