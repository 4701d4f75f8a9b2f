// The login window against a local server standing in for the backend: what the login and
// registration forms send, the answers' toasts, the code button's countdown, the secrets that
// never stay in the window, and the account button of the menu bar that follows the login.

#include "tests/app/account/AccountTestMain.h"
#include "tests/support/LogCapture.h"

#include "app/OskMainWindowMenuBar.h"
#include "app/OskWindowSeams.h"
#include "app/account/OskEmailLoginPanel.h"
#include "app/account/OskEmailRegPanel.h"
#include "app/account/OskLoginDialog.h"

#include "KovWidgets/basic/KovComboBox.h"
#include "KovWidgets/basic/KovLineEdit.h"
#include "KovWidgets/button/KovIconTextButton.h"
#include "KovWidgets/button/KovTextButton.h"
#include "VelmoraAccount/OskLoginManager.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>

namespace {

using Response = TestHttpServer::Response;

// Accepted answer for both the login and the registration route. The manager counts as logged in
// after it on the login route, while registrationAnswers expects a request to log in again.
const QByteArray kLoginOk =
    R"({"code":200,"data":{"uid":"10086","token":"tk-1","mqttClientId":"mq-1","teamCode":"T1"}})";
// Served by init() on the profile route. The username here is what
// accountButtonFollowsTheLoginState waits for on the menu bar button, so the two texts must change
// together.
const QByteArray kProfileOk =
    R"({"code":200,"data":{"username":"飞手","email":"pilot@example.com","teamType":1,"teamRole":100}})";

// Borrowed pointer to the application's one login manager, which the tests share. It goes through
// oskApp(), so it can be called only while the application object and its controller exist.
OskLoginManager *loginMgr()
{
    return oskApp()->appCtrler()->loginMgr().get();
}

// A body that is not a JSON object gives an empty object rather than a failure here. Looking up a
// key then yields an empty string or 0, so a test expecting an empty value needs a second,
// non-empty check beside it.
QJsonObject bodyOf(const TestHttpServer::Request &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// The form in which both panels are expected to send a password: the MD5 of its UTF-8 bytes as
// lower-case hex, with the 32 characters in reverse order. The reversal works on characters, not
// on byte pairs, so a hash that ends in "7e" is sent starting with "e7".
QString digest(const QString &password)
{
    QByteArray hex = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex();
    std::reverse(hex.begin(), hex.end());
    return QString::fromLatin1(hex);
}

// QIcon has no comparison of its own, so icons are compared by their pixels. Both sides must be
// rendered at the same size for equal icons to give equal images.
QImage iconImage(const QIcon &icon)
{
    return icon.pixmap(QSize(20, 20)).toImage();
}

// Fills the whole registration form, with blanks around the address, the nickname and the code on
// purpose: registrationSendsWhatWasTyped checks which of them are trimmed. The two passwords are
// parameters so that a test can make them differ.
void fillRegistration(OskEmailRegPanel *panel, const QString &password, const QString &confirmation)
{
    panel->emailEdit()->setText(QStringLiteral("  new.pilot@example.com "));
    panel->nicknameEdit()->setText(QStringLiteral(" 新飞手 "));
    panel->passwordEdit()->setText(password);
    panel->confirmEdit()->setText(confirmation);
    panel->captchaEdit()->setText(QStringLiteral(" 123456 "));
}

} // namespace

// Qt Test runs the slots in the order of their declaration, and init() and cleanup() around every
// data row. The login manager, the server and the toast record outlive a single test, so init()
// puts them back to a known state, while each test builds its own dialog. A slot ending in _data
// supplies the rows for the slot of the same name, and its column names must match the QFETCH
// names there.
class TestOskLoginDialog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void shellOpensTheDialog();
    void loginSendsWhatWasTyped_data();
    void loginSendsWhatWasTyped();
    void emptyFieldsSendNothing_data();
    void emptyFieldsSendNothing();
    void loginAnswers_data();
    void loginAnswers();
    void titleFollowsTheTab();
    void passwordToggles();
    void captchaCountdownRunsOut();
    void captchaAnswers_data();
    void captchaAnswers();
    void captchaLogMasksTheAddress();
    void registrationSendsWhatWasTyped();
    void registrationRefusesAMismatchedConfirmation();
    void registrationEmptyFields_data();
    void registrationEmptyFields();
    void registrationAnswers_data();
    void registrationAnswers();
    void secretsLeaveWithTheWindowAndTheLogout();
    void accountButtonFollowsTheLoginState();
};

