/*
 * Appends coloured, time-stamped lines to a read-only text browser. output builds one HTML line,
 * the time muted and the text in its level's colour, and append adds it at the end. The document's
 * block limit drops the oldest lines by itself, so nothing here trims the text.
 */
#include "KovWidgets/basic/KovTextConsoleBrowser.h"

#include "KovWidgets/common/KovTheme.h"

#include <QDateTime>
#include <QScrollBar>

namespace {

QColor levelColor(KovLogLevel level)
{
    switch (level) {
    case KovLogDebug: return KovTheme::mutedText();
    case KovLogInfo: return KovTheme::text();
    case KovLogWarning: return KovTheme::warning();
    case KovLogError: return QColor(0xFF, 0x4D, 0x4F);
    }
    return KovTheme::text();
}

} // namespace

KovTextConsoleBrowser::KovTextConsoleBrowser(QWidget *parent) : QTextBrowser(parent)
{
    setReadOnly(true);
    setOpenLinks(false);
    setUndoRedoEnabled(false);
    setMaxLines(2000);
}

KovTextConsoleBrowser::~KovTextConsoleBrowser() = default;

void KovTextConsoleBrowser::output(KovLogLevel level, const QString &text)
{
    // A reader scrolled up to an older line keeps their place; at the bottom the view follows.
    QScrollBar *bar = verticalScrollBar();
    // Measured before append, which can move the maximum; up to 4 units short still counts as the
    // bottom.
    const bool atBottom = bar->value() >= bar->maximum() - 4;
    // The multi-argument arg fills its places in one pass, so a "%1" inside text stays as it is.
    const QString line =
        QStringLiteral("<span style=\"color:%1\">[%2] %3</span>")
            .arg(KovTheme::mutedText().name(), QTime::currentTime().toString(QStringLiteral("HH:mm:ss")),
                 QStringLiteral("<span style=\"color:%1\">%2</span>")
                     .arg(levelColor(level).name(), text.toHtmlEscaped()));
    append(line);
    if (atBottom)
        bar->setValue(bar->maximum());
}

void KovTextConsoleBrowser::setMaxLines(int lines)
{
    // QTextDocument takes zero or less as no limit, hence the floor of 1.
    document()->setMaximumBlockCount(qMax(1, lines));
}
