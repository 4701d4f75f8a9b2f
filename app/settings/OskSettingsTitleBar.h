#pragma once

#include "KovWidgets/basic/KovWidget.h"

class QLabel;

// The heading row at the top of every settings page.
class OskSettingsTitleBar : public KovWidget
{
    Q_OBJECT
public:
    explicit OskSettingsTitleBar(const QString &title, QWidget *parent = nullptr);

    QString title() const;

private:
    QLabel *m_titleLabel = nullptr;
};
