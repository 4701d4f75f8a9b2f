/*
 * Reads the kit's style sheet from the Qt resources as UTF-8; a resource that cannot be opened is
 * logged and yields an empty string.
 */
#include "KovWidgets/KovWidgets.h"

#include <QFile>

#include <spdlog/spdlog.h>

QString KovWidgets::getDefaultStyleSheet()
{
    QFile file(QStringLiteral(":/kovwidgets/styles/kovwidgets.css"));
    if (!file.open(QIODevice::ReadOnly)) {
        spdlog::warn("<KovWidgets> default style sheet missing: {}", file.fileName().toStdString());
        return {};
    }
    return QString::fromUtf8(file.readAll());
}
