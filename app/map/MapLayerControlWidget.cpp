/*
 * Builds the layer button and its fold-out panel and drives both from two values, the current
 * layer and the expanded flag. The rows are plain widgets, so clicks on them arrive through an
 * event filter, which passes the row's id to chooseLayer; that stores the id, marks the rows,
 * folds the panel and then reports. The button toggles setExpanded, which also resizes the whole
 * widget. Looks come from a style sheet keyed on the dynamic "class" property, so a change of
 * state has to rewrite that property and polish the widget again.
 */
#include "app/map/MapLayerControlWidget.h"

#include "KovWidgets/button/KovImageButton.h"
#include "KovWidgets/utils/DrawUiUtils.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr int kWidth = 106;
constexpr int kLayerButtonSize = 40;
constexpr int kPopupHeight = 145;
constexpr int kSpacing = 8;

// Qt matches property selectors when a widget is polished and does not look again when the
// property changes. Without this a row would keep the look of its former class.
void restyle(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace

MapLayerControlWidget::MapLayerControlWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("mapLayerControlWidget"));
    // A QWidget subclass does not paint a style sheet background unless this attribute is set.
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(kWidth);
    // The folded height has to be set here: m_expanded starts out false, so setExpanded(false)
    // would return before setting it.
    setFixedHeight(kLayerButtonSize);

    QVBoxLayout *mainLayout = DrawUiUtils::createVLayout(0, 0, 0, 0, kSpacing, this);

    m_popup = new QWidget(this);
    m_popup->setProperty("class", QStringLiteral("layer-popup"));
    m_popup->setFixedSize(kWidth, kPopupHeight);
    // Hidden explicitly, or the panel would appear together with its parent.
    m_popup->hide();
    QVBoxLayout *popupLayout = DrawUiUtils::createVLayout(8, 8, 8, 8, 4, m_popup);

    QHBoxLayout *titleRow = DrawUiUtils::createHLayout(0, 0, 0, 0, 6);
    auto *titleIcon = new QLabel(m_popup);
    titleIcon->setFixedSize(16, 16);
    titleIcon->setPixmap(QPixmap(QStringLiteral(":/images/mainwin/map_layer_icon.svg"))
                             .scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    auto *title = new QLabel(tr("地图图层"), m_popup);
    title->setProperty("class", QStringLiteral("layer-popup-title"));
    titleRow->addWidget(titleIcon);
    titleRow->addWidget(title);
    titleRow->addStretch();
    popupLayout->addLayout(titleRow);

    auto *divider = new QFrame(m_popup);
    divider->setProperty("class", QStringLiteral("layer-popup-divider"));
    divider->setFrameShape(QFrame::HLine);
    popupLayout->addWidget(divider);

    // These ids are what mapLayerStyleChanged carries and what the row lookups compare. One of
    // them must equal the initial m_currentLayer, 0, or no row would be marked at the start.
    const std::pair<int, QString> layers[] = {{0, tr("卫星图")}, {1, tr("普通地图")}, {2, tr("路网图")}};
    for (const auto &[id, label] : layers) {
        LayerItem item;
        item.id = id;
        item.label = label;
        item.row = new QWidget(m_popup);
        item.row->setProperty("class", QStringLiteral("layer-item"));
        item.row->setAttribute(Qt::WA_StyledBackground);
        item.row->setFixedHeight(32);
        item.row->setCursor(Qt::PointingHandCursor);
        QHBoxLayout *rowLayout = DrawUiUtils::createHLayout(8, 0, 8, 0, 8, item.row);
        item.radio = new QFrame(item.row);
        item.radio->setProperty("class", QStringLiteral("layer-radio"));
        item.radio->setFixedSize(14, 14);
        QVBoxLayout *radioLayout = DrawUiUtils::createVLayout(0, 0, 0, 0, 0, item.radio);
        item.dot = new QFrame(item.radio);
        item.dot->setProperty("class", QStringLiteral("layer-radio-dot"));
        item.dot->setFixedSize(8, 8);
        item.dot->hide();
        radioLayout->addWidget(item.dot, 0, Qt::AlignCenter);
        auto *text = new QLabel(label, item.row);
        text->setProperty("class", QStringLiteral("layer-item-label"));
        rowLayout->addWidget(item.radio);
        rowLayout->addWidget(text, 1);
        popupLayout->addWidget(item.row);
        m_layerItems.push_back(item);
    }
    popupLayout->addStretch();

    const QMap<KovButtonDetailState, QString> icons{
        {KovButtonDetailNormal, QStringLiteral(":/images/mainwin/map_layer_enabled.svg")},
        {KovButtonDetailHover, QStringLiteral(":/images/mainwin/map_layer_hovered.svg")},
        {KovButtonDetailPressed, QStringLiteral(":/images/mainwin/map_layer_hovered.svg")},
    };
    m_layerButton = new KovImageButton(icons, KovButtonModeFill, this);
    m_layerButton->setFixedSize(kLayerButtonSize, kLayerButtonSize);
    m_layerButton->setToolTipText(tr("地图图层"));

    mainLayout->addWidget(m_popup);
    // The button is 40 wide in a column of 106, so without an alignment it would be centred.
    mainLayout->addWidget(m_layerButton, 0, Qt::AlignLeft | Qt::AlignBottom);

    connect(m_layerButton, &KovImageButton::clicked, this, [this] { setExpanded(!m_expanded); });
    // The labels and frames inside a row ignore mouse events, which then climb to the row, so a
    // filter on the row alone catches a click anywhere in it.
    for (const LayerItem &item : m_layerItems)
        item.row->installEventFilter(this);

    // Called directly, because chooseLayer(0) would take layer 0 for already chosen and only fold
    // the panel.
    markCurrentLayer();
    DrawUiUtils::loadStyleSheet(this, QStringLiteral("/map/MapLayerControlWidget.css"));
}

