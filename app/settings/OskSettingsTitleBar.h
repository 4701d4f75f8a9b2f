#pragma once

#include "KovWidgets/basic/KovWidget.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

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

// Makes the scroll area a settings page: a content widget (form) with side margins of 24, the
// title bar on top and a gap below it (24 unless given). Returns the content's layout, with the
// given spacing, for the rest.
QVBoxLayout *setUpSettingsPage(QScrollArea *page, const QString &title, OskSettingsTitleBar *&titleBar, int spacing = 0,
                               int gapBelowTitle = 24);
