/*
 * Builds the common top part of a settings page: a scroll area with one content widget, whose
 * column layout starts with the title bar. The page adds its own rows to the returned layout,
 * below the title and the gap.
 */
#include "app/settings/OskSettingsTitleBar.h"

#include "KovWidgets/utils/DrawUiUtils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

OskSettingsTitleBar::OskSettingsTitleBar(const QString &title, QWidget *parent) : KovWidget(parent)
{
    setFixedHeight(44);
    QHBoxLayout *layout = DrawUiUtils::createHLayout(0, 0, 0, 0, 6, this);
    m_titleLabel = new QLabel(title, this);
    m_titleLabel->setProperty("class", QStringLiteral("settingsTitle"));
    DrawUiUtils::setFontPixelSize(m_titleLabel, 24);
    layout->addWidget(m_titleLabel);
}

QString OskSettingsTitleBar::title() const
{
    return m_titleLabel->text();
}

QVBoxLayout *setUpSettingsPage(QScrollArea *page, const QString &title, OskSettingsTitleBar *&titleBar, int spacing,
                               int gapBelowTitle)
{
    page->setProperty("form", true);
    page->setWidgetResizable(true);
    page->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(page);
    content->setProperty("form", true);
    QVBoxLayout *layout = DrawUiUtils::createVLayout(24, 0, 24, 0, spacing, content);
    // The caller's pointer is set here, but the content widget is the parent and owns the title
    // bar.
    titleBar = new OskSettingsTitleBar(title, content);
    layout->addWidget(titleBar);
    layout->addSpacing(gapBelowTitle);
    // The layout goes in before this call, since QScrollArea expects it when it takes over the
    // content widget.
    page->setWidget(content);
    return layout;
}
