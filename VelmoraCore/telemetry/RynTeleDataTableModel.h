#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QAbstractTableModel>
#include <QList>

#include <memory>

class RynTeleBaseDataItem;
class RynTeleDataElement;

// One telemetry item as a table of its elements: name, value, unit. Follows the item's changes:
// new values repaint the value column, new custom names the name column.
//
// GUI thread only, like the items it shows.
class VELMORACORE_EXPORT RynTeleDataTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { NameColumn = 0, ValueColumn = 1, UnitColumn = 2, ColumnCount = 3 };
    static constexpr int kFontPixelSize = 14;

    explicit RynTeleDataTableModel(QObject *parent = nullptr);
    ~RynTeleDataTableModel() override;

    // An empty item, or the one shown, changes nothing.
    void setTeleDataItem(const std::shared_ptr<RynTeleBaseDataItem> &item);
    std::shared_ptr<RynTeleBaseDataItem> teleDataItem() const { return m_item; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

public slots:
    void handleTeleDataChanged(int dataRole);

private:
    std::shared_ptr<RynTeleBaseDataItem> m_item;
    QList<std::shared_ptr<RynTeleDataElement>> m_elements;
};
