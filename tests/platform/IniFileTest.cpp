/*
 * Checks reading, editing and saving of ini files through TMemIniFile, and the shared reading of a
 * file that changes on disk through TIniFileReader. The tests put raw bytes into a temporary
 * folder, act through one of the two classes, and compare the values read or the exact bytes left
 * behind. Edits are expected on disk after UpdateFile, so that call comes before a test compares
 * bytes or reopens the file. The reader tests change the file underneath a living reader and
 * expect its next read to follow.
 */
#include "IniFile.h"

#include "Exception.h"
#include "FileTestSupport.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace qv;
using qv::test::ReadBytes;
using qv::test::WriteBytes;

namespace {

// One section full of parsing traps: blanks around names and values, matched, open and mixed
// quotes, a repeated key and a value with an equals sign of its own. The orphan key before the
// first header and the second [options] at the end must stay out of what Options yields.
const QByteArray TestOptions =
    "; written by support\r\n"
    "Orphan=before any section\r\n"
    "[Options]\r\n"
    "MonitorReception = 0 \r\n"
    "  LogLevel=  \"Debug\"  \r\n"
    "Single='quoted'\r\n"
    "Half=\"open\r\n"
    "Mixed=\"a'\r\n"
    "Bare=\"\"\r\n"
    "Inner= a \"b\" c\r\n"
    "Empty=\r\n"
    "\tDup=first\r\n"
    "Dup=second\r\n"
    ";Commented=1\r\n"
    "NoEquals\r\n"
    "Url=http://host/?a=b\r\n"
    "\r\n"
    "[ Hosts ] ; the servers\r\n"
    "Server1=alpha\r\n"
    "[options]\r\n"
    "Late=1\r\n";

class IniFile : public qv::test::TempFolderTest
{
protected:
    QString WriteIni(const QByteArray& bytes, const QString& name = "TestSettings.ini")
    {
        const QString path = Path(name);
        WriteBytes(path, bytes);
        return path;
    }
};

} // namespace

TEST_F(IniFile, ReadsAsTheProfileFunctionsDo)
{
    const TMemIniFile ini(WriteIni(TestOptions));
    struct Case {
        const char* section;
        const char* key;
        QString expected; // "<default>" when the key must be missing
    };
    const QString def = "<default>";
    // Names match without regard to case or surrounding blanks. A value loses its outer blanks and
    // then one pair of equal quotes, so LogLevel gives Debug, while Half keeps its lone quote and
    // Mixed its unequal ones. Inner keeps its quotes because they do not enclose the whole value.
    const Case cases[] = {
        {"Options", "MonitorReception", "0"},
        {"OPTIONS", "loglevel", "Debug"},
        {" options ", " LogLevel ", "Debug"},
        {"Options", "Single", "quoted"},
        {"Options", "Half", "\"open"},
        {"Options", "Mixed", "\"a'"},
        {"Options", "Bare", ""},
        {"Options", "Inner", "a \"b\" c"},
        {"Options", "Empty", ""},
        {"Options", "Dup", "first"},
        {"Options", "Url", "http://host/?a=b"},
        {"Options", ";Commented", def},
        {"Options", "Commented", def},
        {"Options", "NoEquals", def},
        {"Options", "Late", def}, // only the first section of a name is read
        {"Options", "Missing", def},
        {"hosts", "SERVER1", "alpha"},
        {"", "Orphan", def},
        {"Missing", "Server1", def},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini.ReadString(QString(c.section), QString(c.key), def), c.expected);
        // An empty value still counts as present: Empty and Bare read as an empty string, not as
        // the default, and ValueExists is true for both.
        EXPECT_EQ(ini.ValueExists(QString(c.section), QString(c.key)), c.expected != def);
    }

    EXPECT_TRUE(ini.SectionExists(u"OPTIONS"));
    EXPECT_TRUE(ini.SectionExists(u"Hosts"));
    EXPECT_FALSE(ini.SectionExists(u"Orphan"));
    EXPECT_EQ(ini.ReadSections(), QStringList({"Options", "Hosts"}));
    // Dup is listed twice because the list follows the lines, not the distinct names. Late is
    // absent, as it stands under the second header.
    EXPECT_EQ(ini.ReadSection(u"options"),
              QStringList({"MonitorReception", "LogLevel", "Single", "Half", "Mixed", "Bare", "Inner", "Empty", "Dup",
                           "Dup", "Url"}));
    const QStringList values = ini.ReadSectionValues(u"Options");
    ASSERT_EQ(values.size(), 11);
    // Here the value is trimmed but keeps its quotes, unlike in ReadString.
    EXPECT_EQ(values[1], "LogLevel=\"Debug\"");
    EXPECT_EQ(values[9], "Dup=second");
    EXPECT_TRUE(ini.ReadSection(u"Missing").isEmpty());
}

