// The configuration window's Mobile/Email Alerts page against the keeping account
// peer: what "Load My Details" shows, what "Save Changes" sends and the server keeps,
// the failures on the way, the change of user, and the rule editor's rules.
#include "Welcome.h"

#include "AlertRules.h"
#include "CheckListCombo.h"
#include "Container.h"
#include "LoginPasswordForm.h"
#include "Session.h"
#include "ShellTestSupport.h"
#include "TestPeers.h"
#include "TestProgram.h"
#include "TestSettings.h"
#include "WelcomeAlertsSupport.h"
#include "WelcomeTestSupport.h"
#include "WindowTestKit.h"
#include "ZuNemMarket.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace qv::test {
namespace {

// Drives the real configuration window with clicks and typed text against an account server peer
// that keeps what it is sent. A test opens the window with Open, loads the rules with
// Press("BtnLoadAlerts"), edits them and saves, then compares the rows, the message boxes and the
// parameters that the peer received. Loading comes first, as the page's fields are disabled until
// the details have arrived. The tests at the end use TWelcomeForm::IsValidAlertEmail and
// AlertRules without a window.
QV_SUITE_LABELS(WelcomeAlertsTest, "bound-tasks");

// Starts each test signed in as Ann, with Ann and Bob known to the peer and no window open yet.
// The helpers work on the window that Form points to, so Open must be called before them.
class WelcomeAlertsTest : public ThemeTest
{
protected:
    void SetUp() override
    {
        ThemeTest::SetUp();
        Kit = std::make_unique<TPeerKit>();
        Kit->WriteTestSettings();
        // The peer is built on a server of Kit, so it is created after Kit and released before it.
        Account = std::make_unique<TAccountServerPeer>(Kit->Registration());
        Account->Keep({AnnUser(), BobUser()});
        Settings = MakeShellSettings(QStringLiteral("alerts"));
        // The page reads and shows numbers in the default locale, so it is fixed here and does not
        // depend on the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::Australia));
        SignInAs(AnnUser(), QString::fromLatin1(AnnKey()));
    }
    void TearDown() override
    {
        // The window uses PriceBar, the settings and the peer, so it goes first. If a test has
        // deleted it already, the QPointer is null and this does nothing.
        delete Form.data();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::Australia));
        std::unique_ptr<TAuth> none;
        TAuthState::Instance().SetAuth(none);
        Account.reset();
        Kit.reset();
        TTestSettings::Close();
        ThemeTest::TearDown();
    }

    // The window on the alerts page, as the user opens it.
    TWelcomeForm& Open()
    {
        // Form is simply overwritten, so a test that opens a second window must delete the first
        // one before.
        Form = new TWelcomeForm(nullptr, &PriceBar, Settings);
        Form->Execute(true, TConfigurationGroup::cgDefault);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Form.data()));
        Find<QTabWidget>(*Form, "Tabs")->setCurrentWidget(Find(*Form, "tsAlerts"));
        return *Form;
    }
    template <class T = QWidget>
    T* Control(const char* name) const
    {
        return Find<T>(*Form, QString::fromLatin1(name));
    }
    // Presses the button and waits until the page's requests came back.
    ::testing::AssertionResult Press(const char* name)
    {
        // A click that could not be made is returned as the failure, so the caller's assertion
        // names the real cause.
        if (auto clicked = Click(Control<QPushButton>(name)); !clicked)
            return clicked;
        // If the click starts no request, as after a change of user, the condition holds at once
        // and the function returns without waiting.
        if (!WaitUntil([this] { return !Form->AlertsRequestRunning(); }))
            return ::testing::AssertionFailure() << "the request never came back";
        return ::testing::AssertionSuccess();
    }
    // Gives one string for each row, its eight columns joined with "|": type, item, value, action,
    // day, from, to and active. A rule without a value has an empty third field, as in "Market
    // Notice|*||E|7 days|0:00|24:00|Y".
    QStringList Rows() const
    {
        QStringList rows;
        auto* list = Control<QTreeWidget>("lvAlerts");
        for (int i = 0; list && i < list->topLevelItemCount(); ++i) {
            QStringList cells;
            for (int c = 0; c < 8; ++c)
                cells << list->topLevelItem(i)->text(c);
            rows << cells.join(u'|');
        }
        return rows;
    }
    // The rule array the peer was last sent.
    QString SentAlerts() const
    {
        // The parameter is sent as "alerts=" and the JSON text; mid(7) cuts off those seven
        // characters.
        for (const QString& p : Account->Params(QStringLiteral("setalerts.htm")))
            if (p.startsWith(QStringLiteral("alerts=")))
                return p.mid(7);
        return {};
    }
    // Picks a type and region in the editor as a user does.
    void Edit(const char* type, const char* region = nullptr)
    {
        // An ASSERT leaves just this helper and not the test that called it; the failure is still
        // recorded.
        ASSERT_TRUE(Choose(Control<QComboBox>("CbxAlertType"), QString::fromLatin1(type)));
        // Without a region the editor keeps the one it has, which suits the types whose region box
        // is disabled.
        if (region) {
            ASSERT_TRUE(Choose(Control<QComboBox>("CbxAlertRegion"), QString::fromLatin1(region)));
        }
    }
    // Checks the entry without clearing others, so two calls choose two units for one rule.
    void ChooseID(const QString& id)
    {
        auto* ids = Control<TCheckListCombo>("CbxAlertID");
        ASSERT_TRUE(ids);
        const int index = ids->findText(id);
        ASSERT_GE(index, 0) << id.toStdString();
        ids->SetChecked(index, true);
    }

    std::unique_ptr<TPeerKit> Kit;
    std::unique_ptr<TAccountServerPeer> Account;
    std::shared_ptr<TSettings> Settings;
    TFakePriceBar PriceBar;
    QPointer<TWelcomeForm> Form;
};

