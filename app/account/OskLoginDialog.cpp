/*
 * Hosts the login and registration panels in two tabs and handles the outcome of what they send.
 * The panels pass their requests to the login manager, whose answers come back here as signals
 * carrying a code. Code 200 shows a toast, clears the secrets in both panels and closes the
 * window; any other code is shown in a toast and leaves the window open with the input intact for
 * another try.
 */
#include "app/account/OskLoginDialog.h"

#include "app/account/OskAccountUi.h"
#include "app/account/OskEmailLoginPanel.h"
#include "app/account/OskEmailRegPanel.h"

#include "KovWidgets/feedback/KovToast.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraAccount/OskLoginManager.h"

#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
constexpr int kLoginSuccess = 200;
} // namespace

OskLoginDialog::OskLoginDialog(QWidget *parent) : KovWidget(parent), m_loginMgr(OskAccountUi::loginManager())
{
    initUi();
    initConnect();
}

OskLoginDialog::~OskLoginDialog() = default;

void OskLoginDialog::initUi()
{
    setFixedSize(440, 628);
    setProperty("form", true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(tr("登录Torvex"));

    QVBoxLayout *layout = DrawUiUtils::createVLayout(40, 16, 40, 60, 0, this);
    m_titleLabel = new QLabel(tr("登录Torvex"), this);
    m_titleLabel->setProperty("titleLabel", true);
    DrawUiUtils::setFontPixelSize(m_titleLabel, 24);
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(m_titleLabel);
    layout->addSpacing(40);

    m_tabWidget = new QTabWidget(this);
    m_tabWidget->setObjectName(QStringLiteral("loginTabBar"));
    m_tabWidget->setTabPosition(QTabWidget::North);
    m_tabWidget->setContentsMargins(0, 0, 0, 0);
    m_tabWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_loginPanel = new OskEmailLoginPanel(m_tabWidget);
    m_regPanel = new OskEmailRegPanel(m_tabWidget);
    m_tabWidget->addTab(m_loginPanel, tr("登录"));
    m_tabWidget->addTab(m_regPanel, tr("注册"));
    for (int i = 0; i < m_tabWidget->count(); ++i) {
        m_tabWidget->widget(i)->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(m_tabWidget);

    DrawUiUtils::loadStyleSheet(this, QStringLiteral("/account/OskLoginDialog.css"));
}

void OskLoginDialog::initConnect()
{
    if (m_loginMgr) {
        connect(m_loginMgr.get(), &OskLoginManager::emailRegisterResp, this, &OskLoginDialog::handleEmailRegResp);
        connect(m_loginMgr.get(), &OskLoginManager::passwordLoginResp, this, &OskLoginDialog::handlePasswordLoginResp);
        // Logging out clears the fields even when the window is open at that moment and no hide
        // event comes.
        connect(m_loginMgr.get(), &OskLoginManager::logouted, this, &OskLoginDialog::clearSecrets);
    }
    connect(m_tabWidget, &QTabWidget::currentChanged, this, &OskLoginDialog::onTabChanged);
}

// Covers every way of hiding, such as the title bar's close button, and not just the close() calls
// below. Qt also sends this event when the window system hides the window, for instance on
// minimizing.
void OskLoginDialog::hideEvent(QHideEvent *event)
{
    clearSecrets();
    KovWidget::hideEvent(event);
}

void OskLoginDialog::clearSecrets()
{
    m_loginPanel->clearSecrets();
    m_regPanel->clearSecrets();
}

void OskLoginDialog::handleEmailRegResp(int code)
{
    if (code == kLoginSuccess) {
        KovToast::showText(tr("恭喜，注册成功，请重新登录"), this);
        // Cleared here as well as in hideEvent, because close() on a window that is already hidden
        // brings no hide event.
        clearSecrets();
        close();
        return;
    }
    KovToast::showText(tr("注册失败(%1)").arg(code), this);
}

void OskLoginDialog::handlePasswordLoginResp(int code)
{
    if (code == kLoginSuccess) {
        KovToast::showText(tr("登录成功"), this);
        clearSecrets();
        close();
        return;
    }
    KovToast::showText(tr("登录失败(%1)").arg(code), this);
}

void OskLoginDialog::onTabChanged(int index)
{
    // Index 0 is the login tab because initUi adds it first; a change in the tab order has to be
    // matched here.
    m_titleLabel->setText(index == 0 ? tr("登录Torvex") : tr("注册Torvex"));
}
