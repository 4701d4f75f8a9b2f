/*
 * Hosts the parameter forms as tabs and routes the buttons to them: read, write and single import
 * or export go to the current tab, while the "all" variants go through every registered form.
 * Forms are found by their name(), which is also their member name in parameter files, so tab
 * titles can be translated freely. Files pass through one common export and one common import
 * path, and importing only hands values to the forms without calling write(). The panel follows
 * the active vehicle itself only for the reset request and its answer.
 */
#include "app/params/RynParamsManagerPanel.h"
#include "app/common/OskAppAccess.h"

#include "app/common/OskPanelUtils.h"
#include "app/params/RynBasicParamsPanel.h"
#include "app/params/RynFixedPosCtrlParamsPanel.h"
#include "app/params/RynFixedStabilizeCtrlParamsPanel.h"
#include "app/params/RynParamsBasePanel.h"
#include "app/params/RynParamsWindowUtils.h"
#include "app/params/RynPosCtrlParamsPanel.h"
#include "app/params/RynResParamsPanel.h"
#include "app/params/RynStabilizeCtrlParamsPanel.h"
#include "app/telemetry/RynTeleDataPlotsPanel.h"

#include "KovCore/util/KovInputLimits.h"
#include "KovCore/util/KovWholeFile.h"
#include "KovWidgets/button/KovTextButton.h"
#include "KovWidgets/feedback/KovMessageBox.h"
#include "KovWidgets/feedback/KovToast.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/params/RynParamsController.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"
#include "VelmoraCore/vehicle/VehicleUtil.h"
#include "KovCore/util/KovLogText.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace {

// One chooser for the whole process, created empty on first use and shared by all panels.
RynParamsManagerPanel::FileChooser &paramsFileChooser()
{
    static RynParamsManagerPanel::FileChooser chooser;
    return chooser;
}

QString chooseParamsFile(const RynParamsManagerPanel::FileRequest &request)
{
    // A chooser that has been set replaces the file dialog completely; an empty one leaves the
    // dialog in use.
    if (paramsFileChooser())
        return paramsFileChooser()(request);
    return OskWindowSeams::runFileDialog(request);
}

// For log lines: what it carries may come from outside.
std::string text(const QString &value)
{
    return KovLogText::escaped(value);
}

void fixButtonSize(QPushButton *button)
{
    button->setFixedSize(72, 32);
}

} // namespace

void RynParamsManagerPanel::setFileChooser(FileChooser chooser)
{
    paramsFileChooser() = std::move(chooser);
}

// Delegates with the standard set of forms, so a panel built with another maker goes through
// exactly the same setup.
RynParamsManagerPanel::RynParamsManagerPanel(QWidget *parent)
    : RynParamsManagerPanel(&RynParamsManagerPanel::makeParamsForms, parent)
{}

RynParamsManagerPanel::RynParamsManagerPanel(const FormMaker &makeForms, QWidget *parent) : KovWidget(parent)
{
    // Must come first: the connections below need the buttons it creates.
    initUi(makeForms);
    if (MultiVehicleManager *manager = vehicleManager()) {
        // The signal reports later changes only, so a vehicle that is already active has to be
        // taken over by a direct call.
        handleActiveVehicleChanged(manager->activeVehicle());
        connect(manager, &MultiVehicleManager::activeVehicleChanged, this,
                &RynParamsManagerPanel::handleActiveVehicleChanged);
    }
    connect(m_importAllBtn, &QPushButton::clicked, this, &RynParamsManagerPanel::onBtnImportAllClicked);
    connect(m_exportAllBtn, &QPushButton::clicked, this, &RynParamsManagerPanel::onBtnExportAllClicked);
    connect(m_resetBtn, &QPushButton::clicked, this, &RynParamsManagerPanel::onBtnResetClicked);
    connect(m_readBtn, &QPushButton::clicked, this, &RynParamsManagerPanel::onBtnReadClicked);
    connect(m_writeBtn, &QPushButton::clicked, this, &RynParamsManagerPanel::onBtnWriteClicked);
    connect(m_importBtn, &QPushButton::clicked, this, &RynParamsManagerPanel::onBtnImportClicked);
    connect(m_exportBtn, &QPushButton::clicked, this, &RynParamsManagerPanel::onBtnExportClicked);
    connect(m_plotsToggle, &KovTextButton::clicked, this, &RynParamsManagerPanel::onTogglePlotsClicked);
}

RynParamsManagerPanel::~RynParamsManagerPanel() = default;