TEST_F(WelcomeAlertsTest, LoadMyDetailsFillsThePageFromTheServer)
{
    struct TCase
    {
        const char* Name;
        QJsonObject User;
        const char* Country;
        const char* Number;
        const char* Email;
        bool Push; // the push box can be used
    };
    // Bob's data has an empty alert address and no push member: the page must then show his
    // account address and leave the push box disabled.
    QJsonObject bob = BobUser().User;
    QJsonObject unknownCountry = bob;
    // 99 is not a country that the page offers. The first two digits are still cut off, leaving
    // "123", and the country box shows 61.
    unknownCountry.insert("mobile", "99123");
    const TCase cases[] = {
        {"push", AnnUser().User, "44", "412345678", "ann.alerts@example.com", true},
        {"fallback address, no push", bob, "61", "400111222", "bob@example.com", false},
        {"unknown country", unknownCountry, "61", "123", "bob@example.com", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The case's details are put into Ann's record, because the page asks for the user who is
        // signed in.
        auto user = AnnUser();
        user.User = c.User;
        Account->Keep({user});
        TMessageCapture messages;
        Open();
        // Nothing can be edited before a load, so an edit cannot be made to a list that is not
        // there yet.
        EXPECT_FALSE(Control("TbxEmailAlert")->isEnabled());
        EXPECT_FALSE(Control("CbxAlertType")->isEnabled());
        ASSERT_TRUE(Press("BtnLoadAlerts"));
        EXPECT_TRUE(messages.Boxes.isEmpty()) << messages.Boxes.value(0).Text.toStdString();
        EXPECT_EQ(Control<QComboBox>("CbxCountry")->currentText(), c.Country);
        EXPECT_EQ(Control<QLineEdit>("TbxMobileNumber")->text(), c.Number);
        EXPECT_EQ(Control<QLineEdit>("TbxEmailAlert")->text(), c.Email);
        EXPECT_EQ(Control<QCheckBox>("ChkSMSEnabled")->isChecked(), c.User.value("smsEnabled").toInt() == 1);
        EXPECT_EQ(Control<QCheckBox>("ChkEmailEnabled")->isChecked(), c.User.value("emailEnabled").toInt() == 1);
        // The push box follows the server: it can be used only if the details say that push is on,
        // and the push action of the rule editor follows it.
        EXPECT_EQ(Control<QCheckBox>("ChkPushNotificationEnabled")->isEnabled(), c.Push);
        EXPECT_EQ(Control<QCheckBox>("ChkPushNotificationEnabled")->isChecked(), c.Push);
        EXPECT_EQ(Control<QCheckBox>("ChkAlertPush")->isEnabled(), c.Push);
        EXPECT_TRUE(Usable(Control("CbxAlertType")));
        EXPECT_FALSE(Control("BtnSaveAlerts")->isEnabled()) << "a load leaves nothing to save";
        EXPECT_FALSE(Form->HasUnsavedAlerts());
        // Sorted by type; the two units arrive wrapped in commas and show without them.
        EXPECT_EQ(Rows(), (QStringList{"Generator Start|BW01,BW02||SEP|7 days|0:00|24:00|Y",
                                       "High Spot Price|NSW1|300|SE|7 days|0:00|24:00|Y",
                                       "Low Spot Price|SA1|-50|E|Mon-Fri|7:00|22:00|Y"}));
        // Open makes a new window for each case, so this one has to go first.
        delete Form.data();
    }
    // The fresh sign-in's token asked for the details of the signed-in user.
    EXPECT_EQ(Account->Params("userdata.htm"), (QStringList{"token=TK-ANN-SECRET", "target=U-ANN"}));
    EXPECT_EQ(Account->Params("getalerts.htm"), QStringList{"token=TK-ANN-SECRET"});
}

// Every failure ends as its box says, and none of them shows a secret.
TEST_F(WelcomeAlertsTest, BadRepliesEndInTheirBoxesWithoutSecrets)
{
    // Each case spoils the reply of one page in the chain of sign-in, user details and rules, and
    // says how far the window got.
    struct TCase
    {
        const char* Page;
        QByteArray Reply;
        const char* Text;  // the box's text holds this
        const char* Title; // empty: the application title
        bool Enabled;      // the page's fields can be used after
    };
    // Failures up to "userdata.htm" leave the fields disabled. By the time "getalerts.htm" is
    // asked the details have arrived, so its failures leave the fields usable. Where a member is
    // missing, the box names it: "smsEnabled", "count" or "type".
    const TCase cases[] = {
        {"login.htm", R"({"err":"Unknown user"})", "Unknown user", "Login", false},
        {"login.htm", "<html>gateway</html>", "could not be established", "Login", false},
        {"userdata.htm", R"({"err":"Closed account"})", "Login to SMS Server failed: Closed account", "", false},
        {"userdata.htm", R"({"user":{"mobile":"61400","emailAlert":"a@b.c","emailEnabled":1}})", "smsEnabled",
         "Login", false},
        {"userdata.htm", R"([1,2,3])", "could not be established", "Login", false},
        {"getalerts.htm", R"({"err":"Busy"})", "Get alerts failed: Busy", "", true},
        {"getalerts.htm", R"({"alerts":[]})", "count", "Login", true},
        {"getalerts.htm", R"({"count":1,"alerts":[{"item":"NSW1"}]})", "type", "Login", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Page) + " " + c.Reply.toStdString());
        // The sign-in reads the user's name from "userdata.htm" first.
        if (QLatin1String(c.Page) == QLatin1String("userdata.htm"))
            Account->Fail(QString::fromLatin1(c.Page), {});
        // The replies are used up in the order they are set. For "userdata.htm" the empty one
        // above goes to the sign-in, and this one reaches the load under test.
        Account->Fail(QString::fromLatin1(c.Page), c.Reply);
        TMessageCapture messages;
        Open();
        ASSERT_TRUE(Press("BtnLoadAlerts"));
        ASSERT_EQ(messages.Boxes.size(), 1);
        const TCapturedBox& box = messages.Boxes[0];
        EXPECT_TRUE(box.Text.contains(QString::fromLatin1(c.Text))) << box.Text.toStdString();
        if (*c.Title)
            EXPECT_EQ(box.Title, c.Title);
        else
            EXPECT_NE(box.Title, "Login");
        // The digest of the key is searched for as well, since it is what the identity holds in
        // place of the key.
        for (const QString& secret : {QStringLiteral("TK-ANN-SECRET"), QStringLiteral("JWT-ANN-SECRET"),
                                      TQuorvaneAuthServer::MD5(QString::fromLatin1(AnnKey()))})
            EXPECT_FALSE(box.Text.contains(secret));
        EXPECT_EQ(Control("TbxEmailAlert")->isEnabled(), c.Enabled);
        // The reply with one faulty rule must show no rows either, not a row with gaps.
        EXPECT_TRUE(Rows().isEmpty());
        EXPECT_FALSE(Form->Busy()) << "the window can close again";
        delete Form.data();
    }
}

