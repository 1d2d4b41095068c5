/*
 * Checks what the data manager deletes or moves away: outdated report and log files when a day
 * begins, files picked by an update record, day files of listed dates, and the download lock. Both
 * fixtures build on DataManagerFixture, put files into its folders, run an operation through
 * TDataManagerTestAccess or the manager itself, and compare what is left on disk, in the log and
 * in the settings. Purging measures age against a market date that SetUp fixes. The update tests
 * share the stored DataUpdate key, so a record meant to act needs a newer key than the record
 * before it.
 */
#include "DataManagerTestSupport.h"

#include "ExceptionMessage.h"
#include "LogCapture.h"
#include "Logger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace qv::test {
namespace {

using Access = TDataManagerTestAccess;

// An archived file counts as gone from its own folder, like a deleted one, but must then turn up
// in ArchiveFolder with its new content.
enum class TFate { Kept, Deleted, Archived };
enum class TWhere { Live, Archive, AppLocal };

// Holds a connected manager whose market date is pinned, so the dates in the file names below give
// the same ages on whatever day the tests run.
class DataManagerPurgeTest : public DataManagerFixture
{
protected:
    void SetUp() override
    {
        // The base comes first because MakeConnected and the folders belong to it; the date goes
        // last because it is written into the finished manager.
        DataManagerFixture::SetUp();
        Threads.Script.Silent = true;
        Dm = MakeConnected();
        // The market date of 5 March 2024, as the tick sets it.
        Access::AESTDate(*Dm) = static_cast<std::int32_t>(EncodeDate(2024, 3, 5));
    }
    void TearDown() override
    {
        // The manager goes before the base takes down the surroundings it was made in.
        Dm.reset();
        DataManagerFixture::TearDown();
    }
    QString FolderOf(TWhere where) const
    {
        // The switch has no default, so a compiler can warn when a new place is added without a
        // folder; AppLocal leaves it for the return below.
        switch (where) {
        case TWhere::Live:
            return LiveFolder;
        case TWhere::Archive:
            return ArchiveFolder;
        case TWhere::AppLocal:
            break;
        }
        return TSettings::GetAppLocal();
    }
    static void SetAge(const QString& path, const QDateTime& time)
    {
        // Setting a file time needs an open file, and ReadWrite opens it without truncating. A
        // failed ASSERT leaves just this helper, not the calling test.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
    }

