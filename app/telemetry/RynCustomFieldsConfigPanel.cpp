/*
 * Lets the operator edit two sets of custom names, for reserved parameters and reserved telemetry,
 * each in its own tab and table. The manager holds the data: its refreshed signals fill the
 * tables, and the three buttons pass table contents or a file path back to it and report the
 * outcome in a toast. Each button acts on the tab in front. Without a manager the panel still
 * opens, but its tables are not filled and its buttons do nothing.
 */
#include "app/telemetry/RynCustomFieldsConfigPanel.h"

#include "app/telemetry/RynCustomFieldsTableWidget.h"

#include "KovWidgets/feedback/KovToast.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/customname/RynCustomNameFieldsConfigManager.h"

#include <QDir>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

constexpr QSize kButtonSize(72, 32);

// Holds the one chooser that all panels share. As a static inside the function it is made on first
// use, so it exists even when set early in the program's start.
RynCustomFieldsConfigPanel::FileChooser &fileChooser()
{
    static RynCustomFieldsConfigPanel::FileChooser chooser;
    return chooser;
}

QString chooseFile(const RynCustomFieldsConfigPanel::FileRequest &request)
{
    // An empty chooser means none was set, and the normal file dialog runs instead.
    if (fileChooser())
        return fileChooser()(request);
    return OskWindowSeams::runFileDialog(request);
}

// Gives null when the application or its controller does not exist, and callers have to allow for
// that.
std::shared_ptr<RynCustomNameFieldsConfigManager> customNameManager()
{
    OskApplication *app = oskApp();
    OskAppController *ctrl = app ? app->appCtrler() : nullptr;
    return ctrl ? ctrl->customNameFieldsConfigMgr() : nullptr;
}

} // namespace

// Applies to every panel from the next file request on. Passing an empty chooser brings the normal
// dialog back.
void RynCustomFieldsConfigPanel::setFileChooser(FileChooser chooser)
{
    fileChooser() = std::move(chooser);
}

RynCustomFieldsConfigPanel::RynCustomFieldsConfigPanel(QWidget *parent)
    : KovWidget(parent)
    , m_customNameMgr(customNameManager())
{
    initUi();
    // The manager may have loaded its names before this panel existed, and no signal would repeat
    // them, so both tables are filled once by hand.
    handleResParamsFieldsRefreshed();
    handleResTeleFieldsRefreshed();
    // The panel shares ownership of the manager, which therefore lives at least as long as these
    // connections.
    if (m_customNameMgr) {
        connect(m_customNameMgr.get(), &RynCustomNameFieldsConfigManager::resParamsFieldsRefreshed, this,
                &RynCustomFieldsConfigPanel::handleResParamsFieldsRefreshed);
        connect(m_customNameMgr.get(), &RynCustomNameFieldsConfigManager::resTeleFieldsRefreshed, this,
                &RynCustomFieldsConfigPanel::handleResTeleFieldsRefreshed);
    }
    connect(m_importBtn, &QPushButton::clicked, this, &RynCustomFieldsConfigPanel::onBtnImportClicked);
    connect(m_exportBtn, &QPushButton::clicked, this, &RynCustomFieldsConfigPanel::onBtnExportClicked);
    connect(m_saveBtn, &QPushButton::clicked, this, &RynCustomFieldsConfigPanel::onBtnSaveClicked);
}

RynCustomFieldsConfigPanel::~RynCustomFieldsConfigPanel() = default;

void RynCustomFieldsConfigPanel::initUi()
{
    setProperty("form", true);
    setWindowTitle(tr("参数名"));
    resize(1080, 640);

    QVBoxLayout *layout = DrawUiUtils::createVLayout(3, 3, 3, 3, 6, this);
    m_tabWidget = new QTabWidget(this);
    m_resParamsTable = new RynCustomFieldsTableWidget(this);
    m_resTeleTable = new RynCustomFieldsTableWidget(this);
    m_tabWidget->addTab(m_resParamsTable, tr("预留参数名称"));
    m_tabWidget->addTab(m_resTeleTable, tr("预留遥测数据名称"));
    layout->addWidget(m_tabWidget);

    QWidget *toolBar = DrawUiUtils::createFixedHeightToolBar(40, this);
    QHBoxLayout *barLayout = DrawUiUtils::createHLayout(3, 0, 3, 0, 6, toolBar);
    barLayout->addStretch(1);
    // The buttons go into the bar in the order of the calls, and the stretch added before them
    // pushes them to the right.
    const auto makeButton = [toolBar, barLayout](const QString &btnClass, const QString &text) {
        QPushButton *button = DrawUiUtils::createBtn(btnClass, text, toolBar);
        button->setObjectName(btnClass);
        button->setFixedSize(kButtonSize);
        barLayout->addWidget(button);
        return button;
    };
    m_importBtn = makeButton(QStringLiteral("normalBtn"), tr("导入"));
    m_exportBtn = makeButton(QStringLiteral("normalBtn"), tr("导出"));
    m_saveBtn = makeButton(QStringLiteral("warningBtn"), tr("保存"));
    layout->addWidget(toolBar);
}

