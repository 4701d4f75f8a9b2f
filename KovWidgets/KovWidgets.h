#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"

#include <QString>

// Library-wide entry points of the widget kit.
class KOVWIDGETS_EXPORT KovWidgets
{
public:
    // The kit's own sheet for its widgets; the application appends it after its common sheet.
    static QString getDefaultStyleSheet();
};
