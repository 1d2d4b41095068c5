// The sign-in wizard against the local account server: the account status decides the
// way through the pages, a new address signs up with its mobile number, Login stores
// the identity with the key's digest, and bad replies leave the wizard where it was.
#include "AccountServerPeer.h"
#include "Container.h"
#include "LoginForm.h"
#include "ShellTestSupport.h"
#include "TestPeers.h"
#include "TestSettings.h"
#include "WindowTestKit.h"
#include "ZuQuorvaneAuth.h"
#include "ZuUtils.h"
#include "TestProgram.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

namespace qv::test {
namespace {

// Each test that sends a request runs TfrmLogin against a TAccountServerPeer with scripted
// replies, then checks both ends: pages, boxes and settings in the program, logged requests at the
// peer. The fixture owns the peer kit, the account peer built on it and the settings. A reply has
// to be scripted before the button that asks for it is pressed, and the outcome may be read only
// once Busy() has fallen. The remaining tests cover the privacy link and the look of the pages,
// and the gallery entries at the end build the same dialog without the fixture.
const QString Email = QStringLiteral("ann@example.com");

// Takes the place of IShell in the container, so that following a link leaves a record in Opened
// instead of starting a browser. Both methods report success, so the caller takes its normal path.
class TRecordingShell final : public IShell
{
public:
    bool OpenFile(const QString& fileName) override
    {
        Opened << fileName;
        return true;
    }
    bool BrowsePath(const QString&) override { return true; }
    QStringList Opened;
};

QV_SUITE_LABELS(LoginFormTest, "bound-tasks");

class LoginFormTest : public ScreenshotTest
{
protected:
    void SetUp() override
    {
        ScreenshotTest::SetUp();
        // The order matters: the account peer is built on the kit's registration server, so the
        // kit has to exist first.
        Kit = std::make_unique<TPeerKit>();
        Kit->WriteTestSettings();
        Account = std::make_unique<TAccountServerPeer>(Kit->Registration());
        Settings = MakeShellSettings(QStringLiteral("login"));
    }
    void TearDown() override
    {
        // Released in the reverse order of SetUp, because the account peer was built on the kit's
        // server and must not outlive it.
        Account.reset();
        Kit.reset();
        TTestSettings::Close();
        ScreenshotTest::TearDown();
    }

    // Sets the reply to the first page's request. One script serves repeated requests too: the
    // disabled-account test scripts once and presses twice.
    void ScriptStatus(const char* reply) { Account->Script(QStringLiteral("discover.htm"), reply); }

    // Presses the button as a user does and waits until its request has come back.
    static ::testing::AssertionResult Press(TfrmLogin& dialog, QPushButton* button)
    {
        if (auto clicked = Click(button); !clicked)
            return clicked;
        // The wait lets the reply arrive, so a caller may check the page straight after Press. A
        // button that sends nothing, such as "Next >>" for a known account, gets through as well,
        // since Busy() is then false already.
        if (!WaitUntil([&] { return !dialog.Busy(); }))
            return ::testing::AssertionFailure() << "the request never came back";
        return ::testing::AssertionSuccess();
    }

    // A dialog shown over the settings, the address typed.
    std::unique_ptr<TfrmLogin> Shown()
    {
        auto dialog = std::make_unique<TfrmLogin>();
        dialog->SetupForm(Settings);
        dialog->show();
        // EXPECT rather than ASSERT: a fatal gtest assertion returns void and cannot stand in a
        // function that returns a value. The address is typed after SetupForm, which works from
        // the settings.
        EXPECT_TRUE(Type(dialog->eEmail, Email));
        return dialog;
    }

