#pragma once

#include "VelmoraMaps/VelmoraMapsGlobal.h"

#include <QImage>
#include <QSize>
#include <QString>

class QImageReader;

// Tile pictures come from tile hosts and from the disk cache, both outside the station: a small
// file may hold a picture that decodes to gigabytes. A tile is its provider's 256 x 256 picture,
// so the size is read from the picture's header and anything else is refused before it is decoded.
namespace TilePicture {

inline constexpr int kTileSize = 256;
// The largest tile file read: a 256 x 256 picture takes at most 256 KiB even uncompressed.
inline constexpr qint64 kMaxFileBytes = 1024 * 1024;

inline QSize tileSize()
{
    return {kTileSize, kTileSize};
}

// Why the reader's picture cannot be a tile of the expected size, from its header alone; empty
// when it can.
VELMORAMAPS_EXPORT QString refusal(QImageReader &reader, const QSize &expected = tileSize());

// Decodes the picture in the file when its header shows a tile of the expected size. Only a
// regular file of at most kMaxFileBytes is read (a FIFO in the cache cannot stall the reader).
// format as for QImageReader (nullptr: from the content). The image is null when the file is
// missing or cannot be read or decoded, and when it was refused, which refused then says why.
VELMORAMAPS_EXPORT QImage read(const QString &path, const char *format, const QSize &expected,
                               QString *refused = nullptr);

} // namespace TilePicture
