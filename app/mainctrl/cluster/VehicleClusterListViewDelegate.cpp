/*
 * Draws a card in paint, which cuts the cell into a status column and an attitude block above and
 * a position block below, reads the model's roles and hands each block to its own helper. The
 * connected role steers the whole card: it picks the icon, the pen colour and, through figure,
 * whether numbers appear. The helpers never set a pen, so they inherit the one paint has chosen.
 */
#include "app/mainctrl/cluster/VehicleClusterListViewDelegate.h"

#include "KovWidgets/common/KovTheme.h"
#include "VelmoraCore/telemetry/VehicleClusterListModel.h"

#include <QPainter>

namespace {

constexpr int kFontPixelSize = 12;
// Three rows take 48 pixels, which fits the 70-pixel upper half of a 160-pixel cell.
constexpr int kAttitudeRowHeight = 16;

// A card's figure: its value while the card's vehicle is there and alive, else "--"; so is a role
// the model leaves empty, a figure no vehicle can have.
QString figure(const QVariant &value, int decimals, bool live)
{
    // Validity is tested apart from the value, so a real zero still prints: 0 with one decimal
    // gives "0.0", 12.345 gives "12.3", and an empty role gives "--".
    return live && value.isValid() ? QString::number(value.toDouble(), 'f', decimals) : QStringLiteral("--");
}

// Sized in pixels, not points, so the text keeps to the fixed pixel rows whatever the screen's
// resolution. Each helper calls this itself and so does not depend on which one ran before.
void useCardFont(QPainter *painter)
{
    QFont font = painter->font();
    font.setPixelSize(kFontPixelSize);
    painter->setFont(font);
}

} // namespace

VehicleClusterListViewDelegate::VehicleClusterListViewDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
    // paintStatus looks icons up by these exact keys; an unknown key returns a null icon, and then
    // no icon is drawn.
    m_icons.insert(QStringLiteral("online"), QIcon(QStringLiteral(":/images/mainwin/cluster_vehicle_online.svg")));
    m_icons.insert(QStringLiteral("offline"), QIcon(QStringLiteral(":/images/mainwin/cluster_vehicle_offline.svg")));
}

VehicleClusterListViewDelegate::~VehicleClusterListViewDelegate() = default;

void VehicleClusterListViewDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                           const QModelIndex &index) const
{
    if (!index.isValid())
        return;
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::TextAntialiasing, true);

    // A 160-pixel cell leaves a 140-pixel card, and the margins of two neighbours put 20 pixels
    // between their frames.
    const QRect card = option.rect.adjusted(m_margin, m_margin, -m_margin, -m_margin);
    // Confines the white pen to the frame; without the restore, the text of a live card would turn
    // white too.
    painter->save();
    QPen framePen = painter->pen();
    framePen.setColor(QColor(255, 255, 255, 255));
    painter->setPen(framePen);
    painter->drawRect(card);
    painter->restore();

    // For a 140-pixel card this is 70: the upper part covers the first 70 pixels and the lower
    // part starts right below them.
    const int half = card.height() / 2;
    const QRect upper = card.adjusted(0, 0, 0, -half);
    const QRect lower = card.adjusted(0, half, 0, 0);
    // With a 40-pixel icon the status column is 50 wide, which leaves 90 of the card's 140 for the
    // attitude rows.
    const int statusWidth = m_iconSize + 10;
    const QRect status(upper.topLeft(), QSize(statusWidth, upper.height()));
    const QRect attitude = upper.adjusted(statusWidth, 0, 0, 0);

    using Role = VehicleClusterListModel::Role;
    // A card without a vehicle, or of one whose data is lost, holds no measurement: the model's
    // zeros or last values would read as one, so its figures rest as "--" in the lost grey.
    const bool live = index.data(Role::IsConnectedRole).toBool();
    if (!live) {
        // Paired with the restore at the end under the same condition. Without it the grey pen
        // would stay on the painter for whatever is drawn next.
        painter->save();
        QPen muted = painter->pen();
        muted.setColor(KovTheme::lost());
        painter->setPen(muted);
    }
    // The id is drawn even for a card that is not live, in grey; an empty role would convert to 0.
    paintStatus(painter, status, index.data(Role::VehicleIdRole).toInt(), live);
    // Figures are passed as QVariant, not as double, because converting here would turn an empty
    // role into 0 and figure could no longer tell them apart.
    paintAttitude(painter, attitude, index.data(Role::HeadingRole), index.data(Role::PitchRole),
                  index.data(Role::RollRole), live);
    paintPosition(painter, lower, index.data(Role::LonRole), index.data(Role::LatRole), index.data(Role::AltRole),
                  index.data(Role::UpSpeedRole), live);
    if (!live)
        painter->restore();
}