QList<RynParamsManagerPanel::FormTab> RynParamsManagerPanel::makeParamsForms(QWidget *parent)
{
    // The list order is the tab order. The titles are for display only and play no part in
    // parameter files.
    return {{tr("基本参数"), new RynBasicParamsPanel(parent)},
            {tr("M姿态参数"), new RynStabilizeCtrlParamsPanel(parent)},
            {tr("M位置参数"), new RynPosCtrlParamsPanel(parent)},
            {tr("预留参数"), new RynResParamsPanel(parent)},
            {tr("F姿态参数"), new RynFixedStabilizeCtrlParamsPanel(parent)},
            {tr("F位置参数"), new RynFixedPosCtrlParamsPanel(parent)}};
}

void RynParamsManagerPanel::initUi(const FormMaker &makeForms)
{
    setProperty("background", QStringLiteral("true"));
    setWindowTitle(tr("调参"));
    DrawUiUtils::loadStyleSheet(this, QStringLiteral("/params/RynParamsManagerPanel.css"));
    QVBoxLayout *layout = DrawUiUtils::createVLayout(30, 30, 30, 30, 10, this);

    auto *formFrame = new QFrame(this);
    formFrame->setProperty("form", true);
    QVBoxLayout *formLayout = DrawUiUtils::createVLayout(10, 10, 10, 10, 10, formFrame);

    QHBoxLayout *topBar = DrawUiUtils::createHLayout(0, 0, 0, 0, 20);
    m_plotsToggle = DrawUiUtils::createTextButton(QStringLiteral("normalBtn"), QString(), this);
    m_plotsToggle->setFixedHeight(32);
    m_plotsToggle->setCursor(Qt::PointingHandCursor);
    m_importAllBtn = DrawUiUtils::createBtn(QStringLiteral("warningBtn"), tr("导入所有"), this);
    m_exportAllBtn = DrawUiUtils::createBtn(QStringLiteral("warningBtn"), tr("导出所有"), this);
    m_resetBtn = DrawUiUtils::createBtn(QStringLiteral("errorBtn"), tr("重置"), this);
    topBar->addWidget(m_plotsToggle);
    topBar->addStretch(1);
    for (QPushButton *button : {m_importAllBtn, m_exportAllBtn, m_resetBtn}) {
        fixButtonSize(button);
        topBar->addWidget(button);
    }
    formLayout->addLayout(topBar);

    m_tabWidget = new QTabWidget(this);
    m_tabWidget->tabBar()->setCursor(Qt::PointingHandCursor);
    for (const FormTab &form : makeForms(this)) {
        // A maker may leave a form out by giving a null panel; it gets neither a tab nor an entry
        // in the map.
        if (!form.panel)
            continue;
        m_tabWidget->addTab(form.panel, form.title);
        // The name has to be unique among the forms: a second form with the same name would
        // replace the first one here, and the first would keep its tab but drop out of the imports
        // and exports of all forms.
        m_panels.insert(form.panel->name(), form.panel);
    }
    formLayout->addWidget(m_tabWidget, 1);

    QHBoxLayout *bottomBar = DrawUiUtils::createHLayout(3, 3, 3, 3, 20);
    m_readBtn = DrawUiUtils::createBtn(QStringLiteral("normalBtn"), tr("读取"), this);
    m_writeBtn = DrawUiUtils::createBtn(QStringLiteral("warningBtn"), tr("写入"), this);
    m_importBtn = DrawUiUtils::createBtn(QStringLiteral("normalBtn"), tr("导入"), this);
    m_exportBtn = DrawUiUtils::createBtn(QStringLiteral("warningBtn"), tr("导出"), this);
    bottomBar->addStretch(1);
    for (QPushButton *button : {m_readBtn, m_writeBtn, m_importBtn, m_exportBtn}) {
        fixButtonSize(button);
        bottomBar->addWidget(button);
    }
    bottomBar->addStretch(1);
    formLayout->addLayout(bottomBar);

    m_plotsFrame = new QFrame(this);
    m_plotsFrame->setProperty("form", true);
    QVBoxLayout *plotsLayout = DrawUiUtils::createVLayout(10, 10, 10, 10, 10, m_plotsFrame);
    m_plotsPanel = new RynTeleDataPlotsPanel(this);
    plotsLayout->addWidget(m_plotsPanel);

    layout->addWidget(formFrame, 1);
    // With stretch factors 1 and 2 the plots get about two thirds of the height when shown; when
    // they are hidden the forms take all of it.
    layout->addWidget(m_plotsFrame, 2);

    // The saved state is applied before the button text is set, because that text is derived from
    // the frame's visibility.
    m_plotsFrame->setVisible(OskSettings::getInstance()->paramsManagerPlotsPanelExpanded());
    updatePlotsToggleText();
}