    std::unique_ptr<TDataManager> Dm;
};

// Purges all folders in a single roll-over and checks pairs of files on either side of each age
// limit. For logs the limit falls between five and six days: from 5 March 2024, 29 February is
// five days back and stays, 28 February is six days back and goes.
TEST_F(DataManagerPurgeTest, EveryRowTakesFilesJustPastItsLimitAndKeepsTheRest)
{
    struct TCase
    {
        TWhere Where;
        const char* Name;
        TFate Fate;
    };
    // The limits are not alike, and the time in a name counts where there is one. Of 3 March, the
    // DISPATCHIS file of 10:05 stays while that of 00:00 goes, so midnight falls with the day
    // before; PREDISPATCHIS still keeps 5 March 00:00. Plain zips go on the market date itself and
    // stay from the next day. The UNLISTED file is years old yet stays, since age alone is no
    // reason to delete a name that no rule covers.
    const TCase cases[] = {
        {TWhere::Archive, "NEMITWEB1_MKTNOTICE_20220305.R1", TFate::Deleted},
        {TWhere::Archive, "NEMITWEB1_MKTNOTICE_20220306.R2", TFate::Kept},
        {TWhere::Live, "PUBLIC_ANY_20240305.zip", TFate::Deleted},
        {TWhere::Live, "PUBLIC_ANY_20240306.zip", TFate::Kept},
        {TWhere::Live, "BomWeather_20240305.csv", TFate::Deleted},
        {TWhere::Live, "BomWeather_20240306.csv", TFate::Kept},
        {TWhere::Live, "BomTemp_Temperature_20240305.txt", TFate::Deleted},
        {TWhere::Live, "BomTemp_Temperature_20240306.txt", TFate::Kept},
        {TWhere::Live, "BomTemp_Forecast_20240305.txt", TFate::Deleted},
        {TWhere::Live, "BomTemp_Forecast_20240306.txt", TFate::Kept},
        {TWhere::Live, "GasUpdate_20240305.txt", TFate::Deleted},
        {TWhere::Live, "GasUpdate_20240306.txt", TFate::Kept},
        {TWhere::Live, "GshUpdate_20240305.txt", TFate::Deleted},
        {TWhere::Live, "GshUpdate_20240306.txt", TFate::Kept},
        {TWhere::Live, "PUBLIC_DISPATCHIS_202403021005_0000000412.csv", TFate::Deleted},
        {TWhere::Live, "PUBLIC_DISPATCHIS_202403031005_0000000413.csv", TFate::Kept},
        {TWhere::Live, "PUBLIC_DISPATCHIS_202403030000_0000000414.csv", TFate::Deleted},
        {TWhere::Live, "PUBLIC_DISPATCHIS_202403040000_0000000415.csv", TFate::Kept},
        {TWhere::Live, "PUBLIC_P5MIN_202403042355_1.csv", TFate::Deleted},
        {TWhere::Live, "PUBLIC_P5MIN_202403050005_1.csv", TFate::Kept},
        {TWhere::Live, "PUBLIC_PREDISPATCHIS_202403042330_1.csv", TFate::Deleted},
        {TWhere::Live, "PUBLIC_PREDISPATCHIS_202403050000_1.csv", TFate::Kept},
        {TWhere::Live, "PUBLIC_DISPATCHSCADA_202403021005_1.csv", TFate::Deleted},
        {TWhere::Live, "PUBLIC_DISPATCHSCADA_202403031005_1.csv", TFate::Kept},
        {TWhere::Live, "PUBLIC_DISPATCHSCADA_202403030000_1.csv", TFate::Deleted},
        {TWhere::Live, "PUBLIC_DISPATCHSCADA_202403040000_1.csv", TFate::Kept},
        {TWhere::Live, "PUBLIC_PRICE_REVISION_DISPATCH_202403020000_1.csv", TFate::Deleted},
        {TWhere::Live, "PUBLIC_PRICE_REVISION_DISPATCH_202403030000_1.csv", TFate::Kept},
        {TWhere::Live, "PUBLIC_P5MIN_SENSITIVITIES_202403042355_1.csv", TFate::Deleted},
        {TWhere::Live, "PUBLIC_P5MIN_SENSITIVITIES_202403050005_1.csv", TFate::Kept},
        {TWhere::Live, "PUBLIC_PREDISPATCH_SENSITIVITIES_202403042330_1.csv", TFate::Deleted},
        {TWhere::Live, "PUBLIC_PREDISPATCH_SENSITIVITIES_202403050000_1.csv", TFate::Kept},
        {TWhere::Live, "NEMITWEB1_MKTNOTICE_20240226.R115", TFate::Archived},
        {TWhere::Live, "NEMITWEB1_MKTNOTICE_20240227.R116", TFate::Kept},
        {TWhere::Live, "PUBLIC_STPASA_202403042300_1.csv", TFate::Deleted},
        {TWhere::Live, "PUBLIC_STPASA_202403050000_1.csv", TFate::Kept},
        {TWhere::Live, "PUBLIC_NETWORK_20240303_1.csv", TFate::Deleted},
        {TWhere::Live, "PUBLIC_NETWORK_20240304_1.csv", TFate::Kept},
        {TWhere::Live, "PUBLIC_MTPASA_20240225_1.csv", TFate::Deleted},
        {TWhere::Live, "PUBLIC_MTPASA_20240226_1.csv", TFate::Kept},
        {TWhere::Live, "PUBLIC_MTPASAREGIONAVAILABILITY_20240227_1.csv", TFate::Deleted},
        {TWhere::Live, "PUBLIC_MTPASAREGIONAVAILABILITY_20240228_1.csv", TFate::Kept},
        {TWhere::Live, "UNLISTED_20200101.csv", TFate::Kept},
        {TWhere::AppLocal, "20240228.log", TFate::Deleted},
        {TWhere::AppLocal, "20240229.log", TFate::Kept},
    };
    // A notice of the same name already archived is replaced.
    Touch(ArchiveFolder, "NEMITWEB1_MKTNOTICE_20240226.R115", "old copy");
    // All files exist before the purge starts, so a rule whose pattern reaches too far shows up by
    // taking a file from another row's pair.
    for (const TCase& c : cases)
        Touch(FolderOf(c.Where), QLatin1String(c.Name), "new copy");

    Access::BeginDay(*Dm);

    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const bool there = QFileInfo::exists(QDir(FolderOf(c.Where)).filePath(QLatin1String(c.Name)));
        // Deleted and Archived both mean absent here; the block below tells them apart.
        EXPECT_EQ(there, c.Fate == TFate::Kept);
        if (c.Fate == TFate::Archived) {
            QFile moved(QDir(ArchiveFolder).filePath(QLatin1String(c.Name)));
            ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
            // The content matters, not just the name: "old copy" was in the archive beforehand, so
            // finding it here would mean that the move had not replaced it.
            EXPECT_EQ(moved.readAll(), "new copy");
        }
    }
}

