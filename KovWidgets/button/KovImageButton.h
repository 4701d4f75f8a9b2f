#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"
#include "KovWidgets/button/KovPaintedButton.h"
#include "KovWidgets/common/KovWidgetEnums.h"

#include <QMap>
#include <QString>

// A button drawn from one image per look (normal, hover, pressed, checked, disabled); a look
// without its own image falls back to the normal one.
class KOVWIDGETS_EXPORT KovImageButton : public KovPaintedButton
{
    Q_OBJECT
public:
    KovImageButton(const QMap<KovButtonDetailState, QString> &icons, KovButtonMode mode, QWidget *parent = nullptr);
    KovImageButton(const QString &icon, KovButtonMode mode, QWidget *parent = nullptr);
    ~KovImageButton() override;

    void setIcons(const QMap<KovButtonDetailState, QString> &icons);
    QMap<KovButtonDetailState, QString> icons() const;
    void setToolTipText(const QString &text);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QMap<KovButtonDetailState, QString> m_icons;
    KovButtonMode m_mode = KovButtonModeFill;
};