void RynParamsManagerPanel::updatePlotsToggleText()
{
    // isVisible() would be false for as long as the panel itself is not on screen, as during
    // construction. isVisibleTo() tells whether the frame would appear along with the panel.
    m_plotsToggle->setText(m_plotsFrame->isVisibleTo(this) ? tr("收起曲线") : tr("展开曲线"));
}

RynParamsBasePanel *RynParamsManagerPanel::currentPanel() const
{
    // Gives null when there is no tab or the page is not a parameter form, so callers have to test
    // the result.
    return qobject_cast<RynParamsBasePanel *>(m_tabWidget->currentWidget());
}

QString RynParamsManagerPanel::currentTitle() const
{
    // Without tabs the current index is -1 and the title comes out empty.
    return m_tabWidget->tabText(m_tabWidget->currentIndex());
}

void RynParamsManagerPanel::handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler)
{
    // Going on only after a real change keeps the answer from being connected twice to the same
    // controller, which would show each result twice. It also means m_vehicle is set when it is
    // used below.
    if (!rebindParamsWindowVehicle(this, m_vehicle, vehicleCtrler))
        return;
    if (const auto params = m_vehicle->paramsCtrler()) {
        connect(params.get(), &RynParamsController::resetAllParamsResp, this,
                &RynParamsManagerPanel::handleResetAllParamsResp);
    }
}

void RynParamsManagerPanel::onBtnReadClicked()
{
    if (RynParamsBasePanel *panel = currentPanel())
        panel->read();
}

void RynParamsManagerPanel::onBtnWriteClicked()
{
    if (RynParamsBasePanel *panel = currentPanel())
        panel->write();
}

void RynParamsManagerPanel::onBtnResetClicked()
{
    // Only the answer 1 goes ahead; closing the question in another way counts as a refusal.
    if (KovMessageBox::question(tr("提示"), tr("确认要重置飞控所有参数吗，重置之后不可恢复?"), this) != 1)
        return;
    // Checked after the question, since the active vehicle can change while the message box is
    // open. The second check is skipped when the first one fails, so a missing vehicle is not
    // reported twice.
    if (!checkVehicleValidWithToast(m_vehicle) || !checkLocalVehicleWithToast(m_vehicle, QStringLiteral("重置")))
        return;
    // This only sends the request. The outcome arrives later in handleResetAllParamsResp().
    if (const auto params = VehicleUtil::getParamsCtrler(m_vehicle))
        params->resetAllParams();
}

void RynParamsManagerPanel::handleResetAllParamsResp(int result)
{
    // A successful reset does not touch the edits; they show the old values until the operator
    // reads again, which is what the message points to.
    if (result == 0) {
        KovToast::showText(tr("飞控参数重置成功,可点击[读取]查看当前参数值"));
        return;
    }
    KovToast::showText(oskRetMessage(result, QStringLiteral("重置")));
}

void RynParamsManagerPanel::onTogglePlotsClicked()
{
    // The new state is worked out before anything changes, then used for both the frame and the
    // saved setting, so the two cannot drift apart.
    const bool visible = !m_plotsFrame->isVisibleTo(this);
    m_plotsFrame->setVisible(visible);
    updatePlotsToggleText();
    OskSettings::getInstance()->setParamsManagerPlotsPanelExpanded(visible);
}

QByteArray RynParamsManagerPanel::paramsFileText(const nlohmann::json &object)
{
    // One member per line, no indentation, UTF-8 as it is; broken UTF-8 in an edit must not
    // make the export throw.
    const std::string dumped = object.dump(0, ' ', false, nlohmann::json::error_handler_t::replace);
    return QByteArray::fromStdString(dumped);
}

void RynParamsManagerPanel::exportObject(const nlohmann::json &object, const QString &caption)
{
    // The dialog adds the extension to a bare name before it asks about replacing a file, so the
    // name it asks about is the one written, and the import chooser, which offers "*.pfg" only,
    // finds the file again.
    const QString path =
        chooseParamsFile({this, caption, QDir::homePath(), tr("文件(*.pfg)"), true, QStringLiteral("pfg")});
    // A blank path means the operator cancelled, so nothing is reported.
    if (path.trimmed().isEmpty())
        return;
    // Written beside the target and renamed over it once every byte is on disk, so a failed
    // export, a full disk included, never leaves an empty or cut file in place of a good one. A
    // link the operator picked leads to the file that is replaced.
    const QFileInfo info(path);
    // Renaming over a link would replace the link itself and leave the file behind it unchanged. A
    // link whose target does not exist has no canonical path, and then the chosen path is used as
    // it is.
    const QString target = info.isSymLink() && !info.canonicalFilePath().isEmpty() ? info.canonicalFilePath() : path;
    const KovWholeFile::Result written = KovWholeFile::replace(target, paramsFileText(object));
    if (!written.ok()) {
        // The log gets the path and the error in escaped form, while the operator sees the plain
        // error text.
        spdlog::warn("<Params> write file({}) error: {}", text(path), text(written.errorString));
        KovToast::showText(tr("导出%1失败：%2").arg(caption, written.errorString));
        return;
    }
    KovToast::showText(tr("导出%1成功").arg(caption));
}

