#include "AtomicFile.h"

#include "Exception.h"
#include "FileTestSupport.h"
#include "IniFile.h"
#include "StringList.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv;
using qv::test::Entries;
using qv::test::FileSizeLimit;
using qv::test::ModeOf;
using qv::test::ReadBytes;
using qv::test::WriteBytes;

namespace {

// umask 0 while it lives, so that rights come from the code, not from the process.
class OpenUmask
{
public:
    OpenUmask() : FOld(::umask(0)) {}
    ~OpenUmask() { ::umask(FOld); }

private:
    mode_t FOld;
};

class AtomicFile : public qv::test::TempFolderTest
{
};

} // namespace

TEST_F(AtomicFile, ReplacesTheWholeFile)
{
    const QString path = Path("Settings.ini");
    SaveFileAtomically(path, "first version, longer\r\n");
    SaveFileAtomically(path, "second\r\n");
    EXPECT_EQ(ReadBytes(path), "second\r\n");
    SaveFileAtomically(path, "");
    EXPECT_EQ(ReadBytes(path), "");
    EXPECT_EQ(Entries(Folder()), QStringList({"Settings.ini"}));
}

TEST_F(AtomicFile, AFailedWriteLeavesTheOldFile)
{
    const QString path = Path("Settings.ini");
    WriteBytes(path, "old\r\n");
    {
        FileSizeLimit limit(4096);
        if (!limit.Active())
            GTEST_SKIP() << "the file size limit cannot be set here";
        try {
            SaveFileAtomically(path, QByteArray(64 * 1024, 'x'));
            ADD_FAILURE() << "the save did not fail";
        } catch (const EInOutError& e) {
            EXPECT_TRUE(e.Message().startsWith("Cannot save file \"" + path + "\". ")) << e.Message().toStdString();
        }
    }
    EXPECT_EQ(ReadBytes(path), "old\r\n");
    EXPECT_EQ(Entries(Folder()), QStringList({"Settings.ini"}));
}

TEST_F(AtomicFile, AFailedFlushLeavesTheOldFile)
{
    // Small enough to sit in the write buffer until the commit.
    const QString path = Path("Settings.ini");
    WriteBytes(path, "old\r\n");
    {
        FileSizeLimit limit(4096);
        if (!limit.Active())
            GTEST_SKIP() << "the file size limit cannot be set here";
        EXPECT_THROW(SaveFileAtomically(path, QByteArray(6000, 'x')), EInOutError);
    }
    EXPECT_EQ(ReadBytes(path), "old\r\n");
    EXPECT_EQ(Entries(Folder()), QStringList({"Settings.ini"}));
}

TEST_F(AtomicFile, AnAbandonedSaveLeavesTheOldFile)
{
    const QString path = Path("LiveCharts.dat");
    WriteBytes(path, "old");
    {
        TAtomicFile file(path);
        file.Write("new, but never committed");
    }
    EXPECT_EQ(ReadBytes(path), "old");
    EXPECT_EQ(Entries(Folder()), QStringList({"LiveCharts.dat"}));
}

