/*
 * Sets up a page with just a title, which the stretch below it keeps at the top.
 */
#include "app/settings/OskUpdateWidget.h"

#include "app/settings/OskSettingsTitleBar.h"

#include "KovWidgets/utils/DrawUiUtils.h"

#include <QVBoxLayout>

OskUpdateWidget::OskUpdateWidget(QWidget *parent) : QScrollArea(parent)
{
    QVBoxLayout *layout = setUpSettingsPage(this, tr("更新"), m_titleBar);
    layout->addStretch(1);
}
