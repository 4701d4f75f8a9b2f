#pragma once

#include "app/video/VideoSlotConfig.h"

#include <QDialog>

class KovLineEdit;
class KovTextButton;

// Edits the eight slots of the video wall. Reads and writes no settings itself: the wall fills it
// before it runs and reads it back when it is accepted.
class UavVideoSourceConfigDialog : public QDialog
{
    Q_OBJECT
public:
    explicit UavVideoSourceConfigDialog(QWidget *parent = nullptr);
    ~UavVideoSourceConfigDialog() override;

    void setSlotConfig(int slot, const VideoSlotConfig &config);
    VideoSlotConfig slotConfig(int slot) const;

private:
    void setupUi();
    void initConnections();
    bool validateVehicleIds();

    KovLineEdit *m_vehicleIdEdits[kVideoSlotCount] = {};
    KovLineEdit *m_urlEdits[kVideoSlotCount] = {};
    KovTextButton *m_cancelButton = nullptr;
    KovTextButton *m_saveButton = nullptr;
};
