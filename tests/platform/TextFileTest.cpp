/*
 * Checks how text files are decoded, encoded and split into lines, first on bytes in memory and
 * then through files loaded and saved by TStringList. Decode works out the encoding and the mark
 * from the bytes and reports them in a TTextFormat. WritableFormat takes a format and the text and
 * may switch to another, so that Encode yields bytes which decode to the same characters. A list
 * keeps the format of the file it was loaded from for its next save.
 */
#include "TextFile.h"

#include "Exception.h"
#include "FileTestSupport.h"
#include "StringList.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qv;
using qv::test::ReadBytes;
using qv::test::WriteBytes;

namespace {

// Takes the size explicitly so that literals with zero bytes, as in UTF-16, are not cut at the
// first one.
QByteArray Bytes(const char* data, std::size_t size)
{
    return QByteArray(data, static_cast<qsizetype>(size));
}

const char* Name(TTextEncoding e)
{
    switch (e) {
    case TTextEncoding::teUTF8: return "UTF-8";
    case TTextEncoding::teUTF16LE: return "UTF-16LE";
    case TTextEncoding::teUTF16BE: return "UTF-16BE";
    case TTextEncoding::teWindows1252: return "Windows-1252";
    }
    return "?";
}

} // namespace

TEST(TextFile, DecodeDetectsTheByteOrderMarkAndFallsBackToWindows1252)
{
    struct Case {
        QByteArray bytes;
        QString text;
        TTextEncoding encoding;
        bool bom;
    };
    // The UTF-8 mark is split from abc because the letters would be read as further digits of the
    // hex escape. Without a mark, bytes that are valid UTF-8 count as UTF-8; a sequence cut off at
    // the end, as in abc C3, or an overlong one makes the whole text Windows-1252.
    const Case cases[] = {
        {"", "", TTextEncoding::teUTF8, false},
        {"abc", "abc", TTextEncoding::teUTF8, false},
        {"caf\xC3\xA9", u"café"_qs, TTextEncoding::teUTF8, false},
        {"\xEF\xBB\xBF" "abc", "abc", TTextEncoding::teUTF8, true},
        {"\xEF\xBB\xBF", "", TTextEncoding::teUTF8, true},
        // Only the first mark is the file's; a second one is text.
        {"\xEF\xBB\xBF\xEF\xBB\xBFx", u"\uFEFFx"_qs, TTextEncoding::teUTF8, true},
        {Bytes("\xFF\xFE" "a\0\xE9\0", 6), u"aé"_qs, TTextEncoding::teUTF16LE, true},
        {Bytes("\xFE\xFF\0a\0\xE9", 6), u"aé"_qs, TTextEncoding::teUTF16BE, true},
        {Bytes("\xFF\xFE" "a\0b", 5), u"a\uFFFD"_qs, TTextEncoding::teUTF16LE, true},
        {Bytes("\xFF\xFE=\xD8\0\xDE", 6), u"\U0001F600"_qs, TTextEncoding::teUTF16LE, true},
        // Not UTF-8: every byte is kept as the 8-bit code page's character.
        {"caf\xE9", u"café"_qs, TTextEncoding::teWindows1252, false},
        {"\x80\x93\x94\x81", u"€“”\u0081"_qs, TTextEncoding::teWindows1252, false},
        {"abc\xC3", u"abcÃ"_qs, TTextEncoding::teWindows1252, false},
        {"\xC0\xAF", u"À¯"_qs, TTextEncoding::teWindows1252, false}, // overlong form
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        // Preset to values that Decode has to overwrite; left alone they would match only the
        // UTF-16BE case.
        TTextFormat format{TTextEncoding::teUTF16BE, true};
        EXPECT_EQ(TextFile::Decode(c.bytes, format), c.text);
        EXPECT_STREQ(Name(format.Encoding), Name(c.encoding));
        EXPECT_EQ(format.ByteOrderMark, c.bom);
        // What was read writes back to the same bytes (a torn UTF-16 unit cannot).
        const bool tornUtf16 = c.bytes.size() % 2 != 0 && (c.encoding == TTextEncoding::teUTF16LE ||
                                                           c.encoding == TTextEncoding::teUTF16BE);
        // The 5-byte case decodes its lone last byte to U+FFFD, which encodes to 2 bytes, so 6
        // bytes would come back.
        if (!tornUtf16) {
            EXPECT_EQ(TextFile::Encode(c.text, format).toHex(), c.bytes.toHex());
        }
    }
}

