/*
 * Lets the operator read the serial number of the bound vehicle and have a new one generated from
 * the supplier, type, symbol, hardware version and production date entered. Both buttons first
 * check the vehicle, then hand the request to its parameter controller. The answers return as
 * signals, connected when the vehicle is bound, and a successful one copies the controller's code
 * into the read-only field.
 */
#include "app/params/RynVehicleCodeEditPanel.h"

#include "app/common/OskPanelUtils.h"
#include "app/params/RynParamsWindowUtils.h"

#include "KovWidgets/basic/KovComboBox.h"
#include "KovWidgets/basic/KovLineEdit.h"
#include "KovWidgets/feedback/KovMessageBox.h"
#include "KovWidgets/feedback/KovToast.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/params/RynParamsController.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"
#include "VelmoraCore/vehicle/VehicleUtil.h"
#include "VelmoraHttp/VelmoraHttpReqs.h"

#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

namespace {

// Sizes both the label and the input array in initUi(), whose entries pair up by position.
constexpr int kColumnCount = 6;

} // namespace

// The widgets have to exist before fillChoices() fills them.
RynVehicleCodeEditPanel::RynVehicleCodeEditPanel(QWidget *parent) : KovWidget(parent)
{
    initUi();
    fillChoices();
    OskApplication *app = oskApp();
    OskAppController *ctrl = app ? app->appCtrler() : nullptr;
    MultiVehicleManager *manager = ctrl ? ctrl->multiVehicleMgr() : nullptr;
    if (manager)
        handleActiveVehicleChanged(manager->activeVehicle());
}

RynVehicleCodeEditPanel::~RynVehicleCodeEditPanel() = default;

void RynVehicleCodeEditPanel::initUi()
{
    setProperty("form", true);
    setWindowTitle(tr("序列号"));
    setFixedSize(800, 480);
    DrawUiUtils::loadStyleSheet(this, QStringLiteral("/params/RynVehicleCodeEditPanel.css"));
    auto *layout = new QVBoxLayout(this);

    QGridLayout *grid = DrawUiUtils::createGLayout(0, 0, 0, 0, 8, 24);
    // A maxLength of 0 or an empty pattern leaves that restriction out. The validator is a child
    // of its edit and is deleted with it.
    auto lineEdit = [this](const QString &content, int maxLength, const QString &pattern) {
        auto *edit = new KovLineEdit(content, this);
        if (maxLength > 0)
            edit->setMaxLength(maxLength);
        if (!pattern.isEmpty())
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
        edit->setFixedWidth(100);
        return edit;
    };
    m_supplierCodeEdit = lineEdit(QStringLiteral("TKVX"), 4, QString());
    m_vehicleTypeCombo = new KovComboBox(this);
    m_vehicleTypeCombo->setFixedWidth(200);
    // The pattern also accepts an empty field, so onResetBtnClicked() checks for that itself.
    m_vehicleSymbolEdit = lineEdit(QStringLiteral("00"), 0, QStringLiteral("[0-9]{0,2}"));
    m_vehicleSymbolEdit->setPlaceholderText(QStringLiteral("0-99"));
    m_hardwareVersionEdit = lineEdit(QStringLiteral("V1"), 2, QStringLiteral("[a-zA-Z0-9]{0,2}"));
    m_makeYearEdit = lineEdit(QString(), 4, QStringLiteral("[0-9]{0,4}"));
    m_makeMonthCombo = new KovComboBox(this);
    m_makeMonthCombo->setFixedWidth(100);

    const QString labels[kColumnCount] = {tr("供应商编号"), tr("飞行器类型"), tr("飞行器代号"),
                                          tr("硬件版本"),   tr("生产年份"),   tr("生产月份")};
    QWidget *inputs[kColumnCount] = {m_supplierCodeEdit,    m_vehicleTypeCombo, m_vehicleSymbolEdit,
                                     m_hardwareVersionEdit, m_makeYearEdit,     m_makeMonthCombo};
    for (int column = 0; column < kColumnCount; ++column) {
        auto *label = new QLabel(labels[column], this);
        DrawUiUtils::setFontPixelSize(label, 12);
        grid->addWidget(label, 0, column, 1, 1);
        grid->addWidget(inputs[column], 1, column, 1, 1);
    }
    // Takes up the spare width in a seventh column across both rows, keeping the inputs packed to
    // the left.
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, kColumnCount, 2, 1);

    auto *codeLabel = new QLabel(tr("设备序列号"), this);
    DrawUiUtils::setFontPixelSize(codeLabel, 16);
    m_vehicleCodeEdit = new KovLineEdit(this);
    m_vehicleCodeEdit->setReadOnly(true);
    m_vehicleCodeEdit->setFixedWidth(400);

    QHBoxLayout *buttons = DrawUiUtils::createHLayout(3, 3, 3, 3, 20);
    m_readBtn = DrawUiUtils::createBtn(QStringLiteral("normalBtn"), tr("读取"), this);
    m_resetBtn = DrawUiUtils::createBtn(QStringLiteral("warningBtn"), tr("重置"), this);
    m_readBtn->setFixedSize(72, 32);
    m_resetBtn->setFixedSize(72, 32);
    buttons->addStretch(1);
    buttons->addWidget(m_readBtn);
    buttons->addWidget(m_resetBtn);

    layout->addLayout(grid);
    layout->addSpacing(40);
    layout->addWidget(codeLabel);
    layout->addWidget(m_vehicleCodeEdit);
    layout->addStretch(1);
    layout->addLayout(buttons);

    connect(m_readBtn, &QPushButton::clicked, this, &RynVehicleCodeEditPanel::onReadBtnClicked);
    connect(m_resetBtn, &QPushButton::clicked, this, &RynVehicleCodeEditPanel::onResetBtnClicked);
}

