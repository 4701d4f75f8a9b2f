#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"
#include "KovWidgets/common/KovTheme.h"
#include "KovWidgets/common/KovWidgetEnums.h"

#include <QMap>
#include <QPainter>
#include <QPushButton>

// Base of the kit's self-painted push buttons: it tracks the hover and tells which look
// (KovButtonDetailState) the button shows now.
class KOVWIDGETS_EXPORT KovPaintedButton : public QPushButton
{
    Q_OBJECT
public:
    ~KovPaintedButton() override;

    // With checkedNoHover (the default) a checked button keeps its checked look while hovered.
    KovButtonDetailState detailState() const;
    void setCheckedNoHover(bool noHover);

protected:
    explicit KovPaintedButton(const QString &text, QWidget *parent = nullptr);
    bool isHovered() const { return m_hovered; }
    // Dims the painter for a disabled button whose table has no look of its own for it.
    void dimIfDisabledWithoutLook(QPainter &painter, bool tableHasDisabledLook) const;
    // Paints the background and border of the current look from a properties table and
    // returns that look's record, for the caller to draw the content.
    template <typename Properties>
    Properties paintFrame(QPainter &painter, const QMap<KovButtonDetailState, Properties> &table) const
    {
        const Properties look = KovTheme::entryFor(table, detailState());
        dimIfDisabledWithoutLook(painter, table.contains(KovButtonDetailDisabled));
        KovTheme::paintButtonFrame(painter, rect(), look.backgroundColor, look.borderColor, look.borderWidth,
                                   look.radius);
        return look;
    }

    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_hovered = false;
    bool m_checkedNoHover = true;
};
