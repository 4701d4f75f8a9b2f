#pragma once

#include <QHash>
#include <QIcon>
#include <QSize>
#include <QStyledItemDelegate>

// Paints one cluster card: a white frame, the online or offline icon with the vehicle id under it,
// heading, pitch and roll beside it, and longitude, latitude, altitude and climb speed below.
// Reads every value from the cluster list model's roles at paint time; a role the model leaves
// empty (a figure no vehicle can have) reads "--". A card whose vehicle is not connected (absent or
// lost) shows "--" for every figure, in the lost grey.
class VehicleClusterListViewDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit VehicleClusterListViewDelegate(QObject *parent = nullptr);
    ~VehicleClusterListViewDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    void paintStatus(QPainter *painter, const QRect &rect, int vehicleId, bool online) const;
    void paintAttitude(QPainter *painter, const QRect &rect, const QVariant &heading, const QVariant &pitch,
                       const QVariant &roll, bool live) const;
    void paintPosition(QPainter *painter, const QRect &rect, const QVariant &lon, const QVariant &lat,
                       const QVariant &alt, const QVariant &speed, bool live) const;

    QSize m_cellSize{160, 160};
    int m_margin = 10;
    int m_iconSize = 40;
    // Loaded once: paint runs for every card on every repaint and must not read files.
    QHash<QString, QIcon> m_icons;
};
