#pragma once

#include <QString>

// URL and cache-path formatting shared by the providers. Internal to the library.
namespace MapTilePaths {

// "http://" + host + the path template with %1 = x, %2 = y, %3 = z.
QString url(const QString &host, const QString &pathTemplate, int x, int y, int z);

// root/folder/z/x/y.extension: every piece after the root is a number or a fixed name, so nothing
// that comes from outside can steer the path.
QString cachePath(const QString &root, const QString &folder, int z, int x, int y, const QString &extension);

} // namespace MapTilePaths
