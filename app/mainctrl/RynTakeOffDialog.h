#pragma once

#include "app/mainctrl/RynCmdParamsDialog.h"

class KovUnitLineEdit;

// Asks for the take-off height and climb speed. Both go to the vehicle as they are: the height as
// a 16-bit and the speed as an 8-bit unsigned number, so only those ranges are accepted.
class RynTakeOffDialog : public RynCmdParamsDialog
{
    Q_OBJECT
public:
    explicit RynTakeOffDialog(QWidget *parent = nullptr);

    // Metres and metres per second; 0 while the field holds no value the command can carry.
    unsigned short height() const;
    unsigned char speed() const;

    KovUnitLineEdit *heightEdit() const { return m_heightEdit; }
    KovUnitLineEdit *speedEdit() const { return m_speedEdit; }

private:
    KovUnitLineEdit *m_heightEdit = nullptr;
    KovUnitLineEdit *m_speedEdit = nullptr;
};
