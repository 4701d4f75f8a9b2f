#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QHash>
#include <QObject>

#include <memory>

class RynTeleBaseDataItem;
class RynTeleDataElement;

// The application's one catalogue of telemetry items and elements that belongs to no vehicle:
// views list the elements a user can choose and resolve ids through it while no vehicle is
// active. Its items are made on first demand and never receive telemetry. The elements table
// holds the items' own element objects, so names applied to an item show through it.
//
// GUI thread only.
class VELMORACORE_EXPORT RynTeleDataItemBox : public QObject
{
    Q_OBJECT
public:
    explicit RynTeleDataItemBox(QObject *parent = nullptr);
    ~RynTeleDataItemBox() override;

    // Empty for a command that has no item (0x26 included).
    std::shared_ptr<RynTeleBaseDataItem> getDataItem(int command);
    // Makes all items first when the id is not known yet; empty for an id no item has.
    std::shared_ptr<RynTeleDataElement> getDataElement(int eid);

    // SEAM(custom names): setCustomNameFieldsConfigManager keeps the manager weakly, gives an
    // existing reserved item its resTeleFields() and follows resTeleFieldsRefreshed; getDataItem
    // gives a newly made reserved item the manager's names.

public slots:
    void handleResTeleFieldsRefreshed();

private:
    void createAllDataItemsIfNeed();

    QHash<int, std::shared_ptr<RynTeleBaseDataItem>> m_items;
    QHash<int, std::shared_ptr<RynTeleDataElement>> m_elements;
};
