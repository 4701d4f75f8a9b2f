#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"
#include "KovWidgets/common/KovWidgetEnums.h"

#include <QMap>
#include <QString>
#include <QToolButton>

// A tool button whose icon follows its state (normal, hover, pressed, disabled); a state without
// its own image shows the normal one.
class KOVWIDGETS_EXPORT KovToolButton : public QToolButton
{
    Q_OBJECT
public:
    explicit KovToolButton(QWidget *parent = nullptr);
    ~KovToolButton() override;

    void setIcons(const QMap<KovButtonState, QString> &icons);
    QMap<KovButtonState, QString> icons() const;
    KovButtonState buttonState() const;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void refreshIcon();

    QMap<KovButtonState, QString> m_icons;
    bool m_hovered = false;
};