// Calls PurgeFiles directly to see which paths it puts in the list, first by the date in the name
// and then by the file's age where the name gives no date.
TEST_F(DataManagerPurgeTest, ExcludedPrefixAndNamesWithoutADate)
{
    TLogCapture log;
    Touch(LiveFolder, "PUBLIC_P5MIN_SENSITIVITIES_202403010000_1.csv");
    Touch(LiveFolder, "PUBLIC_P5MIN_202403010000_1.csv");
    QStringList list;
    // The excluded prefix itself begins with the wanted one, so without the last argument both
    // files would match and the sensitivities would fall under the wrong limit.
    Access::PurgeFiles(*Dm, LiveFolder, "PUBLIC_P5MIN_", "*.csv", 0, list, "PUBLIC_P5MIN_SENSITIVITIES_");
    ASSERT_EQ(list.size(), 1);
    EXPECT_TRUE(list[0].endsWith("/PUBLIC_P5MIN_202403010000_1.csv"));

    // Without a date in the name the file's age decides, with a warning naming it.
    const QString oldZip = Touch(LiveFolder, "nodate.zip");
    const QString newZip = Touch(LiveFolder, "fresh.zip");
    // Eight digits stand where a date belongs, but month 13 and day 99 make none. This takes the
    // same way out as a name without digits, with a different warning.
    const QString badDate = Touch(LiveFolder, "PUBLIC_DISPATCHIS_20241399_1.csv");
    // Ages are set around the market date of 5 March: 1 March lies before it and 9 March after it,
    // so with a limit of 0 the first zip is listed and the second is not.
    SetAge(oldZip, QDateTime(QDate(2024, 3, 1), QTime(12, 0)));
    SetAge(newZip, QDateTime(QDate(2024, 3, 9), QTime(12, 0)));
    SetAge(badDate, QDateTime(QDate(2024, 3, 1), QTime(12, 0)));
    // Cleared before each further call, so that the comparison sees the paths of that call alone.
    list.clear();
    Access::PurgeFiles(*Dm, LiveFolder, "", "*.zip", 0, list);
    EXPECT_EQ(list, QStringList{QFileInfo(oldZip).absoluteFilePath()});
    EXPECT_EQ(log.Count(TLogLevel::Warn, "Date not found in filename, using file age: filename=nodate.zip, age="), 1);
    // The kept file is warned about too: the warning reports how the age was found, not that the
    // file will go.
    EXPECT_EQ(log.Count(TLogLevel::Warn, "filename=fresh.zip"), 1);
    list.clear();
    // The limit is 2 days here, and noon of 1 March is more than three days before 5 March, so the
    // file's age puts it on the list.
    Access::PurgeFiles(*Dm, LiveFolder, "PUBLIC_DISPATCHIS_", "*.csv", 2, list);
    EXPECT_EQ(list, QStringList{QFileInfo(badDate).absoluteFilePath()});
    EXPECT_EQ(log.Count(TLogLevel::Warn,
                        "Error extracting date from filename, using file age: filename=PUBLIC_DISPATCHIS_20241399_1.csv"),
              1);

    // An unset folder is never walked.
    list.clear();
    // QDir takes an empty path for the current directory, so without a check for it the purge
    // would look for zips wherever the tests were started.
    Access::PurgeFiles(*Dm, "", "", "*.zip", -1, list);
    EXPECT_TRUE(list.isEmpty());
}

