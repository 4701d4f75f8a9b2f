#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"
#include "KovWidgets/common/KovWidgetEnums.h"

#include <QMap>
#include <QPushButton>
#include <QString>

// A button drawn from one image per look (normal, hover, pressed, checked, disabled); a look
// without its own image falls back to the normal one.
class KOVWIDGETS_EXPORT KovImageButton : public QPushButton
{
    Q_OBJECT
public:
    KovImageButton(const QMap<KovButtonDetailState, QString> &icons, KovButtonMode mode,
                   QWidget *parent = nullptr);
    KovImageButton(const QString &icon, KovButtonMode mode, QWidget *parent = nullptr);
    ~KovImageButton() override;

    void setIcons(const QMap<KovButtonDetailState, QString> &icons);
    QMap<KovButtonDetailState, QString> icons() const;
    void setToolTipText(const QString &text);
    // A checked button keeps its checked look while hovered.
    void setCheckedNoHover(bool noHover);
    // The look the button shows now.
    KovButtonDetailState detailState() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QMap<KovButtonDetailState, QString> m_icons;
    KovButtonMode m_mode = KovButtonModeFill;
    bool m_checkedNoHover = false;
    bool m_hovered = false;
};