namespace {

// Starts a save of path in a child process, writes more than the buffer holds and
// kills the child half way: what a crash or a killed program leaves.
void KillASaveHalfWay(const QString& path)
{
    EXPECT_EXIT(
        {
            TAtomicFile file(path);
            file.Write(QByteArray(3 * TAtomicFile::BufferSize, 'n'));
            ::kill(::getpid(), SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
}

} // namespace

TEST_F(AtomicFile, WhatAKilledSaveLeftGoesAtTheNextSaveOrSweep)
{
    struct TCase
    {
        const char* Name;
        std::function<void(const QString& path)> Next;
    };
    const TCase cases[] = {
        {"the next save of the file", [](const QString& path) { SaveFileAtomically(path, "newer"); }},
        {"the sweep of the folder at start",
         [](const QString& path) { EXPECT_EQ(RemoveAbandonedSaves(QFileInfo(path).absolutePath()), 1); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = Path("LiveCharts.dat");
        WriteBytes(path, "old");
        KillASaveHalfWay(path);
        const QStringList left = Entries(Folder());
        ASSERT_EQ(left.size(), 2) << left.join(' ').toStdString();
        EXPECT_EQ(QFileInfo(Folder() + "/" + left[1]).size(), 3 * TAtomicFile::BufferSize);
        c.Next(path);
        EXPECT_EQ(Entries(Folder()), QStringList{"LiveCharts.dat"});
        EXPECT_NE(ReadBytes(path), "");
        QFile::remove(path);
    }
}

TEST_F(AtomicFile, ASweepLeavesRunningSavesAndOtherFiles)
{
    // A save still running in this process keeps its file through the sweep, and
    // through another save of the same file.
    TAtomicFile running(Path("c.csv"));
    running.Write("running");
    const QStringList kept = {
        "a.csv",
        "a.csv.tmp",                // no random part, or "a" with one
        "a.csv.k3j2.tmp",           // fewer digits than a save makes
        "a.csv.00000000K3J2A.tmp",  // not ours: upper case
        "a.csv.12345678901234.tmp", // longer than any 64-bit number in base 36
        "a.csv.00000000k3j2a.tmp.bak",
        ".00000000k3j2a.tmp",        // of no file
    };
    for (const QString& name : kept)
        WriteBytes(Path(name), "x");
    ASSERT_TRUE(QDir(Folder()).mkdir("folder.00000000k3j2a.tmp"));
    WriteBytes(Path("a.csv.3w5e11264sgsf.tmp"), "left by a killed save");
    WriteBytes(Path("b.csv.0000000000000.tmp"), "left by a killed save");

    EXPECT_EQ(RemoveAbandonedSaves(Folder()), 2);
    const QStringList expected = kept + QStringList{"folder.00000000k3j2a.tmp"};
    const QStringList left = Entries(Folder());
    EXPECT_EQ(left.size(), expected.size() + 1) << left.join(' ').toStdString();
    for (const QString& name : expected)
        EXPECT_TRUE(left.contains(name)) << name.toStdString();
    SaveFileAtomically(Path("c.csv"), "another");
    running.Commit();
    EXPECT_EQ(ReadBytes(Path("c.csv")), "running");
    EXPECT_EQ(RemoveAbandonedSaves(Path("no such folder")), 0);
}

TEST_F(AtomicFile, TheFirstSaveIntoAFolderTakesEveryLeftoverThere)
{
    const QString sub = Path("sub");
    ASSERT_TRUE(QDir().mkpath(sub));
    for (const char* name : {"/a.csv.00000000k3j2a.tmp", "/b.csv.3w5e11264sgsf.tmp", "/b.csv.k3j2.tmp"})
        WriteBytes(sub + name, "left by a killed save");
    SaveFileAtomically(sub + "/a.csv", "y");
    EXPECT_EQ(Entries(sub), (QStringList{"a.csv", "b.csv.k3j2.tmp"}));
}

TEST_F(AtomicFile, ErrorsNameThePathAndTheReason)
{
    // A folder in the file's place; the folder and its content stay.
    const QString path = Path("Settings.ini");
    ASSERT_TRUE(QDir().mkdir(path));
    WriteBytes(path + "/inside", "kept");
    TStringList list({"a=1"});
    try {
        list.SaveToFile(path);
        ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_TRUE(e.Message().startsWith("Cannot save file \"" + path + "\". ")) << e.Message().toStdString();
        EXPECT_GT(e.Message().size(), QString("Cannot save file \"" + path + "\". ").size());
    }
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(ReadBytes(path + "/inside"), "kept");

    // A shared save makes no folders: a missing one is an error.
    TMemIniFile ini(Path("missing/Groups.dat"));
    ini.WriteString(u"Groups", u"A", "X");
    EXPECT_THROW(ini.UpdateFile(), EInOutError);
    EXPECT_FALSE(QFileInfo::exists(Path("missing")));

    EXPECT_THROW(SaveFileAtomically(QString(), "x"), EInOutError);
}

TEST_F(AtomicFile, UserOnlyFilesAndFolders)
{
    OpenUmask umask;
    const QString path = Path("a/b/Settings.ini");
    TStringList list({"User.Key=secret"});
    list.SaveToFile(path, TFileAccess::faUserOnly);
    EXPECT_EQ(ReadBytes(path), "User.Key=secret\r\n");
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(ModeOf(Path("a")), 0700u);
    EXPECT_EQ(ModeOf(Path("a/b")), 0700u);
    // Folders that were there already are not ours to change.
    EXPECT_EQ(ModeOf(Folder()), 0700u) << "QTemporaryDir makes its folder 0700";
    ASSERT_TRUE(QDir().mkdir(Path("open")));
    ASSERT_EQ(::chmod(QFile::encodeName(Path("open")).constData(), 0755), 0);
    SaveFileAtomically(Path("open/x.log"), "x", TFileAccess::faUserOnly);
    EXPECT_EQ(ModeOf(Path("open")), 0755u);
    EXPECT_EQ(ModeOf(Path("open/x.log")), 0600u);

    // A file that was readable by others is made private by a user-only save.
    const QString wide = Path("wide.ini");
    WriteBytes(wide, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(wide).constData(), 0644), 0);
    TMemIniFile ini(wide);
    ini.WriteString(u"S", u"k", "v");
    ini.UpdateFile(TFileAccess::faUserOnly);
    EXPECT_EQ(ModeOf(wide), 0600u);

    // A shared save keeps an existing file's rights.
    const QString kept = Path("kept.ini");
    WriteBytes(kept, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0640), 0);
    SaveFileAtomically(kept, "new");
    EXPECT_EQ(ModeOf(kept), 0640u);

    EXPECT_THROW(SaveFileAtomically(Path("wide.ini/sub/x"), "x", TFileAccess::faUserOnly), EInOutError);
}

TEST_F(AtomicFile, ANameSavesExactlyWhenItsTemporaryNameFits)
{
    // Names the file system holds, but one byte too many for the temporary name beside.
    const qsizetype longest = NAME_MAX - TemporaryNameExtra;
    for (const qsizetype length : {longest - 1, longest, longest + 1, qsizetype(NAME_MAX)}) {
        const QString name = QString(length - 4, u'n') + ".qvd";
        EXPECT_EQ(FitsSavedName(Path(name)), length <= longest) << length;
        bool saved = true;
        try {
            SaveFileAtomically(Path(name), "x");
        } catch (const EInOutError&) {
            saved = false;
        }
        EXPECT_EQ(saved, length <= longest) << length;
    }
    // Bytes as the file system counts them: two for each of these letters.
    EXPECT_TRUE(FitsSavedName(Path(QString(longest / 2, QChar(0xDC)))));
    EXPECT_FALSE(FitsSavedName(Path(QString(longest / 2 + 1, QChar(0xDC)))));
}