// Starts each test logged out, with every route answering with success and with nothing recorded.
// A test that needs a refusal overrides its route afterwards, and that override lasts until the
// next init().
void TestOskLoginDialog::init()
{
    // The accepted row of loginAnswers ends logged in, and so may a test that fails halfway.
    if (loginMgr()->loginState() == VelmoraAccountEnums::Logined) {
        loginMgr()->logout();
    }
    TestHttpServer &server = AccountTest::backend();
    server.route("POST", "/account/login", Response::json(kLoginOk));
    server.route("POST", "/account/register-email", Response::json(kLoginOk));
    server.route("GET", "/account/user-profile", Response::json(kProfileOk));
    server.route("POST", "/captcha/email", Response::json(R"({"code":200})"));
    // Must stay ahead of the test body: the tests wait for a request count of exactly 1, which a
    // leftover request would satisfy too early or overshoot.
    server.clearRequests();
    // captchaAnswers reads an empty last text as "no toast was shown", which holds only when the
    // text of the test before is gone.
    KovToast::resetTestRecord();
}

// The dialog of the test is already destroyed here, as it was local to the test function, so late
// answers reach the login manager without a window listening.
void TestOskLoginDialog::cleanup()
{
    // Answers still on their way must not reach the next test's window.
    QTRY_COMPARE(AccountTest::backend().inFlight(), 0);
    // Handles what is already queued in this process once the server has nothing left to answer,
    // so that it does not run inside the next test.
    QCoreApplication::processEvents();
}

// Goes through the seam the shell uses instead of constructing the dialog directly, and pins what
// a user sees first: size, title, tab names, team type and a masked password.
void TestOskLoginDialog::shellOpensTheDialog()
{
    // The seam returns a plain QWidget, which the test takes over and deletes. The cast below
    // gives null if another kind of window comes back.
    std::unique_ptr<QWidget> window(OskWindowSeams::createLoginDialog());
    auto *dialog = qobject_cast<OskLoginDialog *>(window.get());
    QVERIFY(dialog);
    QVERIFY(dialog->isWindow());
    QCOMPARE(dialog->size(), QSize(440, 628));
    QCOMPARE(dialog->property("form").toBool(), true);
    QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("登录Torvex"));
    QCOMPARE(dialog->tabWidget()->objectName(), QStringLiteral("loginTabBar"));
    QCOMPARE(dialog->tabWidget()->tabText(0), QStringLiteral("登录"));
    QCOMPARE(dialog->tabWidget()->tabText(1), QStringLiteral("注册"));
    QVERIFY(!dialog->styleSheet().isEmpty());
    QCOMPARE(dialog->loginPanel()->teamTypeCombo()->currentText(), QStringLiteral("个人版"));
    QCOMPARE(dialog->loginPanel()->passwordEdit()->echoMode(), QLineEdit::Password);
}

// The address loses blanks and tabs at its ends, but the password is hashed exactly as typed. The
// team type sent is the combo index plus one: index 0 goes out as 1 and index 1 as 2.
void TestOskLoginDialog::loginSendsWhatWasTyped_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("teamIndex");
    QTest::addColumn<QString>("sentAccount");
    QTest::addColumn<int>("sentTeamType");
    QTest::newRow("personal, address trimmed") << QStringLiteral("  pilot@example.com\t") << QStringLiteral("pw") << 0
                                               << QStringLiteral("pilot@example.com") << 1;
    QTest::newRow("team, password keeps its blanks") << QStringLiteral("pilot@example.com") << QStringLiteral(" p w ")
                                                     << 1 << QStringLiteral("pilot@example.com") << 2;
}