void RynParamsManagerPanel::onBtnExportAllClicked()
{
    nlohmann::json object = nlohmann::json::object();
    // What goes into the file is what the forms return from toJson(); the vehicle is not asked for
    // its values first.
    for (auto it = m_panels.constBegin(); it != m_panels.constEnd(); ++it)
        object[it.key().toStdString()] = it.value()->toJson();
    exportObject(object, tr("所有参数"));
}

void RynParamsManagerPanel::onBtnExportClicked()
{
    RynParamsBasePanel *panel = currentPanel();
    if (!panel)
        return;
    nlohmann::json object = nlohmann::json::object();
    // A single form is wrapped in the same outer object as a full export, just with one member.
    // Either import button can therefore read either kind of file.
    object[panel->name().toStdString()] = panel->toJson();
    exportObject(object, currentTitle());
}

// On false the object may hold a discarded or unsuitable value, so callers may use it only after
// true. Each failure has been reported by then; a cancelled dialog stays silent.
bool RynParamsManagerPanel::importObject(nlohmann::json &object)
{
    const QString title = currentTitle();
    const QString path = chooseParamsFile({this, title, QDir::homePath(), tr("文件(*.pfg)"), false, QString()});
    if (path.trimmed().isEmpty())
        return false;
    const QString failed = tr("导入%1失败").arg(title);
    // A pipe or device picked by mistake is refused rather than waited on.
    const KovInputLimits::ReadResult read = KovInputLimits::readRegularFile(path, kMaxParamsFileBytes);
    if (!read.ok()) {
        spdlog::warn("<Params> open file({}) error: {}", text(path),
                     KovInputLimits::readErrorString(read).toStdString());
        KovToast::showText(failed);
        return false;
    }
    const QByteArray &content = read.data;
    // Nesting is measured on the raw bytes, before the parser builds a tree from them, so a file
    // nested too deeply never becomes a JSON value.
    if (!KovInputLimits::jsonDepthWithin(content)) {
        spdlog::warn("<Params> file({}) nests deeper than {} levels, not imported", text(path),
                     KovInputLimits::kMaxJsonDepth);
        KovToast::showText(failed);
        return false;
    }
    // Exceptions are switched off and comments are not accepted. A syntax error yields a discarded
    // value, which the object test below rejects just as it rejects a valid array or number.
    object = nlohmann::json::parse(content.constBegin(), content.constEnd(), nullptr, false, false);
    if (!object.is_object()) {
        spdlog::warn("<Params> file({}) holds no parameter object", text(path));
        KovToast::showText(failed);
        return false;
    }
    return true;
}

void RynParamsManagerPanel::onBtnImportAllClicked()
{
    nlohmann::json object;
    if (!importObject(object))
        return;
    // The loop follows the file's members, not the forms. Names without a form are skipped, and
    // forms the file does not mention keep what they show, so a file with one form's export
    // changes that form alone.
    for (auto it = object.cbegin(); it != object.cend(); ++it) {
        if (RynParamsBasePanel *panel = m_panels.value(QString::fromStdString(it.key())))
            panel->fromJson(it.value());
    }
    KovToast::showText(tr("导入%1成功").arg(currentTitle()));
}

void RynParamsManagerPanel::onBtnImportClicked()
{
    RynParamsBasePanel *panel = currentPanel();
    if (!panel)
        return;
    nlohmann::json object;
    if (!importObject(object))
        return;
    // Unlike the import of all forms, a missing member is a failure here, because the file then
    // holds nothing for the tab the operator is looking at.
    const auto member = object.find(panel->name().toStdString());
    if (member == object.end()) {
        KovToast::showText(tr("导入%1失败").arg(currentTitle()));
        return;
    }
    // Only the member's value is passed on, without its name, which matches what toJson() returned
    // at export.
    panel->fromJson(*member);
    KovToast::showText(tr("导入%1成功").arg(currentTitle()));
}
