// The program's sign-in against the local account server and operator site, with the
// connectivity window and the sign-in dialog scripted: which requests go out, which
// windows show, what the settings and the process's identity hold afterwards.
#include "AccountServerPeer.h"
#include "LogCapture.h"
#include "ShellTestSupport.h"
#include "SignIn.h"
#include "TestPeers.h"
#include "TestSettings.h"
#include "WindowTestKit.h"
#include "ZuDateUtils.h"
#include "ZuQuorvaneAuth.h"
#include "ZuQuorvaneAuthState.h"

#include <QCursor>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <optional>

namespace qv::test {
namespace {

const QString Email = QStringLiteral("ann@example.com");
// The key in clear text. The settings and the login request carry its MD5, so the tests hash it
// wherever it is stored or expected.
const QString GoodKey = QStringLiteral("GOOD-KEY");

// Pass gives the operator site a report folder, Fail leaves it without routes, and Skipped sets
// the option that turns the check off.
enum class TProbe : std::uint8_t { Pass, Fail, Skipped };
enum class TStored : std::uint8_t { None, GoodKey, BadKey };
enum class TAccount : std::uint8_t { Answers, Refused };

class SignInTest : public ThemeTest
{
protected:
    void SetUp() override
    {
        ThemeTest::SetUp();
        Kit = std::make_unique<TPeerKit>();
        Account = std::make_unique<TAccountServerPeer>(Kit->Registration());
        // The two scripted pages are linked: the userid and token in this reply are what the
        // userdata page expects as target and token.
        Account->Script(QStringLiteral("login.htm"), R"({"userid":"u7","token":"tok","jsonwebtoken":"jwt"})",
                        {{QStringLiteral("email"), Email},
                         {QStringLiteral("password"), TQuorvaneAuthServer::MD5(GoodKey)}});
        Account->Script(QStringLiteral("userdata.htm"), R"({"user":{"name":"Ann Lee"}})",
                        {{QStringLiteral("token"), QStringLiteral("tok")}, {QStringLiteral("target"), QStringLiteral("u7")}});
        Settings = MakeShellSettings(QStringLiteral("sign-in"));
        // The clock is fixed at two minutes past midnight UTC, so the time of a sign-in can be
        // compared exactly.
        ZuDateUtils::SetFixedUTCNow(EncodeDateTime(2024, 3, 5, 0, 2, 0, 0));
        std::unique_ptr<TAuth> none;
        // The identity belongs to the whole process. It is emptied before and after each test so
        // that none sees another's sign-in.
        TAuthState::Instance().SetAuth(none);
    }
    void TearDown() override
    {
        std::unique_ptr<TAuth> none;
        TAuthState::Instance().SetAuth(none);
        ZuDateUtils::SetFixedUTCNow(std::nullopt);
        Account.reset();
        Kit.reset();
        TTestSettings::Close();
        ThemeTest::TearDown();
    }

    void Prepare(TStored stored, TProbe probe, TAccount account)
    {
        std::map<QString, QString> hosts;
        // Nothing listens on a closed port, so the connection fails and the scripted peer logs no
        // request.
        if (account == TAccount::Refused)
            hosts[QStringLiteral("RegistrationServer")] = QStringLiteral("127.0.0.1:%1").arg(TPeerKit::ClosedPort());
        std::map<QString, QString> options;
        if (probe == TProbe::Skipped)
            options[QStringLiteral("SkipInternetCheckOnStartUp")] = QStringLiteral("1");
        Kit->WriteTestSettings(hosts, options);
        // A folder served for an earlier row would otherwise make the site look up in a row that
        // wants it down.
        Kit->MarketOperator().ClearRoutes();
        if (probe == TProbe::Pass)
            Kit->SetOperatorFolder(QStringLiteral("DispatchIS_Reports"), QStringLiteral("10:35 AM"),
                                   {{QStringLiteral("PUBLIC_DISPATCHIS_202403051035_0000000412345678.zip"), "zip"}});
        // These names differ from the server's Ann Lee, so a test can tell whether the stored
        // identity or the server's answer was used.
        Settings->SetAsString(QStringLiteral("User.Name"), QStringLiteral("Stored Name"));
        Settings->SetAsString(QStringLiteral("Company.Name"), QStringLiteral("Stored Company"));
        const bool none = stored == TStored::None;
        Settings->SetAsString(QStringLiteral("User.Email"), none ? QString() : Email);
        // A bad key is a proper MD5 of another text, so it looks like a usable credential and only
        // the server can turn it down.
        Settings->SetAsString(QStringLiteral("User.Key"),
                              none ? QString()
                                   : TQuorvaneAuthServer::MD5(stored == TStored::GoodKey ? GoodKey : QStringLiteral("OLD")));
    }