// Rules go to the server as JSON and come back as they were typed.
TEST_F(WelcomeAlertsTest, SavedRulesComeBackAsTheyWereTyped)
{
    // The editor takes the units it offers from this shared market data, so the test registers it
    // and fills in three units of NSW1.
    RegisterMarketData(TContainer::Global());
    const IMarketDataPtr market = Session::GetMarketData();
    market->Clear();
    for (const char* duid : {"BW01", "BW02", "ER01"})
        market->AddUnit(QString::fromLatin1(duid))->SetRegionName(QStringLiteral("NSW1"));
    // German writes a decimal comma, so the test can tell the typed text from the number that is
    // sent. It is set before the window opens; TearDown sets the English locale again.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    TMessageCapture messages;
    Open();
    ASSERT_TRUE(Press("BtnLoadAlerts"));
    // Two units of a region.
    Edit("Generator Start", "NSW1");
    ChooseID("BW01");
    ChooseID("BW02");
    // Clicked once for both rules: the box stays checked after the first rule is added, so both
    // have the action "E".
    ASSERT_TRUE(Click(Control("ChkAlertEmail")));
    ASSERT_TRUE(Click(Control("BtnAlertAdd")));
    // A constraint ID holding a quote and a backslash, and a value in the user's format.
    Edit("Constraint Marginal Value");
    // The raw string is the text N"X\1; both special characters must be escaped in the JSON and
    // come back unchanged.
    const QString constraint = QStringLiteral(R"(N"X\1)");
    ASSERT_TRUE(Type(Control("TbxAlertID"), constraint));
    ASSERT_TRUE(Type(Control("TbxAlertValue"), QStringLiteral("1,5")));
    ASSERT_TRUE(Click(Control("BtnAlertAdd")));
    ASSERT_TRUE(Usable(Control("BtnSaveAlerts")));
    EXPECT_TRUE(Form->HasUnsavedAlerts());
    ASSERT_TRUE(Press("BtnSaveAlerts"));
    EXPECT_TRUE(messages.Boxes.isEmpty()) << messages.Boxes.value(0).Text.toStdString();
    EXPECT_FALSE(Control("BtnSaveAlerts")->isEnabled());

    const QString sent = SentAlerts();
    // The value is a JSON number with a point, 1.5, although "1,5" was typed. The fragment also
    // fixes the order of the members.
    EXPECT_TRUE(sent.contains(QStringLiteral(R"({"type":"Constraint Marginal Value","item":"N\"X\\1","value":1.5,)")))
        << sent.toStdString();
    // The chosen units gain a comma at each end, and a rule without a value has no "value" member
    // at all.
    EXPECT_TRUE(sent.contains(QStringLiteral(R"({"type":"Generator Start","item":",BW01,BW02,","action":"E",)")))
        << sent.toStdString();
    EXPECT_TRUE(QJsonDocument::fromJson(sent.toUtf8()).isArray()) << "valid JSON";
    // Ann's three rules and the two new ones: a save sends the whole list, not just the changes.
    EXPECT_TRUE(Account->Params("setalerts.htm").contains("count=5"));
    EXPECT_TRUE(Account->Params("setuserdata.htm").contains("pushNotificationEnabled=1"));
    // The country and the number, separate on the page, are joined again to what the server had.
    EXPECT_TRUE(Account->Params("setuserdata.htm").contains("mobile=44412345678"));

    // A new window has no memory of the typed rules, so the rows below can only come from the
    // peer.
    delete Form.data();
    Open();
    ASSERT_TRUE(Press("BtnLoadAlerts"));
    const QStringList rows = Rows();
    EXPECT_TRUE(rows.contains(QStringLiteral("Constraint Marginal Value|") + constraint + "|1,5|E|7 days|0:00|24:00|Y"))
        << rows.join('\n').toStdString();
    EXPECT_TRUE(rows.contains("Generator Start|BW01,BW02||E|7 days|0:00|24:00|Y")) << rows.join('\n').toStdString();
    // The editor shows the value in the user's format.
    ASSERT_TRUE(Choose(Control<QTreeWidget>("lvAlerts"), "Constraint Marginal Value"));
    EXPECT_EQ(Control<QLineEdit>("TbxAlertValue")->text(), "1,5");
    EXPECT_EQ(Control<QLineEdit>("TbxAlertID")->text(), constraint);
    // Choosing a row puts its rule into the editor, and the button then changes that rule instead
    // of adding another.
    EXPECT_EQ(Control<QPushButton>("BtnAlertAdd")->text(), "Update");
    // The market data is shared by the process, so the units are removed again for the tests that
    // follow.
    market->Clear();
}

// A save that did not go through leaves "Save Changes" and the question at closing on.
TEST_F(WelcomeAlertsTest, AFailedSaveStaysUnsaved)
{
    struct TCase
    {
        const char* Page;
        QByteArray Reply;
        const char* Box;
        int UserDataRequests; // setuserdata.htm asked
    };
    // The rules are sent before the user data. An error reported by the server as JSON does not
    // stop the second request, so it is made once; a reply that cannot be read ends the save, and
    // the count is 0.
    const TCase cases[] = {
        {"setalerts.htm", R"({"err":"Too many rules"})", "Set alerts failed: Too many rules", 1},
        {"setuserdata.htm", R"({"err":"Bad mobile"})", "Set user data failed: Bad mobile", 1},
        {"setalerts.htm", "<html>", "could not be established", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Page);
        // Keeps the original rules again, because an earlier case may have stored the list without
        // the deleted one.
        Account->Keep({AnnUser(), BobUser()});
        TMessageCapture messages;
        Open();
        ASSERT_TRUE(Press("BtnLoadAlerts"));
        // The peer counts over all cases, so the test compares the difference and not the total.
        const int before = Account->Count("setuserdata.htm");
        ASSERT_TRUE(Choose(Control<QTreeWidget>("lvAlerts"), "Low Spot Price"));
        ASSERT_TRUE(Click(Control("BtnAlertDelete")));
        Account->Fail(QString::fromLatin1(c.Page), c.Reply);
        ASSERT_TRUE(Press("BtnSaveAlerts"));
        ASSERT_FALSE(messages.Boxes.isEmpty());
        EXPECT_TRUE(messages.Boxes.last().Text.contains(QString::fromLatin1(c.Box))) << messages.Boxes.last().Text.toStdString();
        EXPECT_EQ(Account->Count("setuserdata.htm") - before, c.UserDataRequests);
        EXPECT_TRUE(Usable(Control("BtnSaveAlerts")));
        EXPECT_TRUE(Form->HasUnsavedAlerts());
        // The boxes of the failed save are removed, so that the only one left afterwards is the
        // question at closing.
        messages.Boxes.clear();
        messages.AnswerWith(QMessageBox::Cancel);
        EXPECT_FALSE(Form->close());
        ASSERT_EQ(messages.Boxes.size(), 1);
        EXPECT_EQ(messages.Boxes[0].Text, "Save existing alert changes?");
        EXPECT_EQ(messages.Boxes[0].Standard(), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // Deleting the window directly does not go through close, so the question is not asked a
        // second time.
        delete Form.data();
    }
}

// The question at closing: Cancel keeps the window, No closes it, Yes saves and closes.
TEST_F(WelcomeAlertsTest, UnsavedRulesAskBeforeClosing)
{
    const struct
    {
        QMessageBox::StandardButton Answer;
        bool Closed;
        int Saves;
    } cases[] = {{QMessageBox::Cancel, false, 0}, {QMessageBox::No, true, 0}, {QMessageBox::Yes, true, 1}};
    for (const auto& c : cases) {
        TMessageCapture messages;
        Open();
        ASSERT_TRUE(Press("BtnLoadAlerts"));
        const int saves = Account->Count("setalerts.htm");
        ASSERT_TRUE(Choose(Control<QTreeWidget>("lvAlerts"), "Low Spot Price"));
        ASSERT_TRUE(Click(Control("BtnAlertDelete")));
        messages.AnswerWith(c.Answer);
        Form->close();
        // Yes has to save before the window can go, so the result is awaited and not read right
        // after close. With Cancel the condition already holds: the window is visible and no
        // request is running.
        EXPECT_TRUE(WaitUntil([&] { return (Form == nullptr || !Form->isVisible()) == c.Closed && !(Form && Form->AlertsRequestRunning()); }));
        // Only Yes sends the rules; Cancel and No must leave the server's list alone.
        EXPECT_EQ(Account->Count("setalerts.htm") - saves, c.Saves);
        ASSERT_GE(messages.Boxes.size(), 1);
        EXPECT_EQ(messages.Boxes[0].Text, "Save existing alert changes?");
        delete Form.data();
    }
}

// A list that came partially cannot replace the server's until a load succeeds.
TEST_F(WelcomeAlertsTest, APartialListRefusesSavingUntilReloaded)
{
    TMessageCapture messages;
    Open();
    // The reply announces three rules and brings one. Saving that list would delete the other two
    // on the server.
    Account->Fail("getalerts.htm", R"({"count":3,"alerts":[{"type":"High Spot Price","item":"QLD1","value":1}]})");
    ASSERT_TRUE(Press("BtnLoadAlerts"));
    ASSERT_EQ(messages.Boxes.size(), 1);
    EXPECT_EQ(messages.Boxes[0].Text, "Internal error - partial list of alerts received. Do not save!");
    // The rule that did arrive is still shown, so the user can see what was received.
    EXPECT_EQ(Rows().size(), 1);
    ASSERT_TRUE(Choose(Control<QTreeWidget>("lvAlerts"), "High Spot Price"));
    ASSERT_TRUE(Click(Control("BtnAlertDelete")));
    EXPECT_FALSE(Control("BtnSaveAlerts")->isEnabled()) << "an edit does not make the partial list savable";
    // A change of the user details is no way round the lock either, since one button saves both.
    ASSERT_TRUE(Type(Control("TbxEmailAlert"), "other@example.com"));
    EXPECT_FALSE(Control("BtnSaveAlerts")->isEnabled());
    EXPECT_EQ(Account->Count("setalerts.htm"), 0);

    // The partial reply was used up by the first load, so this one gets Ann's three kept rules and
    // lifts the lock.
    ASSERT_TRUE(Press("BtnLoadAlerts"));
    EXPECT_EQ(Rows().size(), 3);
    ASSERT_TRUE(Type(Control("TbxEmailAlert"), "other@example.com"));
    EXPECT_TRUE(Usable(Control("BtnSaveAlerts")));
}

// After a change of user the page's list is the previous user's until it is loaded.
TEST_F(WelcomeAlertsTest, AChangeOfUserAsksForAReload)
{
    TMessageCapture messages;
    Open();
    ASSERT_TRUE(Press("BtnLoadAlerts"));
    ASSERT_TRUE(Choose(Control<QTreeWidget>("lvAlerts"), "Low Spot Price"));
    ASSERT_TRUE(Click(Control("BtnAlertDelete")));

    // The user name label can be clicked and opens the sign-in dialog.
    auto* name = Control<QLabel>("LblUserName");
    ASSERT_TRUE(AnswerModal([&] { QTest::mouseClick(name, Qt::LeftButton); },
                            [](QWidget& modal) {
                                auto& dialog = dynamic_cast<TfrmLoginPassword&>(modal);
                                dialog.eName->setText("bob@example.com");
                                dialog.ePassword->setText("BOB-KEY");
                                dialog.BtnOK->click();
                            }));
    // Signing in makes requests of its own, and the new name is on the page only after they have
    // come back.
    ASSERT_TRUE(WaitUntil([this] { return !Form->AlertsRequestRunning(); }));
    EXPECT_EQ(name->text(), "Bob Example");
    EXPECT_EQ(Control<QLabel>("LblAlertsName")->text(), "Quorvane alerts for Bob Example");
    EXPECT_EQ(Settings->GetAsString("User.Name"), "Bob Example");
    EXPECT_EQ(Settings->GetAsString("User.Email"), "bob@example.com");
    // The settings receive the digest of the typed key, not the key.
    EXPECT_EQ(Settings->GetAsString("User.Key"), TQuorvaneAuthServer::MD5("BOB-KEY"));
    EXPECT_EQ(TAuthState::Instance().Auth()->UserID, "U-BOB");
    EXPECT_FALSE(Form->HasUnsavedAlerts()) << "Ann's edits are no longer the signed-in user's";

    // The button can still be pressed, but it ends in the message instead of a request; otherwise
    // Ann's list would be saved as Bob's.
    ASSERT_TRUE(Press("BtnSaveAlerts"));
    // Asking for the page's alerts directly is refused in the same way, which makes the second
    // box.
    Form->GetAlerts();
    ASSERT_EQ(messages.Boxes.size(), 2);
    for (const TCapturedBox& box : messages.Boxes)
        EXPECT_EQ(box.Text, "User changed. Please re-load alert details");
    EXPECT_EQ(Account->Count("setalerts.htm"), 0);
    ASSERT_TRUE(Account->Kept("U-ANN"));
    EXPECT_EQ(Account->Kept("U-ANN")->Alerts.size(), 3) << "Ann's rules stay as they were";

    ASSERT_TRUE(Press("BtnLoadAlerts"));
    EXPECT_EQ(Rows(), QStringList{"Market Notice|*||E|7 days|0:00|24:00|Y"});
    // Still the two boxes from before: a load clears the refusal without a further message.
    EXPECT_EQ(messages.Boxes.size(), 2);
}

TEST_F(WelcomeAlertsTest, TheEditorFollowsTheRuleType)
{
    struct TCase
    {
        const char* Type;
        bool Value, Region, SMS;
        const char* IDControl; // the ID control in sight; null: none can be used
        const char* FirstID;
    };
    // Each row gives what a type lets the user enter. The prices take a value and no ID, the
    // constraints a typed ID, and units, interconnectors and gas prices an ID from the list.
    const TCase cases[] = {
        {"High Spot Price", true, true, true, nullptr, "*"},
        {"Generator Start", false, true, true, "CbxAlertID", "*"},
        {"Interconnector", false, false, true, "CbxAlertID", "*"},
        {"Constraint Binding", false, false, true, "TbxAlertID", nullptr},
        {"Constraint Marginal Value", true, false, true, "TbxAlertID", nullptr},
        {"Low Gas Price", true, false, true, "CbxAlertID", "*"},
        {"Market Notice", false, false, true, nullptr, "*"},
        {"High Raise1Sec FCAS Price", true, true, false, nullptr, "*"},
    };
    Open();
    ASSERT_TRUE(Press("BtnLoadAlerts"));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Type);
        // Checked again before each type, so that a type without SMS has to clear the box and not
        // merely disable it.
        Control<QCheckBox>("ChkAlertSMS")->setChecked(true);
        Edit(c.Type);
        EXPECT_EQ(Control("TbxAlertValue")->isEnabled(), c.Value);
        EXPECT_EQ(Control("CbxAlertRegion")->isEnabled(), c.Region);
        EXPECT_EQ(Control("ChkAlertSMS")->isEnabled(), c.SMS);
        if (!c.SMS) {
            EXPECT_FALSE(Control<QCheckBox>("ChkAlertSMS")->isChecked());
        }
        const bool constraint = c.IDControl && QLatin1String(c.IDControl) == QLatin1String("TbxAlertID");
        // The text field and the list share one place: a constraint shows the field, and the other
        // types show the list even when it cannot be used.
        EXPECT_EQ(Control("TbxAlertID")->isHidden(), !constraint);
        EXPECT_EQ(Control("CbxAlertID")->isHidden(), constraint);
        if (c.IDControl)
            EXPECT_TRUE(Usable(Control(c.IDControl)));
        else
            EXPECT_FALSE(Control("CbxAlertID")->isEnabled());
        if (c.FirstID)
            EXPECT_EQ(Control<QComboBox>("CbxAlertID")->itemText(0), c.FirstID);
        else
            EXPECT_EQ(Control<QLineEdit>("TbxAlertID")->text(), "*");
    }
    // The last type in the table takes no ID, so "*" is the only entry left in its list.
    EXPECT_EQ(Control<QComboBox>("CbxAlertID")->count(), 1);
}

// Add takes an ID, a value, an action and two different hours; "*" means the region.
TEST_F(WelcomeAlertsTest, TheAddButtonAndTheStoredID)
{
    Open();
    ASSERT_TRUE(Press("BtnLoadAlerts"));
    auto* add = Control<QPushButton>("BtnAlertAdd");
    Edit("High Spot Price", "VIC1");
    ASSERT_TRUE(Click(Control("ChkAlertEmail")));
    EXPECT_FALSE(add->isEnabled()) << "no value";
    ASSERT_TRUE(Type(Control("TbxAlertValue"), "abc"));
    EXPECT_FALSE(add->isEnabled()) << "no number";
    // Blanks around the number are accepted, and the row below shows it as 250.5, without the
    // closing zero.
    ASSERT_TRUE(Type(Control("TbxAlertValue"), " 250.50 "));
    EXPECT_TRUE(add->isEnabled());
    ASSERT_TRUE(Choose(Control<QComboBox>("CbxAlertFrom"), "5:00"));
    ASSERT_TRUE(Choose(Control<QComboBox>("CbxAlertTo"), "5:00"));
    EXPECT_FALSE(add->isEnabled()) << "the same hour";
    // From 0:00 to 24:00 is a whole day and counts as two different hours.
    ASSERT_TRUE(Choose(Control<QComboBox>("CbxAlertFrom"), "0:00"));
    ASSERT_TRUE(Choose(Control<QComboBox>("CbxAlertTo"), "24:00"));
    EXPECT_TRUE(add->isEnabled());
    // The second click takes the check away again, so the rule has no action at all.
    ASSERT_TRUE(Click(Control("ChkAlertEmail")));
    EXPECT_FALSE(add->isEnabled()) << "no action";
    ASSERT_TRUE(Click(Control("ChkAlertPush")));
    EXPECT_TRUE(add->isEnabled()) << "push alone is an action while the server has it";
    ASSERT_TRUE(Click(add));
    EXPECT_TRUE(Rows().contains("High Spot Price|VIC1|250.5|P|7 days|0:00|24:00|Y")) << Rows().join('\n').toStdString();

    // Without an ID of its own, and with "*" in the ID list, the rule names the region.
    Edit("Generation Drop", "SA1");
    // The push box is still checked from the rule before, so adding e-mail gives the action "EP".
    ASSERT_TRUE(Click(Control("ChkAlertEmail")));
    ASSERT_TRUE(Type(Control("TbxAlertValue"), "10"));
    ASSERT_TRUE(Click(add));
    EXPECT_TRUE(Rows().contains("Generation Drop|SA1|10|EP|7 days|0:00|24:00|Y")) << Rows().join('\n').toStdString();
    Edit("Generator Stop", "*");
    EXPECT_FALSE(add->isEnabled()) << "no ID chosen";
    ChooseID("*");
    ASSERT_TRUE(Click(add));
    EXPECT_TRUE(Rows().contains("Generator Stop|*||EP|7 days|0:00|24:00|Y")) << Rows().join('\n').toStdString();
    EXPECT_TRUE(Usable(Control("BtnSaveAlerts")));

    // An invalid alert address turns the edit pink and takes "Save Changes" away.
    ASSERT_TRUE(Type(Control("TbxEmailAlert"), "ann example.com"));
    EXPECT_FALSE(Control("BtnSaveAlerts")->isEnabled());
    // The colour is the pink that tells the user which field keeps the changes from being saved.
    EXPECT_EQ(Control("TbxEmailAlert")->palette().color(QPalette::Base), QColor(255, 192, 203));
}

// The units of the region step: in service today, not ignored, no interconnectors.
TEST_F(WelcomeAlertsTest, TheRegionStepListsTheRegionsUnitsInService)
{
    // The clock is fixed before today is read, so the units' dates and the page's own idea of
    // today agree.
    TFixedNow now(EncodeDateTime(2024, 6, 1, 0, 0, 0, 0));
    const TDateTime today = ZuDateUtils::AESTToday();
    RegisterMarketData(TContainer::Global());
    const IMarketDataPtr market = Session::GetMarketData();
    market->Clear();
    const struct
    {
        const char* DUID;
        const char* Region;
        double Commission, Decommission; // days from today
        bool Ignored;
        TDispatchableUnitType Type;
    } units[] = {
        {"VIC_A", "VIC1", -100, 1000, false, TDispatchableUnitType::Generator},
        {"VIC_B", "VIC1", 0, 1, false, TDispatchableUnitType::Load},
        {"VIC_NEW", "VIC1", 1, 1000, false, TDispatchableUnitType::Generator},
        {"VIC_OLD", "VIC1", -1000, 0, false, TDispatchableUnitType::Generator},
        {"VIC_IGN", "VIC1", -100, 1000, true, TDispatchableUnitType::Generator},
        {"VIC_IC", "VIC1", -100, 1000, false, TDispatchableUnitType::Interconnector},
        {"SA_A", "SA1", -100, 1000, false, TDispatchableUnitType::Generator},
    };
    for (const auto& u : units) {
        const TMarketUnitPtr unit = market->AddUnit(QString::fromLatin1(u.DUID));
        unit->SetRegionName(QString::fromLatin1(u.Region));
        unit->SetCommissionDate(today + u.Commission);
        unit->SetDecommissionDate(today + u.Decommission);
        unit->SetIgnored(u.Ignored);
        unit->SetDispatchableUnitType(u.Type);
    }
    Open();
    ASSERT_TRUE(Press("BtnLoadAlerts"));
    const auto listed = [this] {
        QStringList ids;
        auto* combo = Control<QComboBox>("CbxAlertID");
        for (int i = 0; i < combo->count(); ++i)
            ids << combo->itemText(i);
        return ids;
    };
    // A single region lists its own units without "*". The region "*" lists the units of both
    // regions in alphabetical order, with "*" in front.
    Edit("Generator Start", "VIC1");
    EXPECT_EQ(listed(), (QStringList{"VIC_A", "VIC_B"}));
    Edit("Generator Start", "*");
    EXPECT_EQ(listed(), (QStringList{"*", "SA_A", "VIC_A", "VIC_B"}));
    // A price type has no units to choose, so the list from the previous type must be replaced by
    // "*" alone.
    Edit("Low Spot Price", "VIC1");
    EXPECT_EQ(listed(), QStringList{"*"});
    market->Clear();
}

// The check is a loose one: it asks for an @ and refuses blanks and the marks ; , ' and /.
// "@example.com" passes although nothing stands before the @.
TEST(AlertRulesTest, ValidAlertAddresses)
{
    const std::pair<const char*, bool> cases[] = {
        {"ann@example.com", true}, {"@example.com", true},     {"ann.example.com", false},
        {";ann@example.com", false}, {"ann@exa,mple.com", false}, {"ann @example.com", false},
        {"ann@example.com'", false}, {"ann/b@example.com", false}, {"", false},
    };
    for (const auto& [email, valid] : cases)
        EXPECT_EQ(TWelcomeForm::IsValidAlertEmail(QString::fromLatin1(email)), valid) << email;
}

// Compares the complete text, because the order of the members counts and a comparison of parsed
// objects would not notice a change in it. An empty value leaves the member out, "300.25" becomes
// a number, and "A,B" gains its outer commas.
TEST(AlertRulesTest, TheRuleArrayKeepsTheMembersInOrderAndEscapesStrings)
{
    EXPECT_EQ(AlertRules::RuleArrayText({}), "[]");
    const std::vector<TAlertRule> rules = {
        {"Market Notice", "*", "", "E", "7 days", "0:00", "24:00", "Y"},
        {"High Spot Price", "NSW1", "300.25", "SE", "Mon-Fri", "7:00", "19:00", "N"},
        {"Generator Start", "A,B", "", "S", "Sat Sun", "0:00", "1:00", "Y"},
        {"Constraint Binding", R"(Q"1\2)", "", "E", "7 days", "0:00", "24:00", "Y"},
    };
    EXPECT_EQ(AlertRules::RuleArrayText(rules),
              QStringLiteral(
                  R"([{"type":"Market Notice","item":"*","action":"E","day":"7 days","from":"0:00","to":"24:00","active":"Y"},)"
                  R"({"type":"High Spot Price","item":"NSW1","value":300.25,"action":"SE","day":"Mon-Fri","from":"7:00","to":"19:00","active":"N"},)"
                  R"({"type":"Generator Start","item":",A,B,","action":"S","day":"Sat Sun","from":"0:00","to":"1:00","active":"Y"},)"
                  R"({"type":"Constraint Binding","item":"Q\"1\\2","action":"E","day":"7 days","from":"0:00","to":"24:00","active":"Y"}])"));
    // What the server gives back reads as the rules that were sent.
    const QJsonArray back = QJsonDocument::fromJson(AlertRules::RuleArrayText(rules).toUtf8()).array();
    // An ASSERT, since the loop below would read past the end of rules if more came back.
    ASSERT_EQ(back.size(), 4);
    // Reading undoes each change made in writing: the outer commas go, the escapes are resolved,
    // and the number is text again.
    for (qsizetype i = 0; i < back.size(); ++i)
        EXPECT_EQ(AlertRules::RuleFromJson(back[i]), rules[static_cast<std::size_t>(i)]) << i;
}