void TestOskLoginDialog::loginSendsWhatWasTyped()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(int, teamIndex);
    QFETCH(QString, sentAccount);
    QFETCH(int, sentTeamType);

    // The answer does not matter here, only the body sent. A refusal keeps the accepted login of
    // init() from starting a session and fetching the profile.
    AccountTest::backend().route("POST", "/account/login", Response::json(R"({"code":40001})"));
    OskLoginDialog dialog;
    OskEmailLoginPanel *panel = dialog.loginPanel();
    panel->emailEdit()->setText(email);
    panel->passwordEdit()->setText(password);
    panel->teamTypeCombo()->setCurrentIndex(teamIndex);
    panel->loginButton()->click();

    // The click returns before the request has travelled, so the count is polled while the event
    // loop runs. Reading first() is valid only after this check has passed.
    QTRY_COMPARE(AccountTest::backend().requestCount(QStringLiteral("/account/login")), 1);
    const QJsonObject body = bodyOf(AccountTest::backend().requests(QStringLiteral("/account/login")).first());
    QCOMPARE(body.value(QStringLiteral("account")).toString(), sentAccount);
    // The expected value is computed from the typed password, blanks included, so trimming it
    // before the hash would fail the second row.
    QCOMPARE(body.value(QStringLiteral("password")).toString(), digest(password));
    QCOMPARE(body.value(QStringLiteral("teamType")).toInt(), sentTeamType);
}

// An address made of blanks counts as missing. The last row fixes the order of the checks: with
// both fields empty, only the address is reported.
void TestOskLoginDialog::emptyFieldsSendNothing_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("toast");
    QTest::newRow("no address") << QString() << QStringLiteral("pw") << QStringLiteral("请填写邮箱");
    QTest::newRow("blank address") << QStringLiteral("   ") << QStringLiteral("pw") << QStringLiteral("请填写邮箱");
    QTest::newRow("no password") << QStringLiteral("pilot@example.com") << QString() << QStringLiteral("请填写密码");
    QTest::newRow("both empty: the address first") << QString() << QString() << QStringLiteral("请填写邮箱");
}

void TestOskLoginDialog::emptyFieldsSendNothing()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, toast);
    OskLoginDialog dialog;
    dialog.loginPanel()->emailEdit()->setText(email);
    dialog.loginPanel()->passwordEdit()->setText(password);
    dialog.loginPanel()->loginButton()->click();
    // Compared without waiting, because the refusal happens inside the click and not after an
    // answer.
    QCOMPARE(KovToast::lastText(), toast);
    // One toast even when both fields are empty: the form stops at the first field that fails.
    QCOMPARE(KovToast::shownCount(), 1);
    // A request would have reached the server long before the one sent after it.
    AccountTest::backend().route("POST", "/captcha/email", Response::json(R"({"code":200})"));
    // The code button sends without checking the address, so it works as a marker even with the
    // registration form empty. Once this request has arrived, a login count of 0 means that none
    // was sent, not that it is late.
    dialog.regPanel()->captchaButton()->click();
    QTRY_COMPARE(AccountTest::backend().requestCount(QStringLiteral("/captcha/email")), 1);
    QCOMPARE(AccountTest::backend().requestCount(QStringLiteral("/account/login")), 0);
}

// The closed column stands for three outcomes that go together: the window is hidden, the password
// field is emptied and the manager is logged in. A refusal must leave all three the other way
// round.
void TestOskLoginDialog::loginAnswers_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<bool>("closed");
    QTest::newRow("accepted") << kLoginOk << QStringLiteral("登录成功") << true;
    QTest::newRow("refused") << QByteArray(R"({"code":40001})") << QStringLiteral("登录失败(40001)") << false;
}

void TestOskLoginDialog::loginAnswers()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, toast);
    QFETCH(bool, closed);
    AccountTest::backend().route("POST", "/account/login", Response::json(reply));
    OskLoginDialog dialog;
    // The window has to be on screen first, or the check that it is no longer visible after a
    // login would hold without anything having closed it.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.loginPanel()->emailEdit()->setText(QStringLiteral("pilot@example.com"));
    dialog.loginPanel()->passwordEdit()->setText(QStringLiteral("secret-pw"));
    dialog.loginPanel()->loginButton()->click();

    // The toast is the sign that the answer was handled. The checks below do not wait, so closing,
    // clearing and the login state must be settled in the same turn of the event loop.
    QTRY_COMPARE(KovToast::lastText(), toast);
    QCOMPARE(dialog.isVisible(), !closed);
    // After a login the password is gone; after a refusal it stays for another try.
    QCOMPARE(dialog.loginPanel()->passwordEdit()->text().isEmpty(), closed);
    QCOMPARE(dialog.loginPanel()->emailEdit()->text(), QStringLiteral("pilot@example.com"));
    QCOMPARE(loginMgr()->loginState() == VelmoraAccountEnums::Logined, closed);
}

