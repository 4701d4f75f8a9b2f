#pragma once

#include <QScrollArea>

class OskSettingsTitleBar;

// The software update page of the settings window; it carries its title only.
class OskUpdateWidget : public QScrollArea
{
    Q_OBJECT
public:
    explicit OskUpdateWidget(QWidget *parent = nullptr);

    OskSettingsTitleBar *titleBar() const { return m_titleBar; }

private:
    OskSettingsTitleBar *m_titleBar = nullptr;
};