// The log in use must survive although its age alone would condemn it. The closed log beside it is
// dated one day later and still goes, which shows that being open is what spares the first.
TEST_F(DataManagerPurgeTest, TheOpenLogFileIsSpared)
{
    // The sink writes a file named by its own clock: far older than five days.
    auto sink = std::make_shared<TFileLogSink>(TSettings::GetAppLocal(), [] { return EncodeDate(2024, 2, 1); });
    // The container is shared by the whole process, so the factory is taken out again at the end;
    // otherwise later tests could log into this sink.
    TContainer::Global().RegisterInstance<ILogFactory>(std::make_shared<TLogFactory>(sink));
    // A message has to be written first, since the test relies on the sink having a current file.
    Logger::GetLogger("PurgeTest")->Info("opens the file");
    const QString open = sink->CurrentFileName();
    ASSERT_FALSE(open.isEmpty());
    const QString old = Touch(TSettings::GetAppLocal(), "20240202.log");
    Access::BeginDay(*Dm);
    EXPECT_TRUE(QFileInfo::exists(open));
    EXPECT_FALSE(QFileInfo::exists(old));
    TContainer::Global().Unregister<ILogFactory>();
}

// A manager from Make has not taken up any folders yet, so its live folder is empty. The roll-over
// must then leave alone both the real live folder and the current directory, which an empty path
// would stand for.
TEST_F(DataManagerPurgeTest, WithoutFoldersTheRollOverDeletesNothing)
{
    // A second manager, separate from the connected one of the fixture, so it needs the market
    // date set again.
    auto dm = Make();
    Access::AESTDate(*dm) = static_cast<std::int32_t>(EncodeDate(2024, 3, 5));
    // Dated four days before the market date: with the folder taken up, the zip rule would delete
    // it.
    const QString zip = Touch(LiveFolder, "PUBLIC_ANY_20240301.zip");
    const QString here = Touch(QDir::currentPath(), "PUBLIC_ANY_20240301.zip");
    Access::BeginDay(*dm);
    EXPECT_TRUE(QFileInfo::exists(zip));
    EXPECT_TRUE(QFileInfo::exists(here));
    QFile::remove(here);
}

// ---- Housekeeping ------------------------------------------------------------------------

class DataFilesUpdateTest : public DataManagerFixture
{
protected:
    void SetUp() override
    {
        // The log capture starts before the manager is made, and the shared folder is emptied
        // after that, so whatever the making left there does not disturb the counts.
        DataManagerFixture::SetUp();
        Log = std::make_unique<TLogCapture>();
        Dm = Make();
        Shared = TSettings::GetSharedDataFolder();
        QDir(Shared).removeRecursively();
        Cache = Shared + "/Cache";
        for (const char* name : {"old_1.dat", "old_2.dat", "keep.dat", "very_old.txt"})
            Touch(Cache, QLatin1String(name));
        // A directory with a file-like name: expressions can match it, but only regular files may
        // be deleted. With the four files it makes the five entries that the tests count.
        QDir().mkpath(Cache + "/old_dir.dat");
        // The key of the last record done. A record whose key is not newer than this is ignored.
        Settings->SetAsString("DataUpdate", "20240101");
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp, so that the manager is gone before the log
        // capture and the folders are.
        Dm.reset();
        Log.reset();
        QDir(Shared).removeRecursively();
        DataManagerFixture::TearDown();
    }
    // Directories are listed too, so a wrongly removed one is noticed; sorting by name lets whole
    // lists be compared.
    QStringList CacheEntries() const { return QDir(Cache).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name); }
    QString Stored() const { return Settings->GetAsString("DataUpdate"); }

    std::unique_ptr<TLogCapture> Log;
    std::unique_ptr<TDataManager> Dm;
    QString Shared, Cache;
};

