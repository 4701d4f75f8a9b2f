#pragma once

#include "KovWidgets/basic/KovWidget.h"
#include "VelmoraCore/firmware/FirmwareEnums.h"

#include <functional>
#include <memory>

class KovLineEdit;
class KovProgressBar;
class MultiVehicleManager;
class OskAppController;
class QLabel;
class QPushButton;
class QSpinBox;
class VehicleController;

// The firmware page: picks a "*.bin" image, keeps the two acknowledgement time-outs, starts the
// active vehicle's firmware update after the operator confirmed it and follows its steps and
// result. The update itself is the vehicle's FirmwareUpdateController; its signals arrive queued.
// GUI thread only.
class FirmwareUpdatePanel : public KovWidget
{
    Q_OBJECT
public:
    // The open-file dialog: (parent, title, folder, filter) → the chosen path, empty when cancelled.
    using FileChooser =
        std::function<QString(QWidget *parent, const QString &title, const QString &dir, const QString &filter)>;
    // Tests put their own chooser in place of the dialog; an empty one restores the dialog.
    static void setFileChooser(FileChooser chooser);

    explicit FirmwareUpdatePanel(QWidget *parent = nullptr);
    ~FirmwareUpdatePanel() override;

public slots:
    void onSelectFirmwareFileBtnClicked();
    void onLocalUpdateBtnClicked();
    void handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicle);
    void handleUpdateStepAndProgressChanged(FirmwareEnums::UpdateStep step, int current, int total);
    void handleUpdateFinished(FirmwareEnums::UpdateResult result);

private:
    void initUi();
    void initData();
    void initConnect();
    void showUpdateIdle();
    // Refusal toast when the vehicle reports itself armed or in the air: flashing restarts it.
    bool checkVehicleGrounded() const;

    OskAppController *m_appCtrler = nullptr;
    MultiVehicleManager *m_multiVehicleMgr = nullptr;
    std::shared_ptr<VehicleController> m_vehicle;
    KovLineEdit *m_filePathEdit = nullptr;
    QSpinBox *m_resetTimeoutSpin = nullptr;
    QSpinBox *m_firmInfoTimeoutSpin = nullptr;
    QPushButton *m_selectFileButton = nullptr;
    QPushButton *m_updateButton = nullptr;
    KovProgressBar *m_progressBar = nullptr;
    QLabel *m_statusLabel = nullptr;
};
