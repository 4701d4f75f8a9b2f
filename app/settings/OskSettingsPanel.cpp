/*
 * Builds the frame of the settings window, a navigation column beside a page stack, and then
 * leaves it to button clicks to fill the stack. A click travels from the button group to a slot
 * that turns the button into its position in m_navButtons, and that position is the page number.
 * The button table, m_navButtons, m_pages and the Page enum therefore have to keep the same order.
 */
#include "app/settings/OskSettingsPanel.h"

#include "app/settings/OskAboutWidget.h"
#include "app/settings/OskAdvancedSettingsWidget.h"
#include "app/settings/OskGeneralSettingsWidget.h"
#include "app/settings/OskUpdateWidget.h"

#include "KovWidgets/utils/DrawUiUtils.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

OskSettingsPanel::OskSettingsPanel(QWidget *parent) : KovWidget(parent)
{
    initUi();
    connect(m_btnGroup, &QButtonGroup::buttonClicked, this, &OskSettingsPanel::onSettingsBtnClicked);
    // This click opens the first page through the same path as a user's click. It has to follow
    // initUi, which makes the buttons, and the connect, without which the stack would stay empty.
    m_navButtons[General]->click();
}

OskSettingsPanel::~OskSettingsPanel() = default;

void OskSettingsPanel::initUi()
{
    setWindowTitle(tr("设置"));
    setMinimumSize(800, 720);
    setProperty("background", QStringLiteral("true"));

    QHBoxLayout *layout = DrawUiUtils::createHLayout(0, 0, 0, 0, 0, this);

    auto *nav = new QWidget(this);
    nav->setProperty("nav", QStringLiteral("settings"));
    nav->setAttribute(Qt::WA_StyledBackground, true);
    nav->setFixedWidth(210);
    QVBoxLayout *navLayout = DrawUiUtils::createVLayout(8, 16, 8, 16, 8, nav);

    // Row i describes the page with enum value i, so row 2 is Update. A new page needs its enum
    // value before PageCount, a row at the same position here and a case in createPage.
    const struct
    {
        QString text;
        const char *icon;
    } buttons[PageCount] = {
        {tr("通用设置"), ":/images/settings/general_settings.svg"},
        {tr("高级设置"), ":/images/settings/general_settings.svg"},
        {tr("软件更新"), ":/images/settings/update_version.svg"},
        {tr("关于"), ":/images/settings/about.svg"},
    };
    m_btnGroup = new QButtonGroup(this);
    m_btnGroup->setExclusive(true);
    for (int i = 0; i < PageCount; ++i) {
        auto *button = new QPushButton(buttons[i].text, this);
        button->setProperty("class", QStringLiteral("settingsTabBtn"));
        button->setCheckable(true);
        button->setFixedHeight(48);
        button->setIconSize(QSize(24, 24));
        button->setIcon(QIcon(QString::fromLatin1(buttons[i].icon)));
        button->setCursor(Qt::PointingHandCursor);
        DrawUiUtils::setFontPixelSize(button, 16);
        navLayout->addWidget(button);
        m_btnGroup->addButton(button);
        m_navButtons[i] = button;
    }
    navLayout->addStretch();

    m_stack = new QStackedWidget(this);
    layout->addWidget(nav);
    layout->addWidget(m_stack);

    DrawUiUtils::loadStyleSheet(this, QStringLiteral("/settings/OskSettingsPanel.css"));
}

QWidget *OskSettingsPanel::createPage(Page page)
{
    switch (page) {
    case General: return new OskGeneralSettingsWidget(this);
    case Advanced: return new OskAdvancedSettingsWidget(this);
    case Update: return new OskUpdateWidget(this);
    case About: return new OskAboutWidget(this);
    case PageCount: break;
    }
    // Reached for PageCount, which is a count and not a page.
    return nullptr;
}

void OskSettingsPanel::onSettingsBtnClicked(QAbstractButton *button)
{
    const auto found = std::find(m_navButtons.begin(), m_navButtons.end(), button);
    if (found == m_navButtons.end()) {
        return;
    }
    // The distance from the array's start is the page number: the button at position 3 gives
    // About.
    const auto page = static_cast<Page>(found - m_navButtons.begin());
    // A null entry means the page was not opened yet. Later clicks find the stored widget, so a
    // page keeps its state while others are shown.
    if (!m_pages[page]) {
        m_pages[page] = createPage(page);
        m_stack->addWidget(m_pages[page]);
    }
    m_stack->setCurrentWidget(m_pages[page]);
}