TEST_F(IniFile, AMissingFileIsEmptyAndIsCreatedOnUpdate)
{
    TMemIniFile ini(Path("UnitGroups.dat"));
    EXPECT_FALSE(ini.SectionExists(u"Groups"));
    EXPECT_EQ(ini.ReadString(u"Groups", u"A", "none"), "none");
    ini.WriteString(u"Groups", u"A", "X, Y");
    ini.UpdateFile();
    EXPECT_EQ(ReadBytes(Path("UnitGroups.dat")), "[Groups]\r\nA=X, Y\r\n\r\n");
}

TEST_F(IniFile, WritesKeepTheRestOfTheFile)
{
    const QString path = WriteIni("Top comment\r\n"
                                  "[Other]\r\n"
                                  "; keep me\r\n"
                                  "k=v\r\n"
                                  "[Groups]\r\n"
                                  "B=old\r\n"
                                  "[Options]\r\n"
                                  "LogLevel=Info\r\n"
                                  "Dup=1\r\n"
                                  "dup=2\r\n"
                                  "[groups]\r\n"
                                  "C=older\r\n",
                                  "UnitGroups.dat");
    TMemIniFile ini(path);
    // As the unit groups are saved: the section replaced, at the end of the file.
    ini.EraseSection(u"GROUPS");
    // Both [Groups] and the later [groups] must go. Had only the first been erased, the second
    // would now answer to the name and C=older would come back into the saved file.
    EXPECT_FALSE(ini.SectionExists(u"Groups"));
    ini.WriteString(u"Groups", u"A", "X,Y");
    ini.WriteString(u"Groups", u"B", "Z");
    // In place, with the key spelled as the file has it.
    ini.WriteString(u"options", u"LOGLEVEL", " Debug ");
    EXPECT_EQ(ini.ReadString(u"Options", u"LogLevel", {}), "Debug");
    ini.WriteString(u"Options", u"New", "1");
    // Removes Dup=1 and dup=2 together; were only the first deleted, the second would show through
    // and ValueExists would still be true.
    ini.DeleteKey(u"Options", u"DUP");
    EXPECT_FALSE(ini.ValueExists(u"Options", u"Dup"));
    ini.DeleteKey(u"Missing", u"x");
    ini.UpdateFile();
    // Groups moves behind Options because it was erased and then made anew by WriteString. A blank
    // line now closes each section, and LogLevel keeps the blanks that reading drops.
    EXPECT_EQ(ReadBytes(path), "Top comment\r\n"
                               "[Other]\r\n"
                               "; keep me\r\n"
                               "k=v\r\n"
                               "\r\n"
                               "[Options]\r\n"
                               "LogLevel= Debug \r\n"
                               "New=1\r\n"
                               "\r\n"
                               "[Groups]\r\n"
                               "A=X,Y\r\n"
                               "B=Z\r\n"
                               "\r\n");
    const TMemIniFile again(path);
    EXPECT_EQ(again.ReadString(u"Options", u"LogLevel", {}), "Debug");
    EXPECT_EQ(again.ReadSectionValues(u"Groups"), QStringList({"A=X,Y", "B=Z"}));
}

TEST_F(IniFile, UpdateKeepsTheEncodingAndMark)
{
    // The length is given because the UTF-16 text is full of zero bytes, at which a plain literal
    // would end: 2 bytes of mark and ten units of 2 bytes make 22.
    const QString path = WriteIni(QByteArray("\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0\xE9\0\r\0\n\0", 22));
    TMemIniFile ini(path);
    EXPECT_EQ(ini.ReadString(u"s", u"K", {}), u"é"_qs);
    ini.WriteString(u"S", u"k", u"ü"_qs);
    ini.UpdateFile();
    // The blank line written after the section takes 4 more bytes, so 22 become 26.
    EXPECT_EQ(ReadBytes(path).toHex(),
              QByteArray("\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0\xFC\0\r\0\n\0\r\0\n\0", 26).toHex());
    EXPECT_EQ(ini.FileFormat(), (TTextFormat{TTextEncoding::teUTF16LE, true}));
}

TEST_F(IniFile, AnUnreadableFileRaises)
{
    // The folder exists but cannot be opened as a file, which raises, whereas a path with nothing
    // at it counts as an empty ini file.
    EXPECT_THROW(TMemIniFile ini(Folder()), EInOutError);
}

