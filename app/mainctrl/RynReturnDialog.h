#pragma once

#include "app/mainctrl/RynCmdParamsDialog.h"

class KovUnitLineEdit;

// Asks for the return point: latitude and longitude in degrees and the height in metres. The
// vehicle receives the coordinates in 1e-7 degrees and the height in decimetres as a 16-bit
// number; the untouched point (0, 0) is refused, since nobody means to send a vehicle there.
class RynReturnDialog : public RynCmdParamsDialog
{
    Q_OBJECT
public:
    explicit RynReturnDialog(QWidget *parent = nullptr);

    // 0 while the field holds no value the command can carry.
    double latitude() const;
    double longitude() const;
    double altitude() const;

    KovUnitLineEdit *latitudeEdit() const { return m_latitudeEdit; }
    KovUnitLineEdit *longitudeEdit() const { return m_longitudeEdit; }
    KovUnitLineEdit *altitudeEdit() const { return m_altitudeEdit; }

protected:
    bool checkValues() override;

private:
    KovUnitLineEdit *m_latitudeEdit = nullptr;
    KovUnitLineEdit *m_longitudeEdit = nullptr;
    KovUnitLineEdit *m_altitudeEdit = nullptr;
};
