#pragma once

#include <QDialog>

#include <memory>
#include <optional>

class KovLineEdit;
class KovTextButton;
class MyVehicleController;
class QTimer;
class VehicleDataItem;

// Registers the connected vehicle with the account (AddVehicle: code, optional name and local id,
// the captcha mailed to the account) or renames a registered one (EditVehicle). Confirming hands
// the request to MyVehicleController and closes at once; its answer reaches the my-devices page.
// GUI thread only.
class MyVehicleEditDialog : public QDialog
{
    Q_OBJECT
public:
    enum Mode : int { AddVehicle = 1, EditVehicle = 2 };
    static constexpr int kCaptchaCountdownSeconds = 60;

    MyVehicleEditDialog(int mode, std::shared_ptr<VehicleDataItem> vehicle, QWidget *parent = nullptr);
    ~MyVehicleEditDialog() override;

public slots:
    void accept() override;
    void onBtnCaptchaClicked();
    void handleVehicleEmailCaptchaResp(int code);

private:
    void initUi();
    void initData();
    void initConnect();
    // false (after its toast) when the text is neither empty nor a whole number.
    bool readLocalId(std::optional<int> &localId);
    bool submitAddVehicle();
    bool submitUpdateVehicle();
    void ensureCaptchaTimer();
    void onCaptchaCountdownStep();

    int m_mode;
    std::shared_ptr<VehicleDataItem> m_vehicle;
    std::shared_ptr<MyVehicleController> m_vehicleCtrler;
    KovLineEdit *m_codeEdit = nullptr;
    KovLineEdit *m_nameEdit = nullptr;
    KovLineEdit *m_localIdEdit = nullptr;
    KovLineEdit *m_captchaEdit = nullptr;
    KovTextButton *m_captchaButton = nullptr;
    KovTextButton *m_cancelButton = nullptr;
    KovTextButton *m_confirmButton = nullptr;
    QTimer *m_captchaTimer = nullptr;
    int m_countdown = kCaptchaCountdownSeconds;
};