TEST_F(DataFilesUpdateTest, DeletesRegularFilesMatchingAnywhereAndStoresTheKey)
{
    Access::ProcessDataFilesUpdate(*Dm, R"(D,20240201,Cache,^old_\d\.dat$,old\.txt,_dir,"q*")");
    EXPECT_EQ(CacheEntries(), (QStringList{"keep.dat", "old_dir.dat"}));
    EXPECT_EQ(Stored(), "20240201");
    EXPECT_EQ(Log->Count(TLogLevel::Info, "Processing data files update"), 1);
    EXPECT_EQ(Log->Count(TLogLevel::Info, "Deleting data files for 20240201 in Cache"), 1);
    EXPECT_EQ(Log->Count(TLogLevel::Info, "Deleted data file: old_1.dat"), 1);
    EXPECT_EQ(Log->Count(TLogLevel::Warn, "Could not auto delete data file: old_dir.dat"), 1);
}

// Each row uses expressions that would match every name, or none at all, so an untouched folder
// shows that the record was turned down. The key still tells two outcomes apart: a short or
// outdated record leaves it as it was, while a missing or refused folder stores the new one.
TEST_F(DataFilesUpdateTest, RecordsThatChangeNothing)
{
    struct TCase
    {
        const char* Line;
        const char* Stored;
    };
    const TCase cases[] = {
        {"D,20240301,Cache", "20240101"},        // three fields
        {"D,20240101,Cache,.*", "20240101"},     // key not newer
        {"D,1,Cache,.*", "20240101"},            // compared as text
        {"D,20240102,Missing,.*", "20240102"},   // no such folder: only the key
        {"D,20240103,..,.*", "20240103"},        // refused folders delete nothing
        {"D,20240104,.,.*", "20240104"},
        {"D,20240105,Cache/..,.*", "20240105"},
        {"D,20240106,a/b,.*", "20240106"},
        {"D,20240107,\"\",.*", "20240107"},
    };
    // The rows build on each other through the stored key, so their order matters: the refused
    // folders come with rising keys.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Line);
        Access::ProcessDataFilesUpdate(*Dm, QLatin1String(c.Line));
        EXPECT_EQ(CacheEntries().size(), 5);
        EXPECT_EQ(Stored(), QLatin1String(c.Stored));
    }
    // An absolute path, even the folder itself, is refused.
    Access::ProcessDataFilesUpdate(*Dm, "D,20240108," + Cache + ",.*");
    EXPECT_EQ(CacheEntries().size(), 5);
    // The capture has run since SetUp, so the refusals of the table and of the absolute path add
    // up here.
    EXPECT_GE(Log->Count(TLogLevel::Warn, "Refused the data files folder"), 5);
}

// The name Link is a plain one without dots or slashes, so the text of the field gives no reason
// to refuse it; where the link leads has to be looked at. The key is stored all the same.
TEST_F(DataFilesUpdateTest, ALinkOutOfTheSharedFolderIsRefused)
{
    QTemporaryDir outside;
    Touch(outside.path(), "victim.dat");
    ASSERT_TRUE(QFile::link(outside.path(), Shared + "/Link"));
    Access::ProcessDataFilesUpdate(*Dm, "D,20240201,Link,.*");
    EXPECT_TRUE(QFileInfo::exists(outside.path() + "/victim.dat"));
    EXPECT_EQ(Stored(), "20240201");
}

