/*
 * Builds preconfigured layouts, buttons, tool-bar parts and line edits, and checks what was typed
 * into them. The factories mark widgets with dynamic properties such as "btnClass" or "toolBtn",
 * which style sheet selectors can match; loadStyleSheet() finds a sheet through the style name
 * held here for the whole process. The checks return true when the input may be used, and
 * otherwise tell the user and move the focus to the edit at fault. Widgets and layouts belong to
 * the parent passed in; without one the caller has to place or delete them.
 */
#include "KovWidgets/utils/DrawUiUtils.h"

#include "KovWidgets/basic/KovLineEdit.h"
#include "KovWidgets/basic/KovUnitLineEdit.h"
#include "KovWidgets/button/KovTextButton.h"
#include "KovWidgets/button/KovToolButton.h"
#include "KovWidgets/feedback/KovToast.h"

#include <QFile>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWidget>

#include <spdlog/spdlog.h>

namespace {

// Read at the moment a sheet is loaded, so changing it does not restyle widgets that already have
// theirs.
QString g_styleType;

// Whole numbers 0 to 255 without leading zeros: what an 8-bit field of the wire can carry.
const char *const kByteNumberPattern = "^(25[0-5]|2[0-4]\\d|1\\d{2}|[1-9]?\\d)$";

// The validator blocks a keystroke that can no longer lead to a match: after "25" a 6 is refused,
// and so is a 7 after "0". An empty edit is still possible, as a validator treats it as unfinished
// input, so callers that need a number must check for that.
KovLineEdit *createByteNumberLineEdit(QWidget *parent)
{
    auto *edit = new KovLineEdit(parent);
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(kByteNumberPattern)), edit));
    edit->setPlaceholderText(QStringLiteral("0-255"));
    return edit;
}

template <typename BoxLayout>
BoxLayout *createBoxLayout(int left, int top, int right, int bottom, int spacing, QWidget *parent)
{
    // A non-null parent gets this as its top-level layout and should not have one already. With
    // null the layout is free to be nested in another by addLayout().
    auto *layout = new BoxLayout(parent);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(spacing);
    return layout;
}

// The edit keeps a validator handed over without an owner, so it lives exactly as long.
void adoptValidator(QLineEdit *edit, QValidator *validator)
{
    if (!validator)
        return;
    // QLineEdit does not take ownership in setValidator(). A validator that already has a parent
    // is left with it, so one can serve several edits, provided it outlives them.
    if (!validator->parent())
        validator->setParent(edit);
    edit->setValidator(validator);
}

} // namespace

void DrawUiUtils::setStyleType(const QString &style)
{
    g_styleType = style;
}

QString DrawUiUtils::styleType()
{
    return g_styleType;
}

// With style "dark", both "main.qss" and "/main.qss" give ":/styles/dark/main.qss"; with an empty
// style they give ":/kovwidgets/styles/main.qss".
QString DrawUiUtils::joinStyleFilePath(const QString &style, const QString &relativePath)
{
    if (relativePath.startsWith(QLatin1String(":/")))
        return relativePath;
    const QString folder =
        style.isEmpty() ? QStringLiteral(":/kovwidgets/styles") : QStringLiteral(":/styles/") + style;
    if (relativePath.startsWith(QLatin1Char('/')))
        return folder + relativePath;
    return folder + QLatin1Char('/') + relativePath;
}

bool DrawUiUtils::loadStyleSheet(QWidget *widget, const QString &path)
{
    if (!widget)
        return false;
    QFile file(joinStyleFilePath(g_styleType, path));
    if (!file.open(QIODevice::ReadOnly)) {
        spdlog::warn("<DrawUiUtils> style sheet not found: {}", file.fileName().toStdString());
        return false;
    }
    // Replaces the widget's whole sheet; nothing is appended to an earlier one.
    widget->setStyleSheet(QString::fromUtf8(file.readAll()));
    return true;
}

QVBoxLayout *DrawUiUtils::createVLayout(int left, int top, int right, int bottom, int spacing, QWidget *parent)
{
    return createBoxLayout<QVBoxLayout>(left, top, right, bottom, spacing, parent);
}

QHBoxLayout *DrawUiUtils::createHLayout(int left, int top, int right, int bottom, int spacing, QWidget *parent)
{
    return createBoxLayout<QHBoxLayout>(left, top, right, bottom, spacing, parent);
}

