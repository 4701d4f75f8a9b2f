#pragma once

#include "KovWidgets/common/KovWidgetEnums.h"

#include <QMap>
#include <QScrollArea>
#include <QString>

#include <memory>

class KovStepCircleWidget;
class QCloseEvent;
class QLabel;
class QPushButton;
class RynParamsController;
class VehicleController;

// The accelerometer (start, six positions, finish) and magnetic compass (start, level turn,
// nose-down turn, end) calibration wizards of the active vehicle.
//
// The progress of a calibration lives in the vehicle's parameter controller, which also keeps the
// two calibrations apart; the panel reads it when a button is clicked and only mirrors the
// vehicle's replies on its indicators and guide texts. Closing the window ends both calibrations.
class RynModulesCalibratePanel : public QScrollArea
{
    Q_OBJECT
public:
    explicit RynModulesCalibratePanel(QWidget *parent = nullptr);
    ~RynModulesCalibratePanel() override;

public slots:
    void handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicle);
    void onBtnStartCaliAccMeterClicked();
    void onBtnFinishCaliAccMeter();
    void onBtnAccMeterStepOperClicked();
    void onBtnResetCaliAccMeterClicked();
    void handleAccMeterCaliResp(int step, int result);
    void onBtnStartCaliMagComClicked();
    void onBtnFinishCaliMagComClicked();
    void onBtnMagComStepOperClicked();
    void onBtnResetCaliMagComClicked();
    void handleMagComCaliResp(int step, int result);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    using StepTable = QMap<int, KovStepCircleWidget *>;

    void setupUi();
    QWidget *createSection(const QString &title, const QMap<int, QString> &titles, StepTable &table, QLabel *&tipsLabel,
                           QPushButton *&stepOperBtn, const QString &stepOperText, QPushButton *&startBtn,
                           QPushButton *&finishBtn, QPushButton *&resetBtn);
    void initActiveVehicle();
    void initConnections();
    KovStepCircleWidget *addStepCircleWidget(const QString &number, int step, const QString &title, StepTable &table);
    // The bound vehicle's parameter controller when the vehicle can be commanded; a vehicle watched
    // through the cloud gets the refusal toast with prefix and nothing is sent.
    std::shared_ptr<RynParamsController> commandableParamsCtrler(const QString &refusalPrefix) const;
    void processAccMeterStepOper(int step, int result, int nextStep);
    void processAccMeterStepResp(int step, int result, int nextStep);
    void setAccMeterStepState(int step, KovStepCircleState state);
    void setAllAccMeterStepState(KovStepCircleState state);
    void setMagComStepState(int step, KovStepCircleState state);
    void setAllMagComStepState(KovStepCircleState state);
    QString accMeterTitle(int step) const { return accMeterStepTitles.value(step); }
    QString magComTitle(int step) const { return magComStepTitles.value(step); }

    std::shared_ptr<VehicleController> vehicle;

    StepTable accMeterStepWidgets;
    QMap<int, QString> accMeterStepTitles;
    QLabel *accMeterTipsLabel = nullptr;
    QPushButton *btnAccMeterStepOper = nullptr;
    QPushButton *btnStartCaliAccMeter = nullptr;
    QPushButton *btnFinishCaliAccMeter = nullptr;
    QPushButton *btnResetCaliAccMeter = nullptr;

    StepTable magComStepWidgets;
    QMap<int, QString> magComStepTitles;
    QLabel *magComTipsLabel = nullptr;
    QPushButton *btnMagComStepOper = nullptr;
    QPushButton *btnStartCaliMagCom = nullptr;
    QPushButton *btnFinishCaliMagCom = nullptr;
    QPushButton *btnResetCaliMagCom = nullptr;
};
