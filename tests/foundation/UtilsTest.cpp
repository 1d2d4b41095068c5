/*
 * Checks utility functions through their results: texts, comparisons, memory and path lookups,
 * file listing, locking and line loading, then an integer counter, a quantity budget and a task
 * scheduler. Tests that touch files in bulk share a fixture with a temporary folder, and a small
 * lock holder plays the part of another process. The scheduler tests move an injected clock by
 * hand, so intervals of half an hour pass at once, while the file-wait test spends real time and
 * uses a second thread. The shell test changes a process-wide container and has to put it back.
 * Many tests walk a table of cases and stream the case into the failure text, so a new case is
 * normally one more row.
 */
#include "Container.h"
#include "ZuUtils.h"
#include "TestSupport.h"
#include "TextFile.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace qv;

namespace {

// NaN is unequal to everything, itself included, so it serves as an input here while the checks
// look at the integer that comes back.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// GoogleTest builds a new fixture object for each test, so FDir is a fresh folder each time and
// goes away with its contents afterwards. The same file name can therefore be used in several
// tests.
class FileFixture : public ::testing::Test
{
protected:
    QString Path(const QString& name) const { return FDir.filePath(name); }
    // Creates or truncates the file and returns its full path, so that a call can stand directly
    // as an argument. The QFile closes on return, which flushes the bytes before the caller reads
    // them. EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value.
    QString Write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(Path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    QTemporaryDir FDir;
};

// An open file description of its own holding a lock, as another process would.
class HeldFile
{
public:
    // On a local Linux file system the two kinds of lock do not see each other, so a probe that
    // tries one of them would miss a file held by the other.
    enum class Kind { Flock, FcntlOfd };
    // The file must already exist, as O_CREAT is not given, and it is opened for writing because a
    // write lock through fcntl needs a writable descriptor. Both lock calls return at once instead
    // of waiting, so a file that is already locked fails the test and does not hang it.
    HeldFile(const QString& path, Kind kind) : FFd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC))
    {
        EXPECT_GE(FFd, 0);
        if (kind == Kind::Flock) {
            EXPECT_EQ(::flock(FFd, LOCK_EX | LOCK_NB), 0);
        } else {
            // Zeroing matters: a start and length of 0 cover the whole file however long it grows,
            // and open-file-description locks require l_pid to be 0.
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            EXPECT_EQ(::fcntl(FFd, F_OFD_SETLK, &lock), 0);
        }
    }
    ~HeldFile() { Release(); }
    // Closing the only descriptor of this open file description drops either kind of lock. Setting
    // FFd to -1 makes a second call do nothing, so the destructor after an explicit release cannot
    // close a number the system has since given to another file.
    void Release()
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }

private:
    int FFd;
};

} // namespace

