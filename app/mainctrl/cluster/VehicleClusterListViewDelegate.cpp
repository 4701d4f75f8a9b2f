#include "app/mainctrl/cluster/VehicleClusterListViewDelegate.h"

#include "VelmoraCore/telemetry/VehicleClusterListModel.h"

#include <QPainter>

namespace {

constexpr int kFontPixelSize = 12;
constexpr int kAttitudeRowHeight = 16;

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

void useCardFont(QPainter *painter)
{
    QFont font = painter->font();
    font.setPixelSize(kFontPixelSize);
    painter->setFont(font);
}

} // namespace

VehicleClusterListViewDelegate::VehicleClusterListViewDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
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

    const QRect card = option.rect.adjusted(m_margin, m_margin, -m_margin, -m_margin);
    painter->save();
    QPen framePen = painter->pen();
    framePen.setColor(QColor(255, 255, 255, 255));
    painter->setPen(framePen);
    painter->drawRect(card);
    painter->restore();

    const int half = card.height() / 2;
    const QRect upper = card.adjusted(0, 0, 0, -half);
    const QRect lower = card.adjusted(0, half, 0, 0);
    const int statusWidth = m_iconSize + 10;
    const QRect status(upper.topLeft(), QSize(statusWidth, upper.height()));
    const QRect attitude = upper.adjusted(statusWidth, 0, 0, 0);

    using Role = VehicleClusterListModel::Role;
    paintStatus(painter, status, index.data(Role::VehicleIdRole).toInt(), index.data(Role::IsConnectedRole).toBool());
    paintAttitude(painter, attitude, index.data(Role::HeadingRole).toDouble(), index.data(Role::PitchRole).toFloat(),
                  index.data(Role::RollRole).toFloat());
    paintPosition(painter, lower, index.data(Role::LonRole).toDouble(), index.data(Role::LatRole).toDouble(),
                  index.data(Role::AltRole).toDouble(), index.data(Role::UpSpeedRole).toDouble());
}

QSize VehicleClusterListViewDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return m_cellSize;
}

void VehicleClusterListViewDelegate::paintStatus(QPainter *painter, const QRect &rect, int vehicleId,
                                                 bool online) const
{
    const QIcon icon = m_icons.value(online ? QStringLiteral("online") : QStringLiteral("offline"));
    if (!icon.isNull()) {
        icon.paint(painter, QRect(rect.center().x() - m_iconSize / 2, rect.top(), m_iconSize, m_iconSize),
                   Qt::AlignCenter, QIcon::Normal);
    }
    useCardFont(painter);
    painter->drawText(QRect(rect.left(), rect.top() + m_iconSize, rect.width(), kFontPixelSize), Qt::AlignCenter,
                      QString::number(vehicleId));
}

void VehicleClusterListViewDelegate::paintAttitude(QPainter *painter, const QRect &rect, double heading, float pitch,
                                                   float roll) const
{
    useCardFont(painter);
    const QStringList rows{tr("航向: %1°").arg(fixed(heading, 1)), tr("俯仰: %1°").arg(fixed(pitch, 1)),
                           tr("滚转: %1°").arg(fixed(roll, 1))};
    for (int i = 0; i < rows.size(); ++i) {
        painter->drawText(QRect(rect.left(), rect.top() + i * kAttitudeRowHeight, rect.width(), kAttitudeRowHeight),
                          Qt::AlignLeft | Qt::AlignVCenter, rows.at(i));
    }
}

void VehicleClusterListViewDelegate::paintPosition(QPainter *painter, const QRect &rect, double lon, double lat,
                                                   double alt, double speed) const
{
    useCardFont(painter);
    const QStringList rows{tr("经度: %1").arg(fixed(lon, 6)), tr("纬度: %1").arg(fixed(lat, 6)),
                           tr("高度: %1 m").arg(fixed(alt, 1)), tr("速度: %1 m/s").arg(fixed(speed, 1))};
    const int rowHeight = rect.height() / 4;
    for (int i = 0; i < rows.size(); ++i) {
        painter->drawText(QRect(rect.left(), rect.top() + i * rowHeight, rect.width(), rowHeight),
                          Qt::AlignLeft | Qt::AlignTop, rows.at(i));
    }
}
