// The change-user dialog driven as a user does: the new-key button follows the address,
// Cancel and Escape hand nothing back, OK hands back what the edits hold, and a new key
// is asked of the local account server.
#include "AccountServerPeer.h"
#include "LoginPasswordForm.h"
#include "TestPeers.h"
#include "TestSettings.h"
#include "WindowTestKit.h"
#include "TestProgram.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace qv::test {
namespace {

// The dialog is tested in two ways: built directly, with its edits and buttons reached as members,
// and run through Execute, with the modal window's children found by object name. Execute takes
// the address and key by reference and returns whether the user accepted, so both variables are
// compared after every way of closing. The fixture adds nothing to ThemeTest; the test that needs
// the account server sets up its own peers and closes the settings itself.
QV_SUITE_LABELS(LoginPasswordFormTest, "bound-tasks");

class LoginPasswordFormTest : public ThemeTest
{
};

TEST_F(LoginPasswordFormTest, GetNewKeyIsEnabledExactlyByAnAddressThatIsNotBlank)
{
    const std::pair<const char*, bool> cases[] = {
        {"", false}, {"   ", false}, {"\t ", false}, {"a", true}, {"  ann@example.com ", true},
    };
    TfrmLoginPassword dialog;
    EXPECT_FALSE(dialog.BtnGetNewKey->isEnabled()) << "at first";
    for (const auto& [typed, enabled] : cases) {
        // QLineEdit signals a change only when the text differs. Going through "x" makes every
        // case a real change that starts from an enabled button, even the empty one.
        dialog.eName->setText(QStringLiteral("x"));
        dialog.eName->setText(QString::fromLatin1(typed));
        EXPECT_EQ(dialog.BtnGetNewKey->isEnabled(), enabled) << '"' << typed << '"';
    }
}

TEST_F(LoginPasswordFormTest, OnlyOkHandsBackTheEditsAndAnUneditedKeyComesBackAsGiven)
{
    struct TCase
    {
        const char* What;
        // The user's way of ending the dialog, given the modal window.
        std::function<void(QWidget&)> Close;
        bool Result;
        const char* Email;
        const char* Key;
    };
    // The address is edited in all four cases, so Cancel and Escape have something to discard. The
    // key is never touched, and has to come back as OLDKEY even after OK.
    const TCase cases[] = {
        {"Cancel", [](QWidget& m) { EXPECT_TRUE(Click(Find<QPushButton>(m, "BtnCancel"))); }, false, "old@example.com",
         "OLDKEY"},
        {"Escape", [](QWidget& m) { QTest::keyClick(Find<QLineEdit>(m, "eName"), Qt::Key_Escape); }, false,
         "old@example.com", "OLDKEY"},
        {"OK", [](QWidget& m) { EXPECT_TRUE(Click(Find<QPushButton>(m, "BtnOK"))); }, true, "new@example.com",
         "OLDKEY"},
        {"Return", [](QWidget& m) { QTest::keyClick(Find<QLineEdit>(m, "eName"), Qt::Key_Return); }, true,
         "new@example.com", "OLDKEY"},
    };
    for (const TCase& c : cases) {
        QString email = QStringLiteral("old@example.com");
        QString key = QStringLiteral("OLDKEY");
        // The opposite of the expected result, so a value that Execute never set cannot pass.
        bool result = !c.Result;
        EXPECT_TRUE(AnswerModal([&] { result = TfrmLoginPassword::Execute(nullptr, email, key); },
                                [&](QWidget& modal) {
                                    auto* name = Find<QLineEdit>(modal, "eName");
                                    auto* password = Find<QLineEdit>(modal, "ePassword");
                                    EXPECT_EQ(name->text(), "") << "the address starts empty";
                                    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
                                    // One mask character for each of the six in OLDKEY, which
                                    // shows that the given key was filled in.
                                    EXPECT_EQ(password->displayText().size(), 6);
                                    EXPECT_NE(password->displayText(), "OLDKEY") << "the key is hidden";
                                    EXPECT_TRUE(Type(name, QStringLiteral("new@example.com")));
                                    c.Close(modal);
                                }))
            << c.What;
        EXPECT_EQ(result, c.Result) << c.What;
        EXPECT_EQ(email, c.Email) << c.What;
        EXPECT_EQ(key, c.Key) << c.What;
    }
}

TEST_F(LoginPasswordFormTest, GetNewKeyAsksTheAccountServerAndShowsTheInformationOnlyWhenItAgreed)
{
    TPeerKit kit;
    kit.WriteTestSettings();
    TAccountServerPeer account(kit.Registration());
    struct TCase
    {
        QByteArray Reply;
        // Success and refusal arrive by separate channels: the information is captured in Boxes,
        // the refusal in Warnings. Each case names both lists, so a message in the wrong one
        // fails.
        QStringList Information;
        QStringList Warnings;
    };
    const TCase cases[] = {
        {R"({"ok":1})", {QString::fromLatin1(TfrmLoginPassword::cKeySent)}, {}},
        {R"({"err":"No account with that address"})", {}, {QStringLiteral("No account with that address")}},
    };
    for (const TCase& c : cases) {
        // The script names the address with the same leading space that is typed below.
        account.Script(QStringLiteral("reset.htm"), c.Reply, {{QStringLiteral("email"), QStringLiteral(" ann@example.com")}});
        TMessageCapture messages;
        TfrmLoginPassword dialog;
        EXPECT_TRUE(Type(dialog.eName, QStringLiteral(" ann@example.com")));
        dialog.show();
        // Nothing is waited for here, so the checks below rely on the click returning only after
        // the reply has been handled.
        EXPECT_TRUE(Click(dialog.BtnGetNewKey));
        QStringList information;
        for (const TCapturedBox& box : messages.Boxes)
            information << box.Text;
        EXPECT_EQ(information, c.Information) << c.Reply.toStdString();
        // Fatal, because the loop below indexes both lists by the expected size.
        ASSERT_EQ(messages.Warnings.size(), c.Warnings.size()) << c.Reply.toStdString();
        for (qsizetype i = 0; i < c.Warnings.size(); ++i)
            EXPECT_TRUE(messages.Warnings[i].contains(c.Warnings[i])) << messages.Warnings[i].toStdString();
        EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
    }
    // One request for each case, so the refusal too came from the server.
    EXPECT_EQ(account.Count(QStringLiteral("reset.htm")), 2);
    TTestSettings::Close();
}

} // namespace
} // namespace qv::test

