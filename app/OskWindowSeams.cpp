#include "app/OskWindowSeams.h"

#include "app/OskLinkChooseDialog.h"
#include "app/params/RynParamsManagerPanel.h"
#include "app/params/RynVehicleCodeEditPanel.h"
#include "app/settings/OskAboutWidget.h"
#include "app/settings/OskUpdateWidget.h"
#include "app/telemetry/RynCustomFieldsConfigPanel.h"
#include "app/telemetry/RynTeleDataPlotsPanel.h"

#include "KovCore/link/KovLinkAbstractConfig.h"
#include "KovWidgets/basic/KovWidget.h"
#include "KovWidgets/utils/DrawUiUtils.h"

#include <QCoreApplication>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

OskWindowSeams::LinkChooser &linkChooser()
{
    static OskWindowSeams::LinkChooser chooser;
    return chooser;
}

QString trSeam(const char *text)
{
    return QCoreApplication::translate("OskWindowSeams", text);
}

// A page that names the window it stands for.
QWidget *placeholder(const QString &title, QWidget *parent, QSize size = QSize(960, 640))
{
    auto *page = new KovWidget(parent);
    page->setProperty("form", true);
    page->setWindowTitle(title);
    page->setObjectName(QStringLiteral("oskPlaceholderPage"));
    QVBoxLayout *layout = DrawUiUtils::createVLayout(24, 24, 24, 24, 12, page);
    layout->addStretch(1);
    auto *titleLabel = new QLabel(title, page);
    titleLabel->setAlignment(Qt::AlignCenter);
    DrawUiUtils::setFontPixelSize(titleLabel, 20);
    titleLabel->setStyleSheet(QStringLiteral("color: #FFFFFF;"));
    layout->addWidget(titleLabel);
    layout->addStretch(1);
    if (parent == nullptr || page->isWindow()) {
        page->resize(size);
    }
    return page;
}

QWidget *toolWindow(const QString &title, QWidget *parent)
{
    QWidget *page = placeholder(title, parent, QSize(720, 480));
    if (parent) {
        page->setWindowFlags(page->windowFlags() | Qt::Window);
    }
    return page;
}

} // namespace

namespace OskWindowSeams {

QWidget *createMainCtrlForm(QWidget *parent)
{
    auto *form = new KovWidget(parent);
    form->setObjectName(QStringLiteral("oskMainCtrlPlaceholder"));
    form->setProperty("background", QStringLiteral("true"));
    QVBoxLayout *layout = DrawUiUtils::createVLayout(0, 0, 0, 0, 0, form);
    auto *mark = new QLabel(form);
    mark->setPixmap(QIcon(QStringLiteral(":/images/logo.svg")).pixmap(QSize(128, 128)));
    mark->setAlignment(Qt::AlignCenter);
    auto *fade = new QGraphicsOpacityEffect(mark);
    fade->setOpacity(0.25);
    mark->setGraphicsEffect(fade);
    layout->addWidget(mark);
    return form;
}

QWidget *createTelemetryDetailPanel() { return placeholder(trSeam("全量遥测"), nullptr); }
QWidget *createParamsManagerPanel() { return new RynParamsManagerPanel(nullptr); }
QWidget *createTelePlotsPanel(QWidget *parent)
{
    auto *panel = new RynTeleDataPlotsPanel(parent);
    if (parent) {
        // A window before it is placed, so its position is that of its frame.
        panel->setWindowFlags(panel->windowFlags() | Qt::Window);
    }
    return panel;
}

QWidget *createCalibratePanel() { return placeholder(trSeam("校准"), nullptr, QSize(720, 480)); }
QWidget *createCustomFieldsConfigPanel() { return new RynCustomFieldsConfigPanel(nullptr); }
QWidget *createVehicleCodeEditPanel() { return new RynVehicleCodeEditPanel(nullptr); }
QWidget *createIdleMotorDetectPanel(QWidget *parent) { return toolWindow(trSeam("怠速电机检测"), parent); }
QWidget *createLoginDialog() { return placeholder(trSeam("登录Torvex"), nullptr, QSize(440, 628)); }
QWidget *createControlPanel() { return placeholder(trSeam("控制面板"), nullptr); }
QWidget *createFirmwareUpdatePanel(QWidget *parent) { return toolWindow(trSeam("固件更新"), parent); }
QWidget *createMyVehicleManagePanel(QWidget *parent) { return toolWindow(trSeam("我的设备"), parent); }
QWidget *createNfzUploadPanel(QWidget *parent) { return toolWindow(trSeam("上传禁飞区"), parent); }
QWidget *createUserProfileDialog(QWidget *parent) { return toolWindow(trSeam("个人信息"), parent); }

QWidget *createNfzSyncDialog(QWidget *parent)
{
    auto *dialog = new QDialog(parent);
    dialog->setProperty("form", true);
    dialog->setWindowTitle(trSeam("同步禁飞区"));
    dialog->resize(480, 240);
    return dialog;
}

QWidget *createSettingsPanel(QWidget *parent)
{
    // The about and update pages exist already; the general and advanced pages join them here.
    auto *panel = new KovWidget(parent);
    panel->setProperty("form", true);
    panel->setWindowTitle(trSeam("设置"));
    panel->resize(880, 600);
    QHBoxLayout *layout = DrawUiUtils::createHLayout(0, 0, 0, 0, 0, panel);
    auto *pages = new QListWidget(panel);
    pages->setFixedWidth(180);
    pages->addItem(new QListWidgetItem(QIcon(QStringLiteral(":/images/settings/about.svg")), trSeam("关于")));
    pages->addItem(new QListWidgetItem(QIcon(QStringLiteral(":/images/settings/update_version.svg")), trSeam("更新")));
    auto *stack = new QStackedWidget(panel);
    stack->addWidget(new OskAboutWidget(stack));
    stack->addWidget(new OskUpdateWidget(stack));
    layout->addWidget(pages);
    layout->addWidget(stack, 1);
    QObject::connect(pages, &QListWidget::currentRowChanged, stack, &QStackedWidget::setCurrentIndex);
    pages->setCurrentRow(0);
    return panel;
}

void setLinkChooser(LinkChooser chooser)
{
    linkChooser() = std::move(chooser);
}

std::shared_ptr<KovLinkAbstractConfig> chooseLink(QWidget *parent)
{
    if (linkChooser()) {
        return linkChooser()(parent);
    }
    // SEAM(mainctrl): RynConnectChooseDialog takes the place of this dialog.
    OskLinkChooseDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted) {
        return nullptr;
    }
    return dialog.linkConfig();
}

} // namespace OskWindowSeams
