/*
 * Sets up three number fields through the base dialog and reads them back as doubles. The getters
 * read the fields afresh on each call, so checkValues judges the same input a later caller
 * receives.
 */
#include "app/mainctrl/RynReturnDialog.h"

#include "KovWidgets/basic/KovUnitLineEdit.h"

namespace {

// The height travels in decimetres as a signed 16-bit number.
constexpr double kMinAltitude = -3276.8;
// The ends of the 16-bit range divided by ten: 32767 / 10 = 3276.7 and -32768 / 10 = -3276.8.
constexpr double kMaxAltitude = 3276.7;

} // namespace

RynReturnDialog::RynReturnDialog(QWidget *parent) : RynCmdParamsDialog(tr("返航"), parent)
{
    m_latitudeEdit = addNumberField(tr("纬度:"), QString(), -90.0, 90.0, 7, tr("纬度须为-90至90之间的数字"));
    m_longitudeEdit = addNumberField(tr("经度:"), QString(), -180.0, 180.0, 7, tr("经度须为-180至180之间的数字"));
    m_altitudeEdit = addNumberField(tr("高度(m):"), QString(), kMinAltitude, kMaxAltitude, 1,
                                    tr("高度须为-3276.8至3276.7之间的数字"));
    // Starting at "0" makes an untouched dialog read as (0, 0), which checkValues refuses.
    for (KovUnitLineEdit *edit : {m_latitudeEdit, m_longitudeEdit, m_altitudeEdit})
        edit->setText(QString::number(0.0, 'f', 0));
}

double RynReturnDialog::latitude() const
{
    return fieldValue(m_latitudeEdit).value_or(0.0);
}

double RynReturnDialog::longitude() const
{
    return fieldValue(m_longitudeEdit).value_or(0.0);
}

// Kept in double precision: in single precision 3276.7 is 3276.69995, which the vehicle's
// decimetres truncate to 3276.6.
double RynReturnDialog::altitude() const
{
    return fieldValue(m_altitudeEdit).value_or(0.0);
}

bool RynReturnDialog::checkValues()
{
    // Both must be zero, so a point on the equator such as (0, 114.5) passes. The height is not
    // looked at, and 0 is accepted for it.
    if (latitude() == 0.0 && longitude() == 0.0)
        return refuseField(m_latitudeEdit, tr("请输入返航点的经纬度"));
    return true;
}
