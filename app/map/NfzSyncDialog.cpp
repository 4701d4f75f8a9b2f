/*
 * Runs two jobs that share one busy state: a full zone download, started through the main window
 * view controller and followed by its signals, and a local import handed to the sync controller in
 * two background steps. The import goes from the chosen file to its preparation, a question to the
 * user and the commit, with a callback after each background step. setBusy brackets each wait and
 * resets the bar and the text when it ends, so both are filled in after setBusy(true). The count
 * and the time are read anew on each show, after a sync and after a successful import.
 */
#include "app/map/NfzSyncDialog.h"
#include "app/common/OskAppAccess.h"

#include "app/OskAppViewController.h"
#include "app/OskMainWindowViewController.h"
#include "app/OskWindowSeams.h"

#include "KovWidgets/basic/KovProgressBar.h"
#include "KovWidgets/button/KovTextButton.h"
#include "KovWidgets/feedback/KovMessageBox.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/nfz/NfzSyncController.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraMaps/nfz/NfzZoneManager.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// One chooser shared by all dialogs of this class. As a function-local static it is constructed on
// first use, so setFileChooser works however early it is called.
NfzSyncDialog::FileChooser &nfzFileChooser()
{
    static NfzSyncDialog::FileChooser chooser;
    return chooser;
}

QString chooseNfzFile(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    if (nfzFileChooser())
        return nfzFileChooser()(parent, caption, dir, filter);
    return OskWindowSeams::runFileDialog({parent, caption, dir, filter, false, QString()});
}

const QString kNfzNoValue = QStringLiteral("—");
// Where a download stands once its zones are being saved; an import saves at the same step.
constexpr int kSavingPercent = 40;

} // namespace

void NfzSyncDialog::setFileChooser(FileChooser chooser)
{
    nfzFileChooser() = std::move(chooser);
}

NfzSyncDialog::NfzSyncDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("禁飞区同步"));
    setProperty("form", true);
    setWindowFlags((windowFlags() | Qt::Dialog) & ~Qt::WindowContextHelpButtonHint);
    resize(420, 280);

    m_countLabel = new QLabel(QStringLiteral("0"), this);
    m_timeLabel = new QLabel(kNfzNoValue, this);
    m_syncButton = DrawUiUtils::createTextButton(QStringLiteral("normalBtn"), tr("同步禁飞区"), this);
    m_syncButton->setFixedHeight(32);
    m_importButton = DrawUiUtils::createTextButton(QStringLiteral("normalBtn"), tr("从本地导入"), this);
    m_importButton->setFixedHeight(32);
    m_closeButton = DrawUiUtils::createBtn(QStringLiteral("normalBtn"), tr("关闭"), this);
    m_closeButton->setFixedSize(84, 32);
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_progressBar = new KovProgressBar(this);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setVisible(false);
    m_statusLabel = new QLabel(this);
    m_statusLabel->setVisible(false);

    m_countLabel->setObjectName(QStringLiteral("countLabel"));
    m_timeLabel->setObjectName(QStringLiteral("timeLabel"));
    m_syncButton->setObjectName(QStringLiteral("syncButton"));
    m_importButton->setObjectName(QStringLiteral("importButton"));
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    QVBoxLayout *layout = DrawUiUtils::createVLayout(16, 20, 16, 20, 8, this);
    QGridLayout *grid = DrawUiUtils::createGLayout(6, 6, 6, 6, 6, 6);
    grid->addWidget(new QLabel(tr("已同步禁飞区数量:"), this), 0, 0);
    grid->addWidget(m_countLabel, 0, 1);
    grid->addWidget(new QLabel(tr("最后同步时间:"), this), 1, 0);
    grid->addWidget(m_timeLabel, 1, 1);
    layout->addLayout(grid);
    layout->addWidget(m_syncButton);
    layout->addWidget(m_importButton);
    layout->addWidget(m_progressBar);
    layout->addWidget(m_statusLabel);
    layout->addStretch(1);
    QHBoxLayout *bottom = DrawUiUtils::createHLayout(4, 4, 4, 4, 8);
    bottom->addStretch(1);
    bottom->addWidget(m_closeButton);
    layout->addLayout(bottom);

    connect(m_syncButton, &QAbstractButton::clicked, this, &NfzSyncDialog::onSyncClicked);
    connect(m_importButton, &QAbstractButton::clicked, this, &NfzSyncDialog::onImportClicked);
    connect(m_closeButton, &QAbstractButton::clicked, this, &NfzSyncDialog::reject);
    // The application view controller must exist before this dialog is built, since it is
    // dereferenced here. The connections last as long as the dialog, not just while it is visible.
    OskMainWindowViewController *viewCtrl = oskAppViewCtrler()->mainWindowViewController();
    connect(viewCtrl, &OskMainWindowViewController::noFlyZoneSyncProgress, this, &NfzSyncDialog::onSyncProgress);
    connect(viewCtrl, &OskMainWindowViewController::noFlyZoneSyncFinished, this, &NfzSyncDialog::onSyncFinished);
}

