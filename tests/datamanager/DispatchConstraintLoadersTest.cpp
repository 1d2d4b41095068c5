// The constraint loaders: which rows of the dispatch and predispatch files become
// "DS", "P5" and "P30" entries of the snapshot's constraint list.
#include "DispatchLoadersTestSupport.h"

#include "Exception.h"
#include "ExceptionMessage.h"
#include "GenConCompiler.h"

#include <QDir>
#include <QFile>

namespace qv::test {
namespace {

// Calls the constraint loaders directly on files written for each test, without a pass over a
// folder. The helpers build the files from short rows and read the snapshot's list back by file
// type.
class DispatchConstraintLoadersTest : public DispatchLoadersFixture
{
protected:
    void SetUp() override
    {
        DispatchLoadersFixture::SetUp();
        // One constraint the database knows.
        const QString path = Touch(Root.path(), "GenConDB.csv",
                                   "KNOWN_1,S1,\"Line A, B\",,,,01/01/2024,<=,,,,,,,,,,\r\nS1,Set one\r\n");
        // KNOWN_1 is the only constraint the database can describe. Its quoted description holds a
        // comma, so the test also sees that the quoting is respected.
        DM->GCDatabase().SetReader(TGenConReader::FromFile(path));
    }

    struct TEntry
    {
        QString ID;
        QString FileType;
        TDateTime Interval;
    };
    std::vector<TEntry> Entries() const
    {
        std::vector<TEntry> out;
        for (const auto& c : DM->Current().Constraints())
            out.push_back({c->ID(), c->FileType(), c->DispatchInterval});
        return out;
    }
    // Compares the file type with its case, unlike the loaders, so "P5" and "p5" can be asked for
    // separately. The IDs keep the list order.
    std::vector<QString> IDsOf(const QString& fileType) const
    {
        std::vector<QString> out;
        for (const auto& c : DM->Current().Constraints()) {
            if (c->FileType() == fileType)
                out.push_back(c->ID());
        }
        return out;
    }

