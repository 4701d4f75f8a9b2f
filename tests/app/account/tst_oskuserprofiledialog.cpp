// The user profile dialog over a real login against a local backend: what it shows for personal
// and team accounts, a refreshed profile while it is open, and logging out, also as the menu bar
// opens it.

#include "tests/app/account/AccountTestMain.h"

#include "app/OskMainWindowMenuBar.h"
#include "app/account/OskUserProfileDialog.h"

#include "KovWidgets/basic/KovAvatarWidget.h"
#include "KovWidgets/button/KovIconTextButton.h"
#include "VelmoraAccount/OskLoginManager.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace {

using Response = TestHttpServer::Response;

// Body that init() routes to POST /account/login for each test. It holds the login data alone;
// name, email and team come from the separate profile reply that logInWithProfile() routes.
const QByteArray kLoginOk =
    R"({"code":200,"data":{"uid":"10086","token":"tk-1","mqttClientId":"mq-1","teamCode":"T1"}})";

// The manager belongs to the application, not to a test, so a login made in one test is still
// there in the next until init() ends it. The pointer is borrowed.
OskLoginManager *loginMgr()
{
    return oskApp()->appCtrler()->loginMgr().get();
}

QByteArray profile(const QByteArray &fields)
{
    return R"({"code":200,"data":{"username":"飞手","email":"pilot@example.com",)" + fields + "}}";
}

// Logs in and waits for the profile the manager asks for right after.
bool logInWithProfile(const QByteArray &profileReply)
{
    // The route has to stand before the login, since the manager fetches the profile on its own
    // once logged in. The same goes for the spy, which records only signals emitted after it is
    // made.
    AccountTest::backend().route("GET", "/account/user-profile", Response::json(profileReply));
    QSignalSpy refreshed(loginMgr(), &OskLoginManager::userProfileRefreshResp);
    loginMgr()->loginPassword(QStringLiteral("pilot@example.com"), QStringLiteral("pw"), VelmoraAccountEnums::Personal);
    // A timeout ends the expression at wait(), so first() is not called on an empty spy. A reply
    // with a code other than 200 counts as a failed login here too.
    return refreshed.wait(10000) && refreshed.first().first().toInt() == 200;
}

} // namespace

class TestOskUserProfileDialog : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void showsTheAccount_data();
    void showsTheAccount();
    void followsARefreshWhileOpen();
    void emptyWhenNotLoggedIn();
    void logoutClosesAccepted();
    void menuBarOpensItAndLogsOut();
};

void TestOskUserProfileDialog::init()
{
    // Needed because the manager outlives each test: a user left logged in would make
    // emptyWhenNotLoggedIn() see a filled dialog.
    if (loginMgr()->loginState() == VelmoraAccountEnums::Logined) {
        loginMgr()->logout();
    }
    AccountTest::backend().route("POST", "/account/login", Response::json(kLoginOk));
    AccountTest::backend().clearRequests();
}

void TestOskUserProfileDialog::showsTheAccount_data()
{
    // The last two columns are compared only when teamShown is true, so rows with hidden team
    // fields leave them empty.
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QString>("teamType");
    QTest::addColumn<bool>("teamShown");
    QTest::addColumn<QString>("teamName");
    QTest::addColumn<QString>("role");
    QTest::newRow("personal") << QByteArray(R"("signature":"稳","teamType":1,"teamRole":100)") << QStringLiteral("稳")
                              << QStringLiteral("个人版") << false << QString() << QString();
    // Without a signature in the reply the dialog shows 暂无. The team rows pin the role numbers: 1
    // is the creator, 2 the admin, 100 a member, and a number outside these, such as 7, reads 未知.
    QTest::newRow("team creator") << QByteArray(R"("teamType":2,"teamRole":1,"teamName":"一队")")
                                  << QStringLiteral("暂无") << QStringLiteral("团队版") << true
                                  << QStringLiteral("一队") << QStringLiteral("团队创建人");
    QTest::newRow("team admin without a team name")
        << QByteArray(R"("teamType":2,"teamRole":2,"teamName":"")") << QStringLiteral("暂无")
        << QStringLiteral("团队版") << true << QStringLiteral("暂无") << QStringLiteral("管理员");
    QTest::newRow("team member") << QByteArray(R"("teamType":2,"teamRole":100,"teamName":"一队")")
                                 << QStringLiteral("暂无") << QStringLiteral("团队版") << true << QStringLiteral("一队")
                                 << QStringLiteral("成员");
    QTest::newRow("unknown role") << QByteArray(R"("teamType":2,"teamRole":7,"teamName":"一队")")
                                  << QStringLiteral("暂无") << QStringLiteral("团队版") << true
                                  << QStringLiteral("一队") << QStringLiteral("未知");
    // The reply does carry a team name and a role, yet both stay hidden: the account type decides
    // that, and 5 is neither personal (1) nor team (2).
    QTest::newRow("unknown account type")
        << QByteArray(R"("teamType":5,"teamRole":1,"teamName":"一队")") << QStringLiteral("暂无")
        << QStringLiteral("未知") << false << QString() << QString();
}

