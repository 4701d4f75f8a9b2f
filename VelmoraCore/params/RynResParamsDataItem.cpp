/*
 * Keeps the reserved parameters both as numbers and as list elements with a text for each. The
 * constructor creates the elements once, and updateProtoData() then stores new numbers and
 * rewrites the texts in place, so element pointers handed out earlier stay valid and show the new
 * values. The numbers remain the exact copy, since the texts are rounded.
 */
#include "VelmoraCore/params/RynResParamsDataItem.h"

#include "VelmoraCore/params/RynParamsDataElement.h"

// The elements get no link back to this item here: shared_from_this() works only once a shared_ptr
// owns the object, which cannot be so during construction.
RynResParamsDataItem::RynResParamsDataItem(QObject *parent) : RynBaseParamsDataItem(parent)
{
    for (int i = 0; i < kCount; ++i) {
        const QString name = tr("res%1").arg(i);
        // The index serves as the element id and gives the name, so 7 becomes "res7". Value and
        // unit stay empty until the first updateProtoData().
        m_elements[i] = std::make_shared<RynParamsDataElement>(RynParamsDataElement::ParamsElementId(i), name,
                                                               QString(), QString());
        // The list shares the element with m_elements, so a text set through the array shows up in
        // the list too.
        m_dataElementList.append(m_elements[i]);
    }
}

RynResParamsDataItem::~RynResParamsDataItem() = default;

void RynResParamsDataItem::updateProtoData(const RynProtoResParams_t &data)
{
    m_data = data;
// The index is pasted into the field name: entry 20 becomes setValueText(20, m_data.res20). The
// type is not needed, as float fields widen to double in the call.
#define RYN_RES_PARAMS_TEXT(n, type) setValueText(n, m_data.res##n);
    RYN_RES_PARAMS_FIELDS(RYN_RES_PARAMS_TEXT)
#undef RYN_RES_PARAMS_TEXT
}

std::shared_ptr<RynBaseParamsDataItem> RynResParamsDataItem::selfPointer()
{
    // Needs an item already owned by a shared_ptr; the result shares that ownership and keeps the
    // item alive while held.
    return shared_from_this();
}

void RynResParamsDataItem::setValueText(int index, double value)
{
    // Fixed notation with two decimals: 1.239 reads "1.24" and 0.004 reads "0.00", so a value
    // taken back from this text may differ from the one in m_data.
    m_elements[index]->setValue(QString::number(value, 'f', 2));
}