// The word Settings stands for the application's local folder instead of a folder below the shared
// one. The expression is anchored, so Holidays.dat next to the stale file must survive.
TEST_F(DataFilesUpdateTest, SettingsMeansTheApplicationLocalFolder)
{
    const QString stale = Touch(TSettings::GetAppLocal(), "stale-state.ini");
    Access::ProcessDataFilesUpdate(*Dm, R"(D,20240201,Settings,^stale-state\.ini$)");
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(QDir(TSettings::GetAppLocal()).filePath("Holidays.dat")));
}

TEST_F(DataFilesUpdateTest, AnInvalidExpressionRaisesAndKeepsTheStoredKey)
{
    // The bracket is not closed, so the expression is invalid. The message comes back as text
    // naming the expression, where a successful record gives an empty one, and the old key stays,
    // leaving the record still to be done.
    EXPECT_TRUE(Access::ProcessDataFilesUpdate(*Dm, "D,20240201,Cache,(old").contains("(old"));
    EXPECT_EQ(Log->Count(TLogLevel::Error, "Error processing update file"), 1);
    EXPECT_EQ(Stored(), "20240101");
    // An expression that can only match emptily matches nothing.
    EXPECT_EQ(CacheEntries().size(), 5);
    // z* matches emptily in every name here, so counting empty matches would delete all four
    // files.
    Access::ProcessDataFilesUpdate(*Dm, "D,20240202,Cache,z*");
    EXPECT_EQ(CacheEntries().size(), 5) << CacheEntries().join(",").toStdString();
}

// The final "!" would match once the first branch had tried its ways of splitting 26 letters into
// ones and twos. A file that is still there therefore shows that matching was cut short, not that
// the expression failed to fit.
TEST_F(DataFilesUpdateTest, AnExpressionThatBacktracksWithoutEndDeletesNothing)
{
    // Nested repeats over this name take some millions of steps before "!" matches:
    // too many for one file name, whatever the expression asks for itself.
    const QString costly = QString(26, u'a') + "!";
    struct TCase
    {
        const char* Expression;
        bool Deleted;
    };
    // The second and third rows ask for a larger limit themselves, with other options before or
    // after it, and gain nothing. The last two show that such leading options do not make an
    // expression unusable: cheap ones still delete.
    const TCase cases[] = {
        {"(a|aa)+$|!", false},
        {"(*LIMIT_MATCH=10000000)(a|aa)+$|!", false},
        {"(*UTF)(*LIMIT_MATCH=10000000)(*NO_JIT)(a|aa)+$|!", false},
        {"(*UTF)(*NO_JIT)a!$", true},
        {"(*LIMIT_MATCH=10000000)^a+!", true},
    };
    // Raised for each record, since a repeated key would be ignored and the file would stay for
    // the wrong reason.
    int key = 20240201;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Expression);
        Touch(Cache, costly);
        Access::ProcessDataFilesUpdate(*Dm, QStringLiteral("D,%1,Cache,\"%2\"").arg(key++).arg(QLatin1String(c.Expression)));
        EXPECT_EQ(!QFileInfo::exists(Cache + "/" + costly), c.Deleted);
        // The file is put back in every round, so the count is 5 when it was deleted and 6 when it
        // was not; the other names match none of these expressions.
        EXPECT_EQ(CacheEntries().size(), 5 + (c.Deleted ? 0 : 1));
    }
}