TEST(TextFile, EveryWindows1252ByteSurvivesAReadAndAWrite)
{
    QByteArray all;
    // The run of bytes from 80 upward is not valid UTF-8, which forces the fallback. The equal
    // sizes below show one character per byte, even for bytes to which the code page assigns none.
    for (int b = 1; b < 256; ++b)
        all.append(static_cast<char>(b));
    TTextFormat format;
    const QString text = TextFile::Decode(all, format);
    ASSERT_EQ(format.Encoding, TTextEncoding::teWindows1252);
    ASSERT_EQ(text.size(), all.size());
    EXPECT_TRUE(TextFile::CanEncode(text, TTextEncoding::teWindows1252));
    EXPECT_EQ(TextFile::Encode(text, format), all);
}

TEST(TextFile, TextTheCodePageCannotHoldIsWrittenAsUtf8)
{
    const TTextFormat ansi{TTextEncoding::teWindows1252, false};
    EXPECT_EQ(TextFile::WritableFormat(u"€ 5"_qs, ansi), ansi);
    const TTextFormat used = TextFile::WritableFormat(u"漢字"_qs, ansi);
    EXPECT_EQ(used.Encoding, TTextEncoding::teUTF8);
    EXPECT_FALSE(used.ByteOrderMark);
    // UTF-16 keeps its mark whatever the text.
    const TTextFormat utf16{TTextEncoding::teUTF16BE, true};
    EXPECT_EQ(TextFile::WritableFormat(u"漢字"_qs, utf16), utf16);
}