// The dialog opens on tab 0, so the test moves away first. Setting index 0 at once would change
// nothing and prove nothing about the title.
void TestOskLoginDialog::titleFollowsTheTab()
{
    OskLoginDialog dialog;
    dialog.tabWidget()->setCurrentIndex(1);
    QCOMPARE(dialog.titleLabel()->text(), QStringLiteral("注册Torvex"));
    dialog.tabWidget()->setCurrentIndex(0);
    QCOMPARE(dialog.titleLabel()->text(), QStringLiteral("登录Torvex"));
}

void TestOskLoginDialog::passwordToggles()
{
    OskLoginDialog dialog;
    const QImage shown = iconImage(QIcon(QStringLiteral(":/images/account/showPwd.svg")));
    const QImage hidden = iconImage(QIcon(QStringLiteral(":/images/account/hidePwd.svg")));
    // Guards the icon checks below: if the two images were the same, for instance because both
    // failed to load, every comparison would pass whatever the buttons showed.
    QVERIFY(shown != hidden);
    // Pairs each password field with the button that reveals it: one on the login form, two on the
    // registration form.
    const QList<QPair<QLineEdit *, QPushButton *>> toggles{
        {dialog.loginPanel()->passwordEdit(), dialog.loginPanel()->showPasswordButton()},
        {dialog.regPanel()->passwordEdit(), dialog.regPanel()->showPasswordButton()},
        {dialog.regPanel()->confirmEdit(), dialog.regPanel()->showConfirmButton()},
    };
    for (const auto &[edit, button] : toggles) {
        // Without focus of its own, the button leaves the cursor in the password field when it is
        // clicked.
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        // The icon tells what a click will do, not the present state: a masked field carries the
        // "show" icon and a readable one the "hide" icon.
        QCOMPARE(iconImage(button->icon()), shown);
        button->click();
        QCOMPARE(edit->echoMode(), QLineEdit::Normal);
        QCOMPARE(iconImage(button->icon()), hidden);
        button->click();
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QCOMPARE(iconImage(button->icon()), shown);
    }
    // Each toggle acts on its own field only.
    dialog.regPanel()->showPasswordButton()->click();
    QCOMPARE(dialog.regPanel()->confirmEdit()->echoMode(), QLineEdit::Password);
}

// Follows one countdown from the click to its end and then starts a second one. The text goes from
// 60 to 0 and back to the idle label, with the button disabled on the way.
void TestOskLoginDialog::captchaCountdownRunsOut()
{
    OskLoginDialog dialog;
    OskEmailRegPanel *panel = dialog.regPanel();
    KovTextButton *button = panel->captchaButton();
    QCOMPARE(button->text(), QStringLiteral("获取"));
    // The timer is made by the first click, so countdownTimer() is null until then and callers
    // must check it.
    QVERIFY(!panel->countdownTimer());
    QStringList texts;
    // Set before the click that starts the timer. At 2 ms a tick, the 61 ticks take roughly an
    // eighth of a second instead of a minute.
    panel->setCountdownIntervalMs(2);

    // No check of the address: an empty one goes out and the countdown starts.
    button->click();
    QCOMPARE(button->text(), QStringLiteral("重新获取(60)"));
    QVERIFY(!button->isEnabled());
    QTimer *timer = panel->countdownTimer();
    QVERIFY(timer);
    // Connected after the panel's own handler, and slots run in the order of connection, so each
    // recorded text is the one the tick has just set. That is why the first entry is 59 and not
    // 60.
    connect(timer, &QTimer::timeout, this, [&texts, button] { texts << button->text(); });
    QTRY_COMPARE(AccountTest::backend().requestCount(QStringLiteral("/captcha/email")), 1);
    const QJsonObject body = bodyOf(AccountTest::backend().requests(QStringLiteral("/captcha/email")).first());
    QCOMPARE(body.value(QStringLiteral("email")).toString(), QString());
    // Also shows that the body was parsed: an unreadable one would pass the empty address check
    // above, but not this one.
    QCOMPARE(body.value(QStringLiteral("usage")).toString(), QStringLiteral("register"));

    // Every second shown, down to 0, then the button is usable again.
    QTRY_COMPARE(button->text(), QStringLiteral("获取"));
    QVERIFY(button->isEnabled());
    QVERIFY(!timer->isActive());
    // 60 is set by the click and not by a tick, so the ticks give 59 down to 0, which is 60 texts,
    // plus the idle label: 61. Index 59 therefore holds 59 - 59 = 0.
    QCOMPARE(texts.size(), 61);
    QCOMPARE(texts.first(), QStringLiteral("重新获取(59)"));
    QCOMPARE(texts.at(59), QStringLiteral("重新获取(0)"));
    QCOMPARE(texts.last(), QStringLiteral("获取"));

    // A second round starts from 60 again, with the same timer.
    QSignalSpy answered(loginMgr(), &OskLoginManager::emailRegCaptchaResp);
    button->click();
    QCOMPARE(button->text(), QStringLiteral("重新获取(60)"));
    // A new timer for each round would leave the old one behind with its connections.
    QCOMPARE(panel->countdownTimer(), timer);
    // Its answer comes here, not in the middle of the next test's wait for an answer of its own.
    QVERIFY(answered.wait(10000));
}

