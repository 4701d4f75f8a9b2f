#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QList>
#include <QObject>

#include <memory>
#include <vector>

struct RynCustomNameField;
class RynParamsDataElement;

// A parameter item that also shows its values as named elements (the reserved parameters), so
// lists can show them under the names the operator gave them. GUI thread only.
class VELMORACORE_EXPORT RynBaseParamsDataItem : public QObject,
                                                 public std::enable_shared_from_this<RynBaseParamsDataItem>
{
    Q_OBJECT
public:
    explicit RynBaseParamsDataItem(QObject *parent = nullptr);
    ~RynBaseParamsDataItem() override;

    QList<std::shared_ptr<RynParamsDataElement>> dataElementList() const { return m_dataElementList; }

    // Each field names the element whose id is its eid in decimal (text that is no number names
    // element 0); dataChanged(1) once when at least one element took a name.
    void setCustomNameFields(const std::vector<std::shared_ptr<RynCustomNameField>> &fields);

    virtual std::shared_ptr<RynBaseParamsDataItem> selfPointer() = 0;

signals:
    void dataChanged(int reason);

protected:
    QList<std::shared_ptr<RynParamsDataElement>> m_dataElementList;
};
