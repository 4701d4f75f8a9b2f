#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/telemetry/RynTeleDataElement.h"

#include <QList>
#include <QObject>

#include <memory>
#include <vector>

struct RynCustomNameField;

// The last decoded record of one telemetry message family of one vehicle, and the elements that
// show its fields. Every update rewrites the item's value texts and ends in exactly one
// dataChanged, so views refresh once per frame, not once per value.
//
// Owned by shared pointers only (never a Qt parent); lives and is updated in the GUI thread.
class VELMORACORE_EXPORT RynTeleBaseDataItem : public QObject, public std::enable_shared_from_this<RynTeleBaseDataItem>
{
    Q_OBJECT
public:
    enum DataRole {
        ProtoDataRole = 0,  // values changed (frame, comprehensive record, remote status)
        CustomNameRole = 1, // custom display names were applied
    };

    // One element as an item creates it.
    struct ElementDesc
    {
        int id;
        const char *name; // UTF-8, translated with the item's class as context
        const char *unit; // nullptr: no unit
        VehicleFigureLimits::Kind range = VehicleFigureLimits::Kind::None; // what the figure may physically be
    };

    explicit RynTeleBaseDataItem(QObject *parent = nullptr);
    ~RynTeleBaseDataItem() override;

    virtual void initDataElements();
    virtual short dataCommand() const = 0;
    virtual std::shared_ptr<RynTeleBaseDataItem> selfPointer() = 0;

    // The item's elements in ascending id order; the elements themselves are shared.
    QList<std::shared_ptr<RynTeleDataElement>> dataElementList() const { return m_dataElementList; }

    // Set once a frame has written a figure outside its physical range, and never cleared.
    bool outOfRangeSeen() const { return m_outOfRangeSeen; }

    // Display names by element id; emits dataChanged(CustomNameRole) once when any field matched.
    void setCustomNameFields(const std::vector<std::shared_ptr<RynCustomNameField>> &fields);

signals:
    void dataChanged(int dataRole);

protected:
    // Appends one element per description, in the given order.
    void createElements(const char *context, const ElementDesc *descs, int count);
    void appendElement(const std::shared_ptr<RynTeleDataElement> &element);
    RynTeleDataElement &element(int index) const { return *m_dataElementList.at(index); }
    // Asks for all elements at once before a frame writes them one by one: with a fleet, a
    // vehicle's elements have left the cache since its last frame.
    void prefetchElements() const
    {
        for (const auto &each : m_dataElementList)
            __builtin_prefetch(each.get(), 1);
    }

    // The value text rules shared by all items, by element index. The element keeps the number
    // and writes its text only when it is read.
    void setFixed(int index, double value, int decimals)
    {
        RynTeleDataElement &written = element(index);
        written.setFixedNumber(value, decimals);
        m_outOfRangeSeen |= written.outOfRange();
    }
    void setInteger(int index, qlonglong value)
    {
        RynTeleDataElement &written = element(index);
        written.setIntegerNumber(value);
        m_outOfRangeSeen |= written.outOfRange();
    }
    void setUnsigned(int index, qulonglong value) { setInteger(index, qlonglong(value)); }

    QList<std::shared_ptr<RynTeleDataElement>> m_dataElementList;

private:
    bool m_outOfRangeSeen = false;
};