TEST(Utils, PluralOf)
{
    struct Case { const char* noun; const char* plural; };
    // The ending picks the rule without regard to case, but the added letters are lower case,
    // hence "BOXes". A final y becomes "ies" unless a vowel stands before it: "day" keeps its y,
    // "city" loses it, and a bare "y" has no vowel before it and gives "ies". The empty noun still
    // gets its "s".
    const Case cases[] = {
        {"day", "days"}, {"city", "cities"}, {"analysis", "analyses"}, {"box", "boxes"}, {"match", "matches"},
        {"unit", "units"}, {"DAY", "DAYs"}, {"CITY", "CITies"}, {"y", "ies"}, {"bus", "buses"},
        {"dish", "dishes"}, {"waltz", "waltzes"}, {"BOX", "BOXes"}, {"", "s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZuUtils::PluralOf(c.noun), c.plural) << c.noun;
}

TEST(Utils, PluraliseKeepsTheSingularForOneAndMinusOne)
{
    EXPECT_EQ(ZuUtils::Pluralise(1, "interval", true), "1 interval");
    EXPECT_EQ(ZuUtils::Pluralise(-1, "day"), "-1 day");
    EXPECT_EQ(ZuUtils::Pluralise(0, "interval"), "0 intervals");
    EXPECT_EQ(ZuUtils::Pluralise(2, "interval"), "2 intervals");
    // The singular depends on the number being 1 or -1, not on its sign: -364 takes the plural,
    // and so does 0 above.
    EXPECT_EQ(ZuUtils::Pluralise(-364, "day"), "-364 days");
    // The last argument only decides whether the number is written. It still chooses the form of
    // the noun, so 1 gives "interval" and 3 gives "cities".
    EXPECT_EQ(ZuUtils::Pluralise(1, "interval", false), "interval");
    EXPECT_EQ(ZuUtils::Pluralise(3, "city", false), "cities");
}

TEST(Utils, HtmlLinkShowsTheAddressWithoutItsSchemeWhenThereIsNoCaption)
{
    EXPECT_EQ(ZuUtils::HtmlLink("https://example.com/a", ""), "<a href=\"https://example.com/a\">example.com/a</a>");
    EXPECT_EQ(ZuUtils::HtmlLink("example.com", ""), "<a href=\"example.com\">example.com</a>");
    EXPECT_EQ(ZuUtils::HtmlLink("https://example.com/g.pdf", "Guide"), "<a href=\"https://example.com/g.pdf\">Guide</a>");
}

TEST(Utils, CompareFloatNaN)
{
    // The mode places NaN against a number: mode 0 puts it below, mode 1 above, and mode 2
    // compares it as if it were 0, so against -1 it is greater and against 1 smaller. Under modes
    // 3 and 7 the pair counts as equal. Swapping the arguments flips the sign.
    struct Case { double a, b; int mode; int expected; };
    // The tolerance grows with the values: at 1E6 it is about 1E-6, so a gap of 1E-7 is equal and
    // one of 1E-5 is not. Near zero a purely relative tolerance would shrink to nothing, yet 0 and
    // 5E-13 are still equal while 2E-12 is not. Two equal infinities need care, as their
    // difference is NaN.
    const Case cases[] = {
        {NaN, 1, 0, -1}, {NaN, 1, 1, 1}, {NaN, 1, 2, -1}, {NaN, -1, 2, 1}, {NaN, 0, 2, 0}, {NaN, 1, 3, 0},
        {1, NaN, 0, 1},  {1, NaN, 1, -1}, {1, NaN, 2, 1}, {1, NaN, 7, 0},
        {NaN, NaN, 0, 0}, {NaN, NaN, 1, 0}, {NaN, NaN, 2, 0},
        {1, 1 + 1E-14, 0, 0}, {1, 1 + 1E-14, 1, 0},
        {1E6, 1E6 + 1E-7, 0, 0},  // within 1E-12 of the smaller value
        {1E6, 1E6 + 1E-5, 0, -1},
        {0, 5E-13, 0, 0}, {0, 2E-12, 0, -1},
        {2, 1, 0, 1}, {-2, -1, 1, -1},
        {Inf, Inf, 0, 0}, {-Inf, Inf, 0, -1}, {Inf, 1E300, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZuUtils::CompareFloatNaN(c.a, c.b, c.mode), c.expected) << c.a << " " << c.b << " mode " << c.mode;
}

TEST(Utils, CompareBooleanSortsTrueFirst)
{
    EXPECT_EQ(ZuUtils::CompareBoolean(true, false), -1);
    EXPECT_EQ(ZuUtils::CompareBoolean(false, true), 1);
    EXPECT_EQ(ZuUtils::CompareBoolean(true, true), 0);
}

TEST(Utils, Join)
{
    EXPECT_EQ(TUtils::Join({}, ","), "");
    EXPECT_EQ(TUtils::Join({7}, ","), "7");
    EXPECT_EQ(TUtils::Join({1, -2, 2147483647}, ", "), "1, -2, 2147483647");
}

TEST(Utils, MemoryUsageIsTheResidentSizeInBytes)
{
    const std::int64_t before = TUtils::MemoryUsage();
    // The lower bound also catches a wrong unit: a process of 10 MB would report only 10240 if the
    // result were in kilobytes.
    ASSERT_GT(before, 1024 * 1024);
    constexpr std::size_t Size = 64 * 1024 * 1024;
    // Filling with 1 writes to the pages of the block and so makes them resident. Memory that is
    // merely reserved would not raise the figure.
    std::vector<char> block(Size, 1);
    const std::int64_t after = TUtils::MemoryUsage();
    // Half the block, 32 MB, is enough, because other memory of the process may be given back
    // between the two readings.
    EXPECT_GE(after - before, static_cast<std::int64_t>(Size / 2));
    // Reading the block after the second measurement keeps it in use until then.
    EXPECT_EQ(block[Size - 1], 1);
}

TEST(Utils, ServiceDescriptionIsRefusedOnThisSystem)
{
    EXPECT_THROW(TUtils::SetServiceDescription("Quorvane", "x"), EOSError);
}

namespace {
// Records what it is asked to open and returns Answer, so a test can follow a call both ways: the
// name going in and the result coming back.
class FakeShell : public IShell
{
public:
    bool OpenFile(const QString& fileName) override
    {
        Opened << fileName;
        return Answer;
    }
    bool BrowsePath(const QString& pathName) override
    {
        Browsed << pathName;
        return Answer;
    }
    QStringList Opened, Browsed;
    bool Answer = true;
};
} // namespace

TEST(Utils, ShellCallsNeedARegisteredShell)
{
    TContainer& container = TContainer::Global();
    // A shell left registered by other code would turn the two expected exceptions into real
    // calls, so the test stops here in that case.
    ASSERT_FALSE(container.IsRegistered<IShell>());
    EXPECT_THROW(TUtils::OpenFile("/tmp/x.txt"), EUnexpectedException);
    EXPECT_THROW(TUtils::BrowsePath("/tmp"), EUnexpectedException);

    auto shell = std::make_shared<FakeShell>();
    // The container and the test share one object. That is why changing Answer after registration
    // has an effect, and why the recorded names can be read back through shell.
    container.RegisterInstance<IShell>(shell);
    EXPECT_TRUE(TUtils::OpenFile("/tmp/x.txt"));
    shell->Answer = false;
    EXPECT_FALSE(TUtils::BrowsePath("/tmp"));
    EXPECT_EQ(shell->Opened, QStringList{"/tmp/x.txt"});
    EXPECT_EQ(shell->Browsed, QStringList{"/tmp"});
    // Without this the assertion at the top would fail when the test runs a second time in the
    // same process.
    container.Unregister<IShell>();
}

TEST(Utils, SystemPathsAreTheXdgFolders)
{
    // The expected values are read from the environment as it stands. If one of the two XDG
    // variables is unset, the value to match is an empty string, so the run should set both.
    const QString home = qEnvironmentVariable("HOME");
    EXPECT_EQ(TUtils::GetSystemPath(SpecialFolder::LocalAppData), qEnvironmentVariable("XDG_DATA_HOME"));
    EXPECT_EQ(TUtils::GetSystemPath(SpecialFolder::AppData), qEnvironmentVariable("XDG_CONFIG_HOME"));
    EXPECT_EQ(TUtils::GetSystemPath(SpecialFolder::CommonDocuments), TUtils::GetSystemPath(SpecialFolder::Personal));
    EXPECT_EQ(TUtils::GetSystemPath(SpecialFolder::Profile), home);
    EXPECT_TRUE(TUtils::GetSystemPath(SpecialFolder::Personal).startsWith(home));
    EXPECT_EQ(TUtils::GetSystemPath(0x7F), "");
    // The create flag shares one integer with the folder number, so it has to be taken out before
    // the lookup. An unknown number gives an empty path with or without it, and no exception.
    EXPECT_EQ(TUtils::GetSystemPath(0x7F | SpecialFolder::FlagCreate), "");

    // The flag must not alter the path that is returned; its effect is that the folder exists
    // afterwards.
    const QString documents = TUtils::GetSystemPath(SpecialFolder::Personal | SpecialFolder::FlagCreate);
    EXPECT_EQ(documents, TUtils::GetSystemPath(SpecialFolder::Personal));
    EXPECT_TRUE(QDir(documents).exists());
}

TEST(Utils, ErrorReportFileIsFoundInTheRoamingFolder)
{
    const QString name = "QuorvaneErrorReport-test.txt";
    // This holds only while no report is left over from an earlier run, which is why the file is
    // removed at the end.
    EXPECT_EQ(TUtils::GetErrorReportFile(name, "Quorvane"), "");
    const QString folder = TUtils::GetSystemPath(SpecialFolder::AppData | SpecialFolder::FlagCreate) + "/Quorvane";
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile report(folder + "/" + name);
    ASSERT_TRUE(report.open(QIODevice::WriteOnly));
    report.close();
    EXPECT_EQ(TUtils::GetErrorReportFile(name, "Quorvane"), folder + "/" + name);
    // The second argument selects the subfolder, so the report just found is not seen under
    // another name.
    EXPECT_EQ(TUtils::GetErrorReportFile(name, "Other"), "");
    // A file name cannot contain a null character. Such a name counts as not found and does not
    // raise.
    EXPECT_EQ(TUtils::GetErrorReportFile(QString("bad") + QChar(0), "Quorvane"), "");
    report.remove();
}

TEST_F(FileFixture, ListFilesAppendsMatchingEntries)
{
    Write("a.csv", "x");
    Write("B.CSV", "x");
    Write("notes", "x");
    Write(".hidden.csv", "x");
    Write("my file 1.txt", "x");
    QDir(FDir.path()).mkdir("sub.csv");

    // The list starts with one entry, so the check on the first line shows that ListFiles appends
    // and does not clear.
    TStringList list(QStringList{"kept"});
    TUtils::ListFiles(FDir.path(), "*.csv", list, false);
    const QStringList found = list.Lines();
    EXPECT_EQ(found.first(), "kept");
    // The new entries are compared as a set, so their order is left open. The pattern ignores
    // case, and hidden files and the folder sub.csv count as matches too.
    EXPECT_EQ(QSet<QString>(found.begin() + 1, found.end()),
              (QSet<QString>{"a.csv", "B.CSV", ".hidden.csv", "sub.csv"}));

    list.Clear();
    TUtils::ListFiles(FDir.path(), "*.*", list, false);
    // "*.*" also matches names without a dot, so "notes" is in: five files and one folder make
    // six.
    EXPECT_EQ(list.Count(), 6);
    EXPECT_GE(list.IndexOf(u"notes"), 0);

    list.Clear();
    TUtils::ListFiles(FDir.path(), "my file*.txt", list, true);
    // The last argument asks for full paths in place of bare names.
    EXPECT_EQ(list.Lines(), QStringList{FDir.path() + "/my file 1.txt"});

    list.Clear();
    // A missing folder adds nothing and does not raise, so a caller cannot tell it from an empty
    // one.
    TUtils::ListFiles(FDir.path() + "/missing", "*", list, false);
    EXPECT_TRUE(list.IsEmpty());
}

TEST_F(FileFixture, FileSizeRaisesForAMissingFile)
{
    EXPECT_EQ(TUtils::FileSize(Write("f.bin", QByteArray(1234, 'x'))), 1234);
    EXPECT_THROW(TUtils::FileSize(Path("missing.bin")), EInOutError);
}

TEST_F(FileFixture, FileInUseMeansLockedOrNotWritable)
{
    const QString file = Write("in-use.csv", "data");
    const QString other = Write("free.csv", "data");
    // A file that does not exist counts as free, so a false result does not prove that the file is
    // there.
    EXPECT_FALSE(TUtils::IsFileInUse(Path("missing.csv")));
    EXPECT_FALSE(TUtils::IsFileInUse(file));
    {
        // The inner block ends the lock: the destructor runs at its closing brace, before the next
        // check that the file is free.
        HeldFile held(file, HeldFile::Kind::Flock);
        EXPECT_TRUE(TUtils::IsFileInUse(file));
        // The locked file stands second, so a probe that stopped at the first free file would give
        // the wrong answer. The span of length 1 below covers only the free one.
        const QString both[] = {other, file};
        EXPECT_TRUE(TUtils::IsFileInUse(both));
        EXPECT_FALSE(TUtils::IsFileInUse(std::span<const QString>(both, 1)));
    }
    EXPECT_FALSE(TUtils::IsFileInUse(file));
    {
        HeldFile held(file, HeldFile::Kind::FcntlOfd);
        EXPECT_TRUE(TUtils::IsFileInUse(file));
    }
    EXPECT_FALSE(TUtils::IsFileInUse(file));
    // The probe itself takes nothing: the file is free straight after.
    EXPECT_FALSE(TUtils::IsFileInUse(file));

    if (::geteuid() != 0) { // root may write any file
        // Nobody holds the file now, but without the right to write it still counts as in use.
        QFile::setPermissions(file, QFile::ReadOwner);
        EXPECT_TRUE(TUtils::IsFileInUse(file));
    }
}

TEST_F(FileFixture, WaitForFileNotInUse)
{
    // A timeout of 0 still probes once, so a missing or free file answers true without any
    // waiting.
    EXPECT_TRUE(TUtils::WaitForFileNotInUse(Path("missing.csv"), 0));
    const QString file = Write("held.csv", "data");
    EXPECT_TRUE(TUtils::WaitForFileNotInUse(file, 0));

    HeldFile held(file, HeldFile::Kind::Flock);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(TUtils::WaitForFileNotInUse(file, 300));
    // Only a lower bound is checked: the call must not give up early, while a busy machine may
    // return later than 300 ms.
    EXPECT_GE(timer.elapsed(), 300);

    // The lock goes after about 150 ms, while the main thread is normally already waiting. The 60
    // seconds below are a ceiling, not an expected duration.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        held.Release();
    });
    EXPECT_TRUE(TUtils::WaitForFileNotInUse(file, 60000));
    // The join has to come before the end of the scope: the thread refers to held, and destroying
    // a std::thread that is still joinable ends the program.
    releaser.join();
}

TEST_F(FileFixture, LoadLines)
{
    const QString crlf = Write("crlf.txt", "one\r\ntwo\r\nthree\r\n");
    const QString bare = Write("bare.txt", "one\ntwo\nthree");
    // The escape \xBF ends at the o because o is no hex digit. A first line starting with a letter
    // from a to f would be swallowed into the escape.
    const QString bom8 = Write("bom8.txt", "\xEF\xBB\xBFone\ntwo\nthree\n");
    struct Case { QString file; int count; QStringList expected; };
    // A positive count takes lines from the start, a negative one from the end, and a count beyond
    // the file gives the lines there are. A final line end opens no empty line, so -1 gives
    // "three" with or without it. The byte-order mark stays out of "one" even when the reading
    // comes from the end.
    const Case cases[] = {
        {crlf, -2, {"two", "three"}}, {crlf, -5, {"one", "two", "three"}}, {crlf, 2, {"one", "two"}},
        {crlf, 5, {"one", "two", "three"}}, {crlf, -1, {"three"}},
        {bare, -1, {"three"}}, {bare, -2, {"two", "three"}}, {bare, 1, {"one"}},
        {bom8, -3, {"one", "two", "three"}}, {bom8, 1, {"one"}}, {bom8, -1, {"three"}},
    };
    for (const Case& c : cases) {
        TStringList lines(QStringList{"before"});
        TStringsHelper::LoadLines(lines, c.file, c.count);
        // With a count other than 0 the loaded lines are added after those already in the list.
        EXPECT_EQ(lines.Lines(), QStringList{"before"} + c.expected) << c.file.toStdString() << " " << c.count;
    }

    TStringList lines(QStringList{"before"});
    // A count of 0 loads the whole file and replaces the list, so "before" is gone.
    TStringsHelper::LoadLines(lines, crlf, 0);
    EXPECT_EQ(lines.Lines(), (QStringList{"one", "two", "three"}));
    TStringsHelper::LoadLines(lines, Write("empty.txt", ""), -3);
    // Nothing is added for the empty file, and the three lines from the call before stay.
    EXPECT_EQ(lines.Count(), 3);
    EXPECT_THROW(TStringsHelper::LoadLines(lines, Path("missing.txt"), -3), EInOutError);
    EXPECT_THROW(TStringsHelper::LoadLines(lines, Path("missing.txt"), 3), EInOutError);
}

TEST_F(FileFixture, LoadLinesCountsEveryLineEndBothWays)
{
    // A lone CR ends a line from the end as from the start, also across read blocks.
    QByteArray crOnly;
    QByteArray mixed;
    QStringList all;
    // The mixed file cycles through CR, LF and CR LF. Each line has text, so a lone CR is not
    // directly followed by the LF of the next line, which would read as a single line end.
    for (int i = 0; i < 2000; ++i) {
        all << QString("line %1").arg(i);
        crOnly += all.back().toUtf8() + "\r";
        mixed += all.back().toUtf8() + (i % 3 == 0 ? "\r" : i % 3 == 1 ? "\n" : "\r\n");
    }
    for (const auto& [name, bytes] : {std::pair{"cr.txt", crOnly}, {"mixed.txt", mixed}}) {
        SCOPED_TRACE(name);
        const QString file = Write(name, bytes);
        // These counts stay below the 2000 lines, miss them by one, meet them and pass them. For
        // 700 the tail starts at index 1300; for 2500 the start is held at 0 and the full list is
        // expected.
        for (const int count : {1, 3, 700, 1999, 2000, 2500}) {
            TStringList last;
            TStringsHelper::LoadLines(last, file, -count);
            EXPECT_EQ(last.Lines(), all.mid(std::max(0, 2000 - count))) << count;
            TStringList first;
            TStringsHelper::LoadLines(first, file, count);
            EXPECT_EQ(first.Lines(), all.mid(0, count)) << count;
        }
    }
    TStringList lines;
    TStringsHelper::LoadLines(lines, Write("cr3.txt", "a\rb\rc\rd\re\r"), 3);
    EXPECT_EQ(lines.Lines(), (QStringList{"a", "b", "c"}));
}

TEST_F(FileFixture, LoadLinesAcrossReadBlocks)
{
    QByteArray text;
    QStringList all;
    for (int i = 0; i < 3000; ++i) {
        const QString line = QString("line %1 %2").arg(i).arg(QString(i % 7, u'\u00e9'));
        all << line;
        text += line.toUtf8() + "\r\n";
    }
    const QString file = Write("long.txt", text);
    TStringList last;
    TStringsHelper::LoadLines(last, file, -1700);
    EXPECT_EQ(last.Lines(), all.mid(3000 - 1700));
    TStringList first;
    TStringsHelper::LoadLines(first, file, 2500);
    EXPECT_EQ(first.Lines(), all.mid(0, 2500));
}

TEST_F(FileFixture, LoadLinesOfAWideFileCountsCharactersNotBytes)
{
    // "\u010A" holds a line-feed byte in UTF-16; it must not end a line.
    const QString text = QStringView(u"one\r\nt\u010Awo\r\nthree\r\n").toString();
    QByteArray bytes("\xFF\xFE");
    // The raw memory of the string follows the little-endian mark FF FE, so the file is well
    // formed only on a little-endian machine. The factor 2 turns UTF-16 units into bytes.
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    const QString file = Write("utf16.txt", bytes);
    TStringList lines;
    TStringsHelper::LoadLines(lines, file, -2);
    EXPECT_EQ(lines.Lines(), (QStringList{QStringView(u"t\u010Awo").toString(), "three"}));
    TStringsHelper::LoadFromFileShared(lines, file);
    // The list held two lines before, so a count of 3 shows both that it was replaced and that
    // U+010A ended no line.
    EXPECT_EQ(lines.Count(), 3);
}

TEST_F(FileFixture, LoadFromFileSharedReplacesTheLines)
{
    TStringList lines(QStringList{"old"});
    TStringsHelper::LoadFromFileShared(lines, Write("mixed.txt", "a\rb\n\nc\r\n"));
    // The empty line between the two line feeds is kept, while the final CR LF adds none.
    EXPECT_EQ(lines.Lines(), (QStringList{"a", "b", "", "c"}));
    TStringsHelper::LoadFromFileShared(lines, Write("none.txt", ""));
    EXPECT_TRUE(lines.IsEmpty());
    EXPECT_THROW(TStringsHelper::LoadFromFileShared(lines, Path("missing.txt")), EInOutError);

    const QString values[] = {"x", "y"};
    TStringsHelper::SetStrings(lines, values);
    EXPECT_EQ(lines.Lines(), (QStringList{"x", "y"}));
}

TEST(CounterInteger, EnumeratesItsBandInEitherDirection)
{
    struct Case { int start, finish, step; std::vector<int> expected; };
    // The band includes both ends, and the sign of the step gives the direction. A finish on the
    // wrong side of the start makes an empty band: 3 to 2 by 1 has no values. With step 4 from 0
    // the value after 8 would be 12, past 9, so the finish itself need not be reached.
    const Case cases[] = {
        {0, 9, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {9, 0, -1, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {3, 2, 1, {}},
        {2, 3, -1, {}},
        {5, 5, 1, {5}},
        {0, 9, 4, {0, 4, 8}},
    };
    for (const Case& c : cases) {
        TCounterInteger counter;
        counter.Init(c.start, c.finish, c.step);
        std::vector<int> seen;
        for (int v : counter)
            seen.push_back(v);
        EXPECT_EQ(seen, c.expected) << c.start << ".." << c.finish << " by " << c.step;
        // The loop runs on a copy, so the counter still stands at its start and can be enumerated
        // again.
        EXPECT_EQ(static_cast<int>(counter), c.start) << "enumerating moved the counter";
        EXPECT_EQ(counter.Finished(), c.expected.empty());
    }
}

TEST(CounterInteger, StepEndsOnePastTheBandAndThenStays)
{
    TCounterInteger counter;
    counter.Init(0, 2, 1);
    // Step moves first and returns the new value, so the start value 0 does not come from it.
    EXPECT_EQ(counter.Step(), 1);
    EXPECT_EQ(counter.Step(), 2);
    EXPECT_FALSE(counter.Finished());
    EXPECT_EQ(counter.Step(), 3);
    EXPECT_TRUE(counter.Finished());
    EXPECT_EQ(counter.Step(), 3);

    // An enumerator copies the counter as it is now.
    counter.Reset();
    counter.Step();
    // The counter stands at 1 here. The first MoveNext yields that value and not the next one,
    // which gives 1 and 2, and the counter itself stays at 1.
    TCounterEnum e = counter.GetEnumerator();
    std::vector<int> seen;
    while (e.MoveNext())
        seen.push_back(e.GetCurrent());
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_EQ(static_cast<int>(counter), 1);

    // A step of 0 would never reach the finish, so Init refuses it.
    EXPECT_THROW(counter.Init(0, 9, 0), EArgumentException);
}

// Bands that end within a step of the integer limits stop at their last value
// instead of overflowing and walking on.
TEST(CounterInteger, BandsAtTheIntegerLimitsEnd)
{
    constexpr int Max = std::numeric_limits<int>::max();
    constexpr int Min = std::numeric_limits<int>::min();
    struct Case { int start, finish, step; std::vector<int> expected; };
    // In the third case the value after 1073741824 would be 2147483648, one more than an int can
    // hold, so the band ends there although its finish lies higher.
    const Case cases[] = {
        {Max - 2, Max, 1, {Max - 2, Max - 1, Max}},
        {Min + 2, Min, -1, {Min + 2, Min + 1, Min}},
        {0, Max, 1 << 30, {0, 1 << 30}},
        {Max, Max, 1, {Max}},
        {Min, Min, -5, {Min}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.finish << " by " << c.step);
        TCounterInteger counter;
        counter.Init(c.start, c.finish, c.step);
        std::vector<int> seen;
        // Bounded, so that a counter that walks on fails instead of running for ever.
        for (std::size_t i = 0; i <= c.expected.size() + 2 && !counter.Finished(); ++i) {
            seen.push_back(counter);
            counter.Step();
        }
        EXPECT_EQ(seen, c.expected);
        EXPECT_TRUE(counter.Finished());
        // An ordinary band ends one step past its finish, but here that value does not exist, so
        // the counter stays on the last one. Being finished therefore cannot be read from the
        // value alone: for Max to Max it is the same before and after the step.
        EXPECT_EQ(static_cast<int>(counter), c.expected.back());
        EXPECT_EQ(counter.Step(), c.expected.back());
    }
}

TEST(QuantityBudget, TakesUntilNothingIsLeft)
{
    TQuantityBudget budget;
    budget.Init(100);
    EXPECT_EQ(budget.Take(30), 30);
    EXPECT_EQ(budget.Take(50), 50);
    // After 30 and 50 only 20 are left, so a request for 40 gets 20 and the next gets 0. FTotal
    // keeps the starting amount throughout.
    EXPECT_EQ(budget.Take(40), 20);
    EXPECT_EQ(budget.Take(10), 0);
    EXPECT_EQ(budget.FTotal, 100);

    // At this size neighbouring doubles lie far more than 1E9 apart, so subtracting 1E9 does not
    // change the amount: the budget is in effect unlimited.
    budget.Init(std::numeric_limits<double>::max());
    EXPECT_EQ(budget.Take(1E9), 1E9);
    budget.Init(10);
    EXPECT_EQ(budget.Take(10), 10);
    EXPECT_EQ(budget.FAvailable, 0);
}

namespace {

// A monotonic clock the test moves by hand.
class TaskKeeperTest : public ::testing::Test
{
protected:
    // The keeper receives a function that reads FNow at each call, so Advance reaches keepers
    // already created, copies included. It captures the fixture, which must outlive them. Both
    // numbers are seconds.
    TTaskKeeper Keeper(int runs = 1800, int retry = 300)
    {
        return TTaskKeeper::Create(runs, retry, [this] { return FNow; });
    }
    void Advance(std::chrono::seconds s) { FNow += s; }
    // Starting an hour after the epoch keeps the current time apart from a default time point.
    std::chrono::steady_clock::time_point FNow = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
};

// Returns the message of the expected exception, or a fixed text when nothing was raised, so one
// comparison covers both. Exceptions of another type pass through and fail the test.
template <class F>
QString MessageOf(F f)
{
    try {
        f();
    } catch (const EUnexpectedException& e) {
        return e.Message();
    }
    return "<nothing raised>";
}

} // namespace

TEST_F(TaskKeeperTest, RefusedCallsRaiseAndChangeNothing)
{
    TTaskKeeper k = Keeper();
    EXPECT_TRUE(k.NeverTriggered());
    EXPECT_EQ(MessageOf([&] { k.RunStarted(); }), "Task is not pending");
    EXPECT_EQ(MessageOf([&] { k.RunSucceeded(); }), "Task was not started");
    EXPECT_EQ(MessageOf([&] { k.RunFailed(); }), "Task was not started");
    EXPECT_TRUE(k.NeverTriggered());
    EXPECT_FALSE(k.IsPending());

    k.Trigger();
    k.RunStarted();
    EXPECT_TRUE(k.IsRunning());
    EXPECT_EQ(MessageOf([&] { k.RunStarted(); }), "Task is not pending");
    k.Trigger(); // asked for again while running
    // The second trigger made the task pending again, so RunStarted now passes its first check and
    // fails on the second, hence the other message. The copy shows that the refused call recorded
    // no new start.
    const TTaskKeeper before = k;
    EXPECT_EQ(MessageOf([&] { k.RunStarted(); }), "Task is already started");
    EXPECT_EQ(k.FLastStarted.Order, before.FLastStarted.Order);
}

TEST_F(TaskKeeperTest, AFirstTriggerIsDueAtOnce)
{
    TTaskKeeper k = Keeper();
    EXPECT_FALSE(k.IsRunDue());
    k.Trigger();
    EXPECT_TRUE(k.IsPending());
    // With no earlier start there is nothing to wait for, so the interval does not delay the first
    // run.
    EXPECT_TRUE(k.IsRunDue());
    k.RunStarted();
    EXPECT_FALSE(k.IsRunDue());
    k.RunSucceeded();
    EXPECT_FALSE(k.IsRunning());
    EXPECT_FALSE(k.IsPending());
    EXPECT_FALSE(k.NeverSucceeded());
}

TEST_F(TaskKeeperTest, ATriggerAfterASuccessWaitsFromTheLastStart)
{
    TTaskKeeper k = Keeper();
    k.Trigger();
    k.RunStarted();
    Advance(std::chrono::seconds(60));
    k.RunSucceeded();
    k.Trigger();
    EXPECT_TRUE(k.IsPending());
    EXPECT_FALSE(k.IsRunDue());
    // The interval counts from the start, not from the success 60 seconds later. 60 + 1739 = 1799
    // seconds is one short, and the next second makes the run due.
    Advance(std::chrono::seconds(1800 - 60 - 1));
    EXPECT_FALSE(k.IsRunDue());
    Advance(std::chrono::seconds(1));
    EXPECT_TRUE(k.IsRunDue());
}

TEST_F(TaskKeeperTest, AFailedRunIsRetriedFromItsStart)
{
    TTaskKeeper k = Keeper();
    k.Trigger();
    k.RunStarted();
    Advance(std::chrono::seconds(100));
    k.RunFailed();
    EXPECT_EQ(k.FFailureCount, 1);
    // A failure makes the task pending again without a new trigger.
    EXPECT_TRUE(k.IsPending());
    // The retry time also counts from the start: 100 + 199 = 299 seconds is too early and 300 is
    // due.
    Advance(std::chrono::seconds(199));
    EXPECT_FALSE(k.IsRunDue());
    Advance(std::chrono::seconds(1));
    EXPECT_TRUE(k.IsRunDue());

    k.RunStarted();
    k.RunFailed();
    EXPECT_EQ(k.FFailureCount, 2);
    k.CancelFailureRetry();
    EXPECT_EQ(k.FFailureCount, 0);
    EXPECT_FALSE(k.IsPending());
    Advance(std::chrono::hours(10));
    EXPECT_FALSE(k.IsRunDue());
}

// A failed run whose retry is cancelled has still ended: the task waits for the next
// trigger and then starts as usual.
TEST_F(TaskKeeperTest, AfterACancelledRetryTheNextTriggerRunsAgain)
{
    TTaskKeeper k = Keeper();
    k.Trigger();
    k.RunStarted();
    Advance(std::chrono::seconds(10));
    k.RunFailed();
    k.CancelFailureRetry();
    EXPECT_FALSE(k.IsRunning());
    EXPECT_FALSE(k.IsPending());
    EXPECT_EQ(MessageOf([&] { k.RunStarted(); }), "Task is not pending");

    k.Trigger();
    EXPECT_TRUE(k.IsPending());
    // The retry is gone, so the full interval from the start of the failed run applies: 10 + 1789
    // = 1799 seconds, then one more. The 300 seconds for retries play no part.
    Advance(std::chrono::seconds(1800 - 10 - 1));
    EXPECT_FALSE(k.IsRunDue());
    Advance(std::chrono::seconds(1));
    EXPECT_TRUE(k.IsRunDue());
    k.RunStarted();
    EXPECT_TRUE(k.IsRunning());
    k.RunFailed();
    // The cancel cleared the count, so this failure is number 1 again.
    EXPECT_EQ(k.FFailureCount, 1);
    Advance(std::chrono::seconds(300));
    EXPECT_TRUE(k.IsRunDue()) << "a later failure is retried again";

    // A cancel while a run is under way does not spare that run's failure its retry.
    TTaskKeeper m = Keeper();
    m.Trigger();
    m.RunStarted();
    m.CancelFailureRetry();
    EXPECT_TRUE(m.IsRunning());
    m.RunFailed();
    EXPECT_TRUE(m.IsPending());
}

TEST_F(TaskKeeperTest, ARunThatFailsWithinOneClockTickIsStillRetried)
{
    TTaskKeeper k = Keeper();
    k.Trigger();
    k.RunStarted();
    // Start and failure carry the same time, so time alone cannot tell which came last. Their
    // order has to be kept separately, or the task would still look as if it were running.
    k.RunFailed(); // the clock has not moved
    EXPECT_FALSE(k.IsRunning());
    EXPECT_TRUE(k.IsPending());
    Advance(std::chrono::seconds(300));
    EXPECT_TRUE(k.IsRunDue());
    k.RunStarted();
    k.RunSucceeded();
    EXPECT_EQ(k.FFailureCount, 0);
    k.Trigger(); // again within the same tick
    EXPECT_TRUE(k.IsPending());
}

TEST_F(TaskKeeperTest, TheScheduleFollowsOnlyTheMonotonicClock)
{
    // The keeper never reads the wall clock: whatever the local time does (a daylight-
    // saving change, a corrected system clock), only the injected clock moves it.
    TTaskKeeper k = Keeper(1800, 300);
    k.Trigger();
    k.RunStarted();
    k.RunSucceeded();
    k.Trigger();
    for (int i = 0; i < 1799; ++i) {
        Advance(std::chrono::seconds(1));
        // ASSERT ends the test at the first wrong second, where EXPECT could print up to 1799
        // failures.
        ASSERT_FALSE(k.IsRunDue()) << i;
    }
    Advance(std::chrono::seconds(1));
    EXPECT_TRUE(k.IsRunDue());

    // Without a function the keeper uses a clock of its own. Only a first trigger is checked,
    // because it needs no waiting.
    TTaskKeeper real = TTaskKeeper::Create(1800, 300);
    real.Trigger();
    EXPECT_TRUE(real.IsRunDue());
}

TEST(LoadLinesRealFiles, HeadAndTailAreThoseOfTheWholeFile)
{
    const QString dir = qv::test::RealSamplesDir();
    if (dir.isEmpty())
        GTEST_SKIP() << "no real samples";
    // LF and CR LF files of the operator, and its notices.
    QStringList files = QDir(dir).entryList({"*.CSV", "*.csv"}, QDir::Files);
    for (QString& name : files)
        name = dir + "/" + name;
    for (const QString& name : QDir(dir + "/market_notices").entryList(QDir::Files))
        files << dir + "/market_notices/" + name;
    // Without this an empty folder would let the test pass with nothing compared.
    ASSERT_FALSE(files.isEmpty());
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        TTextFormat format;
        // The whole file read by another function is the reference, and head and tail must be
        // slices of it. In a file of 20 lines a count of 500 expects the full list both ways.
        const QStringList all = TextFile::ReadLines(file, format);
        for (const int count : {1, 7, 500}) {
            TStringList head;
            TStringsHelper::LoadLines(head, file, count);
            EXPECT_EQ(head.Lines(), all.mid(0, count)) << count;
            TStringList tail;
            TStringsHelper::LoadLines(tail, file, -count);
            EXPECT_EQ(tail.Lines(), all.mid(std::max<qsizetype>(0, all.size() - count))) << count;
        }
    }
}
