// The data-manager test kit checks itself: the report-file writer against the parser
// the loaders use, and the snapshot dump's stable text.
#include "DataManagerTestSupport.h"
#include "support/MarketFileWriter.h"
#include "support/SnapshotDump.h"
#include "support/UserLocaleScope.h"

#include "DateTimeCore.h"
#include "ZuCSVFileParser.h"

#include <QJsonArray>
#include <QTemporaryDir>

namespace qv::test {
namespace {

// One data row as the parser gave it, without its four leading columns.
struct TParsedRow
{
    QString Section;
    QStringList Cells;
};

// Both handlers append to one vector, so rows come back in file order whatever their section, and
// rows of other sections are dropped. The result of EndOfReportRead goes to endRead.
std::vector<TParsedRow> ParseBack(const QByteArray& bytes, bool& endRead)
{
    std::vector<TParsedRow> rows;
    TCSVFileParserMulti parser;
    for (const char* section : {"PRICE", "CASE_SOLUTION"}) {
        // The handlers run only in ParseData, after this loop, so section is captured by value;
        // rows lives until the parse is over.
        parser.AddHandler("DISPATCH", section, [&rows, section](TCSVFileParserAbs& p) {
            TParsedRow row{QString::fromLatin1(section), {}};
            // Columns 0 to 3 are the record letter, the table, the section and the version.
            // Stopping at the row's own column count keeps a short row short: "D,DISPATCH,PRICE,3"
            // and two more columns give two cells.
            for (int i = 4; i < p.ColumnCount(); ++i)
                row.Cells.push_back(p.AsString(i));
            rows.push_back(row);
        });
    }
    parser.ParseData(bytes);
    endRead = parser.EndOfReportRead();
    return rows;
}

TEST(DataManagerTestKit, WriterGivesSectionsTheParserReadsBack)
{
    TMarketFileWriter file("DISPATCHIS");
    file.Section("DISPATCH", "CASE_SOLUTION", {"SETTLEMENTDATE", "INTERVENTION"}, {{"2024/03/05 12:05:00", "1"}})
        .Section("DISPATCH", "PRICE", {"SETTLEMENTDATE", "REGIONID", "INTERVENTION", "RRP"},
                 {{"2024/03/05 12:05:00", "nsw1", "0", "87.5"},
                  {"2024/03/05 12:05:00", "SA1", "0", ""},
                  {"2024/03/05 12:05:00", "QLD1"},
                  {"a,b", "say \"x\"", "0", "1"}},
                 3);
    const QByteArray bytes = file.Bytes();
    EXPECT_TRUE(bytes.startsWith("C,NEMP.WORLD,DISPATCHIS,"));
    EXPECT_TRUE(bytes.contains("\nI,DISPATCH,PRICE,3,SETTLEMENTDATE,REGIONID,INTERVENTION,RRP\n"));
    EXPECT_TRUE(bytes.contains("\nD,DISPATCH,PRICE,3,\"2024/03/05 12:05:00\",nsw1,0,87.5\n"));

    bool endRead = false;
    const auto rows = ParseBack(bytes, endRead);
    EXPECT_TRUE(endRead);
    // One CASE_SOLUTION row and four PRICE rows; the checks below index into them, so a wrong
    // count must stop the test here.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].Section, "CASE_SOLUTION");
    EXPECT_EQ(rows[0].Cells, QStringList({"2024/03/05 12:05:00", "1"}));
    EXPECT_EQ(rows[2].Cells, QStringList({"2024/03/05 12:05:00", "SA1", "0", ""})) << "an empty cell stays";
    EXPECT_EQ(rows[3].Cells, QStringList({"2024/03/05 12:05:00", "QLD1"})) << "a short row stays short";
    EXPECT_EQ(rows[4].Cells, QStringList({"a,b", "say \"x\"", "0", "1"})) << "commas and quotes survive";

    // Without its end line the report still yields its rows, but endRead, true from the first
    // parse, must turn false.
    TMarketFileWriter cut;
    cut.Section("DISPATCH", "PRICE", {"RRP"}, {{"1"}}).Line("D,DISPATCH,PRICE,1,2").WithoutEnd();
    const auto cutRows = ParseBack(cut.Bytes(), endRead);
    EXPECT_FALSE(endRead);
    EXPECT_EQ(cutRows.size(), 2u) << "a raw line is a row like any other";
}

TEST(DataManagerTestKit, WriterWritesTheFileAndNamesTimes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TMarketFileWriter file;
    file.Section("S", "T", {"A"}, {{"1"}});
    // The folder "sub" does not exist yet, so Write has to make it and return the full path of the
    // file.
    const QString path = file.Write(dir.path() + "/sub", "X.CSV");
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), file.Bytes());
    EXPECT_EQ(MarketTimeText(EncodeDateTime(2024, 3, 5, 12, 5, 0, 0)), "2024/03/05 12:05:00");
}