    // The dialog's answers in turn: a key it stores, or none for a cancel.
    TSignInServices Services(std::vector<std::optional<QString>> dialog)
    {
        TSignInServices s;
        s.Settings = Settings;
        // The window is only recorded and agrees to go on, so whether a row ends in a cancel is up
        // to the dialog.
        s.ConnectivityWindow = [this] {
            Shown << QStringLiteral("connectivity");
            return true;
        };
        s.LoginDialog = [this, dialog = std::move(dialog), turn = std::size_t{0}](const ISettingsPtr& settings) mutable {
            Shown << QStringLiteral("dialog");
            // The turn counter lives in the lambda and carries over from call to call. Once the
            // answers are used up the dialog cancels, so a sign-in that keeps asking still comes
            // to an end.
            const std::optional<QString> key = turn < dialog.size() ? dialog[turn++] : std::nullopt;
            if (!key)
                return false;
            settings->SetAsString(QStringLiteral("User.Email"), Email);
            // The key is handed over through the settings, hashed; the return value only says
            // whether the user confirmed.
            settings->SetAsString(QStringLiteral("User.Key"), TQuorvaneAuthServer::MD5(*key));
            return true;
        };
        return s;
    }

    // Runs the sign-in to its end; its result.
    std::optional<bool> Run(TSignInServices services)
    {
        TSignIn signIn(std::move(services));
        std::optional<bool> result;
        signIn.Start([&](bool signedIn) { result = signedIn; });
        EXPECT_TRUE(WaitUntil([&] { return result.has_value(); }));
        // After a timeout the result is still empty. An empty optional equals neither true nor
        // false, so the caller's comparison fails as well.
        return result;
    }

    QStringList AccountLog() const
    {
        QStringList pages;
        for (const TPeerRequest& r : Kit->Registration().Requests())
            pages << r.Path.mid(4);
        return pages;
    }