// Sets the defaults for a vehicle made today. Both combo boxes carry their number as item data,
// which the reset reads instead of the visible text.
void RynVehicleCodeEditPanel::fillChoices()
{
    m_vehicleTypeCombo->clear();
    const QMap<int, QString> &types = RynParamsController::getRynTypeMap();
    // QMap iterates in key order, so the types are listed by ascending number.
    for (auto it = types.constBegin(); it != types.constEnd(); ++it)
        m_vehicleTypeCombo->addItem(it.value(), it.key());
    m_vehicleSymbolEdit->setText(QStringLiteral("00"));
    const QDate today = QDate::currentDate();
    m_makeYearEdit->setText(QString::number(today.year()));
    m_makeMonthCombo->clear();
    for (int month = 1; month <= 12; ++month)
        m_makeMonthCombo->addItem(QString::number(month), month);
    // Months count from 1 and combo indexes from 0: July, month 7, is index 6.
    m_makeMonthCombo->setCurrentIndex(today.month() - 1);
}

// An empty or already bound vehicle returns early. Connecting again for the same vehicle would run
// each handler twice per answer and show its toast twice.
void RynVehicleCodeEditPanel::handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicle)
{
    if (!rebindParamsWindowVehicle(this, m_vehicle, vehicle))
        return;
    if (const auto params = m_vehicle->paramsCtrler()) {
        connect(params.get(), &RynParamsController::vehicleCodeReadResp, this,
                &RynVehicleCodeEditPanel::handleVehicleCodeReadResp);
        connect(params.get(), &RynParamsController::vehicleCodeResetResp, this,
                &RynVehicleCodeEditPanel::handleVehicleCodeResetResp);
    }
}

// Only sends the request; the code appears once handleVehicleCodeReadResp() gets a result of 0.
void RynVehicleCodeEditPanel::onReadBtnClicked()
{
    spdlog::debug("<Params> <VehicleCodeEdit> read btn clicked");
    if (!checkVehicleValidWithToast(m_vehicle) || !checkLocalVehicleWithToast(m_vehicle, tr("读取设备序列号: ")))
        return;
    if (const auto params = VehicleUtil::getParamsCtrler(m_vehicle))
        params->readVehicleCode();
}

