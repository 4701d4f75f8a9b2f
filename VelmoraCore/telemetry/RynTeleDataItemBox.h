#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QHash>
#include <QObject>

#include <memory>

class RynCustomNameFieldsConfigManager;
class RynTeleBaseDataItem;
class RynTeleDataElement;

// The application's one catalogue of telemetry items and elements that belongs to no vehicle:
// views list the elements a user can choose and resolve ids through it while no vehicle is
// active. Its items are made on first demand and never receive telemetry. The elements table
// holds the items' own element objects, so names applied to an item show through it: the
// reserved item carries the operator's names from the custom-name manager it is given.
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

    // Kept weakly; the reserved item takes its names now (when it exists), when it is made and
    // at every refresh of the names. An empty manager is ignored.
    void setCustomNameFieldsConfigManager(const std::shared_ptr<RynCustomNameFieldsConfigManager> &manager);

public slots:
    void handleResTeleFieldsRefreshed();

private:
    void createAllDataItemsIfNeed();

    QHash<int, std::shared_ptr<RynTeleBaseDataItem>> m_items;
    QHash<int, std::shared_ptr<RynTeleDataElement>> m_elements;
    std::weak_ptr<RynCustomNameFieldsConfigManager> m_customNameMgr;
};
