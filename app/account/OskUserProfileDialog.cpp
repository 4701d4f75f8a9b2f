/*
 * Shows the account data held by the login manager and offers logging out. The constructor builds
 * the labels first, fills them if a user is logged in, and then listens for refreshed profiles,
 * which run through the same fill routine. The dialog keeps no copy of the data beyond the label
 * texts, so a refresh simply overwrites them. The two team rows are built for every account and
 * shown or hidden with the account type.
 */
#include "app/account/OskUserProfileDialog.h"

#include "app/account/OskAccountUi.h"

#include "KovWidgets/basic/KovAvatarWidget.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraAccount/OskLoginManager.h"
#include "VelmoraAccount/VelmoraAccountEnums.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The single answer code that makes the dialog read the profile again.
constexpr int kProfileSuccess = 200;

QLabel *captionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setProperty("fieldLabel", true);
    DrawUiUtils::setFontPixelSize(label, 16);
    return label;
}

QLabel *valueLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setProperty("fieldValue", true);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    DrawUiUtils::setFontPixelSize(label, 16);
    return label;
}

// Stands in for an empty optional text, so the row does not look broken. A free function has no
// tr(), so the dialog's translation context is named by hand.
QString orNone(const QString &text)
{
    return text.isEmpty() ? QCoreApplication::translate("OskUserProfileDialog", "暂无") : text;
}

} // namespace

OskUserProfileDialog::OskUserProfileDialog(QWidget *parent) : QDialog(parent), m_loginMgr(OskAccountUi::loginManager())
{
    initUi();
    if (m_loginMgr && m_loginMgr->loginState() == VelmoraAccountEnums::Logined) {
        fillFromLoginManager();
    }
    initConnect();
}

OskUserProfileDialog::~OskUserProfileDialog() = default;

// Static, so the text can be had without a dialog. A number outside the known types gives "未知"
// rather than an empty row; teamMemberRoleText treats roles the same way.
QString OskUserProfileDialog::teamTypeText(int teamType)
{
    switch (teamType) {
    case VelmoraAccountEnums::Personal: return tr("个人版");
    case VelmoraAccountEnums::Team: return tr("团队版");
    default: return tr("未知");
    }
}

QString OskUserProfileDialog::teamMemberRoleText(int role)
{
    switch (role) {
    case VelmoraAccountEnums::Creator: return tr("团队创建人");
    case VelmoraAccountEnums::Admin: return tr("管理员");
    case VelmoraAccountEnums::Member: return tr("成员");
    default: return tr("未知");
    }
}

void OskUserProfileDialog::initUi()
{
    resize(400, 314);
    setProperty("form", true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(tr("账号信息"));

    QVBoxLayout *layout = DrawUiUtils::createVLayout(40, 16, 40, 60, 40, this);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(12);
    m_avatar = new KovAvatarWidget(this);
    m_avatar->setFixedSize(56, 56);
    m_nameLabel = new QLabel(this);
    m_nameLabel->setProperty("headerName", true);
    DrawUiUtils::setFontPixelSize(m_nameLabel, 20);
    header->addWidget(m_avatar);
    header->addWidget(m_nameLabel, 1);
    layout->addLayout(header);
    layout->addSpacing(16);

    auto *fields = new QVBoxLayout;
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(16);
    // Keeps a caption 8 pixels above its value while groups stand 16 apart. When both labels of a
    // group are hidden its layout counts as empty, so the row closes up without leaving a gap.
    auto addGroup = [fields](QLabel *caption, QLabel *value) {
        auto *group = new QVBoxLayout;
        group->setContentsMargins(0, 0, 0, 0);
        group->setSpacing(8);
        group->addWidget(caption);
        group->addWidget(value);
        fields->addLayout(group);
    };
    m_emailValue = valueLabel(this);
    addGroup(captionLabel(tr("邮箱"), this), m_emailValue);
    m_signatureValue = valueLabel(this);
    addGroup(captionLabel(tr("签名"), this), m_signatureValue);
    m_teamTypeValue = valueLabel(this);
    addGroup(captionLabel(tr("账号类型"), this), m_teamTypeValue);
    // Unlike the captions above, those of the two team rows are kept in members, because they have
    // to be hidden together with their values.
    m_teamNameLabel = captionLabel(tr("团队名称"), this);
    m_teamNameValue = valueLabel(this);
    addGroup(m_teamNameLabel, m_teamNameValue);
    m_roleLabel = captionLabel(tr("角色"), this);
    m_roleValue = valueLabel(this);
    addGroup(m_roleLabel, m_roleValue);
    layout->addLayout(fields, 1);

    m_btnLogout = DrawUiUtils::createBtn(QStringLiteral("errorBtn"), tr("退出登录"), this);
    DrawUiUtils::setFontPixelSize(m_btnLogout, 16);
    layout->addWidget(m_btnLogout);

    DrawUiUtils::loadStyleSheet(this, QStringLiteral("/account/OskUserProfileDialog.css"));
}

void OskUserProfileDialog::initConnect()
{
    if (m_loginMgr) {
        connect(m_loginMgr.get(), &OskLoginManager::userProfileRefreshResp, this,
                &OskUserProfileDialog::handleUserProfileRefreshResp);
    }
    connect(m_btnLogout, &QPushButton::clicked, this, &OskUserProfileDialog::onBtnLogoutClicked);
}

// Uses m_loginMgr without a check, so callers must make sure that it is set; both of them also
// require the logged-in state. Can be called repeatedly, since each call overwrites the earlier
// texts.
void OskUserProfileDialog::fillFromLoginManager()
{
    const QString userName = m_loginMgr->userName();
    m_avatar->setUserName(userName);
    m_nameLabel->setText(userName);
    m_emailValue->setText(m_loginMgr->email());
    m_signatureValue->setText(orNone(m_loginMgr->signature()));
    const int teamType = m_loginMgr->teamType();
    m_teamTypeValue->setText(teamTypeText(teamType));
    // Visibility is set both ways on each fill, so an account that becomes a team account, or
    // stops being one, is shown correctly after a refresh. For other types the team texts are left
    // as they were, out of sight.
    const bool team = teamType == VelmoraAccountEnums::Team;
    for (QLabel *label : {m_teamNameLabel, m_teamNameValue, m_roleLabel, m_roleValue}) {
        label->setVisible(team);
    }
    if (team) {
        m_teamNameValue->setText(orNone(m_loginMgr->teamName()));
        m_roleValue->setText(teamMemberRoleText(m_loginMgr->teamMemberRole()));
    }
}

void OskUserProfileDialog::handleUserProfileRefreshResp(int code)
{
    // The state is checked again because an answer can arrive after the user has logged out, and
    // filling then would show data of a session that is over. A failed refresh keeps the values
    // already shown.
    if (code != kProfileSuccess || !m_loginMgr || m_loginMgr->loginState() != VelmoraAccountEnums::Logined) {
        return;
    }
    fillFromLoginManager();
}

void OskUserProfileDialog::onBtnLogoutClicked()
{
    if (m_loginMgr) {
        m_loginMgr->logout();
    }
    // Closes the dialog with the Accepted result in either case, even when there is no login
    // manager to log out from.
    accept();
}