    // Constraint rows (ID, marginal value, LHS, RHS) of one solve, for each file kind.
    static TMarketFileWriter DispatchFile(const TRows& rows, const char* status = "0")
    {
        // Puts the time, ID and intervention "0" in front and the violation "0" behind: {"BINDS",
        // "-12.5", "100", "900"} becomes 12:05, BINDS, 0, -12.5, 100, 900, 0. The order has to
        // match the header below.
        TRows full;
        for (const QStringList& r : rows)
            full.push_back(QStringList{Stamp(12, 5), r[0], "0"} + r.mid(1) + QStringList{"0"});
        TMarketFileWriter file("DISPATCHIS");
        file.Section("DISPATCH", "CASE_SOLUTION", {"INTERVENTION"}, {{status}})
            .Section("DISPATCH", "CONSTRAINT",
                     {"SETTLEMENTDATE", "CONSTRAINTID", "INTERVENTION", "MARGINALVALUE", "LHS", "RHS",
                      "VIOLATIONDEGREE"},
                     full);
        return file;
    }
    // One row layout serves both predispatch kinds, which differ in schema, table names and the
    // name of the time column. Each row gets the interval 13:minute, 13:30 unless told otherwise.
    static TMarketFileWriter PredispatchFile(bool fiveMinute, const TRows& rows, int minute = 30)
    {
        TRows full;
        for (const QStringList& r : rows)
            full.push_back(QStringList{Stamp(13, minute), r[0], "0"} + r.mid(1) + QStringList{"0"});
        const char* schema = fiveMinute ? "P5MIN" : "PREDISPATCH";
        TMarketFileWriter file(schema);
        file.Section(schema, fiveMinute ? "CASESOLUTION" : "CASE_SOLUTION", {"INTERVENTION"}, {{"0"}})
            .Section(schema, fiveMinute ? "CONSTRAINTSOLUTION" : "CONSTRAINT_SOLUTION",
                     {fiveMinute ? "INTERVAL_DATETIME" : "DATETIME", "CONSTRAINTID", "INTERVENTION", "MARGINALVALUE",
                      "LHS", "RHS", "VIOLATIONDEGREE"},
                     full);
        return file;
    }
};

// A marginal value other than zero admits a row everywhere. At zero, "DS" refuses it and the
// predispatch kinds take it only if LHS and RHS are less than 50 apart: 1000 against 1050 is out,
// 1000.5 is in. IDs that begin with DATA_, in either case, are left out even when they bind.
TEST_F(DispatchConstraintLoadersTest, InclusionRulesOfEachFileType)
{
    // ID, marginal value, LHS, RHS; then whether "DS" and the predispatch kinds take it.
    struct TCase
    {
        const char* ID;
        const char* Marginal;
        const char* LHS;
        const char* RHS;
        bool DS, Predispatch;
    } const cases[] = {
        {"BINDS", "-12.5", "100", "900", true, true},
        {"MARGINAL_ZERO_FAR", "0", "1000", "1050", false, false},
        {"MARGINAL_ZERO_NEAR", "0", "1000.5", "1050", false, true},
        {"MARGINAL_EMPTY_NEAR", "", "10", "20", false, true},
        {"MARGINAL_TEXT_FAR", "x", "10", "200", false, false},
        {"DATA_FEED", "5", "10", "20", false, false},
        {"data_lower", "5", "10", "20", false, false},
        {"KNOWN_1", "1", "0", "0", true, true},
    };
    TRows rows;
    std::vector<QString> ds, pd;
    for (const TCase& c : cases) {
        rows.push_back({c.ID, c.Marginal, c.LHS, c.RHS});
        if (c.DS)
            ds.push_back(c.ID);
        if (c.Predispatch)
            pd.push_back(c.ID);
    }
    // The same rows go through all three loaders, so a difference between the lists comes from the
    // rules of the file type alone.
    Access::LoadDispatchConstraints(*DM, Write(DispatchFile(rows), DispatchName(12, 5)));
    Access::LoadP5Constraints(*DM, Write(PredispatchFile(true, rows), "P5.CSV"));
    Access::LoadP30Constraints(*DM, Write(PredispatchFile(false, rows), "P30.CSV"));
    // The marginal value "x" is not a number, yet it raises no error: the row is treated like one
    // with zero.
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(IDsOf("DS"), ds);
    EXPECT_EQ(IDsOf("P5"), pd);
    EXPECT_EQ(IDsOf("P30"), pd);

    for (const auto& c : DM->Current().Constraints()) {
        SCOPED_TRACE(c->ID().toStdString() + " " + c->FileType().toStdString());
        // Dispatch entries take 12:05 and both predispatch kinds 13:30, the times written into
        // their rows.
        EXPECT_EQ(c->DispatchInterval, c->FileType() == "DS" ? At(12, 5) : At(13, 30));
        EXPECT_EQ(c->MarketID, c->ID());
        if (c->ID() == "KNOWN_1") {
            EXPECT_EQ(c->Description, "Line A, B");
            // The database file says "<=" and the entry holds "<==".
            EXPECT_EQ(c->Equality, "<==");
        } else {
            EXPECT_EQ(c->Description, "") << "an unknown constraint has no description";
            EXPECT_EQ(c->Equality, "");
        }
        if (c->ID() == "BINDS") {
            EXPECT_EQ(c->MarginalValue, -12.5);
            EXPECT_EQ(c->LHS, 100);
            EXPECT_EQ(c->RHS, 900);
            EXPECT_EQ(c->ViolationDegree, 0);
        }
        if (c->ID() == "MARGINAL_EMPTY_NEAR") {
            EXPECT_EQ(c->MarginalValue, 0) << "an empty marginal value reads 0";
        }
    }
}

// Unlike the predispatch kinds, a later dispatch file adds to the "DS" entries of earlier
// intervals. Within a file only the rows whose intervention equals that of the case solution
// count.
TEST_F(DispatchConstraintLoadersTest, DispatchEntriesGatherOverTheDayOnlyOfTheCaseSolution)
{
    Access::LoadDispatchConstraints(*DM, Write(DispatchFile({{"C1", "1", "0", "0"}}), DispatchName(12, 5)));
    // Intervention "1": the row of solve "0" is not taken.
    TMarketFileWriter second("DISPATCHIS");
    // Of the three rows only the second has intervention "1". The marginal values 1, 2 and 3
    // differ so that the value 2 checked below identifies it.
    second.Section("DISPATCH", "CASE_SOLUTION", {"INTERVENTION"}, {{"1"}})
        .Section("DISPATCH", "CONSTRAINT", {"CONSTRAINTID", "INTERVENTION", "MARGINALVALUE", "RHS", "LHS", "VIOLATIONDEGREE"},
                 {{"C1", "0", "1", "0", "0", "0"}, {"C1", "1", "2", "0", "0", "0"}, {"C2", "0", "3", "0", "0", "0"}});
    Access::LoadDispatchConstraints(*DM, Write(second, DispatchName(12, 10)));
    // No case solution: nothing.
    TMarketFileWriter none("DISPATCHIS");
    none.Section("DISPATCH", "CONSTRAINT", {"CONSTRAINTID", "INTERVENTION", "MARGINALVALUE"}, {{"C9", "", "1"}});
    Access::LoadDispatchConstraints(*DM, Write(none, DispatchName(12, 15)));

    const auto entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Interval, At(12, 5));
    EXPECT_EQ(entries[1].Interval, At(12, 10));
    EXPECT_EQ(DM->Current().Constraints()[1]->MarginalValue, 2);
    // The look-up ignores the case of the ID and uses the interval to tell the two C1 entries
    // apart.
    EXPECT_EQ(DM->Current().Constraints().Find("c1", At(12, 10), true), DM->Current().Constraints()[1]);
    EXPECT_TRUE(Errors().empty());
}

// Loading a predispatch file first removes the entries of its own kind. "DS" and "P30" have to
// survive a "P5" load, and the list's look-up has to stay in step with the removals.
TEST_F(DispatchConstraintLoadersTest, APredispatchLoadReplacesOnlyItsOwnKind)
{
    Access::LoadDispatchConstraints(*DM, Write(DispatchFile({{"D1", "1", "0", "0"}}), DispatchName(12, 5)));
    Access::LoadP30Constraints(*DM, Write(PredispatchFile(false, {{"P30_A", "1", "0", "0"}}), "P30.CSV"));
    Access::LoadP5Constraints(*DM, Write(PredispatchFile(true, {{"P5_OLD", "1", "0", "0"}}), "P5a.CSV"));
    // An entry whose type is written in lower case, which the next "P5" load has to remove as
    // well.
    DM->Current().Constraints().Add("Legacy", "p5");
    Access::LoadP5Constraints(*DM, Write(PredispatchFile(true, {{"P5_NEW", "1", "0", "0"}}, 35), "P5b.CSV"));

    EXPECT_EQ(IDsOf("DS"), std::vector<QString>{"D1"});
    EXPECT_EQ(IDsOf("P30"), std::vector<QString>{"P30_A"});
    EXPECT_EQ(IDsOf("P5"), std::vector<QString>{"P5_NEW"});
    EXPECT_TRUE(IDsOf("p5").empty()) << "the file type is compared ignoring case";
    EXPECT_EQ(DM->Current().Constraints().Find("D1", At(12, 5), true)->ID(), "D1") << "still found after removals";
}

// Neither table has an INTERVENTION column here, so there is nothing to select by and both rows
// are taken.
TEST_F(DispatchConstraintLoadersTest, FiveMinuteFileWithoutInterventionTakesEveryRow)
{
    TMarketFileWriter file("P5MIN");
    file.Section("P5MIN", "CASESOLUTION", {"RUN_DATETIME"}, {{Stamp(12, 0)}})
        .Section("P5MIN", "CONSTRAINTSOLUTION",
                 {"INTERVAL_DATETIME", "CONSTRAINTID", "MARGINALVALUE", "LHS", "RHS", "VIOLATIONDEGREE"},
                 {{Stamp(12, 0), "NOW", "1", "0", "0", "0"}, {Stamp(12, 5), "NEXT", "1", "0", "0", "0"}});
    Access::LoadP5Constraints(*DM, Write(file, "P5.CSV"));
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(IDsOf("P5"), (std::vector<QString>{"NOW", "NEXT"})) << "the current interval too";
}

// Shows two ways of failing: an error inside a predispatch file is logged by the loader and the
// call returns, while a bad dispatch file name raises an exception to the caller.
TEST_F(DispatchConstraintLoadersTest, AFailureKeepsTheEntriesBeforeIt)
{
    TMarketFileWriter file("PREDISPATCHIS");
    file.Section("PREDISPATCH", "CASE_SOLUTION", {"INTERVENTION"}, {{"0"}})
        .Section("PREDISPATCH", "CONSTRAINT_SOLUTION", {"DATETIME", "CONSTRAINTID", "INTERVENTION", "MARGINALVALUE"},
                 {{Stamp(13, 0), "FIRST", "0", "1"}, {Stamp(13, 30), "SECOND", "0", "1"}});
    const QString path = Write(file, "P30.CSV");
    Access::LoadP30Constraints(*DM, path);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0],
              "ERROR: Loading constraints from " + path + ": Parse error on line 5: Invalid column name: LHS");
    EXPECT_TRUE(IDsOf("P30").empty()) << "the first row failed before it was added";

    // A dispatch file whose name holds no time is refused before it is read.
    const QString badName = Write(DispatchFile({{"C1", "1", "0", "0"}}), "PUBLIC_DISPATCHIS_2024030512x5_1.CSV");
    // The "x" stands among the minutes of the stamp, so no interval can be read from the name. The
    // message has to name the file.
    const QString message = RaisedMessage([&] { Access::LoadDispatchConstraints(*DM, badName); });
    EXPECT_TRUE(message.contains("PUBLIC_DISPATCHIS_2024030512x5_1.CSV")) << message.toStdString();
    EXPECT_TRUE(IDsOf("DS").empty());
}

} // namespace
} // namespace qv::test