void TestOskUserProfileDialog::showsTheAccount()
{
    QFETCH(QByteArray, fields);
    QFETCH(QString, signature);
    QFETCH(QString, teamType);
    QFETCH(bool, teamShown);
    QFETCH(QString, teamName);
    QFETCH(QString, role);
    QVERIFY(logInWithProfile(profile(fields)));

    // Built after the profile has arrived and checked without running the event loop, so the
    // constructor itself must fill the fields from the manager.
    OskUserProfileDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("账号信息"));
    QCOMPARE(dialog.property("form").toBool(), true);
    QVERIFY(!dialog.styleSheet().isEmpty());
    QCOMPARE(dialog.avatar()->userName(), QStringLiteral("飞手"));
    QCOMPARE(dialog.nameLabel()->text(), QStringLiteral("飞手"));
    QCOMPARE(dialog.emailValue()->text(), QStringLiteral("pilot@example.com"));
    QCOMPARE(dialog.signatureValue()->text(), signature);
    QCOMPARE(dialog.teamTypeValue()->text(), teamType);
    // The dialog is not shown in this test, so isVisible() would be false for every label.
    // isHidden() tells whether the label itself was hidden.
    for (QLabel *label : {dialog.teamNameLabel(), dialog.teamNameValue(), dialog.roleLabel(), dialog.roleValue()}) {
        QCOMPARE(label->isHidden(), !teamShown);
    }
    if (teamShown) {
        QCOMPARE(dialog.teamNameValue()->text(), teamName);
        QCOMPARE(dialog.roleValue()->text(), role);
    }
}

void TestOskUserProfileDialog::followsARefreshWhileOpen()
{
    QVERIFY(logInWithProfile(profile(R"("teamType":1)")));
    OskUserProfileDialog dialog;
    QVERIFY(dialog.teamNameLabel()->isHidden());

    // A failed refresh leaves what is shown.
    AccountTest::backend().route("GET", "/account/user-profile", Response::json(R"({"code":500})"));
    // The signal comes for failed refreshes too, so the same spy serves both rounds; each wait()
    // returns on a new emission.
    QSignalSpy refreshed(loginMgr(), &OskLoginManager::userProfileRefreshResp);
    loginMgr()->refreshUserProfile();
    QVERIFY(refreshed.wait(10000));
    QCOMPARE(dialog.teamTypeValue()->text(), QStringLiteral("个人版"));

    AccountTest::backend().route("GET", "/account/user-profile",
                                 Response::json(R"({"code":200,"data":{"username":"新名字","teamType":2,)"
                                                R"("teamRole":2,"teamName":"二队"}})"));
    loginMgr()->refreshUserProfile();
    QVERIFY(refreshed.wait(10000));
    QCOMPARE(dialog.nameLabel()->text(), QStringLiteral("新名字"));
    // The second reply has no email, so the earlier address must be cleared and not kept.
    QCOMPARE(dialog.emailValue()->text(), QString());
    QCOMPARE(dialog.teamTypeValue()->text(), QStringLiteral("团队版"));
    QVERIFY(!dialog.teamNameLabel()->isHidden());
    QCOMPARE(dialog.teamNameValue()->text(), QStringLiteral("二队"));
    QCOMPARE(dialog.roleValue()->text(), QStringLiteral("管理员"));
}

void TestOskUserProfileDialog::emptyWhenNotLoggedIn()
{
    OskUserProfileDialog dialog;
    QCOMPARE(dialog.nameLabel()->text(), QString());
    QCOMPARE(dialog.teamTypeValue()->text(), QString());
    // The team rows start out unhidden; it takes a personal or unknown account type from a profile
    // to hide them.
    QVERIFY(!dialog.teamNameLabel()->isHidden());
    QVERIFY(!dialog.roleValue()->isHidden());
    // A profile answer that comes while logged out fills nothing.
    emit loginMgr()->userProfileRefreshResp(200);
    QCOMPARE(dialog.nameLabel()->text(), QString());
}

void TestOskUserProfileDialog::logoutClosesAccepted()
{
    QVERIFY(logInWithProfile(profile(R"("teamType":1)")));
    OskUserProfileDialog dialog;
    // Shown first, so that the later isVisible() check proves the logout closed it.
    dialog.show();
    QSignalSpy logouted(loginMgr(), &OskLoginManager::logouted);
    dialog.logoutButton()->click();
    // Checked right after the click with no wait in between: the logout must finish, and the
    // dialog close, within the click.
    QCOMPARE(logouted.count(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(loginMgr()->loginState(), VelmoraAccountEnums::Logouted);
    QCOMPARE(loginMgr()->userName(), QString());
}

void TestOskUserProfileDialog::menuBarOpensItAndLogsOut()
{
    QVERIFY(logInWithProfile(profile(R"("teamType":1)")));
    OskMainWindowMenuBar bar;
    auto *button = bar.findChild<KovIconTextButton *>();
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("飞手"));
    // Drops the profile request made by the login, so the count of 1 below belongs to opening the
    // dialog.
    AccountTest::backend().clearRequests();

    button->click();
    // The dialog is found as a child of the bar, and click() returns while it is still open. A
    // QPointer is needed because the dialog is deleted during the test; it turns null then, where
    // a plain pointer would dangle.
    QPointer<OskUserProfileDialog> dialog = bar.findChild<OskUserProfileDialog *>();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
    QTRY_COMPARE(AccountTest::backend().requestCount(QStringLiteral("/account/user-profile")), 1);

    dialog->logoutButton()->click();
    QCOMPARE(button->text(), QStringLiteral("未登录"));
    // The dialog lives for one showing.
    QTRY_VERIFY(dialog.isNull());
}

VELMORA_ACCOUNT_TEST_MAIN(TestOskUserProfileDialog)

#include "tst_oskuserprofiledialog.moc"
