#pragma once

#include <QColor>

// Look of a monitor label at one value level: the title's colour and pixel size, then the value's.
struct KovMonitorLabelProperties
{
    QColor titleColor = QColor(254, 254, 254);
    int titleSize = 14;
    QColor valueColor = QColor(254, 254, 254);
    int valueSize = 24;
};
