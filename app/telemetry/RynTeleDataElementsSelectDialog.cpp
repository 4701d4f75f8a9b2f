/*
 * Lets the user edit a list of element ids through tabs of checkable tiles. The id list
 * m_selectedIds is the state that counts: it first decides which tiles start checked, and from
 * then on each reported toggle edits it and refreshes the counter. The constructor has to build
 * the tabs before it can check tiles, and it connects the toggles last.
 */
#include "app/telemetry/RynTeleDataElementsSelectDialog.h"

#include "app/telemetry/RynTeleDataElementsListWidget.h"

#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/app/OskToolBox.h"
#include "VelmoraCore/telemetry/RynTeleBaseDataItem.h"
#include "VelmoraCore/telemetry/RynTeleDataItemBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The command finds the telemetry item in the item box. The title stays untranslated in the table
// and goes through tr() when the tab is made, so the context in QT_TRANSLATE_NOOP has to match the
// dialog's class name.
struct ElementsTab
{
    int command;
    const char *title;
};

// 0x26 (the comprehensive status) shows its values through the flight status item: no tab.
constexpr ElementsTab kTabs[] = {
    {0x21, QT_TRANSLATE_NOOP("RynTeleDataElementsSelectDialog", "AHRS数据")},
    {0x25, QT_TRANSLATE_NOOP("RynTeleDataElementsSelectDialog", "飞行状态数据")},
    {0x23, QT_TRANSLATE_NOOP("RynTeleDataElementsSelectDialog", "期望位姿数据")},
    {0x24, QT_TRANSLATE_NOOP("RynTeleDataElementsSelectDialog", "遥控器数据")},
    {0x22, QT_TRANSLATE_NOOP("RynTeleDataElementsSelectDialog", "位置数据")},
    {0x2F, QT_TRANSLATE_NOOP("RynTeleDataElementsSelectDialog", "预留数据")},
};

} // namespace

RynTeleDataElementsSelectDialog::RynTeleDataElementsSelectDialog(
    const QList<RynTeleDataElement::TeleElementId> &currentIds, QWidget *parent)
    : QDialog(parent)
    , m_selectedIds(currentIds)
{
    setupUi();
    checkInitialTiles();
    for (RynTeleDataElementsListWidget *list : std::as_const(m_listWidgets)) {
        connect(list, &RynTeleDataElementsListWidget::teleDataElementToggled, this,
                &RynTeleDataElementsSelectDialog::onTeleDataElementToggled);
    }
    // Neither button touches m_selectedIds, so a cancelled dialog still holds the edited list; the
    // exec() result is what tells the caller to ignore it.
    connect(m_cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirmBtn, &QPushButton::clicked, this, &QDialog::accept);
}

RynTeleDataElementsSelectDialog::~RynTeleDataElementsSelectDialog() = default;

void RynTeleDataElementsSelectDialog::onTeleDataElementToggled(RynTeleDataElement::TeleElementId eid, bool checked)
{
    if (checked) {
        // A tile may report the same state twice, so an id already listed is not added again. From
        // {5, 9}, checking 7 gives {5, 9, 7}; unchecking 5 and checking it again gives {9, 7, 5},
        // so its old place is not kept.
        if (!m_selectedIds.contains(eid))
            m_selectedIds.append(eid);
    } else {
        m_selectedIds.removeOne(eid);
    }
    refreshSelectedLabel();
}

void RynTeleDataElementsSelectDialog::setupUi()
{
    resize(800, 600);
    setWindowTitle(tr("遥测数据选项"));
    setProperty("form", true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto *layout = new QVBoxLayout(this);
    m_tabWidget = new QTabWidget(this);
    const OskApplication *app = oskApp();
    // With no application or no tool box the box is null, and the dialog still opens, with no tabs
    // and a total of 0.
    const std::shared_ptr<RynTeleDataItemBox> box = app && app->toolBox() ? app->toolBox()->teleDataItemBox() : nullptr;
    if (box) {
        for (const ElementsTab &tab : kTabs) {
            const std::shared_ptr<RynTeleBaseDataItem> item = box->getDataItem(tab.command);
            // An item the box does not have is passed over; its tab is left out and the others
            // keep their order.
            if (!item)
                continue;
            auto *list = new RynTeleDataElementsListWidget(item->dataElementList(), this);
            m_listWidgets.append(list);
            // Adding the list as a page hands its ownership from the dialog to the tab widget;
            // m_listWidgets keeps plain pointers for the searches and connections.
            m_tabWidget->addTab(list, tr(tab.title));
        }
    }
    layout->addWidget(m_tabWidget);

    QHBoxLayout *row = DrawUiUtils::createHLayout(3, 3, 3, 3, 6);
    layout->addLayout(row);
    // Both counters start with a placeholder that checkInitialTiles replaces before the
    // constructor ends.
    m_selectedLabel = new QLabel(tr("已选: 0"), this);
    m_selectedLabel->setFixedWidth(80);
    m_totalLabel = new QLabel(tr("全部: 0"), this);
    m_totalLabel->setFixedWidth(80);
    m_cancelBtn = DrawUiUtils::createBtn(QStringLiteral("normalBtn"), tr("取消"), this);
    m_confirmBtn = DrawUiUtils::createBtn(QStringLiteral("normalBtn"), tr("确认"), this);
    for (QPushButton *button : {m_cancelBtn, m_confirmBtn}) {
        button->setFixedSize(84, 42);
        button->setCursor(Qt::PointingHandCursor);
    }
    row->addWidget(m_selectedLabel);
    row->addWidget(m_totalLabel);
    row->addStretch(1);
    row->addWidget(m_cancelBtn);
    row->addWidget(m_confirmBtn);
}

void RynTeleDataElementsSelectDialog::checkInitialTiles()
{
    int total = 0;
    // Counts tiles rather than elements, so null elements that got no tile are not in the total.
    for (const RynTeleDataElementsListWidget *list : std::as_const(m_listWidgets))
        total += list->count();
    m_totalLabel->setText(tr("全部: %1").arg(total));

    // Signals are not connected yet, so checking here reports nothing back.
    for (RynTeleDataElement::TeleElementId eid : std::as_const(m_selectedIds)) {
        // The flag ends both loops at the first tile with this id, in tab order. An id with no
        // tile checks nothing and stays in m_selectedIds.
        bool found = false;
        for (RynTeleDataElementsListWidget *list : std::as_const(m_listWidgets)) {
            for (int i = 0; i < list->count() && !found; ++i) {
                QListWidgetItem *tile = list->item(i);
                if (tile->data(RynTeleDataElementsListWidget::kElementIdRole).toInt() == int(eid)) {
                    tile->setCheckState(Qt::Checked);
                    found = true;
                }
            }
            if (found)
                break;
        }
    }
    refreshSelectedLabel();
}

void RynTeleDataElementsSelectDialog::refreshSelectedLabel()
{
    // Counts ids, not checked tiles: with three ids of which one has no tile, the label shows 3
    // while two tiles are checked.
    m_selectedLabel->setText(tr("已选: %1").arg(m_selectedIds.size()));
}
