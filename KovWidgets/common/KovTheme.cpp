/*
 * Draws button frames and contents, loads their images and decides which look applies. Callers
 * give sizes in logical pixels; pixmapFromFile multiplies by the device pixel ratio and records
 * the ratio in the pixmap, so that paintButtonContent can recover the logical size. Both paint
 * functions save and restore the painter, which leaves the caller's pen, brush and hints as they
 * were. The painter's font and opacity apply to the content, so they must be set beforehand.
 */
#include "KovWidgets/common/KovTheme.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

namespace KovTheme {

QPixmap pixmapFromFile(const QString &path, const QSize &size, qreal devicePixelRatio)
{
    if (path.isEmpty() || size.isEmpty())
        return {};
    const QSize pixelSize = size * devicePixelRatio;
    // An SVG is rendered straight at the final pixel size, so it is not blurred by scaling a
    // bitmap.
    if (QFileInfo(path).suffix().compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0) {
        QSvgRenderer renderer(path);
        if (!renderer.isValid())
            return {};
        QPixmap pixmap(pixelSize);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        pixmap.setDevicePixelRatio(devicePixelRatio);
        return pixmap;
    }
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    // At size 20 by 20 and ratio 2, a 100 by 50 image scales to 40 by 20 pixels and draws as 20 by
    // 10.
    QPixmap pixmap = QPixmap::fromImage(image.scaled(pixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

void paintButtonFrame(QPainter &painter, const QRectF &rect, const QColor &background, const QColor &border,
                      int borderWidth, int radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its outline, so half its width would fall outside the rectangle; a width
    // of 2 insets by 1.
    const qreal inset = borderWidth > 0 ? borderWidth / 2.0 : 0.0;
    const QRectF r = rect.adjusted(inset, inset, -inset, -inset);
    painter.setPen(borderWidth > 0 ? QPen(border, borderWidth) : QPen(Qt::NoPen));
    painter.setBrush(background);
    painter.drawRoundedRect(r, radius, radius);
    painter.restore();
}

void paintButtonContent(QPainter &painter, const QRectF &rect, const QString &text, const QColor &textColor,
                        const QPixmap &leadingIcon, const QPixmap &trailingIcon, int spacing)
{
    const QFontMetricsF metrics(painter.font());
    const QSizeF lead = leadingIcon.isNull() ? QSizeF() : leadingIcon.deviceIndependentSize();
    const QSizeF trail = trailingIcon.isNull() ? QSizeF() : trailingIcon.deviceIndependentSize();
    const qreal textWidth = text.isEmpty() ? 0.0 : metrics.horizontalAdvance(text);
    qreal total = textWidth;
    if (!lead.isEmpty())
        total += lead.width() + (textWidth > 0 ? spacing : 0);
    if (!trail.isEmpty())
        total += trail.width() + (textWidth > 0 || !lead.isEmpty() ? spacing : 0);
    // A group wider than the rectangle starts at its left edge instead of at a negative offset.
    qreal x = rect.left() + qMax<qreal>(0.0, (rect.width() - total) / 2.0);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!lead.isEmpty()) {
        painter.drawPixmap(QPointF(x, rect.center().y() - lead.height() / 2.0), leadingIcon);
        x += lead.width() + (textWidth > 0 ? spacing : 0);
    }
    if (textWidth > 0) {
        painter.setPen(textColor);
        // The trailing icon keeps its place and the text gives way: in a rectangle 60 wide, a 20
        // wide icon and spacing 8 leave 32, so a 50 wide text is elided.
        const qreal room = qMax<qreal>(0.0, rect.right() - x - (trail.isEmpty() ? 0 : trail.width() + spacing));
        painter.drawText(QRectF(x, rect.top(), room, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(text, Qt::ElideRight, room));
        x += qMin(room, textWidth) + (trail.isEmpty() ? 0 : spacing);
    }
    if (!trail.isEmpty())
        painter.drawPixmap(QPointF(x, rect.center().y() - trail.height() / 2.0), trailingIcon);
    painter.restore();
}

KovButtonDetailState detailStateOf(const QAbstractButton *button, bool hovered, bool checkedNoHover)
{
    if (!button->isEnabled())
        return KovButtonDetailDisabled;
    if (button->isDown())
        return KovButtonDetailPressed;
    // Pressed was tested above, so a checked button still shows its press; checkedNoHover false
    // lets hover win over checked.
    if (button->isChecked() && (checkedNoHover || !hovered))
        return KovButtonDetailChecked;
    if (hovered)
        return KovButtonDetailHover;
    return KovButtonDetailNormal;
}

} // namespace KovTheme
