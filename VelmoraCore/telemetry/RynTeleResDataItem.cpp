/*
 * Presents a record of thirty floats as thirty telemetry elements. The constructor pairs each
 * position with an element id and a name, and each update copies the record into those elements by
 * the same position before announcing the change once. Ids, names and record fields therefore have
 * to stay in one order.
 */
#include "VelmoraCore/telemetry/RynTeleResDataItem.h"

#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <QCoreApplication>

#include <cstring>

namespace {

// The record is thirty floats in field order.
static_assert(sizeof(RynProtoResData_t) == RynTeleResDataItem::kResCount * sizeof(float));

// The macro only marks the names for translation extraction and leaves the strings as they are;
// its context is the same text the constructor hands to createElements.
const char *const kResNames[RynTeleResDataItem::kResCount] = {
    QT_TRANSLATE_NOOP("RynTeleResDataItem", "res0"),  QT_TRANSLATE_NOOP("RynTeleResDataItem", "res1"),
    QT_TRANSLATE_NOOP("RynTeleResDataItem", "res2"),  QT_TRANSLATE_NOOP("RynTeleResDataItem", "res3"),
    QT_TRANSLATE_NOOP("RynTeleResDataItem", "res4"),  QT_TRANSLATE_NOOP("RynTeleResDataItem", "res5"),
    QT_TRANSLATE_NOOP("RynTeleResDataItem", "res6"),  QT_TRANSLATE_NOOP("RynTeleResDataItem", "res7"),
    QT_TRANSLATE_NOOP("RynTeleResDataItem", "res8"),  QT_TRANSLATE_NOOP("RynTeleResDataItem", "res9"),
    QT_TRANSLATE_NOOP("RynTeleResDataItem", "res10"), QT_TRANSLATE_NOOP("RynTeleResDataItem", "res11"),
    QT_TRANSLATE_NOOP("RynTeleResDataItem", "res12"), QT_TRANSLATE_NOOP("RynTeleResDataItem", "res13"),
    QT_TRANSLATE_NOOP("RynTeleResDataItem", "res14"), QT_TRANSLATE_NOOP("RynTeleResDataItem", "res15"),
    QT_TRANSLATE_NOOP("RynTeleResDataItem", "res16"), QT_TRANSLATE_NOOP("RynTeleResDataItem", "res17"),
    QT_TRANSLATE_NOOP("RynTeleResDataItem", "res18"), QT_TRANSLATE_NOOP("RynTeleResDataItem", "res19"),
    QT_TRANSLATE_NOOP("RynTeleResDataItem", "res20"), QT_TRANSLATE_NOOP("RynTeleResDataItem", "res21"),
    QT_TRANSLATE_NOOP("RynTeleResDataItem", "res22"), QT_TRANSLATE_NOOP("RynTeleResDataItem", "res23"),
    QT_TRANSLATE_NOOP("RynTeleResDataItem", "res24"), QT_TRANSLATE_NOOP("RynTeleResDataItem", "res25"),
    QT_TRANSLATE_NOOP("RynTeleResDataItem", "res26"), QT_TRANSLATE_NOOP("RynTeleResDataItem", "res27"),
    QT_TRANSLATE_NOOP("RynTeleResDataItem", "res28"), QT_TRANSLATE_NOOP("RynTeleResDataItem", "res29"),
};

} // namespace

RynTeleResDataItem::RynTeleResDataItem(QObject *parent) : RynTeleBaseDataItem(parent)
{
    ElementDesc descs[kResCount];
    // Position 12, for example, pairs the id Res0 + 12 with "res12", and an update later fills it
    // from float 12 of the record.
    for (int i = 0; i < kResCount; ++i)
        descs[i] = {RynTeleDataElement::Res0 + i, kResNames[i], nullptr};
    createElements("RynTeleResDataItem", descs, kResCount);
}

RynTeleResDataItem::~RynTeleResDataItem() = default;

short RynTeleResDataItem::dataCommand() const
{
    return RynProtoMsgId::TeleRes;
}

void RynTeleResDataItem::updateProtoData(const RynProtoResData_t &data)
{
    prefetchElements();
    m_data = data;
    // Field i of the packed record sits at i floats from its start.
    float values[kResCount];
    // Copying bytes avoids reading floats through a pointer into a packed record, which may be
    // misaligned. The size assertion above guarantees that the source holds as many bytes as are
    // copied.
    std::memcpy(values, &m_data, sizeof(values));
    for (int i = 0; i < kResCount; ++i)
        setFixed(i, values[i], 2);
    // Sent after the loop so that receivers find all thirty values from the same record, and sent
    // even when no value differs: the plots add a point per update, not per change.
    emit dataChanged(ProtoDataRole);
}
