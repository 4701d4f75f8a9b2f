#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"
#include "KovWidgets/common/KovButtonProperties.h"
#include "KovWidgets/button/KovPaintedButton.h"
#include "KovWidgets/common/KovWidgetEnums.h"

#include <QMap>

// A text button. With a properties table it paints itself (colours, border, radius per look);
// without one it is drawn by the style sheets (class in "btnClass").
class KOVWIDGETS_EXPORT KovTextButton : public KovPaintedButton
{
    Q_OBJECT
public:
    explicit KovTextButton(const QString &text, QWidget *parent = nullptr);
    KovTextButton(const QString &text, const QMap<KovButtonDetailState, KovButtonProperties> &properties,
                  QWidget *parent = nullptr);
    ~KovTextButton() override;

    void setProperties(const QMap<KovButtonDetailState, KovButtonProperties> &properties);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QMap<KovButtonDetailState, KovButtonProperties> m_properties;
};
