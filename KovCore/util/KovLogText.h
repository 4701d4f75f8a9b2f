#pragma once

#include "KovCore/KovCoreGlobal.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <string_view>

// Text from outside (vehicle codes, backend messages, file names, broker topics) made safe for one
// log line: control characters, invisible format characters, line and paragraph separators and
// bytes that are not UTF-8 are written as escapes ("\n", "\x1b", "\u200e"), and a backslash as
// "\\", so a line can neither be split nor recoloured and the original bytes can be read back.
// Printable text, Chinese included, stays as it is.
namespace KovLogText {

KOVCORE_EXPORT std::string escaped(const QString &text);
// The bytes read as UTF-8; a byte that is not part of a valid sequence is escaped on its own.
KOVCORE_EXPORT std::string escaped(std::string_view bytes);
KOVCORE_EXPORT std::string escaped(const QByteArray &bytes);
inline std::string escaped(const char *text)
{
    return escaped(std::string_view(text ? text : ""));
}
inline std::string escaped(const std::string &text)
{
    return escaped(std::string_view(text));
}

} // namespace KovLogText
