#pragma once

#include "KovWidgets/basic/KovWidget.h"

#include <memory>

class KovComboBox;
class KovLineEdit;
class QPushButton;
class VehicleController;

// Reads the vehicle code stored in the flight controller and has the backend issue a new one,
// which the vehicle's parameter controller writes into the vehicle. The operator gives the parts
// the backend builds the code from; the code itself is shown whole, as the controller holds it.
//
// Bound once, to the vehicle active when the window opens. GUI thread only.
class RynVehicleCodeEditPanel : public KovWidget
{
    Q_OBJECT
public:
    explicit RynVehicleCodeEditPanel(QWidget *parent = nullptr);
    ~RynVehicleCodeEditPanel() override;

    KovLineEdit *supplierCodeEdit() const { return m_supplierCodeEdit; }
    KovComboBox *vehicleTypeCombo() const { return m_vehicleTypeCombo; }
    KovLineEdit *vehicleSymbolEdit() const { return m_vehicleSymbolEdit; }
    KovLineEdit *hardwareVersionEdit() const { return m_hardwareVersionEdit; }
    KovLineEdit *makeYearEdit() const { return m_makeYearEdit; }
    KovComboBox *makeMonthCombo() const { return m_makeMonthCombo; }
    KovLineEdit *vehicleCodeEdit() const { return m_vehicleCodeEdit; }
    QPushButton *readButton() const { return m_readBtn; }
    QPushButton *resetButton() const { return m_resetBtn; }

public slots:
    void onReadBtnClicked();
    void onResetBtnClicked();
    void handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicle);
    void handleVehicleCodeReadResp(int result);
    void handleVehicleCodeResetResp(int result, int code);

private:
    void initUi();
    void fillChoices();
    void showVehicleCode();

    std::shared_ptr<VehicleController> m_vehicle;
    KovLineEdit *m_supplierCodeEdit = nullptr;
    KovComboBox *m_vehicleTypeCombo = nullptr;
    KovLineEdit *m_vehicleSymbolEdit = nullptr;
    KovLineEdit *m_hardwareVersionEdit = nullptr;
    KovLineEdit *m_makeYearEdit = nullptr;
    KovComboBox *m_makeMonthCombo = nullptr;
    KovLineEdit *m_vehicleCodeEdit = nullptr;
    QPushButton *m_readBtn = nullptr;
    QPushButton *m_resetBtn = nullptr;
};
