#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"
#include "KovWidgets/common/KovWidgetEnums.h"

#include <QFont>
#include <QIcon>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSize>
#include <QString>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QValidator;
class QVBoxLayout;
class QWidget;
class KovLineEdit;
class KovTextButton;
class KovToolButton;
class KovUnitLineEdit;

// Factories and checks shared by every screen. GUI thread only.
//
// Style folder: the style "dark" lives below ":/styles/dark"; any other non-empty name below
// ":/styles/<name>"; the empty name is the kit's own default folder ":/kovwidgets/styles".
class KOVWIDGETS_EXPORT DrawUiUtils
{
public:
    static void setStyleType(const QString &style);
    static QString styleType();
    // The full path of a style file: a path that already starts with ":/" is returned as is.
    static QString joinStyleFilePath(const QString &style, const QString &relativePath);
    // Sets the file (relative to the current style folder, or an absolute ":/" path) as the
    // widget's own sheet; false, and the sheet unchanged, when the file cannot be read.
    static bool loadStyleSheet(QWidget *widget, const QString &path);

    // Box and grid layouts with the given margins (left, top, right, bottom) and spacing,
    // installed on the parent when one is given.
    static QVBoxLayout *createVLayout(int left, int top, int right, int bottom, int spacing, QWidget *parent = nullptr);
    static QHBoxLayout *createHLayout(int left, int top, int right, int bottom, int spacing, QWidget *parent = nullptr);
    static QGridLayout *createGLayout(int left, int top, int right, int bottom, int horizontalSpacing,
                                      int verticalSpacing, QWidget *parent = nullptr);

    // Push buttons whose class ("normalBtn", "warningBtn", "errorBtn", …) goes into the dynamic
    // property "btnClass" for the style sheets.
    static QPushButton *createBtn(const QString &btnClass, const QString &text, QWidget *parent = nullptr);
    static QPushButton *createBtn(const QString &btnClass, const QString &text, const QIcon &icon,
                                  QWidget *parent = nullptr);
    static QPushButton *createBtn(const QString &btnClass, const QString &text, const QString &iconPath,
                                  QWidget *parent = nullptr);
    static KovTextButton *createTextButton(const QString &btnClass, const QString &text, QWidget *parent = nullptr);
    static QPushButton *createFixedBtn(const QString &btnClass, const QString &text, const QIcon &icon,
                                       const QSize &size, const QSize &iconSize, QWidget *parent = nullptr);
    // Icon-only tool button; icons by state (a missing state shows the normal icon).
    static KovToolButton *createFixedImageBtn(const QMap<KovButtonState, QString> &icons, const QSize &size,
                                              const QSize &iconSize, QWidget *parent = nullptr);
    // Tool button with its text under the icon.
    static KovToolButton *createFixedToolBtn(const QString &text, const QSize &size,
                                             const QMap<KovButtonState, QString> &icons, const QSize &iconSize,
                                             QWidget *parent = nullptr);
    // Tool-bar button (text beside the icon) with its class in "toolBtnClass".
    static KovToolButton *createToolBarToolBtn(const QString &text, const QIcon &icon, const QString &btnClass,
                                               QWidget *parent = nullptr);
    // A separator line (property "sep"): width is its thickness across the orientation.
    static QLabel *createToolBarSep(Qt::Orientation orientation, int width, QWidget *parent = nullptr);
    static QWidget *createFixedHeightToolBar(int height, QWidget *parent = nullptr);

    static KovLineEdit *createLineEdit(const QString &text, const QString &placeholder, QValidator *validator = nullptr,
                                       QWidget *parent = nullptr);
    static KovUnitLineEdit *createUnitLineEdit(const QString &text, const QString &unit, const QString &placeholder,
                                               QValidator *validator = nullptr, QWidget *parent = nullptr);
    // An editor for a table cell; its row and column go into the properties "row" and "column".
    static KovLineEdit *createTableCellLineEdit(const QString &text, const QString &placeholder, int row, int column,
                                                QWidget *parent = nullptr);
    // Route number and loop count: whole numbers 0 to 255 (the wire's 8-bit fields).
    static KovLineEdit *createFlightRouteNumberLintEdit(QWidget *parent = nullptr);
    static KovLineEdit *createLoopCountLineEdit(QWidget *parent = nullptr);

    // False when the edit holds nothing but blanks: the message is shown as a toast over the
    // edit's window and the edit takes the focus.
    static bool checkLineEditEmpty(QLineEdit *edit, const QString &message);
    // The edits in order; stops at the first empty one with its message. True when none is empty.
    static bool checkLineEditsEmpty(const QList<QPair<QLineEdit *, QString>> &edits);
    // With valid false the text is shown as a tool tip at the edit, which takes the focus and
    // gets the property "inputInvalid"; returns valid.
    static bool checkLineEditInputValidWithTooltip(QLineEdit *edit, bool valid, const QString &text);
    static void setFontPixelSize(QWidget *widget, int pixelSize);
    // Fits a one-line text into width pixels: the font's pixel size shrinks step by step down to
    // minPixelSize, and what is still too wide is elided at its end, so the start of a value is
    // never cut. Returns the text to draw; font is left at the size to draw it with.
    static QString fitTextToWidth(QFont &font, const QString &text, int width, int minPixelSize);
};
