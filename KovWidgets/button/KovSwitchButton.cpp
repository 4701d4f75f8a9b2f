/*
 * Paints the switch straight from its checked and enabled state, with no stored knob position and
 * no animation. The track and knob are measured from the widget's rectangle, so both follow its
 * height.
 */
#include "KovWidgets/button/KovSwitchButton.h"

#include "KovWidgets/common/KovTheme.h"

#include <QPainter>

KovSwitchButton::KovSwitchButton(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

KovSwitchButton::~KovSwitchButton() = default;

QSize KovSwitchButton::sizeHint() const
{
    return QSize(44, 24);
}

bool KovSwitchButton::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

void KovSwitchButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // One pixel of inset keeps the border inside the widget. At 44 by 24 the track is 42 by 22 and
    // its radius 11.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2.0;
    QColor trackColor = isChecked() ? KovTheme::primary() : KovTheme::raisedBackground();
    if (!isEnabled())
        trackColor.setAlpha(110);
    painter.setPen(QPen(isChecked() ? KovTheme::primaryHover() : KovTheme::frame(), 1));
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, radius, radius);

    const qreal knob = track.height() - 4;
    // With an 18 wide knob in that track, x is 23 when on and 3 when off.
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? KovTheme::text() : KovTheme::mutedText());
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}