NfzSyncDialog::~NfzSyncDialog() = default;

// The dialog is reused, so figures from an earlier show could be out of date. The busy state is
// left alone, as a job may still be running.
void NfzSyncDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    refreshStatus();
}

// Without an application controller nothing is known and both values become a dash; with a
// controller but no zone manager the count is 0.
void NfzSyncDialog::refreshStatus()
{
    OskAppController *ctrl = appController();
    if (!ctrl) {
        m_countLabel->setText(kNfzNoValue);
        m_timeLabel->setText(kNfzNoValue);
        return;
    }
    const auto zones = ctrl->nfzZoneManager();
    m_countLabel->setText(QString::number(zones ? zones->zoneCount() : 0));
    // The time is the cache file's modification time, so an import that replaces the file moves it
    // as a download does. A missing file shows the dash.
    const QFileInfo cache(QDir(OskSettings::getInstance()->appCachePath()).filePath(QStringLiteral("nfz_cache.json")));
    m_timeLabel->setText(cache.exists()
                             ? QLocale::system().toString(cache.lastModified().toLocalTime(), QLocale::LongFormat)
                             : kNfzNoValue);
}

// Going idle also restores the bar from the moving state and clears the text, so neither leaks
// into the next job. Going busy leaves both as they are: the caller sets them afterwards. The
// close button stays enabled throughout.
void NfzSyncDialog::setBusy(bool busy)
{
    m_busy = busy;
    m_syncButton->setEnabled(!busy);
    m_importButton->setEnabled(!busy);
    m_progressBar->setVisible(busy);
    m_statusLabel->setVisible(busy);
    if (!busy) {
        showPercent(0);
        m_statusLabel->clear();
    }
}

// The range is restored first because showWorking may have left it at 0 to 0, where a value such
// as 40 would lie outside it.
void NfzSyncDialog::showPercent(int percent)
{
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(percent);
}

void NfzSyncDialog::showWorking()
{
    // A range of 0 to 0 makes the bar move without a figure: "0%" would say that nothing happens.
    m_progressBar->setRange(0, 0);
}

// Takes an int because the progress signal carries one. An unknown phase gives an empty string,
// which onSyncProgress reads as "keep the present text".
QString NfzSyncDialog::phaseText(int phase)
{
    switch (phase) {
    case int(NfzSyncController::ProgressPhase::Downloading): return tr("正在下载…");
    case int(NfzSyncController::ProgressPhase::Saving): return tr("正在保存…");
    case int(NfzSyncController::ProgressPhase::Completed): return tr("已完成");
    case int(NfzSyncController::ProgressPhase::Failed): return tr("失败");
    default: return QString();
    }
}

// The switch has no default label, so a compiler that checks enum switches can point out a new
// error code without a message here.
QString NfzSyncDialog::importErrorText(int error, const QString &detail)
{
    using E = NfzSyncController::LocalImportError;
    QString text;
    switch (static_cast<E>(error)) {
    case E::None: return QString();
    case E::Busy: text = tr("禁飞区同步或导入正在进行中"); break;
    case E::CannotReadSource: text = tr("无法读取所选文件"); break;
    case E::EmptySource: text = tr("所选文件为空"); break;
    case E::InvalidFormat: text = tr("禁飞区文件格式无效"); break;
    case E::EmptyZoneList: text = tr("禁飞区文件不允许为空数组"); break;
    case E::CannotWriteCacheFile: text = tr("无法写入禁飞区缓存"); break;
    case E::CannotFinalizeCache: text = tr("无法替换禁飞区缓存"); break;
    case E::ReloadFromCacheFailed: text = tr("禁飞区缓存加载失败"); break;
    case E::ZoneOutOfRange: text = tr("禁飞区文件的坐标超出范围"); break;
    }
    // Both values go into a single arg call, which replaces the markers in one pass: a "%1" or
    // "%2" inside the detail stays as it is. InvalidFormat with the detail "x" reads 禁飞区文件格式无效：x.
    return detail.isEmpty() ? text : tr("%1：%2").arg(text, detail);
}

// Puts the file name on a second line, or leaves that line out when no name is stored. The single
// arg call again keeps percent signs in a file name from being taken for markers.
QString NfzSyncDialog::importFailureText(int error, const QString &detail) const
{
    const QString text = importErrorText(error, detail);
    return m_importFileName.isEmpty() ? text : tr("%1\n文件：%2").arg(text, m_importFileName);
}

// The dialog turns busy before the start call, so progress or an end reported during that call is
// not overwritten afterwards. If the start is refused, it goes idle at once instead of waiting for
// a finished signal.
void NfzSyncDialog::onSyncClicked()
{
    setBusy(true);
    // The download reports no share of its bytes: the bar is busy until the next step.
    showWorking();
    m_statusLabel->setText(phaseText(int(NfzSyncController::ProgressPhase::Downloading)));
    if (!oskAppViewCtrler()->mainWindowViewController()->startNoFlyZoneSync())
        setBusy(false);
}