// Checks the vehicle, then the inputs one after another, and asks for confirmation last. The first
// failure ends the attempt with nothing sent, and a bad input is named in a toast.
void RynVehicleCodeEditPanel::onResetBtnClicked()
{
    spdlog::debug("<Params> <VehicleCodeEdit> reset btn clicked");
    if (!checkVehicleValidWithToast(m_vehicle) || !checkLocalVehicleWithToast(m_vehicle, tr("重置设备序列号: ")))
        return;
    const auto params = VehicleUtil::getParamsCtrler(m_vehicle);
    if (!params)
        return;

    GenerateVehicleCodeReq request;
    const QString supplierCode = m_supplierCodeEdit->text().trimmed();
    // The edit caps the length at four but allows fewer, and trimming can shorten the text
    // further, so the exact length is tested here.
    if (supplierCode.length() != 4) {
        KovToast::showText(tr("供应商代码长度必须是4"));
        return;
    }
    request.supplierCode = supplierCode.toStdString();
    // Pads the type number with zeros to two digits: 7 becomes "07" and 12 stays "12".
    request.vehicleType =
        QStringLiteral("%1").arg(m_vehicleTypeCombo->currentData().toInt(), 2, 10, QLatin1Char('0')).toStdString();
    const QString symbol = m_vehicleSymbolEdit->text().trimmed();
    if (symbol.isEmpty()) {
        KovToast::showText(tr("设备代号不能为空"));
        return;
    }
    // Brings the symbol to two digits: "7" becomes "07", while "42" becomes "042" and is cut back
    // to "42".
    request.vehicleSymbol = (QStringLiteral("0") + symbol).right(2).toStdString();
    const QString hardwareVersion = m_hardwareVersionEdit->text().trimmed();
    // The validator lets shorter text through, so the exact length is tested after trimming.
    if (hardwareVersion.length() != 2) {
        KovToast::showText(tr("固件版本长度必须为2位"));
        return;
    }
    request.hardwareVersion = hardwareVersion.toStdString();
    const QString year = m_makeYearEdit->text().trimmed();
    if (year.isEmpty()) {
        KovToast::showText(tr("出厂年份不能为空"));
        return;
    }
    request.makeYear = year.toInt();
    request.makeMonth = m_makeMonthCombo->currentData().toInt();
    request.type = 1;

    // The vehicle's old code is replaced for good, and with it its identity in the cloud.
    if (KovMessageBox::question(tr("提示"), tr("确认要重置设备序列号吗？新序列号将写入飞控，原序列号不可恢复"), this)
        != 1)
        return;
    // The controller was fetched before the question, so the request goes to the vehicle bound at
    // the click even if the binding changed while the box was open. The outcome arrives in
    // handleVehicleCodeResetResp().
    params->resetVehicleCode(request);
}

// Shows the code the controller holds at this moment, so call it after a successful answer.
// Without a controller the field keeps its text.
void RynVehicleCodeEditPanel::showVehicleCode()
{
    if (const auto params = VehicleUtil::getParamsCtrler(m_vehicle))
        m_vehicleCodeEdit->setText(params->vehicleCode());
}

void RynVehicleCodeEditPanel::handleVehicleCodeReadResp(int result)
{
    // The toast reports success and failure alike; only a result of 0 goes on to update the field,
    // so a failed read leaves the code shown before.
    KovToast::showText(oskRetMessage(result, tr("读取设备序列号: ")));
    if (result == 0 && checkVehicleValidWithToast(m_vehicle))
        showVehicleCode();
}

void RynVehicleCodeEditPanel::handleVehicleCodeResetResp(int result, int code)
{
    // This result has its own message because the number worth showing is the separate code
    // argument, which the other results do not use. Returning here keeps the general toast from
    // appearing as well.
    if (result == RynParamsController::kVehicleCodeBackendFailed) {
        KovToast::showText(tr("生成设备序列号失败(%1),请稍后重试").arg(code));
        return;
    }
    KovToast::showText(oskRetMessage(result, tr("重置设备序列号: ")));
    if (result == 0)
        showVehicleCode();
}