TEST(DataManagerTestKit, JsonValuesAreLocaleFree)
{
    // JSON has no NaN or infinity, so both become null, and a time of 0 counts as no time.
    // Milliseconds are written only when there are some: 250 gives ".250", while midnight keeps
    // its "00:00:00".
    EXPECT_TRUE(JsonNumber(std::nan("")).isNull());
    EXPECT_TRUE(JsonNumber(HUGE_VAL).isNull());
    EXPECT_EQ(JsonNumber(-2.5).toDouble(), -2.5);
    EXPECT_TRUE(JsonTime(0).isNull());
    EXPECT_EQ(JsonTime(EncodeDateTime(2024, 3, 5, 0, 0, 0, 0)).toString(), "2024/03/05 00:00:00");
    EXPECT_EQ(JsonTime(EncodeDateTime(2024, 3, 5, 23, 59, 59, 250)).toString(), "2024/03/05 23:59:59.250");
}

class DataManagerTestKitDump : public DataManagerFixture
{
};

TEST_F(DataManagerTestKitDump, DumpShowsTheSnapshotTheSameUnderEveryLocale)
{
    auto dm = Make();
    TRegionData* nsw = dm->Current().Regions().ObjectOf("NSW1");
    nsw->DispatchPrice = 1234.5;
    nsw->Firm = "FIRM";
    TConstraint* c = dm->Current().Constraints().Add("C1", "DS");
    c->DispatchInterval = EncodeDateTime(2024, 3, 5, 12, 5, 0, 0);
    c->MarginalValue = 0.1;
    dm->Current().Interconnectors().ObjectOf("V-SA")->ImportConstraint = c;
    // This constraint is not in the snapshot's list, so the dump can give no index for it and
    // writes "dangling". C1, the first one added, gets index 0.
    TConstraint outside("C2", "DS");
    dm->Current().Interconnectors().ObjectOf("V-SA")->ExportConstraint = &outside;
    nsw->PriceSeries->Values().Add(EncodeDateTime(2024, 3, 5, 12, 5, 0, 0), 1234.5, true);

    const QByteArray machine = DumpSnapshotJson(*dm);
    {
        // The scope ends with this block, so the checks below run under the former locale. German
        // writes 1234.5 with a decimal comma, which would show at once in a dump that used the
        // user's locale.
        const TUserLocaleScope german(TUserLocaleScope::German());
        EXPECT_EQ(DumpSnapshotJson(*dm), machine);
    }
    EXPECT_TRUE(machine.contains("\"dispatchPrice\": 1234.5")) << machine.toStdString();
    EXPECT_FALSE(machine.contains("1234,5"));

    const QJsonObject dump = DumpSnapshot(*dm);
    const QJsonArray regions = dump["regions"].toArray();
    ASSERT_EQ(regions.size(), 5);
    EXPECT_EQ(regions[1].toObject()["code"].toString(), "NSW1");
    EXPECT_TRUE(regions[0].toObject()["dispatchPrice"].isNull()) << "NaN is null";
    const QJsonObject heywood = dump["interconnectors"].toArray()[4].toObject();
    EXPECT_EQ(heywood["importConstraint"].toObject()["index"].toInt(), 0);
    EXPECT_EQ(heywood["importConstraint"].toObject()["interval"].toString(), "2024/03/05 12:05:00");
    EXPECT_EQ(heywood["exportConstraint"].toString(), "dangling");
    // Only NSW1's price series was given a value, so it alone appears; each entry of values holds
    // the time first and the number second.
    const QJsonArray series = dump["series"].toArray();
    ASSERT_EQ(series.size(), 1) << "series without values are left out";
    EXPECT_EQ(series[0].toObject()["values"].toArray()[0].toArray()[1].toDouble(), 1234.5);

    TDumpOptions onlyTimes;
    // With the four optional parts off, the three time keys remain. QJsonObject gives its keys in
    // sorted order, so the list can be compared as it stands.
    onlyTimes.Regions = onlyTimes.Interconnectors = onlyTimes.Constraints = onlyTimes.Series = false;
    EXPECT_EQ(DumpSnapshot(*dm, onlyTimes).keys(), QStringList({"dispatchTime", "latestDispatchTime", "ocd"}));
    // The local constraint is destroyed before dm, which was declared earlier, so the snapshot
    // must let go of its address first.
    dm->Current().Interconnectors().ObjectOf("V-SA")->ExportConstraint = nullptr;
}

TEST(DataManagerTestKit, GoldenComparisonNamesTheFirstDifferentLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("g.json");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("{\n    \"a\": 1,\n    \"b\": 2\n}\n");
    // Closing flushes the text to disk; MatchesGolden opens the file by its path and would
    // otherwise find it incomplete.
    out.close();
    EXPECT_TRUE(MatchesGolden("{\n    \"a\": 1,\n    \"b\": 2\n}\n", path));
    const auto differs = MatchesGolden("{\n    \"a\": 1,\n    \"b\": 3\n}\n", path);
    EXPECT_FALSE(differs);
    EXPECT_NE(std::string(differs.message()).find("line 3"), std::string::npos) << differs.message();
    // A golden file that does not exist counts as a difference, so a mistyped path cannot pass.
    EXPECT_FALSE(MatchesGolden("{}", dir.filePath("missing.json")));
}

} // namespace
} // namespace qv::test
