#include "app/settings/OskUpdateWidget.h"

#include "app/settings/OskSettingsTitleBar.h"

#include "KovWidgets/utils/DrawUiUtils.h"

#include <QVBoxLayout>

OskUpdateWidget::OskUpdateWidget(QWidget *parent)
    : QScrollArea(parent)
{
    setProperty("form", true);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(this);
    content->setProperty("form", true);
    QVBoxLayout *layout = DrawUiUtils::createVLayout(24, 0, 24, 0, 0, content);
    m_titleBar = new OskSettingsTitleBar(tr("更新"), content);
    layout->addWidget(m_titleBar);
    layout->addSpacing(24);
    layout->addStretch(1);
    setWidget(content);
}