// Only an explicit refusal ends the countdown early and shows a toast. An answer without a code,
// such as the empty array, is treated like a mailed one: the countdown runs on and no toast
// appears.
void TestOskLoginDialog::captchaAnswers_data()
{
    QTest::addColumn<Response>("reply");
    QTest::addColumn<bool>("countdownGoesOn");
    QTest::addColumn<QString>("toast");
    QTest::newRow("mailed") << Response::json(R"({"code":200})") << true << QString();
    QTest::newRow("no usable answer") << Response::json("[]") << true << QString();
    QTest::newRow("refused") << Response::json(R"({"code":40010})") << false
                             << QStringLiteral("邮箱验证码获取失败(40010)");
}

void TestOskLoginDialog::captchaAnswers()
{
    QFETCH(Response, reply);
    QFETCH(bool, countdownGoesOn);
    QFETCH(QString, toast);
    AccountTest::backend().route("POST", "/captcha/email", reply);
    OskLoginDialog dialog;
    OskEmailRegPanel *panel = dialog.regPanel();
    panel->emailEdit()->setText(QStringLiteral("pilot@example.com"));
    // Created before the click, so that the answer cannot arrive unseen. Waiting for the signal,
    // not for a toast, is needed because two of the rows expect none.
    QSignalSpy answered(loginMgr(), &OskLoginManager::emailRegCaptchaResp);
    panel->captchaButton()->click();
    QVERIFY(answered.wait(10000));
    QCOMPARE(KovToast::lastText(), toast);
    QCOMPARE(panel->captchaButton()->isEnabled(), !countdownGoesOn);
    QVERIFY(panel->countdownTimer());
    QCOMPARE(panel->countdownTimer()->isActive(), countdownGoesOn);
    // The interval is left as the panel sets it, so the answer is expected before the first tick
    // and the text still reads 60. After a refusal the label is back at once, ready for another
    // try.
    QCOMPARE(panel->captchaButton()->text(), countdownGoesOn ? QStringLiteral("重新获取(60)") : QStringLiteral("获取"));
}

void TestOskLoginDialog::captchaLogMasksTheAddress()
{
    // Captures from trace level up, and before the dialog exists, so the address is looked for in
    // the most detailed output as well.
    LogCapture log(spdlog::level::trace, LogCapture::Restore::Never);
    // A refusal makes the failure line appear too, so both log lines of the exchange are covered.
    AccountTest::backend().route("POST", "/captcha/email", Response::json(R"({"code":40010})"));
    OskLoginDialog dialog;
    const QString address = QStringLiteral("pilot.one@example.com");
    dialog.regPanel()->emailEdit()->setText(address);
    QSignalSpy answered(loginMgr(), &OskLoginManager::emailRegCaptchaResp);
    dialog.regPanel()->captchaButton()->click();
    QVERIFY(answered.wait(10000));
    QVERIFY(log.count("<Login> request email register captcha for p***@example.com") == 1);
    QVERIFY(log.count("get email reg captcha failed") == 1);
    // Searches the whole capture, not just the two lines above, for the full address.
    QCOMPARE(log.count(address), 0);
}

