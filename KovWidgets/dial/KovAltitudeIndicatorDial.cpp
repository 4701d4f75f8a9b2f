/*
 * Draws a vertical tape covering 40 m, with the current altitude at its middle and a pointer fixed
 * there. The setters store the state and request a repaint only when it changes; paintEvent()
 * converts the stored centimetres to metres and places each mark by its distance from that
 * altitude. The marks are painted first, clipped to the tape, and the pointer goes over them.
 */
#include "KovWidgets/dial/KovAltitudeIndicatorDial.h"

#include "KovWidgets/common/KovTheme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
// The visible window of the tape, in metres, and the spacing of its marks.
constexpr double kVisibleMetres = 40.0;
constexpr int kMarkMetres = 5;
} // namespace

KovAltitudeIndicatorDial::KovAltitudeIndicatorDial(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(24, 80);
}

KovAltitudeIndicatorDial::~KovAltitudeIndicatorDial() = default;

void KovAltitudeIndicatorDial::setAlt(int altCentimetres)
{
    if (m_alt == altCentimetres)
        return;
    m_alt = altCentimetres;
    update();
}

void KovAltitudeIndicatorDial::setLost(bool lost)
{
    if (lost == m_lost)
        return;
    m_lost = lost;
    // The altitude is dropped, not saved: the tape stays at 0 until the next setAlt().
    if (lost)
        m_alt = 0;
    update();
}

int KovAltitudeIndicatorDial::alt() const
{
    return m_alt;
}

QSize KovAltitudeIndicatorDial::sizeHint() const
{
    return QSize(32, 200);
}

void KovAltitudeIndicatorDial::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The one-pixel inset keeps the frame's stroke inside the widget.
    const QRectF tape = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(QPen(KovTheme::frame(), 1));
    painter.setBrush(KovTheme::panelBackground());
    painter.drawRoundedRect(tape, 4, 4);

    const double metres = m_alt / 100.0;
    const double pixelsPerMetre = tape.height() / kVisibleMetres;
    const double centreY = tape.center().y();
    QFont font = painter.font();
    font.setPixelSize(9);
    painter.setFont(font);
    painter.setClipRect(tape);
    // The first mark is the multiple of 5 at or below the window's lower edge: at 123.45 m the
    // edge is 103.45, giving 100. std::floor keeps this true below zero, where a plain cast would
    // round upwards: at -3 m, -23 / 5 = -4.6 becomes -5, so the mark is -25.
    const int first = int(std::floor((metres - kVisibleMetres / 2) / kMarkMetres)) * kMarkMetres;
    // The loop may run one step past the window, so a label centred just outside can still show in
    // part; the clip cuts off the rest.
    for (int mark = first; mark <= metres + kVisibleMetres / 2 + kMarkMetres; mark += kMarkMetres) {
        // Higher marks get a smaller y. On a tape 200 pixels high a metre takes 5 pixels, so a
        // mark 10 m above the current altitude lies 50 pixels over the middle.
        const double y = centreY - (mark - metres) * pixelsPerMetre;
        const bool major = mark % (kMarkMetres * 2) == 0;
        painter.setPen(QPen(KovTheme::secondaryText(), 1));
        painter.drawLine(QPointF(tape.right() - (major ? 10 : 6), y), QPointF(tape.right(), y));
        if (major)
            painter.drawText(QRectF(tape.left() + 1, y - 6, tape.width() - 11, 12), Qt::AlignRight | Qt::AlignVCenter,
                             QString::number(mark));
    }
    painter.setClipping(false);

    // Fixed pointer at the middle: the current altitude.
    QPainterPath pointer;
    pointer.moveTo(tape.right(), centreY);
    pointer.lineTo(tape.right() - 8, centreY - 5);
    pointer.lineTo(tape.right() - 8, centreY + 5);
    pointer.closeSubpath();
    const QColor pointerColor = m_lost ? KovTheme::lost() : KovTheme::accent();
    painter.fillPath(pointer, pointerColor);
    painter.setPen(QPen(pointerColor, 1.5));
    painter.drawLine(QPointF(tape.left(), centreY), QPointF(tape.right() - 8, centreY));
}
