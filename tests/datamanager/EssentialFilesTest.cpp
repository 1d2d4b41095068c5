/*
 * Exercises the start-up step that makes sure the application's essential data files exist, and
 * the check of one such file's content. A test first arranges the application-local folder and
 * what the two peer servers offer, then calls Make(), because creating the manager is what
 * triggers the check. The outcome is read from outside: file contents, request counts, prompts
 * collected by the fixture, and captured log lines. Settings and removals therefore have to come
 * before Make(), except where a test needs a file to vanish from a running manager.
 */
#include "ServerFilesTestSupport.h"

#include "ExceptionMessage.h"
#include "LogCapture.h"
#include "ZuExceptions.h"

#include <QDirIterator>

#include <gtest/gtest.h>

namespace qv::test {
namespace essentialfiles {

using namespace serverfilestest;


// A file that cannot be opened gives "<missing>", so a failed comparison tells an absent file from
// an empty one.
QByteArray Content(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every entry of the application-local folder but the test options, by relative name.
QStringList LocalEntries()
{
    QStringList names;
    const QDir root(TSettings::GetAppLocal());
    // Hidden entries are listed too, so a leftover folder whose name starts with a dot shows up.
    QDirIterator it(root.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = root.relativeFilePath(it.next());
        // Market.zip is skipped as well, so comparing two of these lists says nothing about the
        // archive itself.
        if (name != QStringLiteral("TestSettings.ini") && name != QStringLiteral("Market.zip"))
            names << name;
    }
    // Directory iteration has no fixed order; sorting lets two lists be compared directly.
    names.sort();
    return names;
}

class EssentialFilesTest : public ServerFilesFixture
{
protected:
    void SetUp() override
    {
        ServerFilesFixture::SetUp();
        // The prompt handler is set on the class, not on a manager, so it is in place before
        // Make() runs and can record prompts from a creation that fails.
        TDataManager::SetInformationPrompt(
            [this](const QString& caption, const QString& text) { Prompts.push_back({caption, text}); });
    }
    void TearDown() override
    {
        // The handler captures this fixture, so it has to go before the fixture does; otherwise a
        // later prompt would write into a destroyed Prompts.
        TDataManager::SetInformationPrompt({});
        ServerFilesFixture::TearDown();
    }
    // The result of the removal is ignored, so naming a file that is already absent does no harm.
    static void RemoveLocal(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            QFile::remove(AppLocal(QLatin1String(name)));
    }
    void ServeMarketZip(const QByteArray& zip) { WriteTestFile(Served.path(), QStringLiteral("Market.zip"), zip); }
    // Adds up both servers, so a test need not know which of them was asked.
    int RequestsFor(const char* path) const
    {
        return SharedPeers().Server1().RequestCount(QLatin1String(path)) +
               SharedPeers().Server2().RequestCount(QLatin1String(path));
    }
    // Caption first, then text, in the order the prompts came.
    std::vector<std::pair<QString, QString>> Prompts;
};

TEST_F(EssentialFilesTest, AllPresentDownloadsNothing)
{
    Dm = Make();
    EXPECT_EQ(SharedPeers().Server1().Requests().size() + SharedPeers().Server2().Requests().size(), 0u);
    EXPECT_TRUE(Prompts.empty());
}

TEST_F(EssentialFilesTest, FromAnEmptyFolderCreateFetchesThemOnce)
{
    // Three of these five come out of one archive, Holidays.dat is served by itself, and
    // Videos.dat is served nowhere.
    RemoveLocal({"Holidays.dat", "Market.12.dat", "network.13.dat", "gas.network.2.dat", "Videos.dat"});
    WriteTestFile(Served.path(), QStringLiteral("Holidays.dat"), "holidays");
    ServeMarketZip(MakeZip({{"Market.12.dat", "units"}, {"network.13.dat", "network"}, {"gas.network.2.dat", "gas"}}));

    ASSERT_NO_THROW(Dm = Make());
    EXPECT_EQ(Content(AppLocal(QStringLiteral("Holidays.dat"))), "holidays");
    EXPECT_EQ(Content(AppLocal(QStringLiteral("Market.12.dat"))), "units");
    EXPECT_EQ(Content(AppLocal(QStringLiteral("network.13.dat"))), "network");
    EXPECT_EQ(Content(AppLocal(QStringLiteral("gas.network.2.dat"))), "gas");
    // Three missing files share the archive, yet it is fetched once and not once per file.
    EXPECT_EQ(RequestsFor("/Data/Market.zip"), 1);
    // Without Videos.dat on the servers the start goes on, silently.
    EXPECT_GE(RequestsFor("/Data/Videos.dat"), 1);
    EXPECT_FALSE(QFileInfo::exists(AppLocal(QStringLiteral("Videos.dat"))));
    EXPECT_TRUE(Prompts.empty());
    // No staging folder is left behind.
    for (const QString& name : LocalEntries())
        EXPECT_FALSE(name.startsWith(u'.')) << name.toStdString();
}

TEST_F(EssentialFilesTest, ServersDownPromptsAndCreateFails)
{
    // Nothing listens on this port, so both servers fail at the connection and not with a "not
    // found" answer.
    const QString closed = QStringLiteral("127.0.0.1:") + QString::number(TPeerKit::ClosedPort());
    SharedPeers().WriteTestSettings({{QStringLiteral("Server1"), closed}, {QStringLiteral("Server2"), closed}});
    // A single missing file keeps the expected counts at one prompt and one log line.
    RemoveLocal({"Holidays.dat"});
    TLogCapture log;

    EXPECT_EQ(MessageOf<EFailureException>([&] { Dm = Make(); }), "Failed to ensure essential files");
    // Has to stop the test on failure, since the next lines index the first prompt.
    ASSERT_EQ(Prompts.size(), 1u);
    EXPECT_EQ(Prompts[0].first, QStringLiteral("Quorvane\u00AE"));
    EXPECT_TRUE(Prompts[0].second.startsWith(QStringLiteral("Cannot start without file: Holidays.dat.\r\n")));
    EXPECT_EQ(log.Count(TLogLevel::Error, QStringLiteral("Failed to ensure essential file: Holidays.dat")), 1);
}

TEST_F(EssentialFilesTest, NeverUpdateConfigurationRefusesTheDownload)
{
    SharedPeers().WriteTestSettings({}, {{QStringLiteral("NeverUpdateConfiguration"), QStringLiteral("1")}});
    RemoveLocal({"Holidays.dat"});
    // The file is on offer, so the setting alone can be what stops the download.
    WriteTestFile(Served.path(), QStringLiteral("Holidays.dat"), "holidays");
    EXPECT_EQ(RaisedMessage([&] { Dm = Make(); }), "Test Setting prevents changing configuration");
    // The refusal comes before any request leaves, not after a download that is then thrown away.
    EXPECT_EQ(SharedPeers().Server1().Requests().size() + SharedPeers().Server2().Requests().size(), 0u);
}

TEST_F(EssentialFilesTest, BadArchivesChangeNothing)
{
    // A zip keeps its directory at the end, so the first half of this archive, used in the last
    // case, has lost it.
    const QByteArray whole =
        MakeZip({{"Market.12.dat", "new units"}, {"network.13.dat", "new network"}, {"gas.network.2.dat", "gas"}});
    const struct
    {
        const char* Name;
        QByteArray Zip;
        // Text expected in exactly one error line; it names the offending entry where there is
        // one.
        QString Logged;
    } cases[] = {
        {"a .. entry", MakeZip({{"Market.12.dat", "new units"}, {"../x", "outside"}, {"network.13.dat", "n"}}),
         QStringLiteral("Refused Market.zip: its entry \"../x\"")},
        {"an absolute entry", MakeZip({{"/tmp/qv-absolute-entry", "outside"}, {"network.13.dat", "n"}}),
         QStringLiteral("Refused Market.zip: its entry \"/tmp/qv-absolute-entry\"")},
        {"a truncated archive", whole.left(whole.size() / 2), QStringLiteral("Market.zip is not a valid zip file.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Dm.reset();
        // Restores the full set first; the next two steps then plant an old Market.12.dat and take
        // away network.13.dat, whose absence is what makes the archive needed.
        WriteEssentialFiles();
        WriteTestFile(TSettings::GetAppLocal(), QStringLiteral("Market.12.dat"), "old units");
        RemoveLocal({"network.13.dat"});
        ServeMarketZip(c.Zip);
        // Taken after the arrangement and before Make(), so equality afterwards covers both added
        // and removed entries, leftovers of unpacking included.
        const QStringList before = LocalEntries();
        TLogCapture log;

        EXPECT_EQ(MessageOf<EFailureException>([&] { Dm = Make(); }), "Failed to ensure essential files");
        EXPECT_EQ(LocalEntries(), before);
        // In the first case a good Market.12.dat precedes "../x" in the archive, so the old text
        // proves that entries ahead of the refused one are not put in place either.
        EXPECT_EQ(Content(AppLocal(QStringLiteral("Market.12.dat"))), "old units");
        // This path lies outside the folder that LocalEntries walks, so it needs a check of its
        // own.
        EXPECT_FALSE(QFileInfo::exists(QDir(TSettings::GetAppLocal()).filePath(QStringLiteral("../x"))));
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/qv-absolute-entry")));
        EXPECT_EQ(log.Count(TLogLevel::Error, c.Logged), 1);
        EXPECT_EQ(log.Count(TLogLevel::Error, QStringLiteral("Failed to ensure essential file: network.13.dat")), 1);
    }
}

} // namespace essentialfiles
} // namespace qv::test

namespace qv::test {
namespace essentialfiles {

TEST_F(EssentialFilesTest, GasNetworkFileNeedsFourteenFieldsOnItsSecondLine)
{
    Dm = Make();
    // "I" and 13 times ",f" make 14 fields. Cutting the last two characters leaves 13, appending
    // ",f" gives 15, and replacing the first character by "J" keeps the count but spoils the
    // record type.
    const QString fourteen = QStringLiteral("I") + QString(QStringLiteral(",f")).repeated(13);
    const struct
    {
        const char* Name;
        QString Text;
        bool Valid;
    } cases[] = {
        {"14 fields", QStringLiteral("E,gas\r\n") + fourteen + QStringLiteral("\r\n"), true},
        {"13 fields", QStringLiteral("E,gas\n") + fourteen.left(fourteen.size() - 2) + QStringLiteral("\n"), false},
        {"15 fields", QStringLiteral("E,gas\n") + fourteen + QStringLiteral(",f\n"), false},
        {"first line not E", QStringLiteral("X,gas\n") + fourteen, false},
        {"second line not I", QStringLiteral("E\nJ") + fourteen.mid(1), false},
        {"one line only", QStringLiteral("E,gas\n"), false},
        {"empty", QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = WriteTestFile(Root.path(), QStringLiteral("gas.dat"), c.Text.toUtf8());
        EXPECT_EQ(Dm->IsGasNetworkValid(path), c.Valid);
    }
    // An absent file counts as invalid and raises nothing.
    EXPECT_FALSE(Dm->IsGasNetworkValid(Root.filePath(QStringLiteral("absent.dat"))));
}

TEST_F(EssentialFilesTest, RefreshNetworkNeedsTheNetworkFile)
{
    Dm = Make();
    // Removed only after Make(), which would otherwise have dealt with the missing file itself
    // during creation.
    RemoveLocal({"network.13.dat"});
    EXPECT_EQ(MessageOf<EUserFriendlyException>([&] { Dm->RefreshNetwork(); }),
              "network.13.dat is missing, please restart Quorvane.");
}

} // namespace essentialfiles
} // namespace qv::test