void TestOskLoginDialog::registrationSendsWhatWasTyped()
{
    AccountTest::backend().route("POST", "/account/register-email", Response::json(R"({"code":40302})"));
    OskLoginDialog dialog;
    // The leading and inner blanks must survive into the digest. Both fields get the same text,
    // since a difference would stop the form before it sends.
    fillRegistration(dialog.regPanel(), QStringLiteral(" pw 1"), QStringLiteral(" pw 1"));
    dialog.regPanel()->registerButton()->click();
    QTRY_COMPARE(AccountTest::backend().requestCount(QStringLiteral("/account/register-email")), 1);
    const QJsonObject body = bodyOf(AccountTest::backend().requests(QStringLiteral("/account/register-email")).first());
    QCOMPARE(body.value(QStringLiteral("email")).toString(), QStringLiteral("new.pilot@example.com"));
    QCOMPARE(body.value(QStringLiteral("captcha")).toString(), QStringLiteral("123456"));
    QCOMPARE(body.value(QStringLiteral("password")).toString(), digest(QStringLiteral(" pw 1")));
    // Unlike the address and the code, the nickname is sent with its outer blanks.
    QCOMPARE(body.value(QStringLiteral("username")).toString(), QStringLiteral(" 新飞手 "));
}

// The comparison is made in the window: the toast is there as soon as the click returns, and no
// registration request reaches the server.
void TestOskLoginDialog::registrationRefusesAMismatchedConfirmation()
{
    OskLoginDialog dialog;
    fillRegistration(dialog.regPanel(), QStringLiteral("pw-1"), QStringLiteral("pw-2"));
    dialog.regPanel()->registerButton()->click();
    QCOMPARE(KovToast::lastText(), QStringLiteral("两次输入的密码不一致"));
    // The captcha request goes out after the refused registration would have.
    dialog.regPanel()->captchaButton()->click();
    QTRY_COMPARE(AccountTest::backend().requestCount(QStringLiteral("/captcha/email")), 1);
    QCOMPARE(AccountTest::backend().requestCount(QStringLiteral("/account/register-email")), 0);
}

// The number is an index into the fields list of registrationEmptyFields, so the rows and that
// list must keep the same order.
void TestOskLoginDialog::registrationEmptyFields_data()
{
    QTest::addColumn<int>("emptied");
    QTest::addColumn<QString>("toast");
    QTest::newRow("e-mail") << 0 << QStringLiteral("请填写邮箱");
    QTest::newRow("nickname") << 1 << QStringLiteral("请填写用户名");
    QTest::newRow("password") << 2 << QStringLiteral("请设置密码");
    QTest::newRow("confirmation") << 3 << QStringLiteral("请再次确认密码");
    QTest::newRow("code") << 4 << QStringLiteral("请填写邮箱验证码");
}

void TestOskLoginDialog::registrationEmptyFields()
{
    QFETCH(int, emptied);
    QFETCH(QString, toast);
    OskLoginDialog dialog;
    OskEmailRegPanel *panel = dialog.regPanel();
    fillRegistration(panel, QStringLiteral("pw"), QStringLiteral("pw"));
    const QList<KovLineEdit *> fields{panel->emailEdit(), panel->nicknameEdit(), panel->passwordEdit(),
                                      panel->confirmEdit(), panel->captchaEdit()};
    // Two blanks count as empty in every field, the passwords included. In the password row the
    // confirmation still holds "pw", so the expected toast also shows that the empty check comes
    // before the comparison of the two.
    fields.at(emptied)->setText(QStringLiteral("  "));
    panel->registerButton()->click();
    QCOMPARE(KovToast::lastText(), toast);
    panel->captchaButton()->click();
    QTRY_COMPARE(AccountTest::backend().requestCount(QStringLiteral("/captcha/email")), 1);
    QCOMPARE(AccountTest::backend().requestCount(QStringLiteral("/account/register-email")), 0);
}

// As in loginAnswers_data, closed also says whether the password and the code are emptied. After a
// wrong code they stay, so the user can correct the form without typing everything again.
void TestOskLoginDialog::registrationAnswers_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<bool>("closed");
    QTest::newRow("registered") << kLoginOk << QStringLiteral("恭喜，注册成功，请重新登录") << true;
    QTest::newRow("wrong code") << QByteArray(R"({"code":40302})") << QStringLiteral("注册失败(40302)") << false;
}