TEST(AlertRulesTest, TheValueIsReadInTheUsersFormatAndSentInTheMachines)
{
    // The text sent has a point and no needless zeros, whatever was typed: " 2,50 " in German
    // becomes "2.5".
    const struct
    {
        QLocale::Language Language;
        const char* Typed;
        const char* Sent; // null: not a value
    } cases[] = {
        {QLocale::German, "1,5", "1.5"},   {QLocale::German, " 2,50 ", "2.5"}, {QLocale::English, "1.5", "1.5"},
        {QLocale::English, "-300", "-300"}, {QLocale::English, "", nullptr},    {QLocale::English, "1.5.2", nullptr},
    };
    for (const auto& c : cases) {
        QLocale::setDefault(QLocale(c.Language));
        QString value;
        // The result says whether the text is a value at all, so value is compared only where one
        // is expected.
        EXPECT_EQ(AlertRules::ValueFromUserText(QString::fromLatin1(c.Typed), value), c.Sent != nullptr) << c.Typed;
        if (c.Sent) {
            EXPECT_EQ(value, c.Sent) << c.Typed;
        }
    }
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(AlertRules::ValueToUserText("1.5"), "1,5");
    // These tests have no fixture to reset the locale, so the one that the page tests use is set
    // here by hand.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::Australia));
}

} // namespace
} // namespace qv::test
