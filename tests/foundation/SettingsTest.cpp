/*
 * Drives TSettings against real files in a temporary folder and compares what it reads, keeps in
 * memory and writes back. A typical test writes Settings.ini by hand, builds an instance, which
 * loads at construction, changes values, calls Save, and then checks the bytes on disk or reads
 * them through a second instance. Setters change memory, so a second instance sees a change after
 * Save and not before. Failures are provoked with folders in place of files and a replaced sync
 * call, and are checked through exceptions and captured log lines. The instances of a test share
 * one protection key unless the test passes another, which is how sealed values stay readable
 * between them.
 */
#include "Settings.h"

#include "AtomicFile.h"
#include "Container.h"
#include "DataProtection.h"
#include "Format.h"
#include "LogCapture.h"
#include "SecretStore.h"
#include "TestSettings.h"
#include "ZuExceptions.h"

#include "FileTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace qv;
using qv::test::Entries;
using qv::test::ModeOf;
using qv::test::ReadBytes;
using qv::test::WriteBytes;
using Zu::Types::Date::TDate;

namespace {

const QString cDefaultPriceBins = "-500,0,15,25,35,50,100,300,500,1000,5000,99999";
// This is the text, blanks included, that a load supplies when GasPriceBins is missing. A save
// writes the sixteen numbers back without blanks, which gives cSavedGasText, so a check must pick
// the text that fits its moment.
const QString cDefaultGasText = "0, 1, 2, 3, 3.5, 4, 4.5, 5, 5.5, 6, 6.5, 8, 10, 50, 100, 1000";
const QString cSavedGasText = "0,1,2,3,3.5,4,4.5,5,5.5,6,6.5,8,10,50,100,1000";

// Ends every line with CR LF, the last one included, and encodes as UTF-8 without a mark. An empty
// list gives no bytes at all, hence an empty file.
QByteArray Crlf(const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toUtf8() + "\r\n";
    return bytes;
}

// Bins 1 .. count.
template <class T>
std::vector<T> AllBins(TSettings& settings, T (TSettings::*get)(int), int count)
{
    std::vector<T> bins;
    // Bin numbers start at 1, so bins[0] holds bin 1. The getters throw outside their range, so
    // count must not exceed the number of bins of that kind.
    for (int bin = 1; bin <= count; ++bin)
        bins.push_back((settings.*get)(bin));
    return bins;
}

// Lays out the three folders TSettings is given: the user's own, the program's and the installed
// data's. The tests create them on demand, because a missing folder or file is itself a case to be
// tested.
class SettingsTest : public qv::test::TempFolderTest
{
protected:
    QString AppLocal() const { return Path("app"); }
    QString ExeDir() const { return Path("bin"); }
    QString InstalledDir() const { return Path("share"); }
    QString File(const QString& name) const { return AppLocal() + "/" + name; }

    void WriteFile(const QString& name, const QByteArray& bytes) const
    {
        // WriteBytes gets a path inside this folder, which a test may not have created yet;
        // calling mkpath on an existing folder does no harm.
        QDir().mkpath(AppLocal());
        WriteBytes(File(name), bytes);
    }
    void WriteSettings(const QStringList& lines) const { WriteFile("Settings.ini", Crlf(lines)); }

    // Builds a new instance that loads from disk, so calling it again after a Save shows what
    // really reached the files. Without an argument it uses FProtection, so a value sealed by one
    // instance can be opened by the next; passing another protection plays a different user.
    std::unique_ptr<TSettings> Create(IDataProtectionPtr protection = {}) const
    {
        return std::make_unique<TSettings>(
            TSettings::TOptions{AppLocal(), ExeDir(), InstalledDir(), protection ? protection : FProtection});
    }

