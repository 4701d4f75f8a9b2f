/*
 * Gives the account widgets their way to the login manager and a password field with an eye
 * button. The field starts hidden with the show icon, and each toggle reads the field's echo mode,
 * so no separate flag can drift from what is displayed.
 */
#include "app/account/OskAccountUi.h"

#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraAccount/OskLoginManager.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>

namespace {
const char *const kShowPwdIcon = ":/images/account/showPwd.svg";
const char *const kHidePwdIcon = ":/images/account/hidePwd.svg";
} // namespace

namespace OskAccountUi {

std::shared_ptr<OskLoginManager> loginManager()
{
    OskApplication *app = oskApp();
    OskAppController *ctrl = app ? app->appCtrler() : nullptr;
    return ctrl ? ctrl->loginMgr() : nullptr;
}

// The field is moved into the container, which then owns it together with the button. The click is
// left unconnected; the caller has to wire it to togglePasswordVisible.
QWidget *createPasswordInput(QLineEdit *field, QPushButton *&showButton, QWidget *parent)
{
    auto *container = new QWidget(parent);
    container->setObjectName(QStringLiteral("passwordInputContainer"));
    // A plain QWidget paints its style sheet background only with this attribute.
    container->setAttribute(Qt::WA_StyledBackground, true);
    QHBoxLayout *layout = DrawUiUtils::createHLayout(0, 0, 12, 0, 0, container);
    field->setParent(container);
    field->setEchoMode(QLineEdit::Password);
    showButton = DrawUiUtils::createBtn(QStringLiteral("pwdShowBtn"), QString(),
                                        QIcon(QString::fromLatin1(kShowPwdIcon)), container);
    showButton->setFixedSize(20, 20);
    showButton->setIconSize(QSize(20, 20));
    // Clicking the eye leaves the keyboard focus where it was, and Tab skips the button.
    showButton->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(field);
    layout->addWidget(showButton);
    return container;
}

void togglePasswordVisible(QLineEdit *field, QPushButton *showButton)
{
    // The icon shows what the next click will do, so plain text goes with the hide icon.
    if (field->echoMode() == QLineEdit::Password) {
        field->setEchoMode(QLineEdit::Normal);
        showButton->setIcon(QIcon(QString::fromLatin1(kHidePwdIcon)));
    } else {
        field->setEchoMode(QLineEdit::Password);
        showButton->setIcon(QIcon(QString::fromLatin1(kShowPwdIcon)));
    }
}

} // namespace OskAccountUi