// Fixed, whatever the item holds, in line with the list view's grid of equal cells.
QSize VehicleClusterListViewDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return m_cellSize;
}

void VehicleClusterListViewDelegate::paintStatus(QPainter *painter, const QRect &rect, int vehicleId, bool online) const
{
    const QIcon icon = m_icons.value(online ? QStringLiteral("online") : QStringLiteral("offline"));
    if (!icon.isNull()) {
        icon.paint(painter, QRect(rect.center().x() - m_iconSize / 2, rect.top(), m_iconSize, m_iconSize),
                   Qt::AlignCenter, QIcon::Normal);
    }
    useCardFont(painter);
    // The text box starts right under the icon and is as tall as the font, so icon and id take 40
    // + 12 = 52 of the 70 pixels.
    painter->drawText(QRect(rect.left(), rect.top() + m_iconSize, rect.width(), kFontPixelSize), Qt::AlignCenter,
                      QString::number(vehicleId));
}

void VehicleClusterListViewDelegate::paintAttitude(QPainter *painter, const QRect &rect, const QVariant &heading,
                                                   const QVariant &pitch, const QVariant &roll, bool live) const
{
    useCardFont(painter);
    const QStringList rows{tr("航向: %1°").arg(figure(heading, 1, live)), tr("俯仰: %1°").arg(figure(pitch, 1, live)),
                           tr("滚转: %1°").arg(figure(roll, 1, live))};
    for (int i = 0; i < rows.size(); ++i) {
        // Rows start at 0, 16 and 32 pixels below the block's top.
        painter->drawText(QRect(rect.left(), rect.top() + i * kAttitudeRowHeight, rect.width(), kAttitudeRowHeight),
                          Qt::AlignLeft | Qt::AlignVCenter, rows.at(i));
    }
}

// The speed that paint passes is the model's UpSpeedRole, so the row labelled 速度 shows the climb
// speed.
void VehicleClusterListViewDelegate::paintPosition(QPainter *painter, const QRect &rect, const QVariant &lon,
                                                   const QVariant &lat, const QVariant &alt, const QVariant &speed,
                                                   bool live) const
{
    useCardFont(painter);
    // Six decimals resolve a degree of latitude to about 0.11 m; height and speed get one decimal.
    const QStringList rows{tr("经度: %1").arg(figure(lon, 6, live)), tr("纬度: %1").arg(figure(lat, 6, live)),
                           tr("高度: %1 m").arg(figure(alt, 1, live)), tr("速度: %1 m/s").arg(figure(speed, 1, live))};
    // The divisor must match the number of rows listed above. A 70-pixel block gives 70 / 4 = 17
    // pixels a row, enough for the 12-pixel font, with 2 pixels left at the bottom.
    const int rowHeight = rect.height() / 4;
    for (int i = 0; i < rows.size(); ++i) {
        painter->drawText(QRect(rect.left(), rect.top() + i * rowHeight, rect.width(), rowHeight),
                          Qt::AlignLeft | Qt::AlignTop, rows.at(i));
    }
}