    // Must stay declared before FProtection, whose initializer copies this pointer; members are
    // initialized in the order of their declaration.
    std::shared_ptr<TMemorySecretStore> FSecrets = std::make_shared<TMemorySecretStore>();
    IDataProtectionPtr FProtection = std::make_shared<TUserDataProtection>(
        std::vector<std::shared_ptr<ISecretStore>>{FSecrets}, QStringLiteral("DataProtection.key"));
    // As a member it is in place before a test body creates its first TSettings, so messages
    // logged during the load are captured too.
    qv::test::TLogCapture FLog;
};

// ------------------------------------------------------------------- the file and its lines

struct TEncodingCase
{
    const char* name;
    // Bytes put in front of the encoded text; empty for a file that carries no mark.
    QByteArray bom;
    const char* encoder; // QStringConverter name; empty for the hand-made Windows-1252 bytes
};

// Produces both the input file and the expected output, so one comparison covers the mark, the
// encoding and the line ends together.
QByteArray EncodeLines(const TEncodingCase& c, const QStringList& lines)
{
    QString text;
    for (const QString& line : lines)
        text += line + "\r\n";
    if (QByteArrayView(c.encoder).isEmpty()) {
        QByteArray bytes;
        // Each character is cut down to its low byte: ü is U+00FC and becomes the single byte FC.
        // A character above U+00FF would lose its high byte, so the test text has to stay within
        // Latin-1.
        for (QChar ch : text)
            bytes += static_cast<char>(ch.unicode()); // Latin-1 is Windows-1252 for these letters
        return bytes;
    }
    // QStringEncoder writes no mark by default, so the mark is added by hand and cannot appear
    // twice.
    QStringEncoder encoder(c.encoder);
    return c.bom + QByteArray(encoder(text));
}

TEST_F(SettingsTest, TheFileRoundTripsWithItsEncodingOrderAndLinesThatAreNoSettings)
{
    // The last two cases have no mark, so the load can tell them apart by content alone. In
    // Windows-1252 the ü is the byte FC, which never occurs in valid UTF-8.
    const TEncodingCase cases[] = {
        {"UTF-8 with mark", "\xEF\xBB\xBF", "UTF-8"},
        {"UTF-16LE with mark", "\xFF\xFE", "UTF-16LE"},
        {"UTF-16BE with mark", "\xFE\xFF", "UTF-16BE"},
        {"UTF-8 without mark", "", "UTF-8"},
        {"Windows-1252 without mark", "", ""},
    };
    const QStringList input = {"Zeta=1", "autostart=True", QString::fromUtf8("Name=Grüße"), "just a remark",
                               "Name=second", "Empty="};
    // Traced from the input: Zeta is gone, AutoStart keeps its place with its new spelling, and
    // the remark, the second Name and the empty value stay untouched. The two bin lines stand
    // before New because the load had already appended them when the test set New.
    const QStringList expected = {"AutoStart=False",           QString::fromUtf8("Name=Grüße"), "just a remark",
                                  "Name=second",               "Empty=",
                                  "PriceBins=" + cDefaultPriceBins, "GasPriceBins=" + cSavedGasText,
                                  "New=x"};
    for (const TEncodingCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("Settings.ini", EncodeLines(c, input));
        auto settings = Create();
        EXPECT_TRUE(settings->GetAsBoolean("AutoStart"));
        // The first line of a name wins, whatever the letter case asked for.
        EXPECT_EQ(settings->GetAsString("NAME"), QString::fromUtf8("Grüße"));
        // A line without an equals sign is kept in the file but is no setting, so asking for its
        // text as a name finds nothing.
        EXPECT_EQ(settings->GetAsString("just a remark"), "");

        settings->SetAsString("AutoStart", "False"); // in place, spelled as now given
        settings->SetAsString("zeta", "");           // an empty value deletes the line
        settings->SetAsString("New", "x");           // appended
        EXPECT_EQ(settings->GetAsString("Zeta"), "");
        settings->Save();

        // Compares the whole file, so a save that switched to another encoding or dropped the mark
        // would fail here even with correct values.
        EXPECT_EQ(ReadBytes(File("Settings.ini")), EncodeLines(c, expected));
        EXPECT_EQ(ModeOf(File("Settings.ini")), 0600u);
    }
}

// Names match in any letter case, so "A=1" and "a=3" are two lines of one name. Deleting the first
// uncovers the second, and "A" then reads 3.
TEST_F(SettingsTest, DeleteRemovesOnlyTheFirstLineOfTheName)
{
    WriteSettings({"A=1", "B=2", "a=3"});
    auto settings = Create();
    settings->Delete("A");
    EXPECT_EQ(settings->GetAsString("A"), "3");
    // Deleting a name that is not there is no error and changes nothing.
    settings->Delete("missing");
    settings->Save();
    // Compares the start alone, because the save adds the two bin lines after the test's own.
    EXPECT_TRUE(ReadBytes(File("Settings.ini")).startsWith("B=2\r\na=3\r\n"));
}

// --------------------------------------------------------------------------- typed values

TEST_F(SettingsTest, TypedGettersReadTheMachineFormsAndNeverRaise)
{
    // The values sit on the borders of what can be read: 2147483648 is one more than the largest
    // 32-bit int, and 05/03/2024 tells day-first from month-first, since it has to mean 5 March.
    WriteSettings({"BoolUpper=TRUE", "BoolLower=false", "BoolZero=0", "BoolTwo=2", "BoolFloat=0.5", "BoolWord=yes",
                   "Int=42", "IntNegative=-7", "IntDollarHex=$1F", "IntHex=0x10", "IntWord=abc",
                   "IntTooBig=2147483648", "IntFloat=1.5", "Float=1.5", "FloatExp=-2.25E3", "FloatComma=1,5",
                   "FloatWord=abc", "DateDayFirst=05/03/2024", "DateShort=5/3/2024", "DateIso=2024-03-05",
                   "DateWord=tomorrow"});
    auto settings = Create();

    // The field readable separates the two families of getters. For text that cannot be read, the
    // plain getter gives false, while the one with a default gives the caller's default.
    struct BoolCase { const char* name; bool value; bool readable; };
    for (const BoolCase& c : {BoolCase{"BoolUpper", true, true}, BoolCase{"BoolLower", false, true},
                              BoolCase{"BoolZero", false, true}, BoolCase{"BoolTwo", true, true},
                              BoolCase{"BoolFloat", true, true}, BoolCase{"BoolWord", false, false},
                              BoolCase{"Missing", false, false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(settings->GetAsBoolean(c.name), c.value);
        // With true as the default, BoolLower and BoolZero show that a readable false is kept and
        // not taken for a missing value. BoolWord and Missing fall back to true.
        EXPECT_EQ(settings->GetBooleanDefault(c.name, true), c.readable ? c.value : true);
    }

    struct IntCase { const char* name; int value; bool readable; };
    // $1F is 1 * 16 + 15 = 31, and 0x10 is 16. A fraction such as 1.5 is not cut to 1 but counts
    // as unreadable, just like a number that is too large.
    for (const IntCase& c : {IntCase{"Int", 42, true}, IntCase{"IntNegative", -7, true},
                             IntCase{"IntDollarHex", 31, true}, IntCase{"IntHex", 16, true},
                             IntCase{"IntWord", 0, false}, IntCase{"IntTooBig", 0, false},
                             IntCase{"IntFloat", 0, false}, IntCase{"Missing", 0, false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(settings->GetAsInteger(c.name), c.value);
        // The default 7 differs from the plain getter's 0, so the two kinds of fallback cannot be
        // confused.
        EXPECT_EQ(settings->GetIntegerDefault(c.name, 7), c.readable ? c.value : 7);
    }

    struct FloatCase { const char* name; double value; bool readable; };
    // The point is the decimal sign whatever the locale, so "1,5" is unreadable and does not
    // become 1.5 or 15. An integer text such as 42 is a valid float. The values are exact in
    // binary, which allows the comparison with ==.
    for (const FloatCase& c : {FloatCase{"Float", 1.5, true}, FloatCase{"FloatExp", -2250, true},
                               FloatCase{"Int", 42, true}, FloatCase{"FloatComma", 0, false},
                               FloatCase{"FloatWord", 0, false}, FloatCase{"Missing", 0, false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(settings->GetAsFloat(c.name), c.value);
        EXPECT_EQ(settings->GetFloatDefault(c.name, 7.5), c.readable ? c.value : 7.5);
    }

    const TDate march5 = TDate(EncodeDate(2024, 3, 5));
    EXPECT_EQ(settings->GetAsDate("DateDayFirst"), march5);
    EXPECT_EQ(settings->GetAsDate("DateShort"), march5);
    EXPECT_EQ(settings->GetAsDate("DateIso"), march5);
    // Dates have no fallback argument; a null date stands for both an unreadable and a missing
    // value, so callers have to test IsNull.
    EXPECT_TRUE(settings->GetAsDate("DateWord").IsNull());
    EXPECT_TRUE(settings->GetAsDate("Missing").IsNull());
    EXPECT_EQ(settings->GetAsString("Missing"), "");
}

TEST_F(SettingsTest, SettersWriteTheMachineFormsWhateverTheUsersLocale)
{
    // A user whose locale writes "1,5": the file must still say "1.5".
    const TFormatSettings saved = FormatSettings();
    // FormatSettings() hands out shared settings by reference, so these assignments reach the
    // formatting code that the setters might use.
    FormatSettings().DecimalSeparator = u',';
    FormatSettings().ThousandSeparator = u'.';
    FormatSettings().ShortDateFormat = "yyyy-mm-dd";

    auto settings = Create();
    settings->SetAsBoolean("B1", true);
    settings->SetAsBoolean("B0", false);
    settings->SetAsInteger("I", -5);
    settings->SetAsFloat("F", 1.5);
    // A third has no finite decimal form, so it shows how many digits are written: fifteen after
    // the point. Reading that text back gives a value close to 1.0 / 3 but not the identical
    // double.
    settings->SetAsFloat("Third", 1.0 / 3);
    settings->SetAsFloat("Big", 1e20);
    settings->SetAsFloat("Thousands", 1234567.25);
    settings->SetAsDate("D", TDate(EncodeDate(2024, 3, 5)));
    // Put back what was changed, or later tests would run with the comma as decimal sign. The
    // setters have already made their texts by now, so the checks below still show what was
    // written under the changed settings.
    FormatSettings() = saved;

    EXPECT_EQ(settings->GetAsString("B1"), "True");
    EXPECT_EQ(settings->GetAsString("B0"), "False");
    EXPECT_EQ(settings->GetAsString("I"), "-5");
    EXPECT_EQ(settings->GetAsString("F"), "1.5");
    EXPECT_EQ(settings->GetAsString("Third"), "0.333333333333333");
    // The exponent is written without a plus sign or leading zeros, and the same text is read back
    // as 1e20 further down.
    EXPECT_EQ(settings->GetAsString("Big"), "1E20");
    EXPECT_EQ(settings->GetAsString("Thousands"), "1234567.25");
    EXPECT_EQ(settings->GetAsString("D"), "05/03/2024");

    settings->Save();
    auto again = Create();
    EXPECT_TRUE(again->GetAsBoolean("B1"));
    EXPECT_EQ(again->GetAsInteger("I"), -5);
    EXPECT_EQ(again->GetAsFloat("F"), 1.5);
    EXPECT_EQ(again->GetAsFloat("Big"), 1e20);
    EXPECT_EQ(again->GetAsDate("D"), TDate(EncodeDate(2024, 3, 5)));
}

// ----------------------------------------------------------------------------- price bins

TEST_F(SettingsTest, PriceBinsAreReadItemByItemWithDefaultsForItemsThatAreNoNumbers)
{
    using Bins = std::vector<int>;
    struct Case { const char* line; Bins bins; };
    // An item that is no number takes the default of its own position, while an item that is not
    // there gives 0. So "a,5" gives -500 from the default, then 5, then ten zeros. Blanks separate
    // like commas, and a run of them counts once. Quotes hold an item together: "1 2" in quotes is
    // one item and no number, so bin 1 is -500, and $10 is read as hex 16. A thirteenth item is
    // ignored. An empty value counts as a missing line and gives all the defaults.
    const Case cases[] = {
        {"PriceBins=1,2,3", {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"PriceBins=a,5", {-500, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"PriceBins=1 2  3", {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"PriceBins=\"1 2\",$10", {-500, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"PriceBins=1,2,3,4,5,6,7,8,9,10,11,12,13", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"PriceBins=", {-500, 0, 15, 25, 35, 50, 100, 300, 500, 1000, 5000, 99999}},
        {"Other=1", {-500, 0, 15, 25, 35, 50, 100, 300, 500, 1000, 5000, 99999}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        WriteSettings({c.line});
        // The temporary instance lives until the end of the full expression, and AllBins returns
        // its own vector, so nothing refers to the instance afterwards.
        EXPECT_EQ(AllBins(*Create(), &TSettings::GetElectricityPriceBin, ElectricityPriceBinCount), c.bins);
    }

    using Floats = std::vector<double>;
    struct GasCase { const char* line; Floats bins; };
    // The same rules hold for fractions: x stands second and takes the second default, 1. The text
    // "1,5" is two items, 1 and 5, not one and a half.
    const GasCase gasCases[] = {
        {"GasPriceBins=0.5,x,2.25", {0.5, 1, 2.25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"GasPriceBins=1,5", {1, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"Other=1", {0, 1, 2, 3, 3.5, 4, 4.5, 5, 5.5, 6, 6.5, 8, 10, 50, 100, 1000}},
    };
    for (const GasCase& c : gasCases) {
        SCOPED_TRACE(c.line);
        WriteSettings({c.line});
        EXPECT_EQ(AllBins(*Create(), &TSettings::GetGasPriceBin, GasPriceBinCount), c.bins);
    }
}

// Bins exist twice, as the text of their setting and as numbers. The load fills the numbers from
// the text, the bin setters change the numbers, and Save writes the numbers back into the text.
// Between a bin setter and Save the two therefore differ.
TEST_F(SettingsTest, MissingPriceBinsGetTheirDefaultTextsAtLoadAndBinsAreWrittenAtSave)
{
    WriteSettings({"A=1"});
    auto settings = Create();
    EXPECT_EQ(settings->GetAsString("PriceBins"), cDefaultPriceBins);
    EXPECT_EQ(settings->GetAsString("GasPriceBins"), cDefaultGasText);

    // The first electricity bin and the last gas bin are changed, so both ends of the ranges are
    // written and read back.
    settings->SetElectricityPriceBin(1, -1000);
    settings->SetGasPriceBin(16, 2000.5);
    // Memory only until Save.
    EXPECT_EQ(settings->GetAsString("PriceBins"), cDefaultPriceBins);
    settings->Save();
    EXPECT_EQ(settings->GetAsString("PriceBins"), "-1000,0,15,25,35,50,100,300,500,1000,5000,99999");
    // The whole text is rebuilt from the numbers, so the blanks of the default text disappear
    // although one bin changed.
    EXPECT_EQ(settings->GetAsString("GasPriceBins"), "0,1,2,3,3.5,4,4.5,5,5.5,6,6.5,8,10,50,100,2000.5");

    auto again = Create();
    EXPECT_EQ(again->GetElectricityPriceBin(1), -1000);
    EXPECT_EQ(again->GetGasPriceBin(16), 2000.5);
}

// Valid numbers run from 1 to the count, both included. Getter and setter must refuse the same
// numbers, since 0 or count + 1 would otherwise reach outside the stored bins.
TEST_F(SettingsTest, ABinOutsideItsRangeRaisesForBothKindsOfBin)
{
    auto settings = Create();
    for (int bin : {0, -1, ElectricityPriceBinCount + 1}) {
        EXPECT_THROW(settings->GetElectricityPriceBin(bin), EOutOfRangeException) << bin;
        EXPECT_THROW(settings->SetElectricityPriceBin(bin, 1), EOutOfRangeException) << bin;
    }
    for (int bin : {0, GasPriceBinCount + 1}) {
        EXPECT_THROW(settings->GetGasPriceBin(bin), EOutOfRangeException) << bin;
        EXPECT_THROW(settings->SetGasPriceBin(bin, 1), EOutOfRangeException) << bin;
    }
    // That bin 13 throws is already shown by the loop above, where it is ElectricityPriceBinCount
    // + 1; this block adds the check of the message text.
    try {
        settings->GetElectricityPriceBin(13);
    } catch (const EOutOfRangeException& e) {
        EXPECT_EQ(e.Message(), "Invalid Bin");
    }
    EXPECT_NO_THROW(settings->GetElectricityPriceBin(12));
    EXPECT_NO_THROW(settings->GetGasPriceBin(16));
}

// ------------------------------------------------------------------- saving and backups

TEST_F(SettingsTest, EachSaveCopiesTheFilesAsTheyWereBeforeItToTheirBackups)
{
    // Three data files exist and TimeMachines.dat does not, so the test covers both the copying of
    // a file and the case where there is nothing to copy.
    WriteSettings({"A=1"});
    WriteFile("LiveCharts.dat", "[Chart]\r\n");
    WriteFile("UnitGroups.dat", "[Groups]\r\nG=X\r\n\r\n");
    // Read before the instance exists, so that the backups are compared with bytes the program has
    // not yet touched.
    const QByteArray firstSettings = ReadBytes(File("Settings.ini"));
    const QByteArray firstGroups = ReadBytes(File("UnitGroups.dat"));

    auto settings = Create();
    settings->SetAsString("A", "2");
    // The group is added in memory; it reaches UnitGroups.dat through the same Save that writes
    // Settings.ini.
    settings->GetUnitGroups()->AddGroup("H", std::make_shared<QStringList>(QStringList{"Y"}));
    settings->Save();

    EXPECT_EQ(ReadBytes(File("Settings.ini.bak")), firstSettings);
    EXPECT_EQ(ReadBytes(File("UnitGroups.dat.bak")), firstGroups);
    EXPECT_EQ(ReadBytes(File("LiveCharts.dat.bak")), "[Chart]\r\n");
    EXPECT_FALSE(QFileInfo::exists(File("TimeMachines.dat.bak")));
    // The new group goes in before the blank line that closes the section, not after it.
    EXPECT_EQ(ReadBytes(File("UnitGroups.dat")), "[Groups]\r\nG=X\r\nH=Y\r\n\r\n");
    EXPECT_EQ(ModeOf(File("Settings.ini.bak")), 0600u);

    // The next save moves the backups on by one.
    const QByteArray secondSettings = ReadBytes(File("Settings.ini"));
    settings->SetAsString("A", "3");
    settings->GetUnitGroups()->RemoveGroup("G");
    settings->Save();
    // There is one backup per file. The second save replaces it with the result of the first save,
    // and the original contents are then gone from the folder.
    EXPECT_EQ(ReadBytes(File("Settings.ini.bak")), secondSettings);
    EXPECT_EQ(ReadBytes(File("UnitGroups.dat.bak")), "[Groups]\r\nG=X\r\nH=Y\r\n\r\n");
    EXPECT_EQ(ReadBytes(File("UnitGroups.dat")), "[Groups]\r\nH=Y\r\n\r\n");
    EXPECT_TRUE(ReadBytes(File("Settings.ini")).startsWith("A=3\r\n"));

    // Nothing half written is left behind.
    EXPECT_EQ(Entries(AppLocal()),
              QStringList({"LiveCharts.dat", "LiveCharts.dat.bak", "Settings.ini", "Settings.ini.bak", "UnitGroups.dat",
                           "UnitGroups.dat.bak"}));
}

// After a failed load, memory may not hold what the user's file holds, so writing it out could
// destroy settings that are still recoverable. The instance therefore runs on the backup's values
// but refuses to write Settings.ini for the rest of its life.
TEST_F(SettingsTest, AFileThatFailsToLoadIsNeverOverwrittenAndTheBackupIsReadInstead)
{
    // A folder where the file should be cannot be read, even by root.
    ASSERT_TRUE(QDir().mkpath(File("Settings.ini")));
    WriteFile("Settings.ini.bak", Crlf({"A=from the backup", "PriceBins=1,2"}));

    auto settings = Create();
    EXPECT_EQ(FLog.Count(TLogLevel::Error, "Failed to load settings"), 1);
    EXPECT_EQ(FLog.Count(TLogLevel::Warn, "backup copy"), 1);
    EXPECT_EQ(settings->GetAsString("A"), "from the backup");
    // The bins come from the backup's "1,2" as well, not from the defaults, where bin 2 would be
    // 0.
    EXPECT_EQ(settings->GetElectricityPriceBin(2), 2);

    // Nothing of the run can be kept: both say so, naming the file.
    settings->SetAsString("A", "changed");
    // Both calls have to throw: ValidateWritable lets a caller find out beforehand, and Save must
    // not return as if the values had been kept.
    for (const auto& call : std::vector<std::function<void()>>{[&] { settings->ValidateWritable(); },
                                                                [&] { settings->Save(); }}) {
        try {
            call();
            // ADD_FAILURE does not leave the test, so Save is still tried when ValidateWritable
            // has failed to throw.
            ADD_FAILURE() << "reported as written";
        } catch (const EInOutError& e) {
            EXPECT_TRUE(e.Message().contains(File("Settings.ini"))) << e.Message().toStdString();
        }
    }
    EXPECT_TRUE(QFileInfo(File("Settings.ini")).isDir());
    // The backup must stay as it was, because it is now the one readable copy of the settings.
    EXPECT_EQ(ReadBytes(File("Settings.ini.bak")), Crlf({"A=from the backup", "PriceBins=1,2"}));
    EXPECT_GE(FLog.Count(TLogLevel::Error, "Settings not saved"), 1);
    // The test never wrote UnitGroups.dat, yet it is there: refusing Settings.ini does not stop
    // the unit groups from being written to their own file.
    EXPECT_EQ(Entries(AppLocal()), QStringList({"Settings.ini", "Settings.ini.bak", "UnitGroups.dat"}));
}

TEST_F(SettingsTest, WithoutABackupAnUnreadableFileStillStartsTheServiceWithDefaults)
{
    // Creating a folder under the file's name also creates the settings folder above it.
    ASSERT_TRUE(QDir().mkpath(File("Settings.ini")));
    ASSERT_TRUE(QDir().mkpath(File("UnitGroups.dat")));
    auto settings = Create();
    EXPECT_EQ(FLog.Count(TLogLevel::Error, "Failed to load settings"), 1);
    EXPECT_EQ(FLog.Count(TLogLevel::Error, "Failed to load unit groups"), 1);
    EXPECT_EQ(settings->GetElectricityPriceBin(12), 99999);
    // Gives the unit groups a change of their own, so that Save has a reason to write over
    // UnitGroups.dat as well; its folder must still be there afterwards.
    settings->GetUnitGroups()->AddGroup("G", {});
    EXPECT_THROW(settings->Save(), EInOutError);
    EXPECT_TRUE(QFileInfo(File("Settings.ini")).isDir());
    EXPECT_TRUE(QFileInfo(File("UnitGroups.dat")).isDir());
}

// Here the load raised no bar and the writing itself fails. ValidateWritable then throws a message
// meant for the user, unlike the EInOutError it gives for a file that failed to load, while Save
// throws EInOutError in both cases.
TEST_F(SettingsTest, AnUnwritableFolderGivesThePermissionMessage)
{
    auto settings = Create();
    // A file where the folder was: no one can write under it, root included.
    ASSERT_TRUE(QDir(AppLocal()).removeRecursively());
    // A plain file now occupies the folder's path. Permission bits would not stop root, but no
    // account can create a file beneath something that is not a folder.
    WriteBytes(AppLocal(), "not a folder");

    try {
        settings->ValidateWritable();
        FAIL() << "no error";
    } catch (const EUserFriendlyException& e) {
        EXPECT_EQ(e.Message(), "Can't write Quorvane configuration to settings.ini file.\r\n"
                               "Please contact your company's IT department and check your permissions.");
    }
    EXPECT_THROW(settings->Save(), EInOutError);
    EXPECT_GE(FLog.Count(TLogLevel::Error, "Failed to save settings"), 1);
}

// ------------------------------------------------------------------------------ first run

TEST_F(SettingsTest, TheFirstRunImportsTheInstalledSettingsAndForgetsTheUpdateStamps)
{
    QDir().mkpath(ExeDir());
    // The five update names must come out empty after the import while A and Keep survive, which
    // shows that the import drops particular names and not the whole file.
    WriteBytes(ExeDir() + "/Settings.ini",
               Crlf({"A=beside the program", "HolidaysUpdate=1/1/2024", "GenConUpdate=x", "MarketUpdate=x",
                     "MarketUpdateFileDate=x", "VideosUpdate=x", "Keep=1"}));
    {
        // The import runs during construction, so the values are there at once. The enclosing
        // block ends this instance before the folder it works on is removed.
        auto settings = Create();
        EXPECT_EQ(settings->GetAsString("A"), "beside the program");
        for (const char* name : {"HolidaysUpdate", "GenConUpdate", "MarketUpdate", "MarketUpdateFileDate", "VideosUpdate"})
            EXPECT_EQ(settings->GetAsString(name), "") << name;
        EXPECT_EQ(settings->GetAsString("Keep"), "1");
        EXPECT_EQ(ModeOf(File("Settings.ini")), 0600u);
        // The program created this folder itself in the import, and it is open to its owner alone,
        // like the file inside it.
        EXPECT_EQ(ModeOf(AppLocal()), 0700u);
    }

    // The installed data folder's copy comes first.
    ASSERT_TRUE(QDir(AppLocal()).removeRecursively());
    // With the user's folder gone this is a first run again. The copy beside the program still
    // exists, so reading "installed" shows which of the two sources is preferred.
    QDir().mkpath(InstalledDir());
    WriteBytes(InstalledDir() + "/Settings.ini", Crlf({"A=installed"}));
    EXPECT_EQ(Create()->GetAsString("A"), "installed");
}

TEST_F(SettingsTest, AFirstRunWithoutAnySettingsFileStartsFromDefaultsAndTheFirstSaveCreatesIt)
{
    auto settings = Create();
    // A file that is missing everywhere is logged as a failed load, but unlike an existing
    // unreadable one it does not block the later Save.
    EXPECT_EQ(FLog.Count(TLogLevel::Error, "Failed to load settings"), 1);
    EXPECT_EQ(settings->GetElectricityPriceBin(1), -500);
    EXPECT_EQ(settings->GetGasPriceBin(5), 3.5);
    // Creating the instance writes no settings file; the defaults live in memory until Save.
    EXPECT_FALSE(QFileInfo::exists(File("Settings.ini")));
    settings->Save();
    // A fresh file holds the two bin lines and nothing else, in UTF-8 without a mark and with CR
    // LF.
    EXPECT_EQ(ReadBytes(File("Settings.ini")), Crlf({"PriceBins=" + cDefaultPriceBins, "GasPriceBins=" + cSavedGasText}));
}

// The second argument is the force flag. Without it an existing file of the user wins over the
// shipped one; with it the user's file is overwritten.
TEST_F(SettingsTest, ImportReplacesAnExistingFileOnlyWhenForced)
{
    QDir().mkpath(ExeDir());
    QDir().mkpath(AppLocal());
    WriteBytes(ExeDir() + "/LiveCharts.dat", "shipped");
    WriteBytes(File("LiveCharts.dat"), "the user's charts");

    TSettings::ImportFromExistingDir("LiveCharts.dat", false, ExeDir(), InstalledDir(), AppLocal());
    EXPECT_EQ(ReadBytes(File("LiveCharts.dat")), "the user's charts");
    TSettings::ImportFromExistingDir("LiveCharts.dat", true, ExeDir(), InstalledDir(), AppLocal());
    EXPECT_EQ(ReadBytes(File("LiveCharts.dat")), "shipped");
    // A name found in neither source folder is passed over silently, even when forced, and no
    // empty file is created.
    TSettings::ImportFromExistingDir("Missing.dat", true, ExeDir(), InstalledDir(), AppLocal());
    EXPECT_FALSE(QFileInfo::exists(File("Missing.dat")));
}

// ------------------------------------------------------------------- the stored sign-in key

TEST_F(SettingsTest, TheSignInKeyIsStoredProtectedAndReadBackInTheClear)
{
    // User.Key is sealed when it is set and opened when it is read, in any letter case of the
    // name. Other settings with the same value stay as they are, which the line Other makes
    // visible in the file.
    auto settings = Create();
    settings->SetAsString("User.Key", "5f4dcc3b5aa765d61d8327deb882cf99");
    EXPECT_EQ(settings->GetAsString("user.key"), "5f4dcc3b5aa765d61d8327deb882cf99");
    settings->SetAsString("Other", "5f4dcc3b5aa765d61d8327deb882cf99");
    settings->Save();

    const QByteArray file = ReadBytes(File("Settings.ini"));
    EXPECT_EQ(file.count("5f4dcc3b5aa765d61d8327deb882cf99"), 1); // only the unprotected name
    // The line break in front shows that the key is not the first line; the bin lines added at
    // load come before it.
    EXPECT_TRUE(file.contains("\r\nUser.Key="));

    // The new instance can open the value because it shares FProtection, and so the same key, with
    // the one that sealed it.
    EXPECT_EQ(Create()->GetAsString("User.Key"), "5f4dcc3b5aa765d61d8327deb882cf99");

    // Another user (another key), or a lost key file: the key reads as empty, never as
    // the sealed text.
    auto stranger = std::make_shared<TUserDataProtection>(
        std::vector<std::shared_ptr<ISecretStore>>{std::make_shared<TMemorySecretStore>()}, "DataProtection.key");
    // The stranger's memory store is new and holds another key. The failed opening is logged as a
    // warning and does not throw, so the program can go on as if no key were stored.
    EXPECT_EQ(Create(stranger)->GetAsString("User.Key"), "");
    EXPECT_EQ(FLog.Count(TLogLevel::Warn, "User.Key could not be opened"), 1);

    settings->SetAsString("User.Key", "");
    EXPECT_EQ(settings->GetAsString("User.Key"), "");
}

TEST_F(SettingsTest, AKeyStoredInTheClearIsReadAndProtectedAtItsNextWrite)
{
    // Neither the letter case of the name nor the missing seal may hide the value, so a file
    // holding the key in the clear goes on working.
    WriteSettings({"USER.KEY=abc123plain"});
    auto settings = Create();
    EXPECT_EQ(settings->GetAsString("User.Key"), "abc123plain");
    // Setting the value just read looks pointless, but the write is what replaces the clear text
    // in memory with a sealed one.
    settings->SetAsString("User.Key", settings->GetAsString("User.Key"));
    settings->Save();
    EXPECT_FALSE(ReadBytes(File("Settings.ini")).contains("abc123plain"));
    EXPECT_EQ(Create()->GetAsString("User.Key"), "abc123plain");
}

TEST_F(SettingsTest, AKeyReadInTheClearIsSealedBeforeAnySaveBackupOrImportWritesIt)
{
    // A seeded or older version's file, saved without the key being set again.
    WriteSettings({"User.Key=demonstration", "Other=demonstration"});
    auto settings = Create();
    EXPECT_EQ(settings->GetAsString("User.Key"), "demonstration");
    // Nothing set the key in this run, so the sealing has to be part of the load or of the save.
    // The backup is sealed too, which means that in this case it is not a byte for byte copy of
    // the earlier file.
    settings->Save();
    for (const QString& name : {QStringLiteral("Settings.ini"), QStringLiteral("Settings.ini.bak")}) {
        const QByteArray file = ReadBytes(File(name));
        EXPECT_EQ(file.count("demonstration"), 1) << name.toStdString(); // only the unprotected name
        EXPECT_TRUE(file.startsWith("User.Key=")) << name.toStdString();
    }
    EXPECT_EQ(Create()->GetAsString("User.Key"), "demonstration");

    // An imported archive's file.
    settings->ReplaceAndReload(Crlf({"user.key=imported-key"}));
    // The replacement's bytes are not written as given when they hold a clear key: that value is
    // sealed on its way to disk, while memory still gives the clear one.
    EXPECT_FALSE(ReadBytes(File("Settings.ini")).contains("imported-key"));
    EXPECT_EQ(settings->GetAsString("User.Key"), "imported-key");
    EXPECT_EQ(Create()->GetAsString("User.Key"), "imported-key");

    // A key sealed for someone else is kept as it is, not sealed again.
    const auto keyLine = [this] { return ReadBytes(File("Settings.ini")).split('\n').front(); };
    // The imported file has the key as its one setting, so it is the first line, and the lines a
    // later save appends do not disturb the comparison.
    const QByteArray sealedElsewhere = keyLine();
    auto stranger = std::make_shared<TUserDataProtection>(
        std::vector<std::shared_ptr<ISecretStore>>{std::make_shared<TMemorySecretStore>()}, "DataProtection.key");
    // The stranger cannot open the value, yet its save has to carry the line over unchanged.
    // Sealing the sealed text again, or writing the empty value it reads, would lose the key for
    // its real owner.
    Create(stranger)->Save();
    EXPECT_EQ(keyLine(), sealedElsewhere);
}

TEST_F(SettingsTest, WithoutASecretServiceTheKeyLivesInAUserOnlyFileOfTheSettingsFolder)
{
    // The bus address leads nowhere, so the desktop's store is unavailable, as in CI.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvane-test-bus");
    auto settings = Create(TUserDataProtection::CreateDefault(AppLocal()));
    settings->SetAsString("User.Key", "secret-digest");
    // Checked before Save: the key file already exists once the value has been set, because
    // sealing happens in the setter and needs the key then.
    EXPECT_EQ(ModeOf(File("DataProtection.key")), 0600u);
    settings->Save();
    EXPECT_FALSE(ReadBytes(File("Settings.ini")).contains("secret-digest"));
    // A second default protection starts with nothing in memory, so it can open the value only by
    // reading the key file that the first one left in the folder.
    EXPECT_EQ(Create(TUserDataProtection::CreateDefault(AppLocal()))->GetAsString("User.Key"), "secret-digest");
}

// ------------------------------------------------------------------------ other services

TEST_F(SettingsTest, FormKeysNameTheirWindowKindAndLongerKeysStartWithOne)
{
    auto settings = Create();
    struct Case { const char* key; TFormType type; };
    // A longer key belongs to the kind whose key it starts with, so "Network.QLD.2" is the
    // Queensland network window with a number after it. The empty key must give ftUnknown although
    // many entries of the table are empty, since an empty text is the start of every other text.
    for (const Case& c : {Case{"Overview", TFormType::ftUnknown}, Case{"Map.Gas", TFormType::ftMapGas},
                          Case{"Network.QLD.2", TFormType::ftLiveNetworkQLD}, Case{"alarms", TFormType::ftUnknown},
                          Case{"", TFormType::ftUnknown}, Case{"Gas.Overview.GSH - SEQ", TFormType::ftGasOverviewGSH_SEQ},
                          Case{"DUID.Form.7", TFormType::ftDUIDForm}}) {
        EXPECT_EQ(settings->FormKeyToFormType(c.key), c.type) << c.key;
    }
    int keyed = 0;
    for (int i = 0; i < FormTypeCount; ++i) {
        const QString& key = TSettings::FormKeys()[static_cast<std::size_t>(i)];
        if (key.isEmpty())
            continue;
        ++keyed;
        // Each key has to lead back to its own kind. This would fail if two kinds shared a key, or
        // if a shorter key that begins a longer one were accepted first.
        EXPECT_EQ(settings->FormKeyToFormType(key), static_cast<TFormType>(i)) << key.toStdString();
    }
    // Fixes the number of kinds that have a key, so giving a kind a key or taking one away has to
    // be repeated here.
    EXPECT_EQ(keyed, 31);
    for (TFormType type : {TFormType::ftTimeMachine, TFormType::ftLiveMarket, TFormType::ftSeriesBuilder,
                           TFormType::ftTimeSeries, TFormType::ftUnknown, TFormType::ftMTPASADUIDAvailability,
                           TFormType::ftForwardPrices})
        EXPECT_TRUE(TSettings::FormKeys()[static_cast<std::size_t>(type)].isEmpty());
}

TEST_F(SettingsTest, DataFoldersComeFromTheirSettingsMovedUnderTheSharedDataFolderOption)
{
    struct Case { TDataFolder folder; const char* name; const char* key; const char* caption; bool configurable; };
    // The name, the settings key and the caption are three separate texts. The live folder shows
    // why they must not be mixed up: its name is Live, its key is LocalFolder and its caption is
    // "Managed live data".
    for (const Case& c : {Case{TDataFolder::fdAppLocal, "AppLocal", "AppLocalFolder", "AppLocal", false},
                          Case{TDataFolder::fdLive, "Live", "LocalFolder", "Managed live data", true},
                          Case{TDataFolder::fdArchive, "Archive", "ArchiveFolder", "Archive", true},
                          Case{TDataFolder::fdCache, "Cache", "CacheFolder", "Cache", true},
                          Case{TDataFolder::fdYestbid, "Yestbid", "YestbidFolder", "Yestbid", true},
                          Case{TDataFolder::fdTimeseries, "Timeseries", "TimeseriesFolder", "Timeseries", true},
                          Case{TDataFolder::fdMTPASA, "MTPASA", "MTPASAFolder", "MTPASA", true},
                          Case{TDataFolder::fdGasBids, "GasBids", "GasBidsFolder", "GasBids", true}}) {
        EXPECT_EQ(TDataFolderHelper::Name(c.folder), c.name);
        EXPECT_EQ(TDataFolderHelper::ToString(c.folder), c.name);
        EXPECT_EQ(TDataFolderHelper::SettingsKey(c.folder), c.key);
        EXPECT_EQ(TDataFolderHelper::Caption(c.folder), c.caption);
        EXPECT_EQ(TDataFolderHelper::IsConfigurable(c.folder), c.configurable);
    }

    WriteSettings({"LocalFolder=/home/u/Documents/Quorvane/Live"});
    auto settings = Create();
    // This folder is never created, so no options apply and the path comes back just as the
    // setting has it.
    TTestSettings::Open(Path("options-none"));
    EXPECT_EQ(settings->GetDataFolderPath(TDataFolder::fdLive), "/home/u/Documents/Quorvane/Live");
    EXPECT_EQ(settings->GetDataFolderPath(TDataFolder::fdCache), "");

    QDir().mkpath(Path("options"));
    WriteBytes(Path("options/TestSettings.ini"), "[Options]\r\nSharedDataFolder=/data\r\n");
    TTestSettings::Open(Path("options"));
    // The same instance now answers with the moved path, so the option is looked up when the path
    // is asked for and not fixed at load. The last part, Live, is kept under /data.
    EXPECT_EQ(settings->GetDataFolderPath(TDataFolder::fdLive), "/data/Live");
    // The option moves a folder that has a setting; it does not invent a path for one without.
    EXPECT_EQ(settings->GetDataFolderPath(TDataFolder::fdCache), "");
    // The options are held statically, so leaving them open would also move the data folders of
    // later tests.
    TTestSettings::Close();
}

// The test's own thread plays the UI thread and is the sole writer, while four readers run without
// pause. What matters is that a reader never sees a half changed list or text.
TEST_F(SettingsTest, ReadersOnOtherThreadsRunBesideWritersOnTheUiThread)
{
    WriteSettings({"LocalFolder=/data/Live"});
    auto settings = Create();
    std::atomic<bool> stop = false;
    std::atomic<int> wrong = 0;
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                // This setting is never written during the test, so any other answer would come
                // from reading while the list is being changed. The readers merely count, and the
                // check follows after they have ended.
                if (settings->GetDataFolderPath(TDataFolder::fdLive) != "/data/Live")
                    ++wrong;
                settings->GetElectricityPriceBin(3);
                settings->GetAsInteger("Counter");
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        settings->SetAsInteger("Counter", i);
        // Fifty different names come round in turn. The first fifty passes lengthen the list under
        // the readers, and the later ones replace values in place.
        settings->SetAsString(QStringLiteral("Name%1").arg(i % 50), "x");
        settings->SetElectricityPriceBin(3, i);
        // True for i = 0, 500, 1000 and 1500, so four saves run in the midst of the reading.
        if (i % 500 == 0)
            settings->Save();
    }
    // Must be set before the joins, since the readers loop until they see it. The joins in turn
    // must come before the locals they refer to go out of scope.
    stop = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(settings->GetAsInteger("Counter"), 1999);
}

TEST_F(SettingsTest, DashboardsSaveWithoutAskingOnlyWhenSaveWindowsIsAuto)
{
    struct Case { QStringList lines; bool autoSave; };
    // Names ignore letter case but this value does not: "auto" is not "Auto" and leaves the
    // question to the user. A missing setting counts as no too.
    for (const Case& c : {Case{{"SaveWindows=Auto"}, true}, Case{{"SaveWindows=auto"}, false},
                          Case{{"SaveWindows=Ask"}, false}, Case{{}, false}}) {
        WriteSettings(c.lines);
        auto settings = Create();
        TDashboard& dashboard = settings->GetDashboards().Add(Path("Trading.qvd"));
        EXPECT_EQ(dashboard.GetAutoSave(), c.autoSave) << c.lines.join(",").toStdString();
    }

    auto settings = Create();
    EXPECT_FALSE(settings->HaveMigratedToDashboards());
    // Adding the dashboard to the list is not enough; the answer changes once its file exists on
    // disk, as the next steps show.
    settings->Dashboards().Add(File("[FLOATING].qvd"));
    EXPECT_FALSE(settings->HaveMigratedToDashboards());
    WriteFile("[FLOATING].qvd", "<dashboard/>");
    EXPECT_TRUE(settings->HaveMigratedToDashboards());
}

TEST_F(SettingsTest, TheNewestDailyLogIsTheLastTwelveCharacterName)
{
    QDir().mkpath(Path("logs"));
    // A daily name has eight digits and ".log", twelve characters in all. "20240103-old.log" would
    // sort later but has sixteen, "notes.log" has nine, and "20240104.txt" has twelve but the
    // wrong ending, so 20240102.log remains.
    for (const char* name : {"20240101.log", "20240102.log", "20240103-old.log", "notes.log", "20240104.txt"})
        WriteBytes(Path("logs/") + name, "x");
    EXPECT_EQ(TSettings::GetLatestLogFileName(Path("logs")), Path("logs/20240102.log"));
    QDir().mkpath(Path("empty"));
    // A folder without a matching file gives an empty text and no error.
    EXPECT_EQ(TSettings::GetLatestLogFileName(Path("empty")), "");
}

// Uses no fixture, because the registered service takes its own folders: it works in the
// application local folder and not in a temporary one.
TEST(SettingsService, TheRegisteredServiceIsOneSettingsInstanceOverTheApplicationLocalFolder)
{
    // No session bus: the key file path is taken, as on a headless machine.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvane-test-bus");
    TContainer container;
    RegisterSettings(container);
    const ISettingsPtr settings = container.Resolve<ISettings>();
    // Two requests must give the same object. Two instances over one file would each save their
    // own view and overwrite the other's changes.
    EXPECT_EQ(settings, container.Resolve<ISettings>());
    EXPECT_EQ(settings->GetSource(), TSettings::GetAppLocal() + "/Settings.ini");
    EXPECT_NE(dynamic_cast<TSettings*>(settings.get()), nullptr);
}

} // namespace

// The file has one setting per line, so a line break inside a value would turn the rest into a
// setting of its own. Values are made to fit, while a name that breaks the format is refused.
TEST_F(SettingsTest, AValueCannotBecomeASecondSettingAndBadNamesAreRefused)
{
    {
        auto settings = Create();
        settings->SetAsString("Greeting", "hello\r\nSaveWindows=Auto");
        // Each break becomes one blank, and CR LF together count as one break, so this gives "a b
        // c" and the greeting above has a single blank.
        settings->SetAsString("Two", "a\nb\rc");
        EXPECT_EQ(settings->GetAsString("Greeting"), "hello SaveWindows=Auto");
        // An equals sign in a name would move the border between name and value, and a line break
        // would cut the line in two, so neither can be stored.
        for (const char* name : {"A=B", "Line\r\nBreak", "Line\nFeed", "Carriage\rReturn"}) {
            SCOPED_TRACE(name);
            EXPECT_THROW(settings->SetAsString(name, "x"), EArgumentException);
        }
        settings->Save();
    }
    auto again = Create();
    EXPECT_EQ(again->GetAsString("Greeting"), "hello SaveWindows=Auto");
    EXPECT_EQ(again->GetAsString("Two"), "a b c");
    // Proved on the file itself: after a reload SaveWindows is still unset, so the text stayed
    // inside the greeting.
    EXPECT_EQ(again->GetAsString("SaveWindows"), "");
}

// ------------------------------------------------------------ taking up a replaced file

TEST_F(SettingsTest, AReplacedFileIsBackedUpFirstAndItsValuesAreWhatTheNextSaveKeeps)
{
    WriteSettings({"A=1", "Kept=old", "PriceBins=1,2,3"});
    const QByteArray before = ReadBytes(File("Settings.ini"));
    auto settings = Create();
    // This change lives in memory alone. It is there to show that taking up a replacement discards
    // it, so a caller who wants to keep such changes has to save first.
    settings->SetAsString("Pending", "not saved");

    const QByteArray replacement = Crlf({"A=2", "PriceBins=-100,7", "GasPriceBins=9"});
    settings->ReplaceAndReload(replacement);
    EXPECT_EQ(ReadBytes(File("Settings.ini.bak")), before);
    // The file holds exactly the given bytes; default lines or rebuilt bins are not added until
    // the next Save.
    EXPECT_EQ(ReadBytes(File("Settings.ini")), replacement);
    EXPECT_EQ(ModeOf(File("Settings.ini")), 0600u);
    EXPECT_EQ(settings->GetAsString("A"), "2");
    EXPECT_EQ(settings->GetAsString("Kept"), "");
    EXPECT_EQ(settings->GetAsString("Pending"), "");
    // The bins are read anew together with the lines. If the old numbers 1, 2, 3 stayed in memory,
    // the next save would write them over the replacement.
    EXPECT_EQ(settings->GetElectricityPriceBin(1), -100);
    EXPECT_EQ(settings->GetElectricityPriceBin(2), 7);
    EXPECT_EQ(settings->GetElectricityPriceBin(3), 0); // no item: as at a fresh start
    EXPECT_EQ(settings->GetGasPriceBin(1), 9);

    // The running program's next save writes on from the taken-up file.
    settings->SetAsString("B", "x");
    settings->Save();
    auto reread = Create();
    EXPECT_EQ(reread->GetAsString("A"), "2");
    EXPECT_EQ(reread->GetAsString("B"), "x");
    // The save must start from the replaced contents, so a line that the replacement dropped may
    // not return from the earlier state.
    EXPECT_EQ(reread->GetAsString("Kept"), "");
    EXPECT_EQ(reread->GetElectricityPriceBin(1), -100);
}

TEST_F(SettingsTest, WithoutACurrentFileAReplacementIsWrittenWithoutABackup)
{
    // Creating the instance leaves the folder without Settings.ini, so there is nothing to back
    // up, and the missing file does not block the replacement.
    auto settings = Create();
    settings->ReplaceAndReload(Crlf({"A=new"}));
    EXPECT_EQ(settings->GetAsString("A"), "new");
    EXPECT_FALSE(QFileInfo::exists(File("Settings.ini.bak")));
    EXPECT_EQ(ReadBytes(File("Settings.ini")), Crlf({"A=new"}));
}

TEST_F(SettingsTest, AReplacementThatCannotBeWrittenChangesNeitherTheFileNorTheValues)
{
    WriteSettings({"A=1"});
    const QByteArray before = ReadBytes(File("Settings.ini"));
    auto settings = Create();

    AtomicFileCalls::TCalls failing;
    // Makes the sync step report a full disk, by returning -1 with errno set to ENOSPC, without
    // needing one. The failure comes before the new contents may take the place of the old file.
    failing.Sync = [](int) {
        errno = ENOSPC;
        return -1;
    };
    const AtomicFileCalls::TCalls previous = AtomicFileCalls::Replace(failing);
    EXPECT_THROW(settings->ReplaceAndReload(Crlf({"A=2"})), EInOutError);
    // The calls are replaced for the whole program, so the earlier ones have to be put back.
    // EXPECT_THROW catches the exception, so this line is reached.
    AtomicFileCalls::Replace(previous);
    EXPECT_EQ(ReadBytes(File("Settings.ini")), before);
    // Memory has to match the file that stayed, so the new values may be taken up only after the
    // write has succeeded.
    EXPECT_EQ(settings->GetAsString("A"), "1");
}

TEST_F(SettingsTest, AFileUnreadableAtStartUpIsNeverReplaced)
{
    ASSERT_TRUE(QDir().mkpath(File("Settings.ini")));
    auto settings = Create();
    // The same bar that stops Save after a failed load also stops a replacement, even though the
    // caller supplies complete new contents.
    EXPECT_THROW(settings->ReplaceAndReload(Crlf({"A=2"})), EInOutError);
    EXPECT_TRUE(QFileInfo(File("Settings.ini")).isDir());
    // The refused contents do not reach memory either; A is still unset.
    EXPECT_EQ(settings->GetAsString("A"), "");
}
