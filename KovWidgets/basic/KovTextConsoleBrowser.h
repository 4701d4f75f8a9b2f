#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"
#include "KovCore/util/KovLogLevel.h"

#include <QTextBrowser>

// A read-only console: one line per output, time-stamped and coloured by level. Texts are shown
// as plain text (never interpreted as markup); the oldest lines go beyond maxLines.
class KOVWIDGETS_EXPORT KovTextConsoleBrowser : public QTextBrowser
{
    Q_OBJECT
public:
    explicit KovTextConsoleBrowser(QWidget *parent = nullptr);
    ~KovTextConsoleBrowser() override;

    void output(KovLogLevel level, const QString &text);
    void setMaxLines(int lines);
};
