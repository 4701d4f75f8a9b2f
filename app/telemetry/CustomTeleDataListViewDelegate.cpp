/*
 * Draws a card as a thin frame with two centred lines, the name and the value with its unit, read
 * from the model's roles on each paint. The colours start with built-in values and can be replaced
 * from the style. The stale flag overrides the value line alone, so names stay readable. Changing
 * a colour or the flag repaints nothing by itself; the owner has to update the view.
 */
#include "app/telemetry/CustomTeleDataListViewDelegate.h"

#include "app/OskStyleConfig.h"
#include "app/telemetry/CustomTeleDataListView.h"

#include "VelmoraCore/telemetry/CustomTeleDataListModel.h"

#include "KovWidgets/common/KovTheme.h"
#include "KovWidgets/utils/DrawUiUtils.h"

#include <QPainter>

namespace {
constexpr int kTextPixelSize = 12;
// Below this a card's text is no longer readable; what still does not fit is elided.
constexpr int kMinTextPixelSize = 9;
} // namespace

CustomTeleDataListViewDelegate::CustomTeleDataListViewDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

CustomTeleDataListViewDelegate::~CustomTeleDataListViewDelegate() = default;

void CustomTeleDataListViewDelegate::setTextColors(const QColor &name, const QColor &value, const QColor &unit)
{
    m_nameColor = name;
    m_valueColor = value;
    m_unitColor = unit;
}

void CustomTeleDataListViewDelegate::applyStyleConfigColors()
{
    const OskStyleConfig *style = OskStyleConfig::instance();
    // An invalid colour means the style has no entry for the key, and the current colour is then
    // passed back to the setter unchanged.
    const auto pick = [style](const char *key, const QColor &current) {
        const QColor color = style->color(key);
        return color.isValid() ? color : current;
    };
    setBorderColor(pick("customTeleListDelBorderColor", m_borderColor));
    setTextColors(pick("customTeleListDelNameColor", m_nameColor), pick("customTeleListDelValueColor", m_valueColor),
                  pick("customTeleListDelUnitColor", m_unitColor));
}

QString CustomTeleDataListViewDelegate::valueLine(const QString &value, const QString &unit)
{
    if (value.isEmpty())
        return QStringLiteral("--");
    // State texts and some values come with their unit already written in.
    if (unit.isEmpty() || value.contains(unit))
        return value;
    return value + unit;
}

void CustomTeleDataListViewDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                           const QModelIndex &index) const
{
    if (!index.isValid())
        return;
    const QString name = index.data(CustomTeleDataListModel::NameRole).toString();
    const QString line = m_stale ? QStringLiteral("--")
                                 : valueLine(index.data(CustomTeleDataListModel::ValueRole).toString(),
                                             index.data(CustomTeleDataListModel::UnitRole).toString());

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // The margin of 4 on each side turns a cell of 80 by 42 into a card of 72 by 34, which leaves
    // 8 pixels between neighbouring frames.
    const QRect card = option.rect.adjusted(4, 4, -4, -4);

    QPen pen = painter->pen();
    QColor border = m_borderColor;
    border.setAlphaF(0.2f);
    pen.setColor(border);
    pen.setWidth(1);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(card, 6, 6, Qt::AbsoluteSize);

    constexpr int flags = Qt::AlignTop | Qt::AlignHCenter | Qt::TextSingleLine;
    const auto drawLine = [painter, &card](int top, const QColor &color, const QString &text) {
        QFont font = painter->font();
        font.setPixelSize(kTextPixelSize);
        // The fitting works on this font, so it comes before setFont; the text is then drawn in
        // the size it was measured for. A card 72 wide gives the text 70 pixels, clear of the
        // frame.
        const QString shown = DrawUiUtils::fitTextToWidth(font, text, card.width() - 2, kMinTextPixelSize);
        painter->setFont(font);
        painter->setPen(color);
        painter->drawText(QRect(card.x(), card.y() + top, card.width(), 16), flags, shown);
    };
    drawLine(0, m_nameColor, name);
    // The second line starts at 18 and is 16 high, so it ends at 34, the bottom of a card in a
    // standard cell. The first ends at 16, so the two never overlap.
    drawLine(18, m_stale ? KovTheme::lost() : m_valueColor, line);
    painter->restore();
}

QSize CustomTeleDataListViewDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(CustomTeleDataListView::kGridWidth, CustomTeleDataListView::kGridHeight);
}