    // Declared ahead of Account, so that the kit would also outlive the peer if the members were
    // destroyed without TearDown.
    std::unique_ptr<TPeerKit> Kit;
    std::unique_ptr<TAccountServerPeer> Account;
    std::shared_ptr<TSettings> Settings;
};

TEST_F(LoginFormTest, ADisabledAccountNeverLeavesTheFirstPage)
{
    ScriptStatus(R"({"found":1,"status":-1})");
    TMessageCapture messages;
    auto dialog = Shown();
    // The second press shows that a refusal is not remembered: it sends a new request and raises a
    // new box, so the number of boxes equals the number of presses.
    for (int press = 1; press <= 2; ++press) {
        ASSERT_TRUE(Press(*dialog, dialog->BtnCheckRegistered));
        EXPECT_EQ(dialog->Pages->currentWidget(), dialog->tsGetEmail) << press;
        // Fatal on purpose, because last() on an empty list is not allowed.
        ASSERT_EQ(messages.Boxes.size(), press);
        EXPECT_EQ(messages.Boxes.last().Text, QString::fromLatin1(TfrmLogin::cDisabled));
        EXPECT_EQ(messages.Boxes.last().Icon, QMessageBox::Information);
        EXPECT_TRUE(Usable(dialog->BtnCheckRegistered)) << "enabled again for the next try";
    }
    EXPECT_EQ(Account->Count(QStringLiteral("discover.htm")), 2);
    // The whole parameter list is compared, so the request may carry the address and nothing else.
    EXPECT_EQ(Account->Params(QStringLiteral("discover.htm")), QStringList{QStringLiteral("email=") + Email});
    EXPECT_EQ(Account->Count(QStringLiteral("register.htm")), 0);
}

// Only "found" makes the choice here: with 1 the names page just moves on, whether the status is
// 0, 1 or absent, and with 0 its button sends register.htm first. Both ways end on the key page.
TEST_F(LoginFormTest, TheAccountStatusDecidesWhetherTheNamesPageSignsUp)
{
    struct TCase
    {
        const char* Status;
        const char* Country;
        const char* Typed;
        const char* Caption;
        const char* SentMobile; // null: no sign-up
        // What the mobile edit holds after the press. The leading zero is dropped there even when
        // no sign-up is sent.
        const char* LeftInEdit;
    };
    // One leading zero is removed and the country code is put in front: 61 with 0412345678 leaves
    // 412345678 and sends 61412345678. Just one zero goes, so 64 with 00211 leaves 0211 and sends
    // 640211. Without a number the code is sent alone, as "1".
    const TCase cases[] = {
        {R"({"found":1,"status":0})", "61", "0412345678", "Next >>", nullptr, "412345678"},
        {R"({"found":1,"status":1})", "44", "7700900123", "Next >>", nullptr, "7700900123"},
        {R"({"found":1})", "61", "", "Next >>", nullptr, ""},
        {R"({"found":0})", "61", "0412345678", "Sign up", "61412345678", "412345678"},
        {R"({"found":0})", "64", "00211", "Sign up", "640211", "0211"},
        {R"({"found":0})", "1", "", "Sign up", "1", ""},
    };
    for (const TCase& c : cases) {
        const std::string what = std::string(c.Status) + " " + c.Typed;
        ScriptStatus(c.Status);
        // Scripted for the known accounts too, so that an unwanted sign-up would get a normal
        // answer and show up in the request count.
        Account->Script(QStringLiteral("register.htm"), R"({"ok":1})");
        // The kit lives through all the cases, so the log is emptied to make the counts and
        // parameters below belong to this case alone.
        Kit->Registration().ClearLog();
        TMessageCapture messages;
        auto dialog = Shown();
        ASSERT_TRUE(Press(*dialog, dialog->BtnCheckRegistered)) << what;
        ASSERT_EQ(dialog->Pages->currentWidget(), dialog->tsGetNames) << what;
        EXPECT_EQ(dialog->BtnSignup->text(), QLatin1String(c.Caption)) << what;
        EXPECT_TRUE(Type(dialog->eName, QStringLiteral("Ann Lee")));
        EXPECT_TRUE(Choose(dialog->CbxCountry, QLatin1String(c.Country)));
        EXPECT_TRUE(Type(dialog->eMobile, QLatin1String(c.Typed)));
        ASSERT_TRUE(Press(*dialog, dialog->BtnSignup)) << what;
        EXPECT_EQ(dialog->Pages->currentWidget(), dialog->tsGetKey) << what;
        EXPECT_EQ(dialog->eMobile->text(), QLatin1String(c.LeftInEdit)) << what;
        if (c.SentMobile) {
            // The address typed on the first page has to be carried over into the sign-up, along
            // with the name and the joined number.
            EXPECT_EQ(Account->Params(QStringLiteral("register.htm")),
                      (QStringList{QStringLiteral("name=Ann Lee"), QStringLiteral("email=") + Email,
                                   QStringLiteral("mobile=") + QLatin1String(c.SentMobile)}))
                << what;
            ASSERT_EQ(messages.Boxes.size(), 1) << what;
            EXPECT_EQ(messages.Boxes[0].Text, QString::fromLatin1(TfrmLogin::cKeySent));
        } else {
            EXPECT_EQ(Account->Count(QStringLiteral("register.htm")), 0) << what;
            EXPECT_TRUE(messages.Boxes.isEmpty()) << what;
        }
    }
}

TEST_F(LoginFormTest, LoginStoresTheIdentityWithTheDigestOfTheKey)
{
    const std::pair<const char*, const char*> keys[] = {
        {"ABCD-1234", "bd455d85775c16fa1608b9e77ad9c3dc"},
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
    };
    for (const auto& [typedKey, digest] : keys) {
        // A lambda cannot portably capture a structured binding before C++20, so the answer lambda
        // below uses this plain pointer.
        const char* typed = typedKey;
        // Set again in each pass, because the pass before stored 61. The code 99 is not in the
        // list, which leaves the box without a selection at first.
        Settings->SetAsString(QStringLiteral("User.MobileCountry"), QStringLiteral("99"));
        Settings->SetAsString(QStringLiteral("User.Email"), Email);
        ScriptStatus(R"({"found":1,"status":1})");
        bool result = false;
        // Execute blocks until the dialog closes, so the second lambda does the user's part while
        // the first is still waiting for its result.
        EXPECT_TRUE(AnswerModal([&] { result = TfrmLogin::Execute(Settings); },
                                [&](QWidget& modal) {
                                    auto& dialog = static_cast<TfrmLogin&>(modal);
                                    EXPECT_EQ(dialog.windowTitle(), "Quorvane Login");
                                    EXPECT_EQ(dialog.eEmail->text(), Email) << "filled from the settings";
                                    EXPECT_EQ(dialog.CbxCountry->currentIndex(), -1) << "an unknown code selects none";
                                    ASSERT_TRUE(Press(dialog, dialog.BtnCheckRegistered));
                                    // The wizard has replaced the missing selection with 61 by the
                                    // time the names page is reached.
                                    EXPECT_EQ(dialog.CbxCountry->currentText(), "61");
                                    EXPECT_TRUE(Type(dialog.eName, QStringLiteral("Ann Lee")));
                                    EXPECT_TRUE(Type(dialog.eMobile, QStringLiteral("0412345678")));
                                    ASSERT_TRUE(Press(dialog, dialog.BtnSignup));
                                    EXPECT_EQ(dialog.eKey->echoMode(), QLineEdit::Password);
                                    EXPECT_TRUE(Type(dialog.eKey, QLatin1String(typed)));
                                    // Click rather than Press, because this button ends the modal
                                    // dialog.
                                    EXPECT_TRUE(Click(dialog.BtnLogin));
                                }));
        EXPECT_TRUE(result);
        // The number is stored without its leading zero and apart from the country code:
        // 0412345678 becomes 412345678 with 61 beside it.
        const std::pair<const char*, QString> stored[] = {
            {"User.Name", QStringLiteral("Ann Lee")},
            {"User.Email", Email},
            {"User.MobileNumber", QStringLiteral("412345678")},
            {"User.MobileCountry", QStringLiteral("61")},
            {"User.Key", TQuorvaneAuthServer::MD5(QLatin1String(typed))},
        };
        for (const auto& [name, value] : stored)
            EXPECT_EQ(Settings->GetAsString(QLatin1String(name)), value) << name << " for key \"" << typed << '"';
        // The expected value above comes from the program's own MD5 function, so a change in that
        // function would go unnoticed there. The literal digest pins the result independently.
        EXPECT_EQ(Settings->GetAsString(QStringLiteral("User.Key")), QLatin1String(digest));
        EXPECT_NE(Settings->GetAsString(QStringLiteral("User.Key")), QLatin1String(typed));
    }
}

TEST_F(LoginFormTest, ReturnPressesTheButtonOfTheShownPage)
{
    ScriptStatus(R"({"found":1,"status":1})");
    auto dialog = Shown();
    QTest::keyClick(dialog->eEmail, Qt::Key_Return);
    // The key click returns before the reply is in, so the wait covers both the end of the request
    // and the page change it causes.
    ASSERT_TRUE(WaitUntil([&] { return !dialog->Busy() && dialog->Pages->currentWidget() == dialog->tsGetNames; }));
    EXPECT_EQ(Account->Count(QStringLiteral("discover.htm")), 1);
    // No wait is needed here: for a known account this button sends nothing, and the page changes
    // within the key click.
    QTest::keyClick(dialog->eName, Qt::Key_Return);
    EXPECT_EQ(dialog->Pages->currentWidget(), dialog->tsGetKey);
    EXPECT_EQ(Account->Count(QStringLiteral("discover.htm")), 1) << "the first page's button is not pressed again";
    EXPECT_TRUE(Type(dialog->eKey, QStringLiteral("K")));
    EXPECT_EQ(dialog->eKey->displayText(), "*") << "the key shows as stars";
}

TEST_F(LoginFormTest, TheCloseIconWritesNothing)
{
    // An earlier identity is stored first, so that an overwrite would be visible. The address is
    // left unset for the same reason.
    Settings->SetAsString(QStringLiteral("User.Name"), QStringLiteral("Old Name"));
    Settings->SetAsString(QStringLiteral("User.Key"), QStringLiteral("olddigest"));
    ScriptStatus(R"({"found":1,"status":1})");
    // Starts as the opposite of the expected result, so the false below has to come from Execute.
    bool result = true;
    EXPECT_TRUE(AnswerModal([&] { result = TfrmLogin::Execute(Settings); },
                            [&](QWidget& modal) {
                                auto& dialog = static_cast<TfrmLogin&>(modal);
                                EXPECT_TRUE(Type(dialog.eEmail, QStringLiteral("new@example.com")));
                                ASSERT_TRUE(Press(dialog, dialog.BtnCheckRegistered));
                                EXPECT_TRUE(Type(dialog.eName, QStringLiteral("New Name")));
                                ASSERT_TRUE(Press(dialog, dialog.BtnSignup));
                                EXPECT_TRUE(Type(dialog.eKey, QStringLiteral("NEWKEY")));
                                // Closing comes as late as possible, with all three pages filled
                                // in, so there is a complete new identity to discard.
                                dialog.close();
                            }));
    EXPECT_FALSE(result);
    EXPECT_EQ(Settings->GetAsString(QStringLiteral("User.Name")), "Old Name");
    EXPECT_EQ(Settings->GetAsString(QStringLiteral("User.Key")), "olddigest");
    EXPECT_EQ(Settings->GetAsString(QStringLiteral("User.Email")), "");
}

TEST_F(LoginFormTest, FailedRequestsAreReportedAndTheWizardStaysOnItsPage)
{
    struct TCase
    {
        const char* What;
        QByteArray Reply; // empty: the account server refuses connections
        const char* Shown; // a part of the box's text
    };
    const TCase cases[] = {
        {"an array", "[1,2]", ""},
        {"no JSON", "<html>busy</html>", ""},
        {"a refusal", R"({"err":"Too many requests"})", "Too many requests"},
        {"a refused connection", {}, ""},
    };
    const QString typedKey = QStringLiteral("SECRET-KEY");
    for (const TCase& c : cases) {
        // The settings are written before the dialog is made. A case without a reply points the
        // program at a closed port; the others write the peer's address again, so no case depends
        // on the one before it.
        if (c.Reply.isEmpty())
            Kit->WriteTestSettings(
                {{QStringLiteral("RegistrationServer"), QStringLiteral("127.0.0.1:%1").arg(TPeerKit::ClosedPort())}});
        else
            Kit->WriteTestSettings();
        // Both pages get the same reply, because each case presses one button on the first page
        // and one on the key page. With the closed port the placeholder object is never fetched.
        for (const char* page : {"discover.htm", "reset.htm"})
            Account->Script(QLatin1String(page), c.Reply.isEmpty() ? QByteArray("{}") : c.Reply);
        TMessageCapture messages;
        auto dialog = Shown();
        ASSERT_TRUE(Press(*dialog, dialog->BtnCheckRegistered)) << c.What;
        EXPECT_EQ(dialog->Pages->currentWidget(), dialog->tsGetEmail) << c.What;
        EXPECT_TRUE(Usable(dialog->BtnCheckRegistered)) << c.What;

        // The key page's request, with a key typed that no report may show.
        dialog->eKey->setText(typedKey);
        // The page is set directly, since the failed first request has kept the wizard from
        // getting here by itself.
        dialog->Pages->setCurrentWidget(dialog->tsGetKey);
        ASSERT_TRUE(Press(*dialog, dialog->BtnGetNewKey)) << c.What;
        EXPECT_EQ(dialog->Pages->currentWidget(), dialog->tsGetKey) << c.What;

        // One box for each of the two presses.
        ASSERT_EQ(messages.Boxes.size(), 2) << c.What;
        for (const TCapturedBox& box : messages.Boxes) {
            EXPECT_EQ(box.Icon, QMessageBox::Critical) << c.What;
            EXPECT_TRUE(box.Text.contains(QLatin1String(c.Shown))) << c.What << ": " << box.Text.toStdString();
            EXPECT_FALSE(box.Text.contains(typedKey)) << c.What;
            // The digest is what Login stores as User.Key, so it has to stay out of the reports
            // just as the typed key does.
            EXPECT_FALSE(box.Text.contains(TQuorvaneAuthServer::MD5(typedKey))) << c.What;
        }
        EXPECT_NE(messages.Boxes[0].Text, QString::fromLatin1(TfrmLogin::cKeySent));
    }
}

TEST_F(LoginFormTest, PrivacyPolicyOpensTheAddressOfItsSetting)
{
    auto shell = std::make_shared<TRecordingShell>();
    // The container is shared by the whole process, so the registration is taken back below;
    // otherwise later tests would get this shell too.
    TContainer::Global().RegisterInstance<IShell>(shell);
    TfrmLogin dialog;
    dialog.SetupForm(Settings);
    // The link carries just the word "privacy"; the address is looked up at each click. This click
    // finds no setting and opens the default, and the one after the setting is written opens the
    // new address from the same dialog.
    emit dialog.LblPrivacyPolicy->linkActivated(QStringLiteral("privacy"));
    Settings->SetAsString(QString::fromLatin1(TfrmLogin::cPrivacyPolicySetting),
                          QStringLiteral("https://example.com/policy.pdf"));
    emit dialog.LblPrivacyPolicy->linkActivated(QStringLiteral("privacy"));
    TContainer::Global().Unregister<IShell>();
    EXPECT_EQ(shell->Opened, (QStringList{TfrmLogin::DefaultPrivacyPolicyURL(), QStringLiteral("https://example.com/policy.pdf")}));
    EXPECT_TRUE(TfrmLogin::DefaultPrivacyPolicyURL().startsWith(QStringLiteral("https://")));
}

TEST_F(LoginFormTest, ThePagesInTheLightAndDarkThemes)
{
    for (const char* theme : {"Classic", "Modern Dark"}) {
        TQuorvaneThemes::SetTheme(QLatin1String(theme));
        TfrmLogin dialog;
        dialog.SetupForm(Settings);
        dialog.eEmail->setText(Email);
        dialog.eName->setText(QStringLiteral("Ann Lee"));
        dialog.eMobile->setText(QStringLiteral("412345678"));
        dialog.CbxCountry->setCurrentIndex(0);
        dialog.eKey->setText(QStringLiteral("ABCD-1234"));
        const std::pair<QWidget*, const char*> pages[] = {
            {dialog.tsGetEmail, "login-email"}, {dialog.tsGetNames, "login-names"}, {dialog.tsGetKey, "login-key"}};
        for (const auto& [page, name] : pages) {
            dialog.Pages->setCurrentWidget(page);
            const QImage image = Grab(dialog, QLatin1String(name));
            // The image is measured in device pixels, so it is divided by the pixel ratio to get
            // the window's size: at a ratio of 2, 980 x 598 gives 490 x 299.
            EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(490, 299)) << name;
        }
    }
}

} // namespace
} // namespace qv::test

namespace {
// The wizard on one of its pages, filled in as a user has it there.
std::unique_ptr<QWidget> LoginWizard(int page)
{
    auto dialog = std::make_unique<qv::TfrmLogin>();
    dialog->eEmail->setText(QStringLiteral("ann@example.com"));
    dialog->eName->setText(QStringLiteral("Ann Lee"));
    dialog->eMobile->setText(QStringLiteral("412345678"));
    dialog->eKey->setText(QStringLiteral("ABCD-1234"));
    // 0 is the address page, 1 the names page, and any other number the key page.
    dialog->Pages->setCurrentWidget(page == 0 ? dialog->tsGetEmail : page == 1 ? dialog->tsGetNames : dialog->tsGetKey);
    return dialog;
}
} // namespace
// A function is registered rather than a window, because this runs during static initialisation
// and no QWidget may be built before the QApplication exists.
QV_GALLERY_WINDOW("LoginForm", [] { return LoginWizard(0); });
QV_GALLERY_WINDOW("LoginForm-Names", [] { return LoginWizard(1); });
QV_GALLERY_WINDOW("LoginForm-Key", [] { return LoginWizard(2); });
