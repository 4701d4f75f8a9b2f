/*
 * Offers height and speed as whole-number fields whose limits come from the integer types the
 * getters return, so field range and return type must be changed together.
 */
#include "app/mainctrl/RynTakeOffDialog.h"

#include "KovWidgets/basic/KovUnitLineEdit.h"

#include <limits>

RynTakeOffDialog::RynTakeOffDialog(QWidget *parent) : RynCmdParamsDialog(tr("起飞"), parent)
{
    m_heightEdit = addNumberField(tr("高度(m):"), QStringLiteral("m"), 0, std::numeric_limits<unsigned short>::max(), 0,
                                  tr("起飞高度须为0-65535之间的整数"));
    m_speedEdit = addNumberField(tr("速度(m/s):"), QStringLiteral("m/s"), 0, std::numeric_limits<unsigned char>::max(),
                                 0, tr("起飞速度须为0-255之间的整数"));
    // An untouched dialog therefore yields 5 m at 1 m/s.
    m_heightEdit->setText(QStringLiteral("5"));
    m_speedEdit->setText(QStringLiteral("1"));
}

unsigned short RynTakeOffDialog::height() const
{
    // The field's upper limit matters to this cast: 65536 would wrap to 0.
    return static_cast<unsigned short>(fieldValue(m_heightEdit).value_or(0));
}

unsigned char RynTakeOffDialog::speed() const
{
    // Likewise 256 would wrap to 0 in eight bits.
    return static_cast<unsigned char>(fieldValue(m_speedEdit).value_or(0));
}
