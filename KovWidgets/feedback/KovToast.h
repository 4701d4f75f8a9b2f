#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"

#include <QString>

class QWidget;

// Short transient messages. One toast is shown at a time; a new text replaces the one on screen.
// GUI thread only; showText returns at once.
//
// Test hook: every text shown is recorded, so a test reads lastText() and shownCount() instead of
// looking for the toast window; resetTestRecord() clears both.
class KOVWIDGETS_EXPORT KovToast
{
public:
    // Over the parent's window when given, else over the active window or the primary screen.
    static void showText(const QString &text, QWidget *parent = nullptr);
    static void setDurationMs(int durationMs);

    static QString lastText();
    static int shownCount();
    static void resetTestRecord();
    // The toast on screen (null when none); for tests that check its look.
    static QWidget *currentToast();
};