    std::unique_ptr<TPeerKit> Kit;
    std::unique_ptr<TAccountServerPeer> Account;
    std::shared_ptr<TSettings> Settings;
    // Both scripted windows append here, so the list also keeps the order in which they appeared.
    QStringList Shown;
};

TEST_F(SignInTest, CredentialsProbeAnswerAndDialogDecideTheWay)
{
    const QString failed = QStringLiteral("Failed to authenticate: ");
    struct TCase
    {
        const char* What;
        TStored Stored;
        TProbe Probe;
        TAccount Account;
        std::vector<std::optional<QString>> Dialog;
        bool SignedIn;
        QStringList Requests;
        QStringList Shown;
        int FailureBoxes;
        const char* UserName;
        const char* Company;
        bool Online; // the identity carries the server's token
    };
    const QString login = QStringLiteral("login.htm");
    const QString data = QStringLiteral("userdata.htm");
    const QString conn = QStringLiteral("connectivity");
    const QString dlg = QStringLiteral("dialog");
    // With the site down or the check skipped, stored credentials are accepted without asking the
    // account server, so even a stale key signs in. With nothing stored the dialog is needed, and
    // its key goes to the server whatever the site's state. In the row with two wrong keys, the
    // stale one and TYPO each cost a login request and a box, and the third login succeeds.
    const TCase cases[] = {
        {"stored, site up", TStored::GoodKey, TProbe::Pass, TAccount::Answers, {}, true, {login, data}, {}, 0,
         "Ann Lee", "", true},
        {"stored, site down", TStored::GoodKey, TProbe::Fail, TAccount::Answers, {}, true, {}, {}, 0, "Stored Name",
         "Stored Company", false},
        {"stored, check skipped", TStored::GoodKey, TProbe::Skipped, TAccount::Answers, {}, true, {}, {}, 0,
         "Stored Name", "Stored Company", false},
        {"stale key, site down", TStored::BadKey, TProbe::Fail, TAccount::Answers, {}, true, {}, {}, 0, "Stored Name",
         "Stored Company", false},
        {"stale key, then the dialog", TStored::BadKey, TProbe::Pass, TAccount::Answers, {GoodKey}, true,
         {login, login, data}, {conn, dlg}, 1, "Ann Lee", "", true},
        {"stale key, then cancel", TStored::BadKey, TProbe::Pass, TAccount::Answers, {std::nullopt}, false, {login},
         {conn, dlg}, 1, "Stored Name", "Stored Company", false},
        {"stale key twice, then right", TStored::BadKey, TProbe::Pass, TAccount::Answers,
         {QStringLiteral("TYPO"), GoodKey}, true, {login, login, login, data}, {conn, dlg, conn, dlg}, 2, "Ann Lee",
         "", true},
        {"nothing stored", TStored::None, TProbe::Pass, TAccount::Answers, {GoodKey}, true, {login, data}, {conn, dlg},
         0, "Ann Lee", "", true},
        {"nothing stored, site down", TStored::None, TProbe::Fail, TAccount::Answers, {GoodKey}, true, {login, data},
         {conn, dlg}, 0, "Ann Lee", "", true},
        {"nothing stored, cancel", TStored::None, TProbe::Pass, TAccount::Answers, {std::nullopt}, false, {},
         {conn, dlg}, 0, "Stored Name", "Stored Company", false},
        {"account server away", TStored::GoodKey, TProbe::Pass, TAccount::Refused, {std::nullopt}, false, {},
         {conn, dlg}, 1, "Stored Name", "Stored Company", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        Prepare(c.Stored, c.Probe, c.Account);
        // Cleared after Prepare, so the counts below cover this row's sign-in alone.
        Kit->Registration().ClearLog();
        Kit->MarketOperator().ClearLog();
        Shown.clear();
        std::unique_ptr<TAuth> none;
        // Without this, the token of an earlier online row would still be there in a row that
        // expects none.
        TAuthState::Instance().SetAuth(none);
        TMessageCapture messages;
        TLogCapture log;

        EXPECT_EQ(Run(Services(c.Dialog)), c.SignedIn);
        EXPECT_EQ(AccountLog(), c.Requests);
        EXPECT_EQ(Shown, c.Shown);
        EXPECT_EQ(Settings->GetAsString(QStringLiteral("User.Name")), QLatin1String(c.UserName));
        // The userdata reply names no company, so an online sign-in empties the stored one.
        // Offline and cancelled rows keep it.
        EXPECT_EQ(Settings->GetAsString(QStringLiteral("Company.Name")), QLatin1String(c.Company));
        ASSERT_EQ(messages.Boxes.size(), c.FailureBoxes);
        for (const TCapturedBox& box : messages.Boxes) {
            EXPECT_TRUE(box.Text.startsWith(failed)) << box.Text.toStdString();
            EXPECT_EQ(box.Icon, QMessageBox::Critical);
            EXPECT_EQ(box.Standard(), QMessageBox::Ok);
            // The message shown to the user must not contain the stored form of the key.
            EXPECT_FALSE(box.Text.contains(TQuorvaneAuthServer::MD5(GoodKey)));
        }
        EXPECT_EQ(log.Count(TLogLevel::Error, QStringLiteral("Failed to connect registration server: ")), c.FailureBoxes);
        // The site is probed once per sign-in and only when credentials are stored. The row with
        // two wrong keys still gives 1, since going round the dialog again does not repeat the
        // probe.
        EXPECT_EQ(Kit->MarketOperator().RequestCount(QStringLiteral("/REPORTS/CURRENT/")),
                  c.Stored != TStored::None && c.Probe != TProbe::Skipped ? 1 : 0);

        const TAuthState::TAuthPtr auth = TAuthState::Instance().Auth();
        // Read after cancelled sign-ins too, so Auth has to return an identity with an empty token
        // there, not a null pointer.
        EXPECT_EQ(!auth->Token.isEmpty(), c.Online);
        if (c.Online) {
            EXPECT_EQ(auth->Token, "tok");
            EXPECT_EQ(auth->JSONWebToken, "jwt");
            EXPECT_EQ(auth->UserName, "Ann Lee");
        }
        // The warning belongs to a sign-in that succeeded without the server. A cancelled one has
        // no token either but must not log it.
        const bool offline = c.SignedIn && !c.Online;
        EXPECT_EQ(log.Count(TLogLevel::Warn, QStringLiteral("without an API token")), offline ? 1 : 0);
    }
}

TEST_F(SignInTest, OfflineTheStoredIdentityIsUsedAtTheMarketClocksNow)
{
    Prepare(TStored::GoodKey, TProbe::Fail, TAccount::Answers);
    ASSERT_EQ(Run(Services({})), true);
    const TAuthState::TAuthPtr auth = TAuthState::Instance().Auth();
    EXPECT_EQ(auth->Email, Email);
    EXPECT_EQ(auth->Licensee, "Stored Company");
    // Market time is ten hours ahead of UTC: the fixed 00:02 becomes 10:02 on the same day.
    EXPECT_DOUBLE_EQ(auth->AuthenticationTime, EncodeDateTime(2024, 3, 5, 10, 2, 0, 0));
    EXPECT_TRUE(auth->Token.isEmpty());
    EXPECT_TRUE(auth->JSONWebToken.isEmpty());
}

TEST_F(SignInTest, ASignInThatIsGoneIsNeverCalledBack)
{
    Prepare(TStored::GoodKey, TProbe::Pass, TAccount::Answers);
    // The reply is held back, so the sign-in stays in the middle of its login request.
    Kit->Registration().Route(QStringLiteral("/be/login.htm"), [](const TPeerRequest&) { return TPeerReply::Held(); });
    // Declared outside the inner block, so a callback arriving late would still write to a living
    // variable and be noticed.
    bool called = false;
    {
        TSignIn signIn(Services({}));
        signIn.Start([&](bool) { called = true; });
        // The sign-in may be destroyed only once its request has reached the server; otherwise the
        // test would not cover one in flight.
        EXPECT_TRUE(WaitUntil([&] { return Kit->Registration().RequestCount(QStringLiteral("/be/login.htm")) == 1; }));
        EXPECT_TRUE(signIn.Busy());
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    // Leaving the block destroyed the sign-in while it was busy, and that alone has to restore the
    // cursor.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the busy cursor goes with the sign-in";
    Kit->Registration().ClearRoutes();
    Kit.reset(); // ends the held request
    // Lets the event loop run after the request has ended, so that a callback still on its way
    // would be delivered before the check.
    QTest::qWait(200);
    EXPECT_FALSE(called);
}

} // namespace
} // namespace qv::test
