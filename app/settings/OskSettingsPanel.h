#pragma once

#include "KovWidgets/basic/KovWidget.h"

#include <array>

class QAbstractButton;
class QButtonGroup;
class QPushButton;
class QStackedWidget;

// The settings window: navigation buttons on the left (general, advanced, update, about) and the
// pages on the right. A page is made the first time its button is used and kept from then on.
// GUI thread only.
class OskSettingsPanel : public KovWidget
{
    Q_OBJECT
public:
    enum Page { General = 0, Advanced, Update, About, PageCount };

    explicit OskSettingsPanel(QWidget *parent = nullptr);
    ~OskSettingsPanel() override;

    QPushButton *navButton(Page page) const { return m_navButtons.at(page); }
    QWidget *page(Page page) const { return m_pages.at(page); }
    QStackedWidget *stack() const { return m_stack; }

private slots:
    void onSettingsBtnClicked(QAbstractButton *button);

private:
    void initUi();
    QWidget *createPage(Page page);

    std::array<QPushButton *, PageCount> m_navButtons{};
    QButtonGroup *m_btnGroup = nullptr;
    QStackedWidget *m_stack = nullptr;
    std::array<QWidget *, PageCount> m_pages{}; // made on first use
};
