#include "app/mainctrl/RynTeleDataObservePanel.h"

#include "app/telemetry/CustomTeleDataListWidget.h"

#include "KovWidgets/basic/KovImage.h"
#include "KovWidgets/button/KovImageButton.h"
#include "KovWidgets/utils/DrawUiUtils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

const QString kArrowUp = QStringLiteral(":/images/mainwin/dataDashboard/arrow-up.svg");
const QString kArrowDown = QStringLiteral(":/images/mainwin/dataDashboard/arrow-down.svg");

QMap<KovButtonDetailState, QString> arrowIcons(const QString &path)
{
    return {{KovButtonDetailNormal, path}, {KovButtonDetailHover, path}, {KovButtonDetailPressed, path}};
}

} // namespace

RynTeleDataObservePanel::RynTeleDataObservePanel(QWidget *parent) : KovWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("teleDataObservePanel"));
    initUi();
    connect(m_addButton, &QPushButton::clicked, this, &RynTeleDataObservePanel::onAddDataButtonClicked);
    connect(m_listButton, &QPushButton::clicked, this, &RynTeleDataObservePanel::onToggleListButtonClicked);
}

RynTeleDataObservePanel::~RynTeleDataObservePanel() = default;

void RynTeleDataObservePanel::initUi()
{
    QVBoxLayout *layout = DrawUiUtils::createVLayout(6, 6, 6, 6, 0, this);

    m_titleBar = new QWidget(this);
    m_titleBar->setProperty("class", QStringLiteral("dataShowTitleBar"));
    // A plain QWidget paints its style sheet's gradient only with a styled background.
    m_titleBar->setAttribute(Qt::WA_StyledBackground);
    QHBoxLayout *titleLayout = DrawUiUtils::createHLayout(12, 4, 12, 4, 0, m_titleBar);

    auto *icon = new KovImage(m_titleBar);
    icon->setFixedSize(20, 20);
    icon->setImagePath(QStringLiteral(":/images/mainwin/dataDashboard/data_monitor.svg"), KovImageFit, false, false);
    titleLayout->addWidget(icon);
    titleLayout->addSpacing(6);

    auto *title = new QLabel(tr("数据观察"), m_titleBar);
    title->setObjectName(QStringLiteral("dataShowTitleLabel"));
    title->setProperty("class", QStringLiteral("dataShowTitleLabel"));
    DrawUiUtils::setFontPixelSize(title, 18);
    titleLayout->addWidget(title);
    titleLayout->addStretch();

    m_addButton = new KovImageButton(QStringLiteral(":/images/mainwin/dataDashboard/add_data.svg"), KovButtonModeFill,
                                     m_titleBar);
    m_addButton->setFixedSize(20, 20);
    m_addButton->setCursor(Qt::PointingHandCursor);
    titleLayout->addWidget(m_addButton);

    m_listButton = new KovImageButton(arrowIcons(kArrowUp), KovButtonModeFill, m_titleBar);
    m_listButton->setFixedSize(20, 20);
    m_listButton->setCursor(Qt::PointingHandCursor);
    titleLayout->addWidget(m_listButton);

    layout->addSpacing(4);
    layout->addWidget(m_titleBar);
    layout->addSpacing(4);

    m_listWidget = new CustomTeleDataListWidget(this);
    m_listWidget->setObjectName(QStringLiteral("customTeleDataListWidget"));
    layout->addWidget(m_listWidget, 1);

    DrawUiUtils::loadStyleSheet(this, QStringLiteral("/mainctrl/RynTeleDataObservePanel.css"));
    updateToggleButton();
}

void RynTeleDataObservePanel::onAddDataButtonClicked()
{
    if (m_listWidget)
        m_listWidget->openElementsSelectDialog();
}

void RynTeleDataObservePanel::onToggleListButtonClicked()
{
    m_listExpanded = !m_listExpanded;
    m_listWidget->setVisible(m_listExpanded);
    updateToggleButton();
    emit listExpandedChanged(m_listExpanded);
}

void RynTeleDataObservePanel::updateToggleButton()
{
    if (!m_listButton)
        return;
    if (m_listExpanded) {
        m_listButton->setToolTipText(tr("收起列表"));
        m_listButton->setIcons(arrowIcons(kArrowUp));
    } else {
        m_listButton->setToolTipText(tr("展开列表"));
        m_listButton->setIcons(arrowIcons(kArrowDown));
    }
}

void RynTeleDataObservePanel::setPanelHeight(int expandedHeight)
{
    setFixedHeight(m_listExpanded ? expandedHeight : collapsedHeight());
}

int RynTeleDataObservePanel::collapsedHeight() const
{
    // The title bar plus the panel's margins and the spacing around the bar.
    return m_titleBar ? m_titleBar->sizeHint().height() + 20 : 60;
}

void RynTeleDataObservePanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10, Qt::AbsoluteSize);
    painter.setPen(Qt::NoPen);
    painter.fillPath(path, QColor(27, 46, 99, 204));
    painter.setPen(QPen(QColor(45, 80, 144, 255), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}
