#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"
#include "KovWidgets/common/KovButtonProperties.h"
#include "KovWidgets/button/KovPaintedButton.h"
#include "KovWidgets/common/KovWidgetEnums.h"

#include <QIcon>
#include <QMap>

// An icon left of a text, painted per look. setIcon replaces the icon of every look (an avatar
// after login); until then each look shows the icon of its properties.
class KOVWIDGETS_EXPORT KovIconTextButton : public KovPaintedButton
{
    Q_OBJECT
public:
    KovIconTextButton(const QString &text, const QMap<KovButtonDetailState, KovIconTextButtonProperties> &properties,
                      QWidget *parent = nullptr);
    ~KovIconTextButton() override;

    void setProperties(const QMap<KovButtonDetailState, KovIconTextButtonProperties> &properties);
    void setIcon(const QIcon &icon);
    void setIcon(const QString &iconPath);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QMap<KovButtonDetailState, KovIconTextButtonProperties> m_properties;
    QIcon m_icon;
};