TEST_F(IniFile, TheReaderSeesEveryChange)
{
    const QString path = WriteIni("[Options]\r\nLogLevel=Info\r\n");
    const TIniFileReader reader(path);
    EXPECT_EQ(reader.ReadString(u"Options", u"LogLevel", {}), "Info");
    EXPECT_FALSE(reader.ReloadIfChanged());

    // Saved the usual way: a new file takes the old one's place.
    TMemIniFile writer(path);
    writer.WriteString(u"Options", u"LogLevel", "Debug");
    writer.UpdateFile();
    // No ReloadIfChanged before this read: ReadString has to notice the new file by itself.
    EXPECT_EQ(reader.ReadString(u"Options", u"LogLevel", {}), "Debug");

    // Rewritten in place with the same size: the modification time tells.
    WriteBytes(path, "[Options]\r\nLogLevel=Trace\r\n\r\n");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // A fixed date far in the past makes the time differ for certain, even if both writes fall
        // within one tick of the file system's clock.
        ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC),
                                     QFileDevice::FileModificationTime));
    }
    EXPECT_TRUE(reader.ReloadIfChanged());
    EXPECT_EQ(reader.ReadString(u"options", u"loglevel", {}), "Trace");

    // Gone: every read gives its default; back: read again.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(reader.ReadString(u"Options", u"LogLevel", "none"), "none");
    EXPECT_FALSE(reader.SectionExists(u"Options"));
    WriteBytes(path, "[Options]\r\nLogLevel=Info\r\n");
    EXPECT_EQ(reader.ReadString(u"Options", u"LogLevel", "none"), "Info");

    const TIniFileReader none(Path("absent.ini"));
    EXPECT_EQ(none.ReadString(u"Options", u"LogLevel", "Info"), "Info");
    EXPECT_TRUE(none.Current()->ReadSections().isEmpty());
}

TEST_F(IniFile, AFileThatCannotBeReadKeepsTheLastContent)
{
    const QString path = WriteIni("[Options]\r\nLogLevel=Debug\r\n");
    const TIniFileReader reader(path);
    ASSERT_EQ(reader.ReadString(u"Options", u"LogLevel", {}), "Debug");
    // A folder in the file's place exists but cannot be read as a file.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkdir(path));
    // Unlike a deleted file, which empties the content, an unreadable one is not reported as a
    // change, so Debug remains.
    EXPECT_FALSE(reader.ReloadIfChanged());
    EXPECT_EQ(reader.ReadString(u"Options", u"LogLevel", {}), "Debug");
    ASSERT_TRUE(QDir().rmdir(path));
    WriteBytes(path, "[Options]\r\nLogLevel=Info\r\n");
    EXPECT_EQ(reader.ReadString(u"Options", u"LogLevel", {}), "Info");
}

// One thread saves over and over while four read through a single shared reader. Failures are
// counted in an atomic and checked after the joins.
TEST_F(IniFile, ReadersOnManyThreadsDuringReloads)
{
    const QString path = Path("TestSettings.ini");
    const QString values[] = {"short", "a rather longer value"};
    TMemIniFile writer(path);
    writer.WriteString(u"Options", u"Value", values[0]);
    writer.WriteString(u"Options", u"Other", "x");
    writer.UpdateFile();

    const TIniFileReader reader(path);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<long> reads{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                // Any third value, the default included, means that a reader saw the file half
                // written or absent during a save.
                const QString v = reader.ReadString(u"options", u"value", "<missing>");
                if (v != values[0] && v != values[1])
                    ++bad;
                // One snapshot is one state of the file.
                const auto ini = reader.Current();
                if (ini->ReadSection(u"Options") != QStringList({"Value", "Other"}))
                    ++bad;
                ++reads;
            }
        });
    }
    // The last round is 300, which is even, so the file ends with values[0]; the check at the
    // bottom relies on that.
    for (int i = 1; i <= 300; ++i) {
        writer.WriteString(u"Options", u"Value", values[i % 2]);
        writer.UpdateFile();
    }
    // Let the readers see the last state too.
    while (reads.load() < 1000)
        std::this_thread::yield();
    stop = true;
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(reader.ReadString(u"Options", u"Value", {}), values[0]);
}

TEST_F(IniFile, TextAfterAHeaderAndMarkLikeBytesSurviveAnUpdate)
{
    // Windows-1252 " \xFE\xFF" at the start: written back as such it would read as UTF-16.
    const QString path = WriteIni(" \xFE\xFF comment\r\n[Options] ; the main one\r\nA=1\r\n[Empty]x\r\n");
    TMemIniFile ini(path);
    EXPECT_EQ(ini.ReadString(u"Options", u"A", {}), "1");
    EXPECT_TRUE(ini.SectionExists(u"Empty"));
    ini.WriteString(u"Options", u"B", "2");
    // Saving drops the leading blank, which moves the two bytes to the front of the file, where FE
    // FF is the UTF-16 big-endian mark. The text therefore has to be saved in a form that reads
    // back as the same characters.
    ini.UpdateFile();
    const TMemIniFile again(path);
    EXPECT_EQ(again.ReadSections(), QStringList({"Options", "Empty"}));
    EXPECT_EQ(again.ReadString(u"Options", u"B", {}), "2");
    TMemIniFile third(path);
    third.UpdateFile();
    TTextFormat format;
    EXPECT_EQ(TextFile::Read(path, format), u"\u00fe\u00ff comment\r\n[Options] ; the main one\r\nA=1\r\nB=2\r\n\r\n"
                                              u"[Empty]x\r\n\r\n"_qs);
}
