#include "VelmoraMaps/tile/TilePicture.h"

#include <QImageReader>

namespace TilePicture {

QString refusal(QImageReader &reader, const QSize &expected)
{
    if (!reader.canRead())
        return QStringLiteral("not a picture");
    const QSize size = reader.size();
    if (!size.isValid())
        return QStringLiteral("a picture without a size in its header");
    if (size != expected)
        return QStringLiteral("a %1 x %2 px picture, not %3 x %4")
            .arg(size.width())
            .arg(size.height())
            .arg(expected.width())
            .arg(expected.height());
    return QString();
}

QImage read(const QString &path, const char *format, const QSize &expected, QString *refused)
{
    QImageReader reader(path, format);
    // A header without a size is a picture that does not decode, not one refused.
    if (!reader.canRead() || !reader.size().isValid())
        return QImage();
    const QString why = refusal(reader, expected);
    if (!why.isEmpty()) {
        if (refused)
            *refused = why;
        return QImage();
    }
    const QImage image = reader.read();
    return image.size() == expected ? image : QImage();
}

} // namespace TilePicture
