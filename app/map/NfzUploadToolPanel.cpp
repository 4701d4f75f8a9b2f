/*
 * Lets the user pick no-fly zones by box selection on the map and sends their ids to the vehicle.
 * While the panel is shown it holds the map in box-select mode, and a selection made there
 * replaces the stored ids and the counts. The upload button hands the ids to the vehicle
 * controller, whose return value tells whether the transfer began and whose signals then move the
 * bar and give the end result. m_boxSelectOn pairs entering the mode with leaving it, whichever
 * event ends the panel.
 */
#include "app/map/NfzUploadToolPanel.h"

#include "app/OskAppViewController.h"
#include "app/mainctrl/RynMainCtrlViewController.h"

#include "KovWidgets/basic/KovProgressBar.h"
#include "KovWidgets/button/KovTextButton.h"
#include "KovWidgets/feedback/KovToast.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/nfz/NfzVehicleController.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Gives null when any link of the chain is missing. It is asked anew for each use, and the shared
// pointer keeps the controller alive while the caller works with it.
std::shared_ptr<NfzVehicleController> uploadController()
{
    OskApplication *app = oskApp();
    OskAppController *ctrl = app ? app->appCtrler() : nullptr;
    return ctrl ? ctrl->nfzVehicleController() : nullptr;
}

} // namespace

NfzUploadToolPanel::NfzUploadToolPanel(QWidget *parent) : QDialog(parent)
{
    setWindowFlags((windowFlags() | Qt::Tool | Qt::WindowStaysOnTopHint) & ~Qt::WindowContextHelpButtonHint);
    // Closing the panel also deletes it, so a pointer kept elsewhere has to be guarded.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("上传禁飞区"));
    setProperty("form", true);
    resize(320, 200);

    m_zoneCountLabel = new QLabel(tr("已选禁飞区: %1 个").arg(0), this);
    m_vertexCountLabel = new QLabel(tr("顶点总数: %1").arg(0), this);
    m_statusLabel = new QLabel(this);
    m_statusLabel->setVisible(false);
    m_uploadButton = DrawUiUtils::createTextButton(QStringLiteral("normalBtn"), tr("上传禁飞区"), this);
    m_uploadButton->setFixedHeight(32);
    m_progressBar = new KovProgressBar(this);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setVisible(false);

    m_zoneCountLabel->setObjectName(QStringLiteral("zoneCountLabel"));
    m_vertexCountLabel->setObjectName(QStringLiteral("vertexCountLabel"));
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_uploadButton->setObjectName(QStringLiteral("uploadButton"));
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    QVBoxLayout *layout = DrawUiUtils::createVLayout(16, 20, 16, 20, 8, this);
    layout->addWidget(m_zoneCountLabel);
    layout->addWidget(m_vertexCountLabel);
    layout->addWidget(m_uploadButton);
    layout->addWidget(m_progressBar);
    layout->addWidget(m_statusLabel);
    layout->addStretch(1);

    connect(oskAppViewCtrler()->mainCtrlViewController(), &RynMainCtrlViewController::nfzZonesSelected, this,
            &NfzUploadToolPanel::onZonesSelected);
    // Connecting does not prolong the controller's life: the shared pointer is released at the end
    // of this block, and Qt drops the connections when either side is destroyed.
    if (const auto upload = uploadController()) {
        connect(upload.get(), &NfzVehicleController::transferProgress, this, &NfzUploadToolPanel::onUploadProgress);
        connect(upload.get(), &NfzVehicleController::uploadFinished, this, &NfzUploadToolPanel::onUploadFinished);
    }
    connect(m_uploadButton, &QAbstractButton::clicked, this, &NfzUploadToolPanel::onUploadClicked);
}

NfzUploadToolPanel::~NfzUploadToolPanel()
{
    // Deleted while shown (its parent went first): the map must not stay in box-select mode.
    setBoxSelect(false);
}

// The check makes repeated calls harmless. On closing, closeEvent leaves the mode, and the calls
// from hideEvent and the destructor find the flag already false and return.
void NfzUploadToolPanel::setBoxSelect(bool on)
{
    if (m_boxSelectOn == on)
        return;
    m_boxSelectOn = on;
    // The destructor comes through here too, perhaps when the view controllers are already gone,
    // hence the checks on both pointers.
    OskAppViewController *views = oskAppViewCtrler();
    RynMainCtrlViewController *mainCtrl = views ? views->mainCtrlViewController() : nullptr;
    if (!mainCtrl)
        return;
    if (on)
        mainCtrl->enterNfzBoxSelectMode();
    else
        mainCtrl->exitNfzBoxSelectMode();
}

