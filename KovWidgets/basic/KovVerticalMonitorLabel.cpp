/*
 * Shows a title above a value text whose size and colour follow a value level. setValue stores the
 * raw value and its text together; a comparator, when set, turns the value into m_level, otherwise
 * the level stays as setValueLevel left it. currentProperties maps the level to the record that
 * both sizeHint and paintEvent use, so layout and painting work from the same font sizes.
 */
#include "KovWidgets/basic/KovVerticalMonitorLabel.h"

#include "KovCore/util/KovValueComparator.h"
#include "KovWidgets/common/KovTheme.h"
#include "KovWidgets/utils/DrawUiUtils.h"

#include <QFontMetrics>
#include <QPainter>

namespace {
constexpr int kGap = 4;
}

KovVerticalMonitorLabel::KovVerticalMonitorLabel(
    const QString &title, const QMap<KovMonitorValueLevel, KovMonitorLabelProperties> &properties, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_properties(properties)
    , m_text(QStringLiteral("--"))
{}

KovVerticalMonitorLabel::~KovVerticalMonitorLabel() = default;

void KovVerticalMonitorLabel::setValue(const QVariant &value, const QString &text)
{
    // Both must match to skip the repaint: an equal value with a new text still has to be drawn.
    if (value == m_value && text == m_text)
        return;
    m_value = value;
    m_text = text;
    if (m_comparator)
        m_level = m_comparator->compare(value);
    update();
}

QVariant KovVerticalMonitorLabel::value() const
{
    return m_value;
}

QString KovVerticalMonitorLabel::text() const
{
    return m_text;
}

void KovVerticalMonitorLabel::setValueLevel(KovMonitorValueLevel level)
{
    // With a comparator set, this level lasts only until setValue next brings a changed value or
    // text, or a new comparator judges the stored value.
    m_level = level;
    update();
}

KovMonitorValueLevel KovVerticalMonitorLabel::valueLevel() const
{
    return m_level;
}

void KovVerticalMonitorLabel::setComparator(std::shared_ptr<KovValueComparator> comparator)
{
    m_comparator = std::move(comparator);
    // Judges the value already shown by the new comparator; without a valid value the level stays.
    // Passing null removes the comparator and keeps the last level.
    if (m_comparator && m_value.isValid())
        m_level = m_comparator->compare(m_value);
    update();
}

KovMonitorLabelProperties KovVerticalMonitorLabel::currentProperties() const
{
    // A level without its own entry borrows the normal one, then the record's defaults.
    if (m_properties.contains(m_level))
        return m_properties.value(m_level);
    return m_properties.value(KovMonitorValueNormal, KovMonitorLabelProperties());
}

QSize KovVerticalMonitorLabel::sizeHint() const
{
    const KovMonitorLabelProperties p = currentProperties();
    QFont titleFont = font();
    titleFont.setPixelSize(qMax(1, p.titleSize));
    QFont valueFont = font();
    valueFont.setPixelSize(qMax(1, p.valueSize));
    const QFontMetrics tm(titleFont);
    const QFontMetrics vm(valueFont);
    return QSize(qMax(tm.horizontalAdvance(m_title), vm.horizontalAdvance(m_text)) + 8,
                 tm.height() + kGap + vm.height());
}

void KovVerticalMonitorLabel::paintEvent(QPaintEvent *)
{
    const KovMonitorLabelProperties p = currentProperties();
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont titleFont = font();
    titleFont.setPixelSize(qMax(1, p.titleSize));
    QFont valueFont = font();
    valueFont.setPixelSize(qMax(1, p.valueSize));
    valueFont.setBold(true);
    const int titleHeight = QFontMetrics(titleFont).height();

    painter.setFont(titleFont);
    painter.setPen(p.titleColor);
    painter.drawText(QRect(0, 0, width(), titleHeight), Qt::AlignCenter, m_title);
    // A value wider than the label gets a smaller font, then an ellipsis at its end: its leading
    // digits are never cut.
    const QString shown = DrawUiUtils::fitTextToWidth(valueFont, m_text, width(), qMax(1, p.valueSize * 2 / 3));
    // Set only after the fit, so that a reduced font size takes effect. The lower limit passed
    // there is two thirds in integer arithmetic: a valueSize of 20 gives 13.
    painter.setFont(valueFont);
    // A text without a value ("--") is no measurement and takes no level's colour.
    painter.setPen(m_value.isValid() ? p.valueColor : KovTheme::lost());
    // The value gets the height left below the title: with a 15-pixel title line it starts at y =
    // 19.
    painter.drawText(QRect(0, titleHeight + kGap, width(), height() - titleHeight - kGap),
                     Qt::AlignHCenter | Qt::AlignTop, shown);
}
