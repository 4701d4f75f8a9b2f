#include "app/settings/OskSettingsTitleBar.h"

#include "KovWidgets/utils/DrawUiUtils.h"

#include <QHBoxLayout>
#include <QLabel>

OskSettingsTitleBar::OskSettingsTitleBar(const QString &title, QWidget *parent)
    : KovWidget(parent)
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