TEST(TextFile, SplitLinesAcceptsEveryLineEnd)
{
    struct Case {
        QString text;
        QStringList lines;
    };
    // A line end closes a line instead of separating two, so a final one adds no empty line. CR LF
    // counts as one end but LF CR as two, which gives two empty lines.
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\nb\rc", {"a", "b", "c"}},
        {"a\r\n", {"a"}},
        {"a\r\n\r\n", {"a", ""}},
        {"\r\n", {""}},
        {"\n\r", {"", ""}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {" a \t\r\n", {" a \t"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(TextFile::SplitLines(c.text), c.lines);
    }
    EXPECT_EQ(TextFile::JoinLines({"a", "", "b"}), "a\r\n\r\nb\r\n");
    EXPECT_EQ(TextFile::JoinLines({}), "");
}

class TextFileOnDisk : public qv::test::TempFolderTest
{
};

TEST_F(TextFileOnDisk, ASavedFileKeepsItsEncodingAndMark)
{
    struct Case {
        const char* name;
        QByteArray bytes; // lines ended by CR LF, so a save gives the same bytes
    };
    // The UTF-16 lengths count the mark and five units of 2 bytes, 12 in all.
    const Case cases[] = {
        {"utf8", "Name=caf\xC3\xA9\r\nx=1\r\n"},
        {"utf8bom", "\xEF\xBB\xBFName=caf\xC3\xA9\r\n"},
        {"utf16le", Bytes("\xFF\xFEN\0=\0\xE9\0\r\0\n\0", 12)},
        {"utf16be", Bytes("\xFE\xFF\0N\0=\0\xE9\0\r\0\n", 12)},
        {"ansi", "Name=caf\xE9\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path(c.name);
        WriteBytes(path, c.bytes);
        TStringList list;
        list.LoadFromFile(path);
        ASSERT_GE(list.Count(), 1);
        // A mark left in the text would stand in front of the N.
        EXPECT_TRUE(list[0].startsWith("N"));
        list.SaveToFile(path);
        EXPECT_EQ(ReadBytes(path).toHex(), c.bytes.toHex());

        // A change is written in the same encoding, mark included.
        list.SetValues("Name", u"naïve"_qs);
        // The ï exists in Windows-1252, so the ansi file has no reason to change its encoding.
        list.SaveToFile(path);
        TStringList again;
        again.LoadFromFile(path);
        EXPECT_EQ(again.Lines(), list.Lines());
        TTextFormat original;
        TextFile::Decode(c.bytes, original);
        EXPECT_EQ(again.FileFormat(), original);
        EXPECT_EQ(list.FileFormat(), original);
    }
}

TEST_F(TextFileOnDisk, ANewFileIsUtf8WithoutMarkAndCrLf)
{
    TStringList list;
    list.SetText(u"a\nb\rcé"_qs);
    list.SaveToFile(Path("new.txt"));
    // The mixed line ends become CR LF, and the last line gets one although the text had none.
    EXPECT_EQ(ReadBytes(Path("new.txt")), "a\r\nb\r\nc\xC3\xA9\r\n");

    TStringList empty;
    empty.SaveToFile(Path("empty.txt"));
    EXPECT_EQ(ReadBytes(Path("empty.txt")), "");
}

TEST_F(TextFileOnDisk, ACodePageFileGivenForeignTextBecomesUtf8)
{
    WriteBytes(Path("ansi.ini"), "A=\xE9\r\n");
    TStringList list;
    list.LoadFromFile(Path("ansi.ini"));
    ASSERT_EQ(list.Encoding(), TTextEncoding::teWindows1252);
    list.SetValues("B", u"東京"_qs);
    list.SaveToFile(Path("ansi.ini"));
    // Saving updates the list's own encoding, so it matches what is now on disk.
    EXPECT_EQ(list.Encoding(), TTextEncoding::teUTF8);
    TStringList again;
    again.LoadFromFile(Path("ansi.ini"));
    EXPECT_EQ(again.Lines(), QStringList({u"A=é"_qs, u"B=東京"_qs}));
}

TEST_F(TextFileOnDisk, ReadErrorsNameTheFile)
{
    TStringList list;
    list.Add("kept");
    for (const QString& path : {Path("missing.txt"), Folder()}) {
        try {
            list.LoadFromFile(path);
            ADD_FAILURE() << "no error for " << path.toStdString();
        } catch (const EInOutError& e) {
            EXPECT_TRUE(e.Message().contains(path)) << e.Message().toStdString();
        }
    }
    // A failed load must leave the earlier lines in place.
    EXPECT_EQ(list.Lines(), QStringList({"kept"}));
}

TEST(TextFile, EveryWriteReadsBackAsTheSameCharacters)
{
    const TTextFormat ansi{TTextEncoding::teWindows1252, false};
    const TTextFormat utf8{TTextEncoding::teUTF8, false};
    struct Case
    {
        const char* what;
        QString text;
        TTextFormat format;
        TTextFormat used;
    };
    // The bytes C3 A9 74 are three characters in Windows-1252 but also valid UTF-8 for ét, so such
    // text moves to UTF-8 with a mark, which settles the encoding on reading. A leading U+FEFF
    // needs a mark before it too, or it would itself be taken for the mark. UTF-16 is recognised
    // by its mark and thus gets one even if the caller asked for none.
    const Case cases[] = {
        {"plain Windows-1252 stays", u"caf\u00e9 \u20ac5\r\n"_qs, ansi, ansi},
        {"starts like a UTF-16 BE mark", u"\u00fe\u00ffx\r\n"_qs, ansi, {TTextEncoding::teUTF8, true}},
        {"starts like a UTF-16 LE mark", u"\u00ff\u00fex\r\n"_qs, ansi, {TTextEncoding::teUTF8, true}},
        {"starts like a UTF-8 mark", u"\u00ef\u00bb\u00bfx\r\n"_qs, ansi, {TTextEncoding::teUTF8, true}},
        {"code-page bytes that form UTF-8", u"\u00c3\u00a9t\r\n"_qs, ansi, {TTextEncoding::teUTF8, true}},
        {"UTF-8 text that starts with U+FEFF", u"\ufeffx\r\n"_qs, utf8, {TTextEncoding::teUTF8, true}},
        {"UTF-16 always with its mark", u"x"_qs, {TTextEncoding::teUTF16LE, false}, {TTextEncoding::teUTF16LE, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TTextFormat used = TextFile::WritableFormat(c.text, c.format);
        EXPECT_EQ(used, c.used);
        TTextFormat read;
        EXPECT_EQ(TextFile::Decode(TextFile::Encode(c.text, used), read), c.text);
    }
}

TEST(TextFile, AWindows1252FileIsWrittenBackAsWindows1252)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Groups.dat");
    WriteBytes(path, "[Groups]\r\nA=caf\xE9\r\n");
    TStringList list;
    list.LoadFromFile(path);
    EXPECT_EQ(list.FileFormat().Encoding, TTextEncoding::teWindows1252);
    list.Add(u"B=na\u00efve"_qs);
    list.SaveToFile(path);
    // Both é and ï fit the code page and the bytes are not valid UTF-8, so nothing forces a change
    // of encoding.
    EXPECT_EQ(ReadBytes(path), "[Groups]\r\nA=caf\xE9\r\nB=na\xEFve\r\n");
}
