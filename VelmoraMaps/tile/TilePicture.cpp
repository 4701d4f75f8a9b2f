/*
 * Reads a tile file into memory, checks the picture's header and decodes it only if the size fits.
 * The header check and the decoding work on the same bytes, so a file replaced in between cannot
 * slip past the check.
 */
#include "VelmoraMaps/tile/TilePicture.h"

#include "KovCore/util/KovInputLimits.h"

#include <QBuffer>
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
    const KovInputLimits::ReadResult file = KovInputLimits::readRegularFile(path, kMaxFileBytes);
    if (!file.ok()) {
        // Only these two errors count as refusals; after any other, refused keeps what the caller
        // put there.
        const bool isRefusal =
            file.error == KovInputLimits::ReadError::NotRegular || file.error == KovInputLimits::ReadError::TooLarge;
        if (refused && isRefusal)
            *refused = QString::fromLatin1(KovInputLimits::readErrorText(file.error));
        return QImage();
    }
    QBuffer bytes;
    bytes.setData(file.data);
    // The reader needs an open device, and the buffer must outlive it.
    bytes.open(QIODevice::ReadOnly);
    QImageReader reader(&bytes, format);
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
    // Checks what was really decoded against the expected size; a failed decode gives a null image
    // of size 0 x 0 and ends here too.
    return image.size() == expected ? image : QImage();
}

} // namespace TilePicture
