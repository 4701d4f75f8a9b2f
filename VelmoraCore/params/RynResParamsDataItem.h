#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/params/RynBaseParamsDataItem.h"
#include "VelmoraCore/params/RynParamsFields.h"
#include "VelmoraProtocol/messages/RynProtoParamsTypes.h"

#include <array>
#include <memory>

class RynParamsDataElement;

// clang-format off
#define RYN_RES_PARAMS_ACCESSORS(n, type)                                                                              \
    type res##n() const { return m_data.res##n; }                                                                     \
    void setRes##n(type value)                                                                                         \
    {                                                                                                                  \
        m_data.res##n = value;                                                                                         \
        setValueText(n, value);                                                                                        \
    }                                                                                                                  \
    std::shared_ptr<RynParamsDataElement> res##n##Element() const { return m_elements[n]; }
// clang-format on

// The thirty reserved parameters of one vehicle (shown units), each also an element named "res<i>"
// whose value text follows it with two decimals. Neither setters nor updateProtoData emit: views
// refresh on the controller's read response. GUI thread only.
class VELMORACORE_EXPORT RynResParamsDataItem : public RynBaseParamsDataItem
{
    Q_OBJECT
public:
    static constexpr int kCount = 30;

    explicit RynResParamsDataItem(QObject *parent = nullptr);
    ~RynResParamsDataItem() override;

    RYN_RES_PARAMS_FIELDS(RYN_RES_PARAMS_ACCESSORS)

    RynProtoResParams_t protoData() { return m_data; }
    const RynProtoResParams_t &protoData() const { return m_data; }
    void updateProtoData(const RynProtoResParams_t &data);

    // Throws std::bad_weak_ptr for an item that no shared pointer owns.
    std::shared_ptr<RynBaseParamsDataItem> selfPointer() override;

private:
    void setValueText(int index, double value);

    RynProtoResParams_t m_data;
    std::array<std::shared_ptr<RynParamsDataElement>, kCount> m_elements;
};