RynCustomFieldsConfigPanel::Tab RynCustomFieldsConfigPanel::currentTab() const
{
    // Returning None here is what protects the button handlers: they stop on None, so past that
    // point they can use the manager without a check of their own.
    if (!m_customNameMgr)
        return Tab::None;
    QWidget *current = m_tabWidget->currentWidget();
    // The page itself is compared and not its index, so the tabs can be reordered without touching
    // this.
    if (current == m_resParamsTable)
        return Tab::ResParams;
    if (current == m_resTeleTable)
        return Tab::ResTele;
    return Tab::None;
}

// Replaces the table's contents with the manager's fields, so edits not yet saved do not survive a
// refresh.
void RynCustomFieldsConfigPanel::handleResParamsFieldsRefreshed()
{
    if (m_customNameMgr)
        m_resParamsTable->setFields(m_customNameMgr->resParamsFields());
}

void RynCustomFieldsConfigPanel::handleResTeleFieldsRefreshed()
{
    if (m_customNameMgr)
        m_resTeleTable->setFields(m_customNameMgr->resTeleFields());
}

// A write that did not reach the disk says why; an import then is in use but not kept.
QString RynCustomFieldsConfigPanel::withWriteError(const QString &text) const
{
    // Uses the manager without a null check, so it may be called only after currentTab has
    // returned a real tab. An empty error leaves the text as it is.
    const QString error = m_customNameMgr->lastWriteError();
    // Both texts are put in by one arg call, so a "%2" inside the first would not be taken for the
    // place of the second.
    return error.isEmpty() ? text : tr("%1，未保存到磁盘：%2").arg(text, error);
}

void RynCustomFieldsConfigPanel::onBtnSaveClicked()
{
    switch (currentTab()) {
    case Tab::None: return;
    case Tab::ResParams: {
        // The table's edits reach the manager only through this call; until then they exist in the
        // table alone.
        const bool ok = m_customNameMgr->loadResParamsData(m_resParamsTable->fields())
                        == OskSettingsEnums::LoadCustomNameResult::Success;
        KovToast::showText(ok ? tr("预留参数自定义名称保存成功") : withWriteError(tr("预留参数自定义名称保存失败")));
        return;
    }
    case Tab::ResTele: {
        const bool ok = m_customNameMgr->loadResTeleData(m_resTeleTable->fields())
                        == OskSettingsEnums::LoadCustomNameResult::Success;
        KovToast::showText(ok ? tr("预留遥测自定义名称保存成功") : withWriteError(tr("预留遥测自定义名称保存失败")));
        return;
    }
    }
}

void RynCustomFieldsConfigPanel::onBtnImportClicked()
{
    // The tab is read once, before the dialog opens, and that value decides where the file goes.
    const Tab tab = currentTab();
    if (tab == Tab::None)
        return;
    // The false marks a request to open a file, where no default extension is needed; the export
    // below passes true and "gfn".
    const QString path = chooseFile({this, tr("导入配置文件"), QDir::homePath(), tr("文件(*.gfn)"), false, QString()});
    if (path.isEmpty())
        return;
    if (tab == Tab::ResParams) {
        const bool ok =
            m_customNameMgr->loadResParamsDataFromFile(path) == OskSettingsEnums::LoadCustomNameResult::Success;
        // The write error is looked up even on success, because the names can be loaded from the
        // file and still fail to be stored. The save and export handlers add it only to a failure.
        KovToast::showText(
            withWriteError(ok ? tr("预留参数自定义名称文件导入成功") : tr("预留参数自定义名称文件导入失败")));
    } else {
        const bool ok =
            m_customNameMgr->loadResTeleDataFromFile(path) == OskSettingsEnums::LoadCustomNameResult::Success;
        KovToast::showText(
            withWriteError(ok ? tr("预留遥测自定义名称文件导入成功") : tr("预留遥测自定义名称文件导入失败")));
    }
}

void RynCustomFieldsConfigPanel::onBtnExportClicked()
{
    const Tab tab = currentTab();
    if (tab == Tab::None)
        return;
    // A bare name gets the extension from the dialog, before its question about replacing a file,
    // so the import chooser, which offers "*.gfn" only, finds the file again.
    const QString path =
        chooseFile({this, tr("保存文件"), QDir::homePath(), tr("文件(*.gfn)"), true, QStringLiteral("gfn")});
    // A cancelled dialog gives an empty path, and a path of blanks alone is treated the same way.
    if (path.trimmed().isEmpty())
        return;
    if (tab == Tab::ResParams) {
        // Exports what the manager holds, not what the table shows, so edits have to be saved
        // first to be in the file.
        const bool ok =
            m_customNameMgr->saveAsResParamsDataToFile(path) == OskSettingsEnums::SaveCustomNameResult::Success;
        KovToast::showText(ok ? tr("预留参数自定义名称文件导出成功")
                              : withWriteError(tr("预留参数自定义名称文件导出失败")));
    } else {
        const bool ok =
            m_customNameMgr->saveAsResTeleDataToFile(path) == OskSettingsEnums::SaveCustomNameResult::Success;
        KovToast::showText(ok ? tr("预留遥测自定义名称文件导出成功")
                              : withWriteError(tr("预留遥测自定义名称文件导出失败")));
    }
}