TEST_F(DataFilesUpdateTest, ARecordsWorkIsBoundedAndTheRestSkippedAndLogged)
{
    const auto numbered = [](const char* prefix, int from, int to) {
        QStringList names;
        for (int i = from; i < to; ++i)
            names << QStringLiteral("%1%2.dat").arg(QLatin1String(prefix)).arg(i);
        return names;
    };
    // Escaped and anchored, each expression takes exactly one file, so the files that are gone
    // tell which expressions were run.
    const auto anchored = [](const QStringList& names) {
        QStringList expressions;
        for (const QString& name : names)
            expressions << "^" + QRegularExpression::escape(name) + "$";
        return expressions;
    };
    struct TCase
    {
        const char* Name;
        QStringList Files;       // besides the deleted and the kept ones
        QStringList Expressions; // each takes the file of the same place in Deleted, then Kept
        QStringList Deleted, Kept;
        const char* Warning;
    };
    // One name more than the 32 expressions a record may have, so m32.dat is the one left over.
    const QStringList many = numbered("m", 0, 33);
    const QStringList marked = numbered("n", 0, 32);
    // In the second case the long expression ends the record: c3 is short but is skipped with it,
    // hence the 2 in the warning. In the third, 668 + 32 files make 700 entries; 28 expressions
    // mean 19600 matches and 29 would mean 20300, so 4 of the 32 are skipped.
    const TCase cases[] = {
        {"more expressions than the ceiling", {}, anchored(many), many.mid(0, 32), many.mid(32),
         "1 expressions beyond the first 32"},
        {"expressions longer than the ceiling",
         {},
         {"^c1\\.dat$", "^c2\\.dat$|" + QString(5000, u'z'), "^c3\\.dat$"},
         {"c1.dat"},
         {"c2.dat", "c3.dat"},
         "2 expressions beyond the first 32, or beyond 4096 characters"},
        // 700 entries allow 28 expressions.
        {"more matches than the ceiling", numbered("f", 0, 668), anchored(marked), marked.mid(0, 28), marked.mid(28),
         "4 of its expressions skipped, since 700 entries of Bulk allow only 28"},
    };
    int key = 20240201;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString bulk = Shared + "/Bulk";
        // Made anew for each case, because the number of entries decides how many expressions may
        // run.
        QDir(bulk).removeRecursively();
        for (const QStringList& names : {c.Files, c.Deleted, c.Kept})
            for (const QString& name : names)
                Touch(bulk, name);
        const QString line = QStringLiteral("D,%1,Bulk,").arg(key++) + c.Expressions.join(u',');
        // Cutting a record short is not an error: no message comes back, and the key is stored as
        // for a complete one.
        EXPECT_EQ(Access::ProcessDataFilesUpdate(*Dm, line), QString());
        for (const QString& name : c.Deleted)
            EXPECT_FALSE(QFileInfo::exists(bulk + "/" + name)) << name.toStdString();
        for (const QString& name : c.Kept)
            EXPECT_TRUE(QFileInfo::exists(bulk + "/" + name)) << name.toStdString();
        EXPECT_EQ(Log->Count(TLogLevel::Warn, QLatin1String(c.Warning)), 1);
        // The key was already raised when the line was built, so the record carried key - 1.
        EXPECT_EQ(Stored(), QString::number(key - 1));
    }
}

// The dates are read day first: 03/12/2023 is N20231203.qv2. Entries that are no date, the
// impossible 31 February and the empty one after the last comma are passed over, and 05/12/2023 is
// still handled after a bad entry.
TEST_F(DataManagerPurgeTest, Qv2DayFilesOfTheListedDatesAreDeleted)
{
    for (const char* name : {"N20231203.qv2", "N20231204.qv2", "N20231205.qv2"})
        Touch(TimeseriesFolder, QLatin1String(name));
    Dm->DeleteQv2Files("03/12/2023,no date,05/12/2023,31/02/2023,");
    EXPECT_EQ(QDir(TimeseriesFolder).entryList(QDir::Files), QStringList{"N20231204.qv2"});
}

TEST_F(DataManagerPurgeTest, TheDownloadLockIsCleared)
{
    const QString lock = Touch(LiveFolder, "DownloadingNow.lck");
    Dm->ClearDownloadLock();
    EXPECT_FALSE(QFileInfo::exists(lock));
    // Clearing again with no lock present has to pass quietly.
    Dm->ClearDownloadLock();
    // With a blank folder setting, the file name must not be taken relative to the current
    // directory, where a lock of the same name is waiting.
    Settings->SetAsString(TDataFolderHelper::SettingsKey(TDataFolder::fdLive), "");
    const QString here = Touch(QDir::currentPath(), "DownloadingNow.lck");
    Dm->ClearDownloadLock();
    EXPECT_TRUE(QFileInfo::exists(here));
    QFile::remove(here);
}

} // namespace
} // namespace qv::test
