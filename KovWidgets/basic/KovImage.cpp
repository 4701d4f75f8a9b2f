/*
 * Loads one image file and paints it, placed, clipped and greyed by the options given with the
 * path. setImagePath decodes the file once into m_origin, which supplies the size hint, the aspect
 * ratio and, for raster files, the pixels. paintEvent rebuilds the shown picture at each paint; an
 * SVG is rendered again from m_path, so that file must stay readable after loading. A failed load
 * leaves m_origin null, and then nothing is painted.
 */
#include "KovWidgets/basic/KovImage.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <spdlog/spdlog.h>

namespace {

bool isSvgPath(const QString &path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0;
}

// Centres the picture on area. A 200 × 100 image in a 100 × 100 area becomes 100 × 50 at y = 25
// when fitted, but 200 × 100 at x = -50 when expanding, so the result may reach outside area. A
// mode other than stretch or expanding is treated as fit.
QRectF placedRect(const QSizeF &imageSize, const QRectF &area, int fillMode)
{
    if (fillMode == KovImageStretch || imageSize.isEmpty())
        return area;
    QSizeF size = imageSize.scaled(area.size(), fillMode == KovImageFitExpanding ? Qt::KeepAspectRatioByExpanding
                                                                                 : Qt::KeepAspectRatio);
    return QRectF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(),
                  size.height());
}

} // namespace

KovImage::KovImage(QWidget *parent) : QWidget(parent) {}

KovImage::~KovImage() = default;

bool KovImage::setImagePath(const QString &path, int fillMode, bool roundClip, bool grayscale)
{
    m_fillMode = fillMode;
    m_roundClip = roundClip;
    m_grayscale = grayscale;
    m_path = path;
    m_isSvg = isSvgPath(path);
    QImageReader reader(path);
    // A failed read returns a null image, so the previous picture is dropped rather than kept.
    m_origin = reader.read();
    if (m_origin.isNull() && m_isSvg) {
        // Without the SVG image plug-in the renderer still knows the picture's own size.
        QSvgRenderer renderer(path);
        if (renderer.isValid()) {
            m_origin = QImage(renderer.defaultSize(), QImage::Format_ARGB32_Premultiplied);
            m_origin.fill(Qt::transparent);
            QPainter painter(&m_origin);
            renderer.render(&painter);
        }
    }
    if (m_origin.isNull())
        spdlog::warn("<KovImage> cannot read image: {}", path.toStdString());
    update();
    return !m_origin.isNull();
}

QString KovImage::imagePath() const
{
    return m_path;
}

QImage KovImage::getOriginImage() const
{
    return m_origin;
}

QSize KovImage::sizeHint() const
{
    return m_origin.isNull() ? QSize(20, 20) : m_origin.size();
}

void KovImage::paintEvent(QPaintEvent *)
{
    if (m_origin.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF target = placedRect(m_origin.size(), rect(), m_fillMode);
    if (m_roundClip) {
        QPainterPath clip;
        // The ellipse spans the whole widget, not the placed picture: it is a circle only when the
        // widget is square.
        clip.addEllipse(QRectF(rect()));
        painter.setClipPath(clip);
    }
    const qreal dpr = devicePixelRatioF();
    QImage picture;
    if (m_isSvg) {
        // Drawn at the target size so an icon stays sharp however large it is shown.
        picture = QImage((target.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter svgPainter(&picture);
        QSvgRenderer(m_path).render(&svgPainter);
    } else {
        picture = m_origin.scaled((target.size() * dpr).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (m_grayscale) {
        // Format_Grayscale8 has no alpha channel, so the alpha is kept aside here and put back
        // pixel by pixel below; without that, transparent areas would come out opaque.
        const QImage alpha = picture.convertToFormat(QImage::Format_ARGB32);
        QImage gray = picture.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < gray.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(gray.scanLine(y));
            const auto *source = reinterpret_cast<const QRgb *>(alpha.constScanLine(y));
            for (int x = 0; x < gray.width(); ++x)
                line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), qAlpha(source[x]));
        }
        picture = gray;
    }
    // The picture is sized in device pixels; this ratio makes drawImage show it at target's
    // logical size.
    picture.setDevicePixelRatio(dpr);
    painter.drawImage(target.topLeft(), picture);
}