QGridLayout *DrawUiUtils::createGLayout(int left, int top, int right, int bottom, int horizontalSpacing,
                                        int verticalSpacing, QWidget *parent)
{
    auto *layout = new QGridLayout(parent);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setHorizontalSpacing(horizontalSpacing);
    layout->setVerticalSpacing(verticalSpacing);
    return layout;
}

// The property is set at creation, before the button is first shown, so the style sheet sees it
// when it polishes the button. Changing it later needs an unpolish and polish, as in
// checkLineEditInputValidWithTooltip().
QPushButton *DrawUiUtils::createBtn(const QString &btnClass, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setProperty("btnClass", btnClass);
    return button;
}

QPushButton *DrawUiUtils::createBtn(const QString &btnClass, const QString &text, const QIcon &icon, QWidget *parent)
{
    QPushButton *button = createBtn(btnClass, text, parent);
    button->setIcon(icon);
    return button;
}

QPushButton *DrawUiUtils::createBtn(const QString &btnClass, const QString &text, const QString &iconPath,
                                    QWidget *parent)
{
    // An empty path gives a null icon, which leaves a button with text only.
    return createBtn(btnClass, text, iconPath.isEmpty() ? QIcon() : QIcon(iconPath), parent);
}

KovTextButton *DrawUiUtils::createTextButton(const QString &btnClass, const QString &text, QWidget *parent)
{
    auto *button = new KovTextButton(text, parent);
    button->setProperty("btnClass", btnClass);
    return button;
}

QPushButton *DrawUiUtils::createFixedBtn(const QString &btnClass, const QString &text, const QIcon &icon,
                                         const QSize &size, const QSize &iconSize, QWidget *parent)
{
    QPushButton *button = createBtn(btnClass, text, icon, parent);
    button->setFixedSize(size);
    button->setIconSize(iconSize);
    return button;
}