MapLayerControlWidget::~MapLayerControlWidget() = default;

// An id without a row, such as 3, gives nullptr; layerRadio and layerDot do the same.
QWidget *MapLayerControlWidget::layerRow(int layerId) const
{
    for (const LayerItem &item : m_layerItems) {
        if (item.id == layerId)
            return item.row;
    }
    return nullptr;
}

QFrame *MapLayerControlWidget::layerRadio(int layerId) const
{
    for (const LayerItem &item : m_layerItems) {
        if (item.id == layerId)
            return item.radio;
    }
    return nullptr;
}

QFrame *MapLayerControlWidget::layerDot(int layerId) const
{
    for (const LayerItem &item : m_layerItems) {
        if (item.id == layerId)
            return item.dot;
    }
    return nullptr;
}

// A call that changes nothing returns early, so expandedChanged stands for a real change. It is
// emitted after the resize, so a receiver that repositions the widget reads the new height.
void MapLayerControlWidget::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    m_popup->setVisible(expanded);
    // Open, the height is 145 + 8 + 40 = 193; folded it is 40, as a hidden panel takes neither
    // room nor spacing in the layout.
    setFixedHeight(expanded ? kPopupHeight + kSpacing + kLayerButtonSize : kLayerButtonSize);
    emit expandedChanged(expanded);
}

bool MapLayerControlWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        for (const LayerItem &item : m_layerItems) {
            if (watched == item.row) {
                chooseLayer(item.id);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Choosing the current layer again folds the panel without a report. Otherwise the signal comes
// last, so a receiver finds currentLayer() updated and the panel folded: from layer 0, a click on
// row 1 gives expandedChanged(false) and then mapLayerStyleChanged(1).
void MapLayerControlWidget::chooseLayer(int layerId)
{
    if (layerId == m_currentLayer) {
        setExpanded(false);
        return;
    }
    m_currentLayer = layerId;
    markCurrentLayer();
    setExpanded(false);
    emit mapLayerStyleChanged(layerId);
}

void MapLayerControlWidget::markCurrentLayer()
{
    for (const LayerItem &item : m_layerItems) {
        const bool active = item.id == m_currentLayer;
        item.row->setProperty("class", active ? QStringLiteral("layer-item-active") : QStringLiteral("layer-item"));
        item.radio->setProperty("class", active ? QStringLiteral("layer-radio-active") : QStringLiteral("layer-radio"));
        // The dot changes its visibility and not its class, so it needs no restyle. While the
        // panel is folded this merely decides whether the dot appears with it.
        item.dot->setVisible(active);
        restyle(item.row);
        restyle(item.radio);
    }
}
