/*
 * Paints a numbered step marker with its title below, in colours that depend on the step state.
 * The number and title are fixed at construction; setStepState changes the state and repaints only
 * when it differs. sizeHint and paintEvent lay out the circle, gap and title separately from the
 * same constants, so a change of layout must be made in both.
 */
#include "KovWidgets/basic/KovStepCircleWidget.h"

#include "KovWidgets/common/KovTheme.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kCircle = 32;
constexpr int kTitleGap = 6;
} // namespace

KovStepCircleWidget::KovStepCircleWidget(const QString &number, const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_number(number)
    , m_title(title)
{}

KovStepCircleWidget::~KovStepCircleWidget() = default;

void KovStepCircleWidget::setStepState(KovStepCircleState state)
{
    if (m_state == state)
        return;
    m_state = state;
    update();
}

KovStepCircleState KovStepCircleWidget::stepState() const
{
    return m_state;
}

QSize KovStepCircleWidget::sizeHint() const
{
    const int titleWidth = fontMetrics().horizontalAdvance(m_title);
    // The 4 extra pixels leave room for the ring, whose 2-pixel pen reaches 1 pixel outside the
    // circle: the height is 32 + 4 + 6 = 42 plus one line of text.
    return QSize(qMax(kCircle + 4, titleWidth + 4), kCircle + 4 + kTitleGap + fontMetrics().height());
}

void KovStepCircleWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle((width() - kCircle) / 2.0, 2, kCircle, kCircle);

    // The colours of a pending step; the branches below override them for the other states.
    QColor ring = KovTheme::mutedText();
    QColor fill = Qt::transparent;
    QColor mark = KovTheme::mutedText();
    if (m_state == KovStepCircleRunning) {
        ring = KovTheme::accent();
        mark = KovTheme::accent();
    } else if (m_state == KovStepCircleDone) {
        ring = KovTheme::primary();
        fill = KovTheme::primary();
        mark = KovTheme::text();
    }
    painter.setPen(QPen(ring, 2));
    painter.setBrush(fill);
    painter.drawEllipse(circle);

    if (m_state == KovStepCircleDone) {
        QPainterPath tick;
        // The points are fractions of the circle, so the tick scales with kCircle: at 32 they lie
        // about (9, 17), (14, 22) and (24, 12) from its top-left corner.
        tick.moveTo(circle.left() + kCircle * 0.28, circle.top() + kCircle * 0.52);
        tick.lineTo(circle.left() + kCircle * 0.44, circle.top() + kCircle * 0.68);
        tick.lineTo(circle.left() + kCircle * 0.74, circle.top() + kCircle * 0.36);
        painter.setPen(QPen(mark, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
    } else {
        QFont font = painter.font();
        font.setPixelSize(14);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(mark);
        painter.drawText(circle, Qt::AlignCenter, m_number);
    }

    // Puts back the widget's own font after the bold one of the number, so the title is drawn with
    // the metrics sizeHint measured.
    painter.setFont(font());
    painter.setPen(m_state == KovStepCirclePending ? KovTheme::secondaryText() : KovTheme::text());
    painter.drawText(QRectF(0, circle.bottom() + kTitleGap, width(), height() - circle.bottom() - kTitleGap),
                     Qt::AlignHCenter | Qt::AlignTop, m_title);
}
