#include "CsvTestSupport.h"
#include "FloatModel.h"
#include "ZuCSVFileParser.h"
#include "ZuCSVFileUtils.h"
#include "ZuCSVFileWriter.h"
#include "ZuDateUtils.h"
#include "ZuExceptions.h"
#include "LogCapture.h"
#include "TestProgram.h"
#include "ThreadDispatch.h"

#include <QBuffer>
#include <QThreadPool>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <random>
#include <thread>

QV_SUITE_LABELS(ZuCSVFileParser, "slow");

using namespace qv;
using qv::test::CsvFixturesDir;
using qv::test::ReadRows;
using qv::test::TRows;

namespace {

QStringList Split(const QByteArray& line)
{
    std::vector<std::string_view> cells;
    std::string scratch;
    ZuCSVFileUtils::SplitCSVLine(std::string_view(line.constData(), static_cast<std::size_t>(line.size())), cells,
                                 scratch);
    QStringList result;
    for (std::string_view cell : cells)
        result.append(ZuCSVFileUtils::CellText(cell));
    return result;
}

QByteArray Fixture(const QString& name)
{
    QFile file(CsvFixturesDir() + u'/' + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// A parser whose one row is the given line, for the cell accessors.
struct TOneRow
{
    explicit TOneRow(const QByteArray& header, const QByteArray& row)
    {
        parser.SetHandler([this](TCSVFileParserAbs& p) { check(p); });
        data = header + "\r\n" + row + "\r\n";
    }
    void Run(std::function<void(TCSVFileParserAbs&)> f)
    {
        check = std::move(f);
        parser.ParseData(data);
    }
    TCSVFileParserSingle parser;
    QByteArray data;
    std::function<void(TCSVFileParserAbs&)> check;
};

// Each call raises E with its message.
template <class E>
void ExpectRaises(const QList<std::pair<std::function<void()>, QString>>& cases)
{
    for (const auto& [call, message] : cases) {
        try {
            call();
            ADD_FAILURE() << message.toStdString();
        } catch (const E& e) {
            EXPECT_EQ(e.Message(), message);
        }
    }
}

} // namespace

TEST(ZuCSVFileParser, SplitsCellsByTheReadingRule)
{
    const QList<std::pair<QByteArray, QStringList>> cases{
        {R"(a,"b,c","d""e",f)", {"a", "b,c", "d\"e", "f"}},
        {R"(ab"c,d)", {"ab\"c", "d"}},
        {R"("ab"cd"e,f)", {"abcd\"e", "f"}},
        {"", {}},
        {",", {"", ""}},
        {"a,", {"a", ""}},
        {" a , b ", {" a ", " b "}},
        {R"("")", {""}},
        {R"("""")", {"\""}},
        {R"("a""b""c",x)", {"a\"b\"c", "x"}},
        {R"("open,to the end)", {"open,to the end"}},
        {R"("x""y)", {"x\"y"}},
        {R"(,"",)", {"", "", ""}},
        {"\xC3\x96l,\xE2\x82\xAC", {"\u00D6l", "\u20AC"}},
        // A byte-order mark inside a line is a character of its cell.
        {"a,\xEF\xBB\xBF" "b", {"a", QChar(0xFEFF) + QStringLiteral("b")}},
    };
    for (const auto& [line, cells] : cases)
        EXPECT_EQ(Split(line), cells) << line.toStdString();
}

namespace {

// The rows a line reader gives for Text held in a buffer of exactly its size, so a
// read past its end is seen by the address checker.
std::vector<std::vector<std::string>> ReaderRows(const std::string& text)
{
    const std::unique_ptr<char[]> exact(new char[text.size() + (text.empty() ? 1 : 0)]);
    std::memcpy(exact.get(), text.data(), text.size());
    TCSVLineReader reader(QByteArrayView(exact.get(), static_cast<qsizetype>(text.size())), false);
    std::vector<std::vector<std::string>> rows;
    std::string_view line;
    std::vector<std::string_view> cells;
    std::string scratch;
    while (reader.ReadRow(line, cells, scratch))
        rows.emplace_back(cells.begin(), cells.end());
    return rows;
}

// The same rows through the general splitter, line by line.
std::vector<std::vector<std::string>> GeneralRows(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\r' && text[i] != '\n')
            continue;
        if (i == text.size() && start == i)
            break;
        std::vector<std::string_view> cells;
        std::string scratch;
        ZuCSVFileUtils::SplitCSVLine(std::string_view(text).substr(start, i - start), cells, scratch);
        rows.emplace_back(cells.begin(), cells.end());
        if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    return rows;
}

// Every form of the one-pass splitter this processor runs (the baseline's
// instructions, wider ones) gives the same at every line start of Text, in a buffer of
// exactly its size.
void ExpectBothSplittersAgree(const std::string& text)
{
    const std::unique_ptr<char[]> exact(new char[text.size() + 1]);
    std::memcpy(exact.get(), text.data(), text.size());
    const char* const end = exact.get() + text.size();
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i > 0 && text[i - 1] != '\r' && text[i - 1] != '\n')
            continue;
        std::vector<std::string_view> baseline;
        const char* baselineStop = ZuCSVFileUtils::SplitPlainRowBaseline(exact.get() + i, end, baseline);
        for (const auto& form : ZuCSVFileUtils::SplitPlainRowForms())
            for (const std::size_t stale : {0, 3}) {
                // Cells left from another row must go. An empty vector grows to exactly
                // the row's cells, so the sanitizer build sees a store past them.
                std::vector<std::string_view> cells(stale, std::string_view("stale"));
                const char* stop = form.Split(exact.get() + i, end, cells);
                ASSERT_EQ(stop, baselineStop) << form.Name << " at " << i << " of " << text;
                if (stop) {
                    ASSERT_EQ(cells, baseline) << form.Name << " at " << i << " of " << text;
                }
            }
    }
}

} // namespace

TEST(ZuCSVFileParser, TheOnePassSplitterGivesTheGeneralSplittersCells)
{
    // Each row is shifted by 0 to 70 bytes, so its commas, quotes and line end fall on
    // every position of the 8, 16, 32 and 64 byte blocks.
    const std::vector<std::string> rows{
        R"(1,22,333,"2019/05/16 00:00:00",,x,"",)",
        R"("a,b","c""d",e)",        // doubled quotes: rebuilt
        R"(ab"c,d)",                // a quote inside a cell is a character
        R"("ab"cd,e)",              // text after the closing quote joins the cell
        R"(x,"open,to the end)",    // quotes left open
        R"("",,"",)",
        R"(,,,)",
        std::string(63, 'q') + ",\"" + std::string(70, ',') + "\",z", // quotes across a block's edge
        std::string(2100, 'w') + ",1", // longer than the one-pass splitter takes
        "\"" + std::string(130, 'v') + "\",\"" + std::string(61, 'u') + '"',
        std::string(200, ','),                      // a cell end in every byte of a block
        [] {
            std::string row; // quoted and plain cells, more than sixteen to a block
            for (int i = 0; i < 40; ++i)
                row += i % 3 == 0 ? "\"\"," : i % 3 == 1 ? "\"7\"," : "0,";
            return row + "\"z\"";
        }(),
        "\"q\"" + std::string(2030, ',') + "\"r\"", // the most cells a row of this splitter holds
    };
    for (const std::string& row : rows)
        for (int shift = 0; shift <= 70; ++shift)
            for (const char* end : {"\r\n", "\n", "\r", ""}) {
                // A shifted row between two plain ones; the last has no line end when
                // End is empty, else a blank line follows.
                const std::string text = std::string(static_cast<std::size_t>(shift), 'p') + ',' + row + end + "m,n" + end + row + end;
                const auto expected = GeneralRows(text);
                ASSERT_EQ(ReaderRows(text), expected) << "shift " << shift << " end " << end << ": " << row;
                ExpectBothSplittersAgree(text);
            }

    // Rows of the plain kind are split by the one-pass splitter, each cell a view
    // into the row; a row of any other kind is left to the general one.
    const auto plain = [](const std::string& line) {
        std::vector<std::string_view> cells{"left"};
        const char* stop = ZuCSVFileUtils::SplitPlainRow(line.data(), line.data() + line.size(), cells);
        return stop ? std::optional(std::vector<std::string>(cells.begin(), cells.end())) : std::nullopt;
    };
    using TCells = std::vector<std::string>;
    EXPECT_EQ(plain(R"(1,"a,b",,"")"), (TCells{"1", "a,b", "", ""}));
    EXPECT_EQ(plain("a,b\r\nc"), (TCells{"a", "b"}));
    EXPECT_EQ(plain(""), TCells{});
    EXPECT_EQ(plain("\n"), TCells{});
    EXPECT_EQ(plain(","), (TCells{"", ""}));
    EXPECT_EQ(plain(R"("x")"), TCells{"x"});
    for (const char* other : {R"("a""b")", R"(a"b)", R"("a"b)", R"("open)", R"(x,"open)"})
        EXPECT_EQ(plain(other), std::nullopt) << other;
    EXPECT_EQ(plain(std::string(2100, 'w')), std::nullopt);
    // An empty text may come without a buffer: nothing is read (the sanitizer build
    // checks no null pointer reaches the copy of the last bytes).
    for (const auto& form : ZuCSVFileUtils::SplitPlainRowForms()) {
        std::vector<std::string_view> none;
        form.Split(nullptr, nullptr, none);
        EXPECT_TRUE(none.empty()) << form.Name;
    }
    std::vector<std::string_view> none;
    ZuCSVFileUtils::SplitPlainRow(nullptr, nullptr, none);
    EXPECT_TRUE(none.empty());
}

TEST(ZuCSVFileParser, TheWideLineScanCountsAndFindsWhatTheBaselineDoes)
{
    // Line ends of every kind next to the bytes a header row may begin with, and
    // plain runs longer than a block: every piece of it, from every start to every end,
    // in a buffer of exactly its size (the sanitizer build sees any byte read past it).
    std::mt19937 random(11);
    const char alphabet[] = {'\r', '\n', 'I', '"', '\xEF', 'D', ','};
    std::string text;
    while (text.size() < 180) {
        if (random() % 6 == 0)
            text.append(40 + random() % 30, 'x');
        text += alphabet[random() % sizeof alphabet];
    }
    text += "\r\n\r\rI\n\"\r";
    for (std::size_t begin = 0; begin < text.size(); ++begin)
        for (std::size_t end = begin; end <= text.size(); ++end) {
            const std::size_t size = end - begin;
            const std::unique_ptr<char[]> exact(new char[std::max<std::size_t>(size, 1)]);
            std::memcpy(exact.get(), text.data() + begin, size);
            std::vector<std::size_t> wide, baseline;
            const int wideLines = ZuCSVFileUtils::ScanLineStarts(exact.get(), exact.get() + size, wide);
            const int baselineLines = ZuCSVFileUtils::ScanLineStartsBaseline(exact.get(), exact.get() + size, baseline);
            ASSERT_EQ(wideLines, baselineLines) << begin << " to " << end;
            ASSERT_EQ(wide, baseline) << begin << " to " << end;
        }
    // What the lines are: a CR LF is one end, a lone CR or LF one each, a CR at the end
    // one; the line after an end is noted where it may be a header row.
    std::vector<std::size_t> starts;
    const std::string lines = std::string(40, 'p') + "\r\nI,a\rD\n\"x\"\n\n\xEF\xBB\xBFI\r";
    for (auto* scan : {&ZuCSVFileUtils::ScanLineStarts, &ZuCSVFileUtils::ScanLineStartsBaseline}) {
        starts.clear();
        EXPECT_EQ(scan(lines.data(), lines.data() + lines.size(), starts), 6);
        EXPECT_EQ(starts, (std::vector<std::size_t>{42, 48, 53}));
    }
}

TEST(ZuCSVFileParser, LinesEndAtCrLfOrCrLfAndByteOrderMarksAreHonoured)
{
    EXPECT_EQ(ReadRows("a\r\nb\nc\rd", false), (TRows{{"a"}, {"b"}, {"c"}, {"d"}}));
    EXPECT_EQ(ReadRows("a\r\n\r\nb\r\n", false), (TRows{{"a"}, {}, {"b"}}));
    EXPECT_EQ(ReadRows("\xEF\xBB\xBFx,y\r\n", false), (TRows{{"x", "y"}}));
    const QString text = QStringLiteral("\u00E9,f\r\ng");
    QByteArray utf16le("\xFF\xFE", 2);
    utf16le.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    EXPECT_EQ(ReadRows(utf16le, false), (TRows{{"\u00E9", "f"}, {"g"}}));
    QByteArray utf16be("\xFE\xFF", 2);
    for (QChar ch : text)
        utf16be.append(static_cast<char>(ch.unicode() >> 8)).append(static_cast<char>(ch.unicode() & 0xFF));
    EXPECT_EQ(ReadRows(utf16be, false), (TRows{{"\u00E9", "f"}, {"g"}}));
}

TEST(ZuCSVFileParser, StreamAndMemoryGiveTheSameRowsAcrossBlockBoundaries)
{
    // Long lines and CR LF pairs fall across the reader's blocks.
    std::mt19937 random(7);
    const char* ends[] = {"\r\n", "\n", "\r"};
    QByteArray data;
    TRows expected;
    while (data.size() < 1200 * 1024) {
        const int length = random() % 20 == 0 ? 300000 : static_cast<int>(random() % 200);
        const QByteArray cell(length, static_cast<char>('a' + random() % 26));
        data += cell + "," + QByteArray::number(expected.size()) + ends[random() % 3];
        expected.append({QString::fromLatin1(cell), QString::number(expected.size())});
    }
    EXPECT_EQ(ReadRows(data, false), expected);

    TRows streamed;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    TCSVFileParserSingle parser;
    parser.SetHasHeaderRow(false);
    parser.SetHandler([&streamed](TCSVFileParserAbs& p) { streamed.append({p.AsString(0), p.AsString(1)}); });
    parser.Parse(buffer);
    EXPECT_EQ(streamed, expected);
}

TEST(ZuCSVFileParser, MultiSectionRowsGoToTheirSectionsHandlers)
{
    TCSVFileParserMulti parser;
    QStringList prices, flows, constraints, sections;
    int otherHeaders = 0;
    parser.AddHandler("DISPATCH", "PRICE", [&](TCSVFileParserAbs& p) {
        prices.append(p.AsString("REGIONID") + "=" + QString::number(p.AsFloat("RRP")));
    });
    parser.AddHandler("DISPATCH", "INTERCONNECTORRES", [&](TCSVFileParserAbs& p) {
        flows.append(p.AsString(6) + "=" + QString::number(p.AsFloat(7)));
    });
    parser.AddHandler("DISPATCH", "CONSTRAINT", [&](TCSVFileParserAbs& p) { constraints.append(p.AsString("CONSTRAINTID")); });
    parser.SetSectionProc([&](TCSVFileParserAbs& p, bool&) {
        sections.append(p.AsString(2));
        if (!p.HasColumn("RRP") && !p.HasColumn("MWFLOW") && !p.HasColumn("CONSTRAINTID"))
            ++otherHeaders;
    });
    parser.Parse(CsvFixturesDir() + "/multi-section.csv");

    EXPECT_EQ(prices, (QStringList{"NSW1=85.5", "QLD1=-12.25", "SA1=15300"}));
    EXPECT_EQ(constraints, (QStringList{"N>>N-NIL_A", "Q:\"X\",Y"}));
    EXPECT_EQ(flows, (QStringList{"NSW1-QLD1=-250", "VIC1-NSW1=410.75"}));
    EXPECT_EQ(sections, (QStringList{"PRICE", "CONSTRAINT", "REGIONSUM", "INTERCONNECTORRES"}));
    EXPECT_EQ(otherHeaders, 1);
    EXPECT_EQ(parser.CurrentRow(), 15);
    EXPECT_EQ(parser.CurrentRowAsString(), "C,\"END OF REPORT\",15");
    EXPECT_TRUE(parser.ErrorMessage().isEmpty());
}

TEST(ZuCSVFileParser, LaterHandlerReplacesAndHeaderAndDataFiltersApply)
{
    TCSVFileParserMulti parser;
    int first = 0;
    QStringList accepted;
    int headers = 0;
    parser.AddHandler("DISPATCH", "PRICE", [&](TCSVFileParserAbs&) { ++first; });
    parser.AddHandler(
        "DISPATCH", "PRICE",
        [&](TCSVFileParserAbs& p, bool&) {
            ++headers;
            EXPECT_EQ(p.ColumnIndex("RRP"), 8);
            return true;
        },
        [](TCSVFileParserAbs& p, bool&) { return p.AsFloat("RRP") > 0; },
        [&](TCSVFileParserAbs& p) { accepted.append(p.AsString("REGIONID")); });
    parser.ParseData(Fixture("multi-section.csv"));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(headers, 1);
    EXPECT_EQ(accepted, (QStringList{"NSW1", "SA1"}));

    // Clear forgets the handlers.
    parser.Clear();
    accepted.clear();
    parser.ParseData(Fixture("multi-section.csv"));
    EXPECT_TRUE(accepted.isEmpty());
}

TEST(ZuCSVFileParser, SectionProcAndHandlersCanStopTheParse)
{
    struct TCounting : TCSVFileParserMulti
    {
        int after = 0;
        void AfterParse() override { ++after; }
    };
    {
        TCounting parser;
        int rows = 0;
        parser.AddHandler("DISPATCH", "PRICE", [&](TCSVFileParserAbs&) { ++rows; });
        parser.SetSectionProc([](TCSVFileParserAbs& p, bool& Continue) { Continue = p.AsString(2) != "CONSTRAINT"; });
        parser.ParseData(Fixture("multi-section.csv"));
        EXPECT_EQ(rows, 3);
        EXPECT_EQ(parser.CurrentRow(), 6);
        EXPECT_EQ(parser.after, 1);
    }
    {
        TCounting parser;
        int rows = 0;
        parser.AddHandler("DISPATCH", "PRICE", [&](TCSVFileParserAbs&, bool& Continue) {
            Continue = ++rows < 2;
            return true;
        }, nullptr);
        parser.ParseData(Fixture("multi-section.csv"));
        EXPECT_EQ(rows, 2);
        EXPECT_EQ(parser.CurrentRow(), 4);
        EXPECT_EQ(parser.after, 1);
    }
}

TEST(ZuCSVFileParser, ErrorInAHandlerNamesTheLine)
{
    struct TCounting : TCSVFileParserMulti
    {
        int after = 0;
        void AfterParse() override { ++after; }
    };
    TCounting parser;
    parser.AddHandler("DISPATCH", "PRICE", [](TCSVFileParserAbs& p) { p.AsFloat("NOSUCHCOLUMN"); });
    try {
        parser.ParseData(Fixture("multi-section.csv"));
        FAIL();
    } catch (const EDataFailure& e) {
        EXPECT_EQ(e.Message(), "Parse error on line 3: Invalid column name: NOSUCHCOLUMN");
        EXPECT_EQ(parser.ErrorMessage(), e.Message());
        EXPECT_EQ(ExceptionMessage(e.InnerException()), "Invalid column name: NOSUCHCOLUMN");
    }
    EXPECT_EQ(parser.after, 1);
    // The failing row stays readable after the parse.
    EXPECT_EQ(parser.AsString("REGIONID"), "NSW1");
    EXPECT_EQ(parser.CurrentRowAsString(), "D,DISPATCH,PRICE,5,\"2024/01/31 13:05:00\",1,NSW1,0,85.5");

    TCSVFileParserSingle single;
    single.SetHasHeaderRow(false);
    single.SetHandler([](TCSVFileParserAbs& p) {
        if (p.CurrentRow() == 4)
            throw std::runtime_error("bad row");
    });
    try {
        single.Parse(QStringList{"1", "2", "3", "4", "5", "6"});
        FAIL();
    } catch (const EDataFailure& e) {
        // The fifth line, as an editor counts it.
        EXPECT_EQ(e.Message(), "Parse error on line 5: bad row");
    }
}

TEST(ZuCSVFileParser, HeaderNamesAreTrimmedAndCaseSensitive)
{
    TOneRow one("I,X,Y,1, PRICE ,REGIONID,PRICE2,,DUP,DUP", "D,X,Y,1,10.5,NSW1,3,,a,b");
    one.Run([](TCSVFileParserAbs& p) {
        EXPECT_EQ(p.ColumnIndex("PRICE"), 4);
        EXPECT_EQ(p.ColumnIndex("price"), -1);
        EXPECT_EQ(p.ColumnIndex(""), -1);
        EXPECT_EQ(p.AsString("DUP"), "b");
        QList<int> indexes;
        p.GetColumnIndexes({"REGIONID", "NONE", "PRICE"}, indexes);
        EXPECT_EQ(indexes, (QList<int>{5, -1, 4}));
        p.GetNumberedColumnIndexes("PRICE", 3, indexes);
        EXPECT_EQ(indexes, (QList<int>{-1, 6, -1}));
    });
}

TEST(ZuCSVFileParser, TypedCellsReadTheirText)
{
    TOneRow one("A,B,C,D,E,F,G,H,I,J,K",
                R"(42,-7,$1F,0x10,"2019/04/29 16:30:00", 2.5 ,-3e2,1,0,9999999999,"2019/04/29")");
    one.Run([](TCSVFileParserAbs& p) {
        EXPECT_EQ(p.AsInteger(0), 42);
        EXPECT_EQ(p.AsInteger("B"), -7);
        EXPECT_EQ(p.AsInteger(2), 31);
        EXPECT_EQ(p.AsInteger("D"), 16);
        EXPECT_EQ(p.AsInt64("J"), 9999999999LL);
        EXPECT_EQ(p.AsIntegerDef("J", -1), -1);
        EXPECT_EQ(p.AsInt64Def("E", 5), 5);
        EXPECT_DOUBLE_EQ(p.AsFloat("F"), 2.5);
        EXPECT_DOUBLE_EQ(p.AsFloat(6), -300);
        EXPECT_DOUBLE_EQ(p.AsFloat("A"), 42);
        EXPECT_DOUBLE_EQ(p.AsFloatDef("E", 1.25), 1.25);
        double value = 0;
        EXPECT_FALSE(p.TryAsFloat("E", value));
        EXPECT_TRUE(p.TryAsFloat("G", value));
        EXPECT_DOUBLE_EQ(value, -300);
        EXPECT_DOUBLE_EQ(p.AsDateTime("E"), EncodeDateTime(2019, 4, 29, 16, 30, 0, 0));
        EXPECT_DOUBLE_EQ(p.AsDateTime("K"), EncodeDate(2019, 4, 29));
        TDateTime dt = 0;
        EXPECT_FALSE(p.TryAsDateTime("A", dt));
        EXPECT_TRUE(p.AsBoolean("H"));
        EXPECT_FALSE(p.AsBoolean("I"));
        QString text;
        EXPECT_TRUE(p.TryGetValue("F", text));
        EXPECT_EQ(text, " 2.5 ");
        EXPECT_FALSE(p.TryGetValue(99, text));
        EXPECT_TRUE(text.isEmpty());
        EXPECT_FALSE(p.TryGetValue("NONE", text));
        EXPECT_EQ(p.AsUtf8("C"), "$1F");
    });
}

TEST(ZuCSVFileParser, BadCellsRaiseConversionErrors)
{
    TOneRow one("A,B,C,D,E,F", "1.5,abc,,inf,1e,2147483648");
    one.Run([](TCSVFileParserAbs& p) {
        ExpectRaises<EConvertError>({
            {[&] { p.AsInteger("A"); }, "'1.5' is not a valid integer value"},
            {[&] { p.AsInteger("F"); }, "'2147483648' is not a valid integer value"},
            {[&] { p.AsBoolean("B"); }, "'abc' is not a valid integer value"},
            {[&] { p.AsFloat("B"); }, "'abc' is not a valid floating point value"},
            {[&] { p.AsFloat("C"); }, "'' is not a valid floating point value"},
            {[&] { p.AsFloat("D"); }, "'inf' is not a valid floating point value"},
            {[&] { p.AsFloat("E"); }, "'1e' is not a valid floating point value"},
            {[&] { p.AsDateTime("A"); }, "'1.5' is not a valid date and time"},
        });
        EXPECT_EQ(p.AsInt64("F"), 2147483648LL);
    });
}

TEST(ZuCSVFileParser, BadIndexesAndNamesRaise)
{
    TOneRow one("A,B,C", "1,2");
    one.Run([](TCSVFileParserAbs& p) {
        ExpectRaises<EDataFailure>({
            {[&] { p.AsString(2); }, "Invalid column index: 2"},
            {[&] { p.AsString(-1); }, "Invalid column index: -1"},
            {[&] { p.AsFloat("C"); }, "Invalid column index: 2"},
            {[&] { p.AsString("Z"); }, "Invalid column name: Z"},
            {[&] { p.SetString(5, "x"); }, "Invalid column index: 5"},
        });
    });
}

TEST(ZuCSVFileParser, RowReadsGiveTheSingleCellGettersValues)
{
    // Numbers and times of every kind the getters take, cells that fail, a cell set by
    // SetString (held apart from the line) and a date format of the caller's.
    TOneRow one("A,B,C,D,E,F,G,H,I,J",
                R"(D,-12.25," 7 ",,abc,"2019/05/16 10:20:30","2019/05/16",1e400,99999999,"16/05/2019 10:20")");
    for (const bool dayFirst : {false, true}) {
        if (dayFirst)
            one.parser.SetDateFormat(QStringLiteral("dd/mm/yyyy"));
        one.Run([dayFirst](TCSVFileParserAbs& p) {
            p.SetString(0, QStringLiteral("0.5"));
            std::vector<int> all(static_cast<std::size_t>(p.ColumnCount()));
            std::iota(all.begin(), all.end(), 0);
            std::vector<double> numbers(all.size()), times(all.size());
            const double missing = std::nan("");
            const int numbersRead = p.TryAsFloats(all, numbers.data(), missing);
            const int timesRead = p.TryAsDateTimes(all, times.data(), missing);
            int numbersExpected = 0, timesExpected = 0;
            for (std::size_t i = 0; i < all.size(); ++i) {
                const int index = static_cast<int>(i);
                double value = 0;
                const bool number = p.TryAsFloat(index, value);
                numbersExpected += number;
                EXPECT_TRUE(number ? std::memcmp(&numbers[i], &value, sizeof value) == 0 : std::isnan(numbers[i])) << i;
                TDateTime time = 0;
                const bool isTime = p.TryAsDateTime(index, time);
                timesExpected += isTime;
                EXPECT_TRUE(isTime ? std::memcmp(&times[i], &time, sizeof time) == 0 : std::isnan(times[i])) << i;
            }
            EXPECT_EQ(numbersRead, numbersExpected);
            EXPECT_EQ(timesRead, timesExpected);
            EXPECT_EQ(numbers[0], 0.5);
            EXPECT_EQ(numbers[1], -12.25);
            EXPECT_EQ(numbers[2], 7);
            EXPECT_EQ(numbers[8], 99999999);
            EXPECT_TRUE(std::isnan(numbers[3]) && std::isnan(numbers[4]) && std::isnan(numbers[7]));
            if (!dayFirst) {
                EXPECT_EQ(times[5], EncodeDateTime(2019, 5, 16, 10, 20, 30, 0));
            }
            // A subset, in any order, with repeats.
            const int some[] = {8, 1, 8};
            double three[3] = {};
            EXPECT_EQ(p.TryAsFloats(some, three), 3);
            EXPECT_EQ(three[0], 99999999);
            EXPECT_EQ(three[1], -12.25);
            EXPECT_EQ(p.TryAsFloats({}, three), 0);
            ExpectRaises<EDataFailure>({
                {[&] { p.TryAsFloats(std::vector<int>{1, 10}, three); }, "Invalid column index: 10"},
                {[&] { p.TryAsDateTimes(std::vector<int>{-1}, three); }, "Invalid column index: -1"},
            });
        });
    }
}

TEST(ZuCSVFileParser, SetStringAndBuildLineWriteTheRowBack)
{
    TOneRow one("A,B,C,D", R"(a,"b c","d,e",f)");
    one.Run([](TCSVFileParserAbs& p) {
        EXPECT_EQ(p.BuildLine(), R"(a,"b c","d,e",f)");
        p.SetString("D", "g\"h");
        p.SetString(0, QStringLiteral("\u00FC"));
        EXPECT_EQ(p.AsString("D"), "g\"h");
        EXPECT_EQ(p.BuildLine(), "\u00FC,\"b c\",\"d,e\",\"g\"\"h\"");
    });
}

TEST(ZuCSVFileParser, SingleParserReadsAHeaderThenDataRows)
{
    TCSVFileParserSingle parser;
    TRows rows;
    QStringList header;
    // An empty line is a data row of no cells; reading by name there would raise.
    int empty = 0;
    parser.SetHandler(
        [&](TCSVFileParserAbs& p, bool&) {
            for (int i = 0; i < p.ColumnCount(); ++i)
                header.append(p.AsString(i));
            return true;
        },
        [&](TCSVFileParserAbs& p, bool&) { return p.ColumnCount() > 0 || (++empty, false); },
                      [&](TCSVFileParserAbs& p) { rows.append({p.AsString("NAME")}); });
    parser.Parse(QStringList{"NAME,VALUE", "a,1", "", "b,2"});
    EXPECT_EQ(header, (QStringList{"NAME", "VALUE"}));
    EXPECT_EQ(rows, (TRows{{"a"}, {"b"}}));
    EXPECT_EQ(empty, 1);

    int more = 2;
    rows.clear();
    parser.Parse([&] { return more-- > 0; }, [&] { return more ? QStringLiteral("NAME") : QStringLiteral("x"); });
    EXPECT_EQ(rows, (TRows{{"x"}}));
    EXPECT_EQ(parser.CurrentRow(), 2);
}

TEST(ZuCSVFileParser, CompressedFilesExpandBeforeTheRowsAreHandled)
{
    EXPECT_EQ(ReadRows(Fixture("compressed.csv"), true),
              (TRows{{"SETTLEMENT1", "100"},
                     {"SETTLEMENT1", "200"},
                     {"SETTLEMENT1", "300"},
                     {"SETTLEMENT1", "400"},
                     {"VIC1-NSW1", "a b", "1"},
                     {"NSW1-QLD1", "c,d", "2"},
                     {"VIC1-NSW1", "c,d", "3"},
                     {"NSW1-QLD1", "c,d"},
                     {"VIC1-NSW1", "c,d"},
                     {"NSW1-QLD1", "c,d"},
                     {"x"}}));

    // Rows are counted after expansion; a handler's error names the line of the file
    // the row came from.
    TCSVFileParserSingle parser;
    parser.SetHasHeaderRow(false);
    parser.SetCompressed(true);
    parser.SetHandler([](TCSVFileParserAbs& p) {
        if (p.AsString(0) == "x")
            throw EDataFailure("stop");
    });
    try {
        parser.ParseData(Fixture("compressed.csv"));
        FAIL();
    } catch (const EDataFailure& e) {
        EXPECT_EQ(e.Message(), "Parse error on line 9: stop");
    }
}

TEST(ZuCSVFileParser, FilesThatCannotBeOpenedRaise)
{
    QTemporaryDir dir;
    TCSVFileParserMulti parser;
    EXPECT_THROW(parser.Parse(dir.filePath("missing.csv")), EInOutError);
    EXPECT_THROW(TCSVFileParserAbs::PeekAtFirstLine(dir.filePath("missing.csv"), [](const QString&) { return true; }),
                 EInOutError);

    QFile empty(dir.filePath("empty.csv"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    QString seen = "unset";
    EXPECT_TRUE(TCSVFileParserAbs::PeekAtFirstLine(empty.fileName(), [&](const QString& line) {
        seen = line;
        return true;
    }));
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_TRUE(TCSVFileParserAbs::PeekAtFirstLine(CsvFixturesDir() + "/multi-section.csv", [](const QString& line) {
        return line.startsWith("C,") && line.contains(",DISPATCHIS,");
    }));
}

TEST(ZuCSVFileParser, NumbersReadExactlyAsTheStandardLibraryReadsThem)
{
    std::mt19937_64 random(99);
    QByteArray data = "V\r\n";
    QList<QByteArray> texts{"0", "-0", "0.1", "-12.25", "15300", "8000.1", "999999999999999", "0.000000000000001",
                            "123456789.123456", "1e5", "+7.5", "-.5", "5.", "2.2250738585072014e-308", "1E+300"};
    for (int i = 0; i < 20000; ++i) {
        const int digits = 1 + static_cast<int>(random() % 16);
        QByteArray text = QByteArray::number(static_cast<qulonglong>(random() % 10000000000000000ULL)).left(digits);
        const int point = static_cast<int>(random() % (text.size() + 1));
        if (random() % 4)
            text.insert(point, '.');
        if (random() % 2)
            text.prepend('-');
        texts.append(text);
    }
    for (const QByteArray& text : texts)
        data += text + "\r\n";
    TCSVFileParserSingle parser;
    int checked = 0;
    parser.SetHandler([&](TCSVFileParserAbs& p) {
        const std::string_view text = p.AsUtf8(0);
        const char* begin = text.data() + (text.front() == '+');
        double expected = 0;
        const auto result = std::from_chars(begin, text.data() + text.size(), expected);
        ASSERT_EQ(result.ec, std::errc()) << text;
        const double value = p.AsFloat(0);
        EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << text << " read as " << value;
        ++checked;
    });
    parser.ParseData(data);
    EXPECT_EQ(checked, texts.size());
}

TEST(ZuCSVFileParser, DateTimeCellsFollowTheDateFormat)
{
    TOneRow one("A,B,C,D", R"("2019/4/9 6:05:00","09/04/2019 06:05:00","2019/04/29 16:30","x")");
    one.Run([](TCSVFileParserAbs& p) {
        EXPECT_DOUBLE_EQ(p.AsDateTime("A"), EncodeDateTime(2019, 4, 9, 6, 5, 0, 0));
        EXPECT_DOUBLE_EQ(p.AsDateTime("C"), EncodeDateTime(2019, 4, 29, 16, 30, 0, 0));
        TDateTime value = 0;
        EXPECT_FALSE(p.TryAsDateTime("B", value));
        EXPECT_FALSE(p.TryAsDateTime("D", value));
    });
    one.parser.SetDateFormat("dd/mm/yyyy");
    one.Run([](TCSVFileParserAbs& p) {
        EXPECT_DOUBLE_EQ(p.AsDateTime("B"), EncodeDateTime(2019, 4, 9, 6, 5, 0, 0));
        EXPECT_THROW(p.AsDateTime("D"), EConvertError);
    });
}

TEST(ZuCSVFileParser, RowCompressedCellsReadAsPlainOnes)
{
    // A row-compressed file's cells are rebuilt apart from the row's bytes: each reads
    // as from_chars reads its text, in columns that change every row, that repeat a
    // cell for a few rows (runs of the compressor, hits of the reader's memo) and that
    // stay the same.
    const QList<QByteArray> numbers{"0", "7", "42", "09", "-5", "+5", "-0", "", " ", " 12.5 ", "1e5", "-2.5E-3",
                                    "1e", "12345.67", "-999.88", "99999999", "-99999999", "999999999", ".5", "5.",
                                    "-.", "1.2.3", "inf", "nan", "0x10", "1,5", "12a", "\"3\"", "0.0000001",
                                    "4.35e-30", "123456789012345678", "-0.0", "8\xff", "x9"};
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        TCSVFileWriter writer(buffer, true);
        writer.SetCompressed(true);
        for (int i = 0; i < 600; ++i) {
            const auto cell = [&](int k) { return QString::fromLatin1(numbers[k % numbers.size()]); };
            writer.WriteRow(QStringList{cell(i), cell(i / 3), QStringLiteral("12.5"), cell(i * 7 + 3), cell(i / 5 + 1)});
        }
        writer.Close();
    }
    TCSVFileParserSingle parser;
    parser.SetHasHeaderRow(false);
    parser.SetCompressed(true);
    int rows = 0;
    parser.SetHandler([&](TCSVFileParserAbs& p) {
        ++rows;
        ASSERT_EQ(p.ColumnCount(), 5);
        const int all[] = {0, 1, 2, 3, 4};
        double values[5];
        const double missing = -12345.5;
        const int read = p.TryAsFloats(all, values, missing);
        int valid = 0;
        for (const int c : all) {
            double expected = 0;
            const bool ok = qv::test::FromCharsModel(p.AsUtf8(c), expected);
            valid += ok;
            double value = 12345;
            ASSERT_EQ(p.TryAsFloat(c, value), ok) << p.AsUtf8(c);
            if (ok) {
                EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << p.AsUtf8(c) << " read as " << value;
            }
            EXPECT_EQ(std::memcmp(&values[c], ok ? &expected : &missing, sizeof values[c]), 0) << p.AsUtf8(c);
        }
        EXPECT_EQ(read, valid);
    });
    parser.ParseData(bytes);
    EXPECT_EQ(rows, 600);
}

TEST(ZuCSVFileParser, TheMultiSectionParserSaysWhetherTheReportEnded)
{
    const QByteArray header = "C,NEMP.WORLD,DISPATCHIS,AEMO,PUBLIC,2024/01/31,13:05:00,1,DISPATCHIS,1\r\n"
                              "I,DISPATCH,PRICE,5,SETTLEMENTDATE,RUNNO\r\n"
                              "D,DISPATCH,PRICE,5,\"2024/01/31 13:05:00\",1\r\n";
    const struct
    {
        const char* what;
        QByteArray text;
        bool ended;
    } cases[] = {
        {"whole", header + "C,\"END OF REPORT\",4\r\n", true},
        {"whole, blank lines after", header + "C,\"END OF REPORT\",4\r\n\r\n\r\n", true},
        {"whole, no final line end", header + "C,\"END OF REPORT\",4", true},
        {"cut off after a row", header, false},
        {"cut off inside a row", header + "D,DISPATCH,PRICE,5,\"2024/01", false},
        {"more rows after the end", header + "C,\"END OF REPORT\",4\r\n" + header, false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TCSVFileParserMulti parser;
        parser.AddHandler("DISPATCH", "PRICE", [](TCSVFileParserAbs&) {});
        parser.ParseData(c.text);
        EXPECT_EQ(parser.EndOfReportRead(), c.ended);
    }
}

TEST(ZuCSVFileParser, AByteOrderMarkInsideTheFileIsLoggedAndDropped)
{
    qv::test::TLogCapture log;
    QTemporaryDir dir;
    const QString file = dir.filePath("joined.CSV");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("\xEF\xBB\xBF" "C,first\r\nI,A,B,1,X\r\n\xEF\xBB\xBF" "D,A,B,1,one\r\n\xEF\xBB\xBF" "C,\"END OF REPORT\",3\r\n");
    }
    TCSVFileParserMulti parser;
    QStringList values;
    parser.AddHandler("A", "B", [&](TCSVFileParserAbs& p) { values << p.AsString("X"); });
    parser.Parse(file);
    EXPECT_EQ(values, QStringList{"one"});
    EXPECT_TRUE(parser.EndOfReportRead());
    EXPECT_EQ(log.Count(TLogLevel::Warn, "line 3 of " + file), 1);
    EXPECT_EQ(log.Count(TLogLevel::Warn, "line 4 of " + file), 1);
    EXPECT_EQ(log.Count(TLogLevel::Warn, "line 1 "), 0);
}

TEST(ZuCSVFileParser, FastPathsGiveTheGeneralReadersValues)
{
    // Decimals: the value from_chars gives (after a leading "+"), or a refusal.
    const QList<QByteArray> numbers{"123456789012345678", "12345678901234567890", "9007199254740993", "9007199254740992",
                                    "1.0000000000000000000", "0.10000000000000000000000", "1500.000", "00012.50",
                                    "-0", "-0.0", "+0", "-0e5", "1e5", "1E-5", "-2.5e+10", "1e22", "1e23", "123e-22",
                                    "4.35e-30", "1.7976931348623157e308", "1.7976931348623159e308",
                                    "2.2250738585072014e-308", "4.9406564584124654e-324", "1e-400", "1e400",
                                    "0.000000000000000000001", "+7.5", "-.5", "5.", "", " ", " 12.5 ", "+", "-", "1e",
                                    "1e+", ".", "1.2.3", "0x10", "1,5", "inf", "nan", "+-5", "--5", "1e5x", "12a",
                                    "99999999", "-99999999", "999999999", "12345.67", "0.0000001", ".12345678",
                                    "1234567.", "-.", "1..2", "12/5", "12:5", "5 ", "-5-", "1\x80", "8\xff",
                                    // One and two bytes, read apart from the rest.
                                    "0", "7", "42", "09", "99", "-5", "+5", "9x", "x9", "9/", "/9", ":0", "0:", ".5",
                                    "\xff" "1"};
    TCSVFileParserSingle parser;
    parser.SetHasHeaderRow(false);
    parser.SetHandler([](TCSVFileParserAbs& p) {
        double expected = 0;
        const bool valid = qv::test::FromCharsModel(p.AsUtf8(0), expected);
        double value = 12345;
        ASSERT_EQ(p.TryAsFloat(0, value), valid) << p.AsUtf8(0);
        if (valid) {
            EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << p.AsUtf8(0) << " read as " << value;
        }
        // The row read gives the same, or its default.
        const int firstCell[] = {0};
        double row = 0;
        const double missing = -12345.5;
        ASSERT_EQ(p.TryAsFloats(firstCell, &row, missing), valid ? 1 : 0) << p.AsUtf8(0);
        EXPECT_EQ(std::memcmp(&row, valid ? &expected : &missing, sizeof row), 0) << p.AsUtf8(0);
    });
    // Each text alone on its line and before more cells: a cell far enough from its
    // line's end is read eight bytes at a time.
    QByteArray data;
    for (const QByteArray& text : numbers)
        data += '"' + text + "\"\r\n\"" + text + "\",0123456789\r\n";
    // Random shapes with exponents and up to twenty digits besides.
    std::mt19937_64 random(7);
    for (int i = 0; i < 40000; ++i) {
        QByteArray text = QByteArray::number(static_cast<qulonglong>(random())).left(1 + static_cast<int>(random() % 20));
        if (i % 2 == 0)
            text = text.left(1 + static_cast<int>(random() % 8));
        if (random() % 4)
            text.insert(static_cast<int>(random() % (text.size() + 1)), '.');
        if (random() % 6 == 0)
            text += 'e' + QByteArray::number(static_cast<int>(random() % 60) - 30);
        data += (random() % 2 ? "-" : "") + text + (random() % 2 ? ",x,yyyyyyyyy\r\n" : "\r\n");
    }
    parser.ParseData(data);

    // Timestamps: the byte reader (with its fast path) against the text reader (without).
    const QList<QByteArray> stamps{"2019/05/16 00:00:00", "2019/05/16 23:59:59", "2019/05/16 24:00:00",
                                   "2020/02/29 12:00:00", "2019/02/29 12:00:00", "0001/01/01 00:00:01",
                                   "9999/12/31 23:59:59", "1899/12/29 06:00:00", "1899/12/30 06:00:00",
                                   "2019-05-16 10:20:30", "2019/05/16T10:20:30", "2019/05/16 10:20:30.5",
                                   "2019/13/01 00:00:00", "2019/05/16 00:60:00", "2019/05/16 0a:00:00",
                                   "2019/05/16 00:00:6", "16/05/2019 00:00:00", "2019/5/16 00:00:00"};
    // And every byte of a good one replaced in turn by bytes next to digits and
    // separators, and by high bytes.
    QList<QByteArray> allStamps = stamps;
    // Every minute of a day, on it and a second before the next (the whole minutes are
    // looked up), on the day whose value is 0, where every bit of the time shows.
    for (int minute = 0; minute < 1440; ++minute)
        for (const int second : {0, 59})
            allStamps.append(QByteArray("1899/12/30 ") + QByteArray::number(100 + minute / 60).right(2) + ':'
                             + QByteArray::number(100 + minute % 60).right(2) + ':' + QByteArray::number(100 + second).right(2));
    for (int at = 0; at < 19; ++at)
        for (const char c : {'/', ':', ' ', '.', '0', '9', 'a', '\x80', '\xBA', '\xFF'}) {
            QByteArray stamp = "2019/05/16 10:20:30";
            stamp[at] = c;
            allStamps.append(stamp);
        }
    for (const QByteArray& stamp : allStamps) {
        const std::string_view bytes(stamp.constData(), static_cast<std::size_t>(stamp.size()));
        const QString text = QString::fromLatin1(stamp);
        std::optional<TDateTime> expected, actual;
        try {
            expected = ZuDateUtils::ParseMarketTimestamp(QStringView(text), true);
        } catch (const EConvertError&) {
        }
        try {
            actual = ZuDateUtils::ParseMarketTimestamp(bytes, true);
        } catch (const EConvertError&) {
        }
        ASSERT_EQ(actual.has_value(), expected.has_value()) << stamp.constData();
        if (expected) {
            EXPECT_EQ(std::memcmp(&*actual, &*expected, sizeof(TDateTime)), 0) << stamp.constData();
        }
        // The parser's own reader takes the exact form only, with the same value; its
        // row read gives what it gives, whatever the form.
        TOneRow one("T", '"' + stamp + '"');
        one.Run([&](TCSVFileParserAbs& p) {
            TDateTime value = 0;
            bool exact = stamp.size() == 19;
            for (int i = 0; exact && i < 19; ++i) {
                const char form = "0000/00/00 00:00:00"[i];
                exact = form == '0' ? std::isdigit(static_cast<unsigned char>(stamp[i])) != 0 : stamp[i] == form;
            }
            if (exact && expected) {
                ASSERT_TRUE(p.TryAsDateTime(0, value)) << stamp.constData();
                EXPECT_EQ(std::memcmp(&value, &*expected, sizeof value), 0) << stamp.constData();
            }
            const int firstCell[] = {0};
            TDateTime one = -1, row = -1;
            const bool read = p.TryAsDateTime(0, one);
            ASSERT_EQ(p.TryAsDateTimes(firstCell, &row, -1), read ? 1 : 0) << stamp.constData();
            EXPECT_EQ(std::memcmp(&row, &one, sizeof row), 0) << stamp.constData();
        });
    }
}

namespace {

// What a parser that has read nothing else makes of a cell: a row's reads remember
// the cells of the rows before, and must give what a fresh parser gives.
struct TFreshRead
{
    bool Read = false;
    double Value = 0;
};

TFreshRead FreshRead(const QByteArray& text, bool stamp, const QString& dateFormat = {})
{
    TFreshRead result;
    TCSVFileParserSingle parser;
    parser.SetHasHeaderRow(false);
    if (!dateFormat.isEmpty())
        parser.SetDateFormat(dateFormat);
    parser.SetHandler([&](TCSVFileParserAbs& p) {
        result.Read = stamp ? p.TryAsDateTime(0, result.Value) : p.TryAsFloat(0, result.Value);
    });
    parser.ParseData('"' + text + "\"\r\n");
    return result;
}

} // namespace

TEST(ZuCSVFileParser, CellsThatRepeatTheRowBeforeReadAsIfReadAlone)
{
    // Near neighbours: a byte, the length or a NUL apart; blanks and cells that do not read.
    const QList<QByteArray> numbers{"1", "2", "12", "21", "1.", "1.2", "12.", "", "-1", "-0", "0", "00",
                                    QByteArray("1\0", 2), QByteArray("\0" "1", 2), "1234567", "12345678", "12345679",
                                    "123456789", "9999999.", "1e5", "x", "1x", "-", "+5", "4.35"};
    const QList<QByteArray> stamps{"2019/05/16 10:20:30", "2019/05/16 10:20:31", "2019/05/17 10:20:30",
                                   "2018/05/16 10:20:30", "2019/05/16 10:20:3x", "2019/05/16 24:00:00",
                                   "2019/05/16 24:00:01", "2019/05/16 10:20", "2019/05/16", ""};
    // Columns 2 and 66, 5 and 69 share a memo slot; column 70 ends the line, so its
    // cells are too near the end to be read a word at a time.
    constexpr int columns = 71;
    const int numberColumns[] = {2, 66, 70}, stampColumns[] = {5, 69};
    std::mt19937 random(11);
    QByteArray data;
    std::vector<std::array<QByteArray, columns>> rows(3000);
    for (auto& row : rows) {
        // Mostly the row before again, as in the market files.
        for (const int c : numberColumns)
            if (&row == &rows.front() || random() % 3 == 0)
                row[c] = numbers[static_cast<qsizetype>(random() % numbers.size())];
            else
                row[c] = (&row)[-1][c];
        for (const int c : stampColumns)
            row[c] = random() % 3 == 0 || &row == &rows.front() ? stamps[static_cast<qsizetype>(random() % stamps.size())]
                                                                : (&row)[-1][c];
        for (int c = 0; c < columns; ++c)
            data += (c ? "," : "") + (row[c].isEmpty() ? QByteArray() : '"' + row[c] + '"');
        data += "\r\n";
    }
    std::map<std::pair<QByteArray, bool>, TFreshRead> fresh;
    auto expected = [&](const QByteArray& text, bool stamp) -> const TFreshRead& {
        const auto key = std::make_pair(text, stamp);
        if (!fresh.count(key))
            fresh[key] = FreshRead(text, stamp);
        return fresh[key];
    };
    auto same = [](bool read, double value, const TFreshRead& e) {
        return read == e.Read && (!read || std::memcmp(&value, &e.Value, sizeof value) == 0);
    };
    TCSVFileParserSingle parser;
    parser.SetHasHeaderRow(false);
    std::size_t at = 0;
    parser.SetHandler([&](TCSVFileParserAbs& p) {
        const auto& row = rows[at++];
        // Single cells, and the row reads (in another order), each against a fresh read.
        for (const int c : numberColumns) {
            double value = -7;
            const bool read = p.TryAsFloat(c, value);
            EXPECT_TRUE(same(read, value, expected(row[c], false))) << "row " << at << " column " << c << ": " << row[c].toHex().constData();
        }
        const int numberOrder[] = {70, 2, 66};
        double values[3];
        p.TryAsFloats(numberOrder, values, -9);
        for (int k = 0; k < 3; ++k) {
            const TFreshRead& e = expected(row[numberOrder[k]], false);
            EXPECT_TRUE(same(values[k] != -9 || e.Read, values[k], e)) << "row " << at << " column " << numberOrder[k];
        }
        for (const int c : stampColumns) {
            double value = -7;
            const bool read = p.TryAsDateTime(c, value);
            EXPECT_TRUE(same(read, value, expected(row[c], true))) << "row " << at << " column " << c << ": " << row[c].constData();
        }
        const int stampOrder[] = {69, 5};
        double times[2];
        p.TryAsDateTimes(stampOrder, times, -9);
        for (int k = 0; k < 2; ++k) {
            const TFreshRead& e = expected(row[stampOrder[k]], true);
            EXPECT_TRUE(same(times[k] != -9 || e.Read, times[k], e)) << "row " << at << " column " << stampOrder[k];
        }
    });
    parser.ParseData(data);
    EXPECT_EQ(at, rows.size());

    // The same parser with another date format: what it remembers of the default one
    // must not answer.
    parser.SetDateFormat(QStringLiteral("dd/mm/yyyy"));
    at = 0;
    int checked = 0;
    parser.SetHandler([&](TCSVFileParserAbs& p) {
        const auto& row = rows[at++];
        double value = -7;
        const bool read = p.TryAsDateTime(5, value);
        EXPECT_TRUE(same(read, value, FreshRead(row[5], true, QStringLiteral("dd/mm/yyyy")))) << row[5].constData();
        ++checked;
    });
    parser.ParseData(data.left(data.indexOf("\r\n", 20000) + 2));
    EXPECT_GT(checked, 50);
}

namespace {

// A report of several sections, cut into chunks anywhere: sections that change inside
// a chunk and across one, a data row before any header, a byte-order mark at the start
// and on a later line, blank lines, quoted cells, every kind of line end, no line end
// after the last row.
QByteArray ParallelReport(int rows)
{
    std::mt19937 random(3);
    QByteArray data = "\xEF\xBB\xBF" "C,TEST,REPORT\r\nD,EARLY,ROW,1,x\r\n";
    const char* sections[] = {"ALPHA", "BETA", "GAMMA"};
    const char* ends[] = {"\r\n", "\n", "\r", "\r\n"};
    int row = 0;
    while (row < rows) {
        const char* section = sections[random() % 3];
        data += QByteArray("I,REP,") + section + ",1,ID,VALUE,WHEN,NOTE\r\n";
        const int count = 1 + static_cast<int>(random() % 4000);
        for (int i = 0; i < count && row < rows; ++i, ++row) {
            data += QByteArray("D,REP,") + section + ",1," + QByteArray::number(row) + ','
                    + QByteArray::number(static_cast<int>(random() % 200000) - 100000) + "." + QByteArray::number(static_cast<int>(random() % 100))
                    + ",\"2019/05/16 " + QByteArray::number(10 + random() % 14) + ":30:00\","
                    + (random() % 5 == 0 ? "\"a, \"\"quoted\"\" note\"" : "plain") + ends[random() % 4];
            if (random() % 500 == 0)
                data += "\r\n";
            if (random() % 5000 == 0)
                data += "\xEF\xBB\xBF" "C,JOINED\r\n";
        }
    }
    data += "C,\"END OF REPORT\",9";
    return data;
}

// What the handlers saw: rows in order for the ordinary handlers, runs by their first
// line for the chunk handler, and the header rows the section proc was shown.
struct TParallelResult
{
    QStringList Ordered;
    std::map<int, QStringList> Runs;
    QStringList Headers;
    bool Ended = false;
    QString Error;

    QStringList Chunked() const
    {
        QStringList all;
        for (const auto& [line, rows] : Runs)
            all += rows;
        return all;
    }
};

// A stream that gives its bytes up to FailAt and then fails, as a damaged entry does.
class TFailingDevice final : public QIODevice
{
public:
    TFailingDevice(QByteArray data, qint64 failAt) : FData(std::move(data)), FFailAt(failAt)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char* out, qint64 maxSize) override
    {
        if (FAt >= FFailAt) {
            setErrorString(QStringLiteral("the disk went away"));
            return -1;
        }
        const qint64 n = std::min({maxSize, FFailAt - FAt, FData.size() - FAt});
        std::memcpy(out, FData.constData() + FAt, static_cast<std::size_t>(n));
        FAt += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray FData;
    qint64 FFailAt;
    qint64 FAt = 0;
};

// Threads below 0: streamed through a device on that many threads. FailAtByte: the
// stream fails there (1 thread: the sequential parse of the stream).
TParallelResult ParseReport(const QByteArray& data, int threads, int failAtRow = -1, qint64 failAtByte = -1)
{
    TParallelResult result;
    std::mutex mutex;
    TCSVFileParserMulti parser;
    auto row = [failAtRow](TCSVFileParserAbs& p) {
        if (p.AsInteger(4) == failAtRow)
            throw EConvertError(QStringLiteral("bad row"));
        double value = 0;
        const bool number = p.TryAsFloat(5, value);
        return QStringLiteral("%1:%2:%3:%4:%5")
            .arg(p.CurrentLineNumber())
            .arg(p.AsString(4))
            .arg(number ? QString::number(value, 'g', 17) : QStringLiteral("-"))
            .arg(p.AsDateTime(p.ColumnIndex(QStringLiteral("WHEN"))), 0, 'g', 17)
            .arg(p.AsString(7));
    };
    parser.AddHandler("REP", "ALPHA", [&](TCSVFileParserAbs& p) { result.Ordered += u'A' + row(p); });
    parser.AddHandler("REP", "GAMMA", [&](TCSVFileParserAbs& p) { result.Ordered += u'G' + row(p); });
    parser.AddChunkHandler("REP", "BETA", [&](TCSVFileParserAbs& header, int firstLine) -> TSectionProcessRowProc {
        const int when = header.ColumnIndex(QStringLiteral("WHEN"));
        EXPECT_EQ(when, 6);
        QStringList* rows = nullptr;
        {
            std::lock_guard lock(mutex);
            EXPECT_EQ(result.Runs.count(firstLine), 0u);
            rows = &result.Runs[firstLine];
        }
        return [rows, row](TCSVFileParserAbs& p) { rows->append(u'B' + row(p)); };
    });
    parser.SetSectionProc([&](TCSVFileParserAbs& p, bool&) {
        result.Headers += QString::number(p.CurrentLineNumber()) + u':' + p.AsString(2);
    });
    try {
        if (failAtByte >= 0) {
            TFailingDevice device(data, failAtByte);
            if (threads == 1)
                parser.Parse(device, QStringLiteral("stream"));
            else
                parser.ParseParallel(device, QStringLiteral("stream"), -threads);
        } else if (threads < 0) {
            // Streamed: the same through a device.
            QBuffer buffer;
            buffer.setData(data);
            buffer.open(QIODevice::ReadOnly);
            parser.ParseParallel(buffer, QStringLiteral("stream"), -threads);
        } else if (threads > 1) {
            parser.ParseDataParallel(data, threads);
        } else {
            parser.ParseData(data);
        }
    } catch (const EDataFailure& e) {
        result.Error = e.Message();
        EXPECT_EQ(parser.ErrorMessage(), e.Message());
    } catch (const EInOutError& e) {
        result.Error = e.Message();
    }
    result.Ended = parser.EndOfReportRead();
    return result;
}

} // namespace

TEST(ZuCSVFileParser, TheParallelParseGivesWhatTheSequentialOneGives)
{
    qv::test::TLogCapture log; // the byte-order marks on later lines
    const QByteArray data = ParallelReport(80000);
    ASSERT_GT(data.size(), 4 << 20);
    const TParallelResult expected = ParseReport(data, 1);
    ASSERT_GT(expected.Ordered.size(), 10000);
    ASSERT_GT(expected.Chunked().size(), 10000);
    ASSERT_TRUE(expected.Ended);
    // Negative: streamed through a device.
    for (int threads : {2, 4, 7, -2, -4}) {
        SCOPED_TRACE(threads);
        const TParallelResult actual = ParseReport(data, threads);
        EXPECT_EQ(actual.Ordered, expected.Ordered);
        EXPECT_EQ(actual.Chunked(), expected.Chunked());
        EXPECT_GE(actual.Runs.size(), expected.Runs.size());
        EXPECT_EQ(actual.Headers, expected.Headers);
        EXPECT_EQ(actual.Ended, expected.Ended);
        EXPECT_TRUE(actual.Error.isEmpty());
    }
    // A cut-off file, and errors in either kind of handler, as the sequential parse has them.
    const QByteArray cut = data.left(data.lastIndexOf("C,\"END"));
    EXPECT_FALSE(ParseReport(cut, 4).Ended);
    EXPECT_FALSE(ParseReport(cut, -4).Ended);
    EXPECT_EQ(ParseReport(cut, 4).Ordered, ParseReport(cut, 1).Ordered);
    // Blank lines after the end-of-report row, which may then end a chunk of its own.
    const QByteArray blankTail = data + "\r\n" + QByteArray(3 << 20, '\n');
    EXPECT_TRUE(ParseReport(blankTail, 4).Ended);
    EXPECT_TRUE(ParseReport(blankTail, -4).Ended);
    for (const int bad : {50000, 79990}) {
        const TParallelResult sequential = ParseReport(data, 1, bad);
        ASSERT_TRUE(sequential.Error.startsWith("Parse error on line ")) << sequential.Error.toStdString();
        for (const int threads : {4, -4}) {
            const TParallelResult parallel = ParseReport(data, threads, bad);
            EXPECT_EQ(parallel.Error, sequential.Error);
            EXPECT_EQ(parallel.Ordered, sequential.Ordered);
        }
    }
}

TEST(ZuCSVFileParser, AStreamThatFailsFailsTheParallelParseWhereTheSequentialOneFails)
{
    const QByteArray data = ParallelReport(80000);
    const qint64 size = data.size();
    // An error in a row before the failure is the one raised, though the stream was
    // read past it; a failure before the bad row raises the failure.
    const struct
    {
        int BadRow;
        qint64 FailAt;
    } cases[] = {{20000, size * 3 / 4}, {-1, size / 2}, {79990, size / 2}, {-1, 3 << 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.BadRow);
        SCOPED_TRACE(c.FailAt);
        const TParallelResult sequential = ParseReport(data, 1, c.BadRow, c.FailAt);
        ASSERT_FALSE(sequential.Error.isEmpty());
        EXPECT_EQ(sequential.Error.startsWith("Could not read the data: the disk went away"), c.BadRow != 20000)
            << sequential.Error.toStdString();
        for (const int threads : {-2, -4}) {
            const TParallelResult parallel = ParseReport(data, threads, c.BadRow, c.FailAt);
            EXPECT_EQ(parallel.Error, sequential.Error);
            if (c.BadRow == 20000) {
                EXPECT_EQ(parallel.Ordered, sequential.Ordered);
            }
        }
    }
}

TEST(ZuCSVFileParser, AStreamOfManyBlocksAndALongLineGivesWhatTheSequentialParseGives)
{
    // Many more blocks than are read ahead, so the blocks let go of are read into
    // again, and a line longer than a block in the middle, whose block grows.
    QByteArray data = ParallelReport(200000);
    const qsizetype header = data.indexOf("\nI,REP,GAMMA", data.size() / 2);
    ASSERT_GT(header, 0);
    const qsizetype afterHeader = data.indexOf('\n', header + 1) + 1;
    data.insert(afterHeader, "D,REP,GAMMA,1,999999,2.5,\"2019/05/16 12:30:00\"," + QByteArray(5 << 19, 'n') + "\r\n");
    ASSERT_GT(data.size(), 14 << 20);
    qv::test::TLogCapture log;
    const TParallelResult expected = ParseReport(data, 1);
    ASSERT_TRUE(expected.Error.isEmpty()) << expected.Error.toStdString();
    for (const int threads : {-2, -3}) {
        SCOPED_TRACE(threads);
        const TParallelResult actual = ParseReport(data, threads);
        EXPECT_EQ(actual.Ordered, expected.Ordered);
        EXPECT_EQ(actual.Chunked(), expected.Chunked());
        EXPECT_EQ(actual.Headers, expected.Headers);
        EXPECT_EQ(actual.Ended, expected.Ended);
        EXPECT_TRUE(actual.Error.isEmpty());
    }
}

TEST(ZuCSVFileParser, AParallelParseEndsWhenThePoolHasNoThreadFree)
{
    const QByteArray data = ParallelReport(80000);
    const TParallelResult expected = ParseReport(data, 1);
    // Every thread of the pool held until the parses are done: the calling thread
    // reads, splits and hands out everything itself.
    QThreadPool* pool = ThreadDispatch::TaskPool();
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<int> held = 0;
    const int threads = pool->maxThreadCount();
    for (int i = 0; i < threads; ++i)
        ThreadDispatch::RunPooled(
            [&held, released] {
                ++held;
                released.wait();
            },
            pool);
    while (held < threads)
        std::this_thread::yield();
    for (const int threads : {4, -4}) {
        SCOPED_TRACE(threads);
        const TParallelResult actual = ParseReport(data, threads);
        EXPECT_EQ(actual.Ordered, expected.Ordered);
        EXPECT_EQ(actual.Chunked(), expected.Chunked());
        EXPECT_EQ(actual.Ended, expected.Ended);
    }
    release.set_value();
    pool->waitForDone();
}
