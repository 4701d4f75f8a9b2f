#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"
#include "KovWidgets/common/KovWidgetEnums.h"

#include <QColor>
#include <QMap>
#include <QPixmap>
#include <QSize>
#include <QString>

class QAbstractButton;
class QPainter;
class QRectF;

// The kit's dark palette and painting helpers. Exported only because the painted buttons' inline
// template reaches them; not meant for the screens.
namespace KovTheme {

inline QColor windowBackground()
{
    return QColor(0x09, 0x17, 0x33);
}
inline QColor panelBackground()
{
    return QColor(0x10, 0x20, 0x40);
}
inline QColor raisedBackground()
{
    return QColor(0x1B, 0x2E, 0x63);
}
inline QColor separator()
{
    return QColor(0x20, 0x3A, 0x6A);
}
inline QColor frame()
{
    return QColor(0x2D, 0x50, 0x90);
}
inline QColor text()
{
    return QColor(0xFE, 0xFE, 0xFE);
}
inline QColor secondaryText()
{
    return QColor(0xA9, 0xB1, 0xBD);
}
inline QColor mutedText()
{
    return QColor(0x67, 0x7A, 0xAC);
}
inline QColor accent()
{
    return QColor(0x44, 0xF1, 0xFF);
}
inline QColor primary()
{
    return QColor(0x1F, 0x78, 0xD1);
}
inline QColor primaryHover()
{
    return QColor(0x33, 0x8E, 0xF5);
}
inline QColor good()
{
    return QColor(0x12, 0xFB, 0xAA);
}
inline QColor warning()
{
    return QColor(0xFF, 0x85, 0x46);
}
inline QColor error()
{
    return QColor(0xFE, 0x00, 0x00);
}
inline QColor sky()
{
    return QColor(0x1E, 0x5C, 0xCA);
}
inline QColor ground()
{
    return QColor(0x8A, 0x5A, 0x2B);
}
// Instruments of a vehicle whose data is lost, or of no vehicle, rest in this grey.
inline QColor lost()
{
    return QColor(145, 147, 152);
}

// A pixmap of an image file (SVG drawn at the asked size, raster images scaled); null when the
// file cannot be read.
KOVWIDGETS_EXPORT QPixmap pixmapFromFile(const QString &path, const QSize &size, qreal devicePixelRatio = 1.0);

// Rounded background and border of a painted button.
KOVWIDGETS_EXPORT void paintButtonFrame(QPainter &painter, const QRectF &rect, const QColor &background,
                                        const QColor &border, int borderWidth, int radius);

// Text with an optional icon before it and one after it, centred as one group in the rect.
KOVWIDGETS_EXPORT void paintButtonContent(QPainter &painter, const QRectF &rect, const QString &text,
                                          const QColor &textColor, const QPixmap &leadingIcon,
                                          const QPixmap &trailingIcon, int spacing);

// The look a button shows now. With checkedNoHover a checked button keeps its checked look
// while hovered.
KOVWIDGETS_EXPORT KovButtonDetailState detailStateOf(const QAbstractButton *button, bool hovered,
                                                     bool checkedNoHover = true);

// The entry for a look, falling back to the nearest one the table has (checked to pressed,
// then everything to normal), then to the record's defaults.
template <typename T>
T entryFor(const QMap<KovButtonDetailState, T> &table, KovButtonDetailState state)
{
    if (table.contains(state))
        return table.value(state);
    if (state == KovButtonDetailChecked && table.contains(KovButtonDetailPressed))
        return table.value(KovButtonDetailPressed);
    return table.value(KovButtonDetailNormal, T());
}

} // namespace KovTheme
