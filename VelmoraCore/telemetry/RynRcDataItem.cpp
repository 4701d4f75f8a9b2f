/*
 * Shows remote-control channels and motor outputs as one list of 24 elements, channels at 0 to 7
 * and motors at 8 to 23. The channels come from a table and the motors from a loop, in that order,
 * because writeChannels() finds a motor by adding the channel count to its number. Both update
 * methods fill the kept record first and then tell writeChannels() how much of each group to
 * write.
 */
#include "VelmoraCore/telemetry/RynRcDataItem.h"

#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <QCoreApplication>

#include <iterator>

namespace {

constexpr int kChannelCount = 8;
// These five must be the first entries of the channel table, since writeChannels() takes a count
// from the start and can't skip one.
constexpr int kComprehensiveChannelCount = 5; // aileron to mode
constexpr int kComprehensiveMotorCount = 10;

const RynTeleBaseDataItem::ElementDesc kRcElements[] = {
    {RynTeleDataElement::RcAil, QT_TRANSLATE_NOOP("RynRcDataItem", "副翼"), nullptr},
    {RynTeleDataElement::RcEle, QT_TRANSLATE_NOOP("RynRcDataItem", "升降舵"), nullptr},
    {RynTeleDataElement::RcThr, QT_TRANSLATE_NOOP("RynRcDataItem", "油门"), nullptr},
    {RynTeleDataElement::RcRud, QT_TRANSLATE_NOOP("RynRcDataItem", "方向舵"), nullptr},
    {RynTeleDataElement::RcMode, QT_TRANSLATE_NOOP("RynRcDataItem", "mode"), nullptr},
    {RynTeleDataElement::RcAux1, QT_TRANSLATE_NOOP("RynRcDataItem", "aux1"), nullptr},
    {RynTeleDataElement::RcAux2, QT_TRANSLATE_NOOP("RynRcDataItem", "aux2"), nullptr},
    {RynTeleDataElement::RcAux3, QT_TRANSLATE_NOOP("RynRcDataItem", "aux3"), nullptr},
};
// The constructor passes kChannelCount as the table's length and motor indexes start from it, so a
// row added without raising the count has to stop the build.
static_assert(std::size(kRcElements) == kChannelCount);

} // namespace

RynRcDataItem::RynRcDataItem(QObject *parent) : RynTeleBaseDataItem(parent)
{
    createElements("RynRcDataItem", kRcElements, kChannelCount);
    const QString motorName = QCoreApplication::translate("RynRcDataItem", "电机%1");
    // Identifiers count up from RcMotorOutput1, so those of the motors must be consecutive. For i
    // = 0 the name ends in 1 and the element lands at index 8.
    for (int i = 0; i < kMotorCount; ++i) {
        auto motor = std::make_shared<RynTeleDataElement>(
            static_cast<RynTeleDataElement::TeleElementId>(RynTeleDataElement::RcMotorOutput1 + i),
            motorName.arg(i + 1), QString(), QString(), dataCommand());
        // Both lists hold the same element, so a write through the common list also shows in
        // motorOutputElement().
        m_motorOutputElements.append(motor);
        appendElement(motor);
    }
}

RynRcDataItem::~RynRcDataItem() = default;

short RynRcDataItem::dataCommand() const
{
    return RynProtoMsgId::TeleRC;
}

unsigned short RynRcDataItem::motorOutput(int i) const
{
    return i >= 0 && i < kMotorCount ? m_data.motor_out[i] : 0;
}

std::shared_ptr<RynTeleDataElement> RynRcDataItem::motorOutputElement(int i) const
{
    return i >= 0 && i < kMotorCount ? m_motorOutputElements.at(i) : nullptr;
}

// The first channelCount channels and motorCount motors; the record's channels are in element order.
void RynRcDataItem::writeChannels(int channelCount, int motorCount)
{
    // Listed by field name, so the order here, not the record's layout, ties each channel to its
    // element.
    const unsigned short channels[kChannelCount] = {m_data.aileron, m_data.elevator, m_data.throttle, m_data.rudder,
                                                    m_data.mode,    m_data.aux1,     m_data.aux2,     m_data.aux3};
    // Neither count is checked: at most 8 channels and 16 motors fit.
    for (int i = 0; i < channelCount; ++i)
        setUnsigned(i, channels[i]);
    for (int i = 0; i < motorCount; ++i)
        setUnsigned(kChannelCount + i, m_data.motor_out[i]);
}

void RynRcDataItem::updateProtoData(const RynProtoRCData_t &data)
{
    prefetchElements();
    m_data = data;
    writeChannels(kChannelCount, kMotorCount);
    emit dataChanged(ProtoDataRole);
}

void RynRcDataItem::updateFromComprehensiveData(const RynProtoComprehensiveData_t &data)
{
    m_data.aileron = data.aileron;
    m_data.elevator = data.elevator;
    m_data.throttle = data.throttle;
    m_data.rudder = data.rudder;
    m_data.mode = data.mode;
    for (int i = 0; i < kComprehensiveMotorCount; ++i)
        m_data.motor_out[i] = data.motor_out[i];
    // Writes elements 0 to 4 and 8 to 17. The aux channels (5 to 7) and the last six motors (18 to
    // 23) keep their earlier values, in the record as in the elements.
    writeChannels(kComprehensiveChannelCount, kComprehensiveMotorCount);
    emit dataChanged(ProtoDataRole);
}
