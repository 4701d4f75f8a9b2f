/*
 * Draws a battery symbol whose fill, hatching and text follow the stored charge, whether that
 * charge is known, and the lost flag. The charge is kept between 0 and the maximum, and the
 * maximum at 1 or more, so chargeRatio() can divide and stays within 0 to 1. Set the maximum
 * before the charge, since a charge is clamped to the maximum in force when it arrives.
 */
#include "KovWidgets/dial/KovBatteryWidget.h"

#include "KovWidgets/common/KovTheme.h"

#include <QPainter>

KovBatteryWidget::KovBatteryWidget(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(30, 14);
}

KovBatteryWidget::~KovBatteryWidget() = default;

void KovBatteryWidget::setMaxCharge(int maxCharge)
{
    m_maxCharge = qMax(1, maxCharge);
    // A lower maximum cuts the stored charge for good: 80 under a new maximum of 50 becomes 50,
    // and raising the maximum later doesn't bring 80 back.
    m_charge = qBound(0, m_charge, m_maxCharge);
    update();
}

int KovBatteryWidget::maxCharge() const
{
    return m_maxCharge;
}

void KovBatteryWidget::setCurrentCharge(int charge)
{
    m_charge = qBound(0, charge, m_maxCharge);
    // A charge of 0 also counts as known, so it is drawn as an empty symbol and not hatched.
    m_hasCharge = true;
    update();
}

void KovBatteryWidget::clearCharge()
{
    m_charge = 0;
    m_hasCharge = false;
    update();
}

int KovBatteryWidget::currentCharge() const
{
    return m_charge;
}

double KovBatteryWidget::chargeRatio() const
{
    return double(m_charge) / m_maxCharge;
}

void KovBatteryWidget::setText(const QString &text, const QColor &color)
{
    if (text == m_text && color == m_textColor)
        return;
    m_text = text;
    m_textColor = color;
    update();
}

void KovBatteryWidget::setLost(bool lost)
{
    if (lost == m_lost)
        return;
    // Charge and text are left alone, so they show again as soon as the battery is live.
    m_lost = lost;
    update();
}

QSize KovBatteryWidget::sizeHint() const
{
    return QSize(60, 28);
}

void KovBatteryWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal capWidth = qMax(3.0, width() * 0.06);
    // Body and cap share the width inside a one-pixel margin: at 60 pixels the cap takes 3.6 and
    // the body runs from 1 to 55.4, where the cap begins.
    const QRectF body(1, 1, width() - capWidth - 2, height() - 2);
    const QRectF cap(body.right(), body.top() + body.height() * 0.3, capWidth, body.height() * 0.4);

    const QColor outline = m_lost ? KovTheme::lost() : KovTheme::text();
    painter.setPen(QPen(outline, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(body, 3, 3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(outline);
    painter.drawRoundedRect(cap, 1, 1);

    const double ratio = chargeRatio();
    // The limits themselves belong to the better level: exactly 0.15 is drawn as a warning and
    // exactly 0.30 as good.
    const QColor fill = ratio < 0.15 ? KovTheme::error() : ratio < 0.30 ? KovTheme::warning() : KovTheme::good();
    const QRectF inner = body.adjusted(3, 3, -3, -3);
    if (!m_lost && !m_hasCharge) {
        // No level known: the interior is hatched, so it never reads as a flat battery.
        painter.setBrush(QBrush(KovTheme::lost().darker(140), Qt::BDiagPattern));
        painter.drawRect(inner);
    } else if (ratio > 0 && !m_lost) {
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(inner.left(), inner.top(), inner.width() * ratio, inner.height()), 1.5, 1.5);
    }
    const QString text = m_lost ? QStringLiteral("--") : m_text;
    if (!text.isEmpty()) {
        QFont font = painter.font();
        font.setPixelSize(qMax(8, int(body.height() * 0.6)));
        painter.setFont(font);
        // A default-constructed QColor is invalid, so text without a usable colour falls back to
        // the theme's.
        painter.setPen(m_lost ? KovTheme::lost() : (m_textColor.isValid() ? m_textColor : KovTheme::text()));
        painter.drawText(body, Qt::AlignCenter, text);
    }
}
