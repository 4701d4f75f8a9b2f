#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"
#include "KovWidgets/common/KovButtonProperties.h"
#include "KovWidgets/button/KovPaintedButton.h"
#include "KovWidgets/common/KovWidgetEnums.h"

#include <QMap>

// A menu-bar button: its text with a drop-down icon to the right, painted per look.
class KOVWIDGETS_EXPORT KovMenuButton : public KovPaintedButton
{
    Q_OBJECT
public:
    KovMenuButton(const QString &text, const QMap<KovButtonDetailState, KovMenuButtonProperties> &properties,
                  QWidget *parent = nullptr);
    ~KovMenuButton() override;

    void setProperties(const QMap<KovButtonDetailState, KovMenuButtonProperties> &properties);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QMap<KovButtonDetailState, KovMenuButtonProperties> m_properties;
};