KovToolButton *DrawUiUtils::createFixedImageBtn(const QMap<KovButtonState, QString> &icons, const QSize &size,
                                                const QSize &iconSize, QWidget *parent)
{
    auto *button = new KovToolButton(parent);
    button->setProperty("imageBtn", true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    button->setFixedSize(size);
    button->setIconSize(iconSize);
    button->setIcons(icons);
    return button;
}

KovToolButton *DrawUiUtils::createFixedToolBtn(const QString &text, const QSize &size,
                                               const QMap<KovButtonState, QString> &icons, const QSize &iconSize,
                                               QWidget *parent)
{
    auto *button = new KovToolButton(parent);
    button->setProperty("toolBtn", true);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setText(text);
    button->setFixedSize(size);
    button->setIconSize(iconSize);
    button->setIcons(icons);
    return button;
}

KovToolButton *DrawUiUtils::createToolBarToolBtn(const QString &text, const QIcon &icon, const QString &btnClass,
                                                 QWidget *parent)
{
    auto *button = new KovToolButton(parent);
    button->setProperty("toolBtn", true);
    button->setProperty("toolBtnClass", btnClass);
    button->setText(text);
    button->setIcon(icon);
    // Decided once from the icon given here; an icon set later on a text-only button stays hidden
    // until the style is changed as well.
    button->setToolButtonStyle(icon.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
    return button;
}

QLabel *DrawUiUtils::createToolBarSep(Qt::Orientation orientation, int width, QWidget *parent)
{
    auto *sep = new QLabel(parent);
    sep->setProperty("sep", true);
    // A vertical separator is a thin upright line between items of a horizontal bar.
    if (orientation == Qt::Vertical)
        sep->setFixedWidth(width);
    else
        sep->setFixedHeight(width);
    return sep;
}

QWidget *DrawUiUtils::createFixedHeightToolBar(int height, QWidget *parent)
{
    auto *bar = new QWidget(parent);
    bar->setProperty("toolbar", true);
    // Lets a style sheet paint the bar's background.
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(height);
    return bar;
}

KovLineEdit *DrawUiUtils::createLineEdit(const QString &text, const QString &placeholder, QValidator *validator,
                                         QWidget *parent)
{
    auto *edit = new KovLineEdit(text, parent);
    edit->setPlaceholderText(placeholder);
    adoptValidator(edit, validator);
    return edit;
}

KovUnitLineEdit *DrawUiUtils::createUnitLineEdit(const QString &text, const QString &unit, const QString &placeholder,
                                                 QValidator *validator, QWidget *parent)
{
    auto *edit = new KovUnitLineEdit(parent);
    edit->setText(text);
    edit->setUnit(unit);
    edit->setPlaceholderText(placeholder);
    adoptValidator(edit, validator);
    return edit;
}

// Row and column are stored as they are at creation. Nothing here updates them, so code that
// inserts, removes or sorts rows has to set them again.
KovLineEdit *DrawUiUtils::createTableCellLineEdit(const QString &text, const QString &placeholder, int row, int column,
                                                  QWidget *parent)
{
    KovLineEdit *edit = createLineEdit(text, placeholder, nullptr, parent);
    edit->setProperty("tableCell", true);
    edit->setProperty("row", row);
    edit->setProperty("column", column);
    edit->setFrame(false);
    return edit;
}

KovLineEdit *DrawUiUtils::createFlightRouteNumberLintEdit(QWidget *parent)
{
    return createByteNumberLineEdit(parent);
}

KovLineEdit *DrawUiUtils::createLoopCountLineEdit(QWidget *parent)
{
    return createByteNumberLineEdit(parent);
}

// Despite the name, true means the edit holds text. A null edit gives false without a message.
bool DrawUiUtils::checkLineEditEmpty(QLineEdit *edit, const QString &message)
{
    if (!edit)
        return false;
    // Blanks are trimmed for the test only; the edit keeps its text as typed.
    if (!edit->text().trimmed().isEmpty())
        return true;
    KovToast::showText(message, edit->window());
    edit->setFocus(Qt::OtherFocusReason);
    return false;
}

// Stopping at the first failure keeps one toast and one focus change per call; going on would let
// a later edit replace both. An empty list passes, while a null edit fails it silently.
bool DrawUiUtils::checkLineEditsEmpty(const QList<QPair<QLineEdit *, QString>> &edits)
{
    for (const auto &entry : edits) {
        if (!checkLineEditEmpty(entry.first, entry.second))
            return false;
    }
    return true;
}

// The caller decides validity; this only displays it. A null edit hands the verdict back with
// nothing shown.
bool DrawUiUtils::checkLineEditInputValidWithTooltip(QLineEdit *edit, bool valid, const QString &text)
{
    if (!edit)
        return valid;
    // An edit never checked has no such property, which reads as false, so a first valid result
    // changes nothing. Repeated checks with the same outcome, for instance on each keystroke, skip
    // the costly restyling.
    if (edit->property("inputInvalid").toBool() != !valid) {
        edit->setProperty("inputInvalid", !valid);
        // Style sheet rules that select on a property are not re-evaluated when it changes; taking
        // the style off and putting it on again applies them.
        edit->style()->unpolish(edit);
        edit->style()->polish(edit);
    }
    if (valid) {
        QToolTip::hideText();
        return true;
    }
    edit->setFocus(Qt::OtherFocusReason);
    // The tip opens at the edit's lower left corner. Passing the edit ties the tip to it.
    QToolTip::showText(edit->mapToGlobal(QPoint(0, edit->height())), text, edit);
    return false;
}

// Works on a copy of the current font, so family and weight stay. Sizes of zero or less are
// ignored, as QFont does not accept them.
void DrawUiUtils::setFontPixelSize(QWidget *widget, int pixelSize)
{
    if (!widget || pixelSize <= 0)
        return;
    QFont font = widget->font();
    font.setPixelSize(pixelSize);
    widget->setFont(font);
}

QString DrawUiUtils::fitTextToWidth(QFont &font, const QString &text, int width, int minPixelSize)
{
    if (width <= 0)
        return QString();
    // A font sized in points reports a pixel size of -1; its line height then serves as the
    // starting number.
    int size = font.pixelSize() > 0 ? font.pixelSize() : QFontMetrics(font).height();
    // From 20 with a minimum of 12 this takes at most 8 steps, 19 down to 12. A text that fits at
    // once, or a font already at or below the minimum, leaves the font untouched.
    while (size > minPixelSize && QFontMetrics(font).horizontalAdvance(text) > width)
        font.setPixelSize(--size);
    // Text that fits comes back unchanged.
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
}
