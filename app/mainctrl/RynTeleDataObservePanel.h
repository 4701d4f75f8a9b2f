#pragma once

#include "KovWidgets/basic/KovWidget.h"

class CustomTeleDataListWidget;
class KovImageButton;

// The floating "数据观察" panel of the main control page: a title bar over the operator's own
// telemetry cards, which the list button folds away to the title bar alone. The page owns the
// panel's place and height; the panel says when its list opened or closed. GUI thread only.
class RynTeleDataObservePanel : public KovWidget
{
    Q_OBJECT
public:
    explicit RynTeleDataObservePanel(QWidget *parent = nullptr);
    ~RynTeleDataObservePanel() override;

    // The given height while the list is shown, only the title bar's height while it is folded.
    void setPanelHeight(int expandedHeight);
    bool isListExpanded() const { return m_listExpanded; }

    // The parts, for tests.
    QWidget *titleBar() const { return m_titleBar; }
    CustomTeleDataListWidget *listWidget() const { return m_listWidget; }
    KovImageButton *addButton() const { return m_addButton; }
    KovImageButton *listButton() const { return m_listButton; }

signals:
    void listExpandedChanged(bool expanded);

public slots:
    void onAddDataButtonClicked();
    void onToggleListButtonClicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void initUi();
    void updateToggleButton();
    int collapsedHeight() const;

    QWidget *m_titleBar = nullptr;
    CustomTeleDataListWidget *m_listWidget = nullptr;
    KovImageButton *m_addButton = nullptr;
    KovImageButton *m_listButton = nullptr;
    bool m_listExpanded = true;
};
