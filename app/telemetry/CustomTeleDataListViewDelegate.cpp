#include "app/telemetry/CustomTeleDataListViewDelegate.h"

#include "app/OskStyleConfig.h"
#include "app/telemetry/CustomTeleDataListView.h"

#include "VelmoraCore/telemetry/CustomTeleDataListModel.h"

#include <QPainter>

CustomTeleDataListViewDelegate::CustomTeleDataListViewDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
}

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
    const QString line = valueLine(index.data(CustomTeleDataListModel::ValueRole).toString(),
                                   index.data(CustomTeleDataListModel::UnitRole).toString());

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QRect card = option.rect.adjusted(4, 4, -4, -4);

    QPen pen = painter->pen();
    QColor border = m_borderColor;
    border.setAlphaF(0.2f);
    pen.setColor(border);
    pen.setWidth(1);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(card, 6, 6, Qt::AbsoluteSize);

    QFont font = painter->font();
    font.setPixelSize(12);
    painter->setFont(font);
    const int flags = Qt::AlignTop | Qt::AlignHCenter | Qt::TextSingleLine;
    painter->setPen(m_nameColor);
    painter->drawText(QRect(card.x(), card.y(), card.width(), 16), flags, name);
    painter->setPen(m_valueColor);
    painter->drawText(QRect(card.x(), card.y() + 18, card.width(), 16), flags, line);
    painter->restore();
}

QSize CustomTeleDataListViewDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(CustomTeleDataListView::kGridWidth, CustomTeleDataListView::kGridHeight);
}
