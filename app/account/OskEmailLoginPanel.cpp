/*
 * Collects an email address, a password and an account type and passes them to the login manager.
 * The manager is fetched once at construction, and a login click first checks that both text
 * fields are filled. The outcome of the login is not handled in this panel.
 */
#include "app/account/OskEmailLoginPanel.h"

#include "app/account/OskAccountUi.h"

#include "KovWidgets/basic/KovComboBox.h"
#include "KovWidgets/basic/KovLineEdit.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraAccount/OskLoginManager.h"
#include "VelmoraAccount/VelmoraAccountEnums.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The label is created invisible, and a hidden widget takes no space in a layout, so the form
// shows only the placeholder texts.
QLabel *hiddenFieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setVisible(false);
    label->setProperty("fieldLabel", true);
    DrawUiUtils::setFontPixelSize(label, 16);
    return label;
}

} // namespace

// initUi has to run first, because initConnect connects the buttons it creates. If the manager is
// empty at this moment, it stays empty for the life of the panel.
OskEmailLoginPanel::OskEmailLoginPanel(QWidget *parent) : KovWidget(parent), m_loginMgr(OskAccountUi::loginManager())
{
    initUi();
    initConnect();
}

OskEmailLoginPanel::~OskEmailLoginPanel() = default;

void OskEmailLoginPanel::initUi()
{
    QVBoxLayout *outer = DrawUiUtils::createVLayout(0, 0, 0, 0, 0, this);
    QGridLayout *grid = DrawUiUtils::createGLayout(0, 40, 0, 0, 0, 8);
    outer->addLayout(grid);

    grid->addWidget(hiddenFieldLabel(tr("邮箱"), this), 0, 0);
    m_editEmail = DrawUiUtils::createLineEdit(QString(), tr("请输入邮箱"), nullptr, this);
    m_editEmail->setFixedHeight(48);
    DrawUiUtils::setFontPixelSize(m_editEmail, 16);
    grid->addWidget(m_editEmail, 1, 0);

    grid->addWidget(hiddenFieldLabel(tr("密码"), this), 3, 0);
    m_editPassword = DrawUiUtils::createLineEdit(QString(), tr("请输入密码"), nullptr, this);
    m_editPassword->setFixedHeight(48);
    DrawUiUtils::setFontPixelSize(m_editPassword, 16);
    // This call also sets m_btnShowPassword, which initConnect needs, and moves the password field
    // from the panel into the container.
    grid->addWidget(OskAccountUi::createPasswordInput(m_editPassword, m_btnShowPassword, this), 4, 0);

    grid->addWidget(hiddenFieldLabel(tr("账号类型"), this), 6, 0);
    m_cbTeamType = new KovComboBox(this);
    m_cbTeamType->setFixedHeight(48);
    DrawUiUtils::setFontPixelSize(m_cbTeamType, 16);
    // Each entry carries its enum value as item data, and the login reads that value back, so
    // entries can be reordered or translated without changing what is sent.
    m_cbTeamType->addItem(tr("个人版"), static_cast<int>(VelmoraAccountEnums::Personal));
    m_cbTeamType->addItem(tr("团队版"), static_cast<int>(VelmoraAccountEnums::Team));
    m_cbTeamType->setCurrentIndex(0);
    grid->addWidget(m_cbTeamType, 7, 0);

    outer->addSpacing(40);
    m_btnLogin = DrawUiUtils::createBtn(QStringLiteral("normalBtn"), tr("登录"), this);
    m_btnLogin->setFixedHeight(48);
    DrawUiUtils::setFontPixelSize(m_btnLogin, 16);
    m_btnLogin->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    outer->addWidget(m_btnLogin);
    outer->addStretch();
}

void OskEmailLoginPanel::initConnect()
{
    connect(m_btnLogin, &QPushButton::clicked, this, &OskEmailLoginPanel::onBtnLoginClicked);
    connect(m_btnShowPassword, &QPushButton::clicked, this, &OskEmailLoginPanel::onBtnShowPasswordClicked);
}

// Only the password is wiped; the address and the account type stay for another attempt.
void OskEmailLoginPanel::clearSecrets()
{
    m_editPassword->clear();
}

void OskEmailLoginPanel::onBtnLoginClicked()
{
    // Each field is paired with the message for leaving it empty.
    const QList<QPair<QLineEdit *, QString>> required{{m_editEmail, tr("请填写邮箱")},
                                                      {m_editPassword, tr("请填写密码")}};
    // A false result ends the click here, before the login manager is involved.
    if (!DrawUiUtils::checkLineEditsEmpty(required)) {
        return;
    }
    const auto teamType = static_cast<VelmoraAccountEnums::TeamType>(m_cbTeamType->currentData(Qt::UserRole).toInt());
    // Without a manager a click with filled fields does nothing.
    if (m_loginMgr) {
        // Blanks belong to a password; around an address they are only typing noise.
        m_loginMgr->loginPassword(m_editEmail->text().trimmed(), m_editPassword->text(), teamType);
    }
}

void OskEmailLoginPanel::onBtnShowPasswordClicked()
{
    OskAccountUi::togglePasswordVisible(m_editPassword, m_btnShowPassword);
}