// Entering here rather than in the constructor means that a panel hidden and shown again takes up
// the mode once more.
void NfzUploadToolPanel::showEvent(QShowEvent *event)
{
    setBoxSelect(true);
    QDialog::showEvent(event);
}

void NfzUploadToolPanel::closeEvent(QCloseEvent *event)
{
    setBoxSelect(false);
    QDialog::closeEvent(event);
}

// Esc and reject() end the dialog by hiding it, without a close event.
void NfzUploadToolPanel::hideEvent(QHideEvent *event)
{
    setBoxSelect(false);
    QDialog::hideEvent(event);
}

// A new selection replaces the former one instead of adding to it, and an empty one leaves nothing
// to upload. The status is cleared because it spoke of the earlier selection.
void NfzUploadToolPanel::onZonesSelected(const std::vector<qint64> &ids, int zoneCount, int vertexCount)
{
    m_selectedZoneIds = ids;
    m_zoneCountLabel->setText(tr("已选禁飞区: %1 个").arg(zoneCount));
    m_vertexCountLabel->setText(tr("顶点总数: %1").arg(vertexCount));
    m_statusLabel->clear();
    m_statusLabel->setVisible(false);
}

// The bar is reset at the start of a transfer, so it does not open with the last figure of the one
// before.
void NfzUploadToolPanel::setUploading(bool uploading)
{
    m_uploadButton->setEnabled(!uploading);
    m_progressBar->setVisible(uploading);
    if (uploading)
        m_progressBar->setValue(0);
}

// Explains the immediate answer of uploadZonesByIds, not the outcome of the transfer. A code
// without its own text is shown as a number: 42 would read 上传失败 (42).
QString NfzUploadToolPanel::startResultText(int result)
{
    switch (result) {
    case NfzUploadResult::Started: return tr("上传中...");
    case NfzUploadResult::NoVehicle: return tr("上传失败: 无连接设备");
    case NfzUploadResult::Busy: return tr("上传失败: 正在上传中，请稍候");
    case NfzUploadResult::EmptyIds: return tr("上传失败: 未选择禁飞区");
    case NfzUploadResult::ZoneNotFound: return tr("上传失败: 禁飞区数据不存在");
    case NfzUploadResult::InvalidGeometry: return tr("上传失败: 禁飞区几何数据无效");
    default: return tr("上传失败 (%1)").arg(result);
    }
}

// The code counts only on failure. A change of vehicle gets its own text because it ends the
// session; other codes appear as numbers.
QString NfzUploadToolPanel::finishedText(bool success, int code)
{
    if (success)
        return tr("上传成功");
    if (code == NfzUploadResult::VehicleChanged)
        return tr("上传失败: 设备已切换，会话中止");
    return tr("上传失败 (%1)").arg(code);
}

// An empty selection is answered here with a toast and never reaches the controller.
void NfzUploadToolPanel::onUploadClicked()
{
    if (m_selectedZoneIds.empty()) {
        KovToast::showText(tr("请在地图上框选有效禁飞区"), this);
        return;
    }
    const auto upload = uploadController();
    if (!upload)
        return;
    // The result only tells whether the transfer began; its end arrives in onUploadFinished. Any
    // answer but Started leaves the button enabled, so the user can try again.
    const int result = upload->uploadZonesByIds(m_selectedZoneIds);
    if (result == NfzUploadResult::Started)
        setUploading(true);
    m_statusLabel->setText(startResultText(result));
    m_statusLabel->setVisible(true);
}

void NfzUploadToolPanel::onUploadProgress(int percent)
{
    m_progressBar->setValue(percent);
}

// The selection is kept, so after a failure the same zones can be sent again with another click.
void NfzUploadToolPanel::onUploadFinished(bool success, int code, const std::vector<qint64> &)
{
    setUploading(false);
    m_statusLabel->setText(finishedText(success, code));
    m_statusLabel->setVisible(true);
}