// A download at 0 keeps the bar moving, while any other pair shows its figure: (0, Downloading)
// moves, (40, Saving) stands at 40. The busy state is not touched here; it ends with
// onSyncFinished.
void NfzSyncDialog::onSyncProgress(int percent, int phase)
{
    if (phase == int(NfzSyncController::ProgressPhase::Downloading) && percent <= 0)
        showWorking();
    else
        showPercent(percent);
    if (const QString text = phaseText(phase); !text.isEmpty())
        m_statusLabel->setText(text);
}

// The outcome is ignored here because the main window view controller reports it; the figures are
// read again either way.
void NfzSyncDialog::onSyncFinished(bool)
{
    setBusy(false);
    refreshStatus();
}

// The returns up to the choice of a file emit no importEnded, as no import has begun by then.
void NfzSyncDialog::onImportClicked()
{
    OskAppController *ctrl = appController();
    const auto sync = ctrl ? ctrl->nfzSyncController() : nullptr;
    if (!sync) {
        KovMessageBox::error(tr("禁飞区"), tr("禁飞区控制器不可用"), this);
        return;
    }
    // Checked before the file dialog opens, so that the user does not choose a file in vain.
    if (sync->isSyncInProgress()) {
        KovMessageBox::information(tr("禁飞区"), tr("禁飞区同步或导入正在进行中"), this);
        return;
    }
    const QString path = chooseNfzFile(this, tr("选择禁飞区文件"), QDir::homePath(), tr("JSON 文件 (*.json)"));
    if (path.isEmpty())
        return;
    // Stored only once a file is chosen, and kept through both background steps so that a failure
    // in either can name it.
    m_importFileName = QFileInfo(path).fileName();

    // Reading, checking and writing a zone file of up to 64 MiB take long: the dialog is busy
    // meanwhile, and its answers come back here. Reading gives no share of the work done.
    setBusy(true);
    showWorking();
    // The dialog may be deleted while the work runs; the guarded pointer is then null and the
    // answer is dropped, where a captured this would dangle. The callback updates widgets, so it
    // has to run on the GUI thread.
    QPointer<NfzSyncDialog> self(this);
    sync->prepareLocalImportInBackground(path, [self](NfzSyncController::LocalImportError result,
                                                      const NfzSyncController::LocalImportCandidate &candidate,
                                                      const QString &detail) {
        if (self)
            self->onImportPrepared(int(result), candidate, detail);
    });
}

// Goes idle first, since nothing runs while a message or the question is open. Each way out either
// emits importEnded(false) or starts the commit, whose answer emits it later, so one import
// reports one end.
void NfzSyncDialog::onImportPrepared(int result, const NfzSyncController::LocalImportCandidate &candidate,
                                     const QString &detail)
{
    setBusy(false);
    if (result != int(NfzSyncController::LocalImportError::None)) {
        KovMessageBox::error(tr("禁飞区导入"), importFailureText(result, detail), this);
        emit importEnded(false);
        return;
    }
    const QString question =
        tr("文件包含 %1 个禁飞区。导入后将替换当前全部禁飞区，是否继续？").arg(candidate.zoneCount);
    // Only the answer 1 goes on; any other result counts as declined.
    if (KovMessageBox::question(tr("确认导入"), question, this) != 1) {
        emit importEnded(false);
        return;
    }

    // Fetched again rather than kept from the click: the background work and the question take
    // time, and the controller may have gone meanwhile.
    OskAppController *ctrl = appController();
    const auto sync = ctrl ? ctrl->nfzSyncController() : nullptr;
    if (!sync) {
        KovMessageBox::error(tr("禁飞区"), tr("禁飞区控制器不可用"), this);
        emit importEnded(false);
        return;
    }
    // The file is read and checked: what is left is the step a download ends with as well.
    setBusy(true);
    // Set after setBusy(true), because the setBusy(false) above put the bar back to 0 and cleared
    // the text.
    showPercent(kSavingPercent);
    m_statusLabel->setText(phaseText(int(NfzSyncController::ProgressPhase::Saving)));
    QPointer<NfzSyncDialog> self(this);
    sync->commitLocalImportInBackground(
        candidate, [self](NfzSyncController::LocalImportError committed, const QString &committedDetail) {
            if (self)
                self->onImportCommitted(int(committed), committedDetail);
        });
}

// On success the dialog is idle and its figures are fresh before the main window view controller
// is told, and importEnded comes last. A receiver of that signal thus finds isBusy() false.
void NfzSyncDialog::onImportCommitted(int result, const QString &detail)
{
    setBusy(false);
    if (result != int(NfzSyncController::LocalImportError::None)) {
        KovMessageBox::error(tr("禁飞区导入"), importFailureText(result, detail), this);
        emit importEnded(false);
        return;
    }
    refreshStatus();
    oskAppViewCtrler()->mainWindowViewController()->notifyNoFlyZoneImported();
    emit importEnded(true);
}
