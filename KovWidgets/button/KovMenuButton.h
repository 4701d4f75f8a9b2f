#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"
#include "KovWidgets/common/KovButtonProperties.h"
#include "KovWidgets/common/KovWidgetEnums.h"

#include <QMap>
#include <QPushButton>

// A menu-bar button: its text with a drop-down icon to the right, painted per look.
class KOVWIDGETS_EXPORT KovMenuButton : public QPushButton
{
    Q_OBJECT
public:
    KovMenuButton(const QString &text,
                  const QMap<KovButtonDetailState, KovMenuButtonProperties> &properties,
                  QWidget *parent = nullptr);
    ~KovMenuButton() override;

    void setProperties(const QMap<KovButtonDetailState, KovMenuButtonProperties> &properties);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QMap<KovButtonDetailState, KovMenuButtonProperties> m_properties;
    bool m_hovered = false;
};