void TestOskLoginDialog::registrationAnswers()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, toast);
    QFETCH(bool, closed);
    AccountTest::backend().route("POST", "/account/register-email", Response::json(reply));
    OskLoginDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.tabWidget()->setCurrentIndex(1);
    fillRegistration(dialog.regPanel(), QStringLiteral("pw"), QStringLiteral("pw"));
    dialog.regPanel()->registerButton()->click();
    // Polls until the answer has been handled; the visibility and the fields are then read without
    // a further wait.
    QTRY_COMPARE(KovToast::lastText(), toast);
    QCOMPARE(dialog.isVisible(), !closed);
    QCOMPARE(dialog.regPanel()->passwordEdit()->text().isEmpty(), closed);
    QCOMPARE(dialog.regPanel()->captchaEdit()->text().isEmpty(), closed);
}

// Covers two separate ways out for the secrets: closing the window, and a logout while the window
// is still open.
void TestOskLoginDialog::secretsLeaveWithTheWindowAndTheLogout()
{
    OskLoginDialog dialog;
    auto fill = [&dialog] {
        dialog.loginPanel()->emailEdit()->setText(QStringLiteral("pilot@example.com"));
        dialog.loginPanel()->passwordEdit()->setText(QStringLiteral("pw"));
        fillRegistration(dialog.regPanel(), QStringLiteral("pw"), QStringLiteral("pw"));
    };
    // The four fields that count as secret: the login password, the new password, its confirmation
    // and the mailed code. A new secret field has to be added here and to fill.
    auto secretsGone = [&dialog] {
        return dialog.loginPanel()->passwordEdit()->text().isEmpty()
               && dialog.regPanel()->passwordEdit()->text().isEmpty()
               && dialog.regPanel()->confirmEdit()->text().isEmpty()
               && dialog.regPanel()->captchaEdit()->text().isEmpty();
    };

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    fill();
    // The dialog lives on the stack and is shown again below, so closing may only hide it; a
    // window that deleted itself on close would break the rest of the test.
    dialog.close();
    QVERIFY(secretsGone());
    // What is no secret stays for the next showing.
    QCOMPARE(dialog.loginPanel()->emailEdit()->text(), QStringLiteral("pilot@example.com"));
    QCOMPARE(dialog.regPanel()->nicknameEdit()->text(), QStringLiteral(" 新飞手 "));

    dialog.show();
    // Needed again because closing has emptied the fields; without it the check after the logout
    // would pass by itself.
    fill();
    // Nobody is logged in at this point, as init() saw to that, yet the logout must still empty
    // the fields, and before the call returns.
    loginMgr()->logout();
    QVERIFY(secretsGone());
}

void TestOskLoginDialog::accountButtonFollowsTheLoginState()
{
    OskMainWindowMenuBar bar;
    // Found by type alone, so the test relies on the account button being the first
    // KovIconTextButton in the bar.
    auto *button = bar.findChild<KovIconTextButton *>();
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("未登录"));

    OskLoginDialog dialog;
    dialog.loginPanel()->emailEdit()->setText(QStringLiteral("pilot@example.com"));
    dialog.loginPanel()->passwordEdit()->setText(QStringLiteral("pw"));
    dialog.loginPanel()->loginButton()->click();
    // The name comes with the profile the manager asks for after the login.
    QTRY_COMPARE(button->text(), QStringLiteral("飞手"));

    // A second, refused attempt leaves the user logged in, and the button says so.
    AccountTest::backend().route("POST", "/account/login", Response::json(R"({"code":40001})"));
    // The password has to be typed again, because the accepted login emptied the field; the
    // address is still there.
    dialog.loginPanel()->passwordEdit()->setText(QStringLiteral("wrong"));
    dialog.loginPanel()->loginButton()->click();
    // Waiting for the refusal's toast matters: the state and the button text already had the
    // expected values before the answer, so checking at once would prove nothing.
    QTRY_COMPARE(KovToast::lastText(), QStringLiteral("登录失败(40001)"));
    QCOMPARE(loginMgr()->loginState(), VelmoraAccountEnums::Logined);
    QCOMPARE(button->text(), QStringLiteral("飞手"));

    loginMgr()->logout();
    // No wait here: the bar must follow the logout within the call itself.
    QCOMPARE(button->text(), QStringLiteral("未登录"));
}

// Supplies main() with the local backend already listening when the controller is made. If the
// port or the server cannot be had, no test runs and the program returns 1. AccountTest::backend()
// dereferences a pointer that is set just for this run, so it must not be used from static
// initialisers.
VELMORA_ACCOUNT_TEST_MAIN(TestOskLoginDialog)

#include "tst_osklogindialog.moc"
