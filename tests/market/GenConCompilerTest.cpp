/*
 * Exercises reading, searching, reloading and writing back a constraint database kept as
 * comma-separated text. The cases write small files into the test folder, load them with
 * TGenConReader and check the constraints in List() against the sets in Sets(), which are filled
 * from the same lines. Line order matters: a set comes into being when a constraint names it, so
 * its description line has to follow. Later cases put a TGenConReaderHolder in front of the
 * readers to show that a failed load leaves the current one in place and that a successful load
 * swaps in another reader instead of altering the old one.
 */
#include "GenConCompiler.h"

#include "DateTimeCore.h"
#include "Exception.h"
#include "MarketTestSupport.h"
#include "ZuExceptions.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <cmath>

using namespace qv;
using qv::test::MarketFolderTest;
using qv::test::TRecordedLog;

namespace {

// EffectiveDate() is compared as a whole day number, so the expected date is cast to the same
// integer type.
std::int32_t Day(int y, int m, int d) { return static_cast<std::int32_t>(EncodeDate(y, m, d)); }

// Two constraints, their set descriptions, and the lines the reader passes over.
const QByteArray DatabaseFile =
    // C1: sets S1 and S2, two unit terms, nothing else.
    "C1,S1|S2,\"Line A, B\",High,\"Max 500, less 10\",Outage,15/03/2024,<=,A|B,1|-0.5,,,,,,,,\r\n"
    // C2: S1, the empty set and S2, with a trailing bar; S3 twice; one term of each kind.
    "C2,S1||S2|,Plain,,,,1/7/2023,>=,U1,2,NSW1,-1,VIC1-NSW1,0.25,DS1,3,PD1,1e-3\r\n"
    "C3,S3|S3,Twice,,,,01/01/2024,=,,,,,,,,,,\r\n"
    // Ignored: 17 fields, 19 fields, an empty line.
    "X17,S1,,,,,01/01/2024,=,,,,,,,,,\r\n"
    "X19,S1,,,,,01/01/2024,=,,,,,,,,,,,\r\n"
    "\r\n"
    "S1,\"Set one, \"\"quoted\"\"\"\r\n"
    "S2,Set two\r\n"
    "S9,Named by no constraint\r\n";

class GenConFileTest : public MarketFolderTest
{
protected:
    // Callers keep the returned pointer for as long as they use a constraint, because
    // List().Find() hands out a pointer into the reader and not a copy.
    TGenConReaderPtr LoadDatabase()
    {
        Write("GenConDB.csv", DatabaseFile);
        return TGenConReader::FromFile(Path("GenConDB.csv"));
    }
};

} // namespace

TEST_F(GenConFileTest, ReadsConstraintsSetsAndTerms)
{
    // The recorder has to exist before the load, since the warning checked at the end is logged
    // while the file is being read.
    TRecordedLog log;
    const TGenConReaderPtr db = LoadDatabase();
    ASSERT_EQ(db->List().Count(), 3);
    // A constraint line has exactly 18 fields: eight leading ones, from the ID to the equality
    // sign, and five pairs of term IDs and factors. One field fewer or more and the line is passed
    // over without an error.
    EXPECT_FALSE(db->List().ContainsKey("X17"));
    EXPECT_FALSE(db->List().ContainsKey("X19"));
    EXPECT_EQ(db->List().Find("c1"), nullptr) << "constraint IDs compare exactly";

    const TGenericConstraint& c1 = *db->List().Find("C1");
    EXPECT_EQ(c1.SetIDs(), QStringList({"S1", "S2"}));
    EXPECT_EQ(c1.GetSetIDs(), "S1|S2");
    EXPECT_EQ(c1.Description(), "Line A, B");
    EXPECT_EQ(c1.Impact(), "High");
    EXPECT_EQ(c1.Limit(), "Max 500, less 10");
    EXPECT_EQ(c1.Reason(), "Outage");
    EXPECT_EQ(c1.EffectiveDate(), Day(2024, 3, 15));
    EXPECT_EQ(c1.Equality(), "<=");
    // IDs and factors are matched by position within their bar-separated fields: A|B with 1|-0.5
    // gives A the factor 1 and B the factor -0.5.
    EXPECT_EQ(c1.DUIDTerms(), TConstraintTermList({{"A", 1}, {"B", -0.5}}));
    EXPECT_TRUE(c1.RegionTerms().empty() && c1.ConnectorTerms().empty() && c1.DSTerms().empty() &&
                c1.PDTerms().empty());
    EXPECT_TRUE(c1.Include());
    EXPECT_FALSE(c1.UsesGenericEquation());
    EXPECT_EQ(c1.Version(), 0);

    const TGenericConstraint& c2 = *db->List().Find("C2");
    // An empty name between two bars counts as a set, but the bar at the end of "S1||S2|" does not
    // add a fourth entry.
    EXPECT_EQ(c2.SetIDs(), QStringList({"S1", "", "S2"}));
    // Dates are read day first and may lack leading zeros, so 1/7/2023 is 1 July and not 7
    // January.
    EXPECT_EQ(c2.EffectiveDate(), Day(2023, 7, 1));
    EXPECT_EQ(c2.DUIDTerms(), TConstraintTermList({{"U1", 2}}));
    EXPECT_EQ(c2.RegionTerms(), TConstraintTermList({{"NSW1", -1}}));
    EXPECT_EQ(c2.ConnectorTerms(), TConstraintTermList({{"VIC1-NSW1", 0.25}}));
    EXPECT_EQ(c2.DSTerms(), TConstraintTermList({{"DS1", 3}}));
    EXPECT_EQ(c2.PDTerms(), TConstraintTermList({{"PD1", 0.001}}));

    // A set named twice on one line lists the constraint twice.
    EXPECT_EQ(db->List().Find("C3")->SetIDs(), QStringList({"S3"}));

    // Sets keep the order in which constraints first name them: C1 brings S1 and S2, C2 adds only
    // the empty name, and C3 adds S3.
    QStringList setIDs;
    for (const auto& set : db->Sets())
        setIDs.append(set->ID());
    EXPECT_EQ(setIDs, QStringList({"S1", "S2", "", "S3"}));
    EXPECT_EQ(db->Sets().Find("S1")->Constraints(), QStringList({"C1", "C2"}));
    EXPECT_EQ(db->Sets().Find("")->Constraints(), QStringList({"C2"}));
    EXPECT_EQ(db->Sets().Find("S3")->Constraints(), QStringList({"C3", "C3"}));
    // This description contains a comma, so it is stored with its enclosing quotes and the inner
    // double quotes turned into single ones. S2 has no comma and is stored bare.
    EXPECT_EQ(db->Sets().Find("S1")->Description(), "\"Set one, 'quoted'\"");
    EXPECT_EQ(db->Sets().Find("S2")->Description(), "Set two");
    EXPECT_EQ(db->Sets().Find("S3")->Description(), "");

    // The description of a set nobody named is skipped, and the log says so.
    EXPECT_EQ(db->Sets().Find("S9"), nullptr);
    const auto warnings = log.Lines(TLogLevel::Warn);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].contains("line 9") && warnings[0].contains("\"S9\"")) << warnings[0].toStdString();
}

// The description is matched against the sets known at that moment. S1 is unknown on the first
// line, so the text is dropped with a warning, and the constraint on the next line then creates S1
// with an empty description.
TEST_F(GenConFileTest, SetDescriptionBeforeItsConstraintIsLost)
{
    TRecordedLog log;
    Write("GenConDB.csv", "S1,Too early\r\nC1,S1,,,,,01/01/2024,=,,,,,,,,,,\r\n");
    const TGenConReaderPtr db = TGenConReader::FromFile(Path("GenConDB.csv"));
    ASSERT_NE(db->Sets().Find("S1"), nullptr);
    EXPECT_EQ(db->Sets().Find("S1")->Description(), "");
    EXPECT_EQ(log.Lines(TLogLevel::Warn).size(), 1u);
}

TEST_F(GenConFileTest, ReadsTheEncodingOfTheByteOrderMark)
{
    const QString line = QString::fromUtf8("C1,S1,Süd – Nord,,,,01/01/2024,=,,,,,,,,,,\r\n");
    // The length is given explicitly so that exactly the two bytes of the mark are copied. They
    // announce little-endian text, which the bytes of utf16() appended below match on a
    // little-endian machine.
    QByteArray utf16 = QByteArray("\xFF\xFE", 2);
    // QString counts 16-bit units, hence two bytes for each. The dash and the u-umlaut lie outside
    // ASCII, so a wrong choice of encoding would show in the description.
    utf16.append(reinterpret_cast<const char*>(line.utf16()), line.size() * 2);
    Write("utf16.csv", utf16);
    Write("utf8.csv", QByteArray("\xEF\xBB\xBF") + line.toUtf8());
    for (const char* name : {"utf16.csv", "utf8.csv"}) {
        const TGenConReaderPtr db = TGenConReader::FromFile(Path(name));
        ASSERT_EQ(db->List().Count(), 1) << name;
        EXPECT_EQ(db->List().Find("C1")->Description(), QString::fromUtf8("Süd – Nord")) << name;
    }
}

// Loading into the same object replaces its contents: neither the constraints nor the sets of the
// first file may survive beside C9 and S7.
TEST_F(GenConFileTest, AReloadStartsFromEmpty)
{
    TGenConReader db;
    Write("GenConDB.csv", DatabaseFile);
    db.Load(Path("GenConDB.csv"));
    Write("next.csv", "C9,S7,,,,,01/01/2024,=,,,,,,,,,,\r\n");
    db.Load(Path("next.csv"));
    EXPECT_EQ(db.List().Count(), 1);
    EXPECT_EQ(db.List().Find("C1"), nullptr);
    ASSERT_EQ(db.Sets().Count(), 1);
    EXPECT_NE(db.Sets().Find("S7"), nullptr);
}

TEST_F(GenConFileTest, ADamagedFileLeavesThePreviousDatabaseInUse)
{
    Write("GenConDB.csv", DatabaseFile);
    TGenConReaderHolder holder;
    holder.Reload(Path("GenConDB.csv"));
    const TGenConReaderPtr before = holder.Reader();

    // Each appended line is the tenth, because DatabaseFile has nine lines counting the ignored
    // and the empty ones. The expected message names that line, the file and the offending text.
    // The last two cases show that a differing number of IDs and factors is an error in either
    // field, even when the factors are left empty.
    struct Case { const char* appended; const char* why; };
    const Case cases[] = {
        {"C1,S5,,,,,01/01/2024,=,,,,,,,,,,\r\n", "constraint ID \"C1\" occurs a second time"},
        {"C8,S5,,,,,2024-01-01,=,,,,,,,,,,\r\n", "2024-01-01"},
        {"C8,S5,,,,,01/01/2024,=,A,x,,,,,,,,\r\n", "'x' is not a valid floating point value"},
        {"C8,S5,,,,,01/01/2024,=,,,A|B,1,,,,,,\r\n", "2 term IDs \"A|B\" but 1 factors \"1\""},
        {"C8,S5,,,,,01/01/2024,=,,,,,,,,,PD1,\r\n", "1 term IDs"},
    };
    for (const Case& c : cases) {
        Write("damaged.csv", DatabaseFile + c.appended);
        try {
            holder.Reload(Path("damaged.csv"));
            ADD_FAILURE() << "no error for " << c.appended;
        } catch (const EDataFailure& e) {
            EXPECT_TRUE(e.Message().contains(c.why) && e.Message().contains("line 10 of") &&
                        e.Message().contains("damaged.csv"))
                << e.Message().toStdString();
        }
        // Compares the pointers, so the holder must still hand out the very same reader and not an
        // equal one read again.
        EXPECT_EQ(holder.Reader(), before) << c.appended;

        // Loading in place is all or nothing too: no half-filled database.
        TGenConReader inPlace;
        // The good load comes first so that there is something to lose. The failing file repeats
        // those nine lines before its bad one, so an unprotected load would already have changed
        // the object when the error is raised.
        inPlace.Load(Path("GenConDB.csv"));
        EXPECT_THROW(inPlace.Load(Path("damaged.csv")), EDataFailure) << c.appended;
        EXPECT_EQ(inPlace.List().Count(), 3) << c.appended;
        EXPECT_EQ(inPlace.Sets().Find("S5"), nullptr) << c.appended;
        EXPECT_EQ(inPlace.List().Find("C1")->SetIDs(), QStringList({"S1", "S2"})) << c.appended;
    }

    // A file that cannot be opened raises a different exception type from one with bad contents,
    // but the reader in use is kept in both cases.
    EXPECT_THROW(holder.Reload(Path("missing.csv")), EInOutError);
    EXPECT_EQ(holder.Reader(), before);
    EXPECT_EQ(before->List().Count(), 3);
}

TEST_F(GenConFileTest, AReloadLeavesTheDatabaseAViewHoldsAlone)
{
    Write("GenConDB.csv", DatabaseFile);
    TGenConReaderHolder holder;
    // Before the first load the holder already supplies a reader, an empty one, so a caller can
    // use Reader() without testing for null.
    EXPECT_TRUE(holder.Reader()->List().IsEmpty());
    holder.Reload(Path("GenConDB.csv"));
    const TGenConReaderPtr heldByView = holder.Reader();
    // A raw pointer into the old reader. It remains usable after the next reload only because
    // heldByView still holds that reader.
    const TGenericConstraint* viewsConstraint = heldByView->List().Find("C1");

    Write("next.csv", "C9,S7,,,,,01/01/2024,=,,,,,,,,,,\r\n");
    holder.Reload(Path("next.csv"));
    EXPECT_NE(holder.Reader(), heldByView);
    EXPECT_EQ(holder.Reader()->List().Count(), 1);
    EXPECT_EQ(heldByView->List().Find("C1"), viewsConstraint);
    EXPECT_EQ(viewsConstraint->Description(), "Line A, B");

    // Null is refused, which keeps Reader() usable at once by its callers. An earlier reader may
    // be put back.
    EXPECT_THROW(holder.SetReader(nullptr), EArgumentException);
    holder.SetReader(heldByView);
    EXPECT_EQ(holder.Reader(), heldByView);
}

// ---------------------------------------------------------------------------------------
// Terms

TEST_F(GenConFileTest, FindsTermsIgnoringCase)
{
    const TGenConReaderPtr db = LoadDatabase();
    const TGenericConstraint& c2 = *db->List().Find("C2");

    // FindTerm compares the whole ID and searches only the list it is given: "NSW" does not find
    // NSW1, and NSW1 is not among the DUID terms.
    const TConstraintTerm* term = TGenericConstraint::FindTerm(u"nsw1", c2.RegionTerms());
    ASSERT_NE(term, nullptr);
    EXPECT_EQ(term->Factor(), -1);
    EXPECT_EQ(TGenericConstraint::FindTerm(u"NSW", c2.RegionTerms()), nullptr);
    EXPECT_EQ(TGenericConstraint::FindTerm(u"NSW1", c2.DUIDTerms()), nullptr);

    // HasTermLike accepts any part of an ID and looks through the five term lists. "u1", "vic1-",
    // "ds" and "Pd1" each match in a different one, and "sw" matches inside NSW1.
    for (const char16_t* partial : {u"u1", u"sw", u"vic1-", u"ds", u"Pd1"})
        EXPECT_TRUE(c2.HasTermLike(partial)) << QString::fromUtf16(partial).toStdString();
    EXPECT_FALSE(c2.HasTermLike(u"QLD"));
    EXPECT_FALSE(db->List().Find("C3")->HasTermLike(u"A"));
}

// ---------------------------------------------------------------------------------------
// Writing lines

TEST_F(GenConFileTest, ToStringWritesTheLineBack)
{
    const TGenConReaderPtr db = LoadDatabase();
    EXPECT_EQ(db->List().Find("C1")->ToString(),
              "C1,S1|S2,\"Line A, B\",High,\"Max 500, less 10\",Outage,15/03/2024,<=,A|B,1|-0.5,,,,,,,,");
    // The written line is a normal form of the one read: the trailing bar is gone, the date has
    // two-digit day and month, and 1e-3 becomes 0.001.
    EXPECT_EQ(db->List().Find("C2")->ToString(),
              "C2,S1||S2,Plain,,,,01/07/2023,>=,U1,2,NSW1,-1,VIC1-NSW1,0.25,DS1,3,PD1,0.001");
    EXPECT_EQ(db->List().Find("C1")->Description(), "Line A, B") << "ToString changes nothing";
}

TEST_F(GenConFileTest, FieldsWithCommasQuotesAndBarsReadBackAsWritten)
{
    // Commas, quotes and bars are the characters the format itself uses, so each is placed where
    // it could be mistaken for structure. The bar in "A|B" must not split one term into two, and
    // the PD term with an empty ID must not read back as no term.
    TGenericConstraint c("ID,\"1\"");
    c.AddSetID("S1");
    c.AddSetID("");
    c.SetDescription("\"Hot\" day, \"very\" hot");
    c.SetImpact("\"Quoted\"");
    c.SetLimit("a,b");
    c.SetReason("say \"no\"");
    c.SetEquality("<=");
    c.SetEffectiveDate(Day(2021, 10, 1));
    c.DUIDTerms() = {{"A|B", 1.5}, {"\"Q\"", -2}};
    c.PDTerms() = {{"", 1}};

    // ToString() returns the line without its ending, so the line break is added here.
    Write("GenConDB.csv", (c.ToString() + "\r\n").toUtf8());
    const TGenConReaderPtr db = TGenConReader::FromFile(Path("GenConDB.csv"));
    ASSERT_EQ(db->List().Count(), 1);
    const TGenericConstraint& r = *db->List().Find(c.ID());
    EXPECT_EQ(r.SetIDs(), c.SetIDs());
    EXPECT_EQ(r.Description(), c.Description());
    EXPECT_EQ(r.Impact(), c.Impact());
    EXPECT_EQ(r.Limit(), c.Limit());
    EXPECT_EQ(r.Reason(), c.Reason());
    EXPECT_EQ(r.Equality(), c.Equality());
    EXPECT_EQ(r.EffectiveDate(), c.EffectiveDate());
    EXPECT_EQ(r.DUIDTerms(), c.DUIDTerms());
    EXPECT_EQ(r.PDTerms(), c.PDTerms());
    // Writing the constraint that was read must give the same text again, which also covers the
    // fields not compared above.
    EXPECT_EQ(r.ToString(), c.ToString());
}

TEST(GenConSetDetails, DescriptionsWithCommasAreKeptEnclosed)
{
    struct Case { const char* value; const char* stored; const char* line; };
    // A comma decides how the value is stored. With one, the stored text carries its own enclosing
    // quotes, inner quotes become single, and ToString() writes it unchanged. Without one, the
    // value is stored as given and quotes are doubled only on writing.
    const Case cases[] = {
        {"Plain", "Plain", "S1,Plain"},
        {"Says \"hi\"", "Says \"hi\"", "S1,\"Says \"\"hi\"\"\""},
        {"One, \"two\"", "\"One, 'two'\"", "S1,\"One, 'two'\""},
        {"", "", "S1,\"\""},
    };
    for (const Case& c : cases) {
        TSetDetails set("S1");
        set.SetDescription(c.value);
        EXPECT_EQ(set.Description(), c.stored) << c.value;
        EXPECT_EQ(set.ToString(), c.line) << c.value;
    }
}

TEST_F(GenConFileTest, SetLinesReadBackAsWritten)
{
    // The two descriptions take different paths: the first has a comma and is stored enclosed, the
    // second has none but begins with a quote, which the reader must not take for the start of an
    // enclosed field that ends at "Quoted".
    TSetDetails one("S1");
    one.SetDescription("One, \"two\"");
    TSetDetails two("S2");
    two.SetDescription("\"Quoted\" alone");
    Write("GenConDB.csv", "C1,S1|S2,,,,,01/01/2024,=,,,,,,,,,,\r\n" + one.ToString().toUtf8() + "\r\n" +
                              two.ToString().toUtf8() + "\r\n");
    const TGenConReaderPtr db = TGenConReader::FromFile(Path("GenConDB.csv"));
    EXPECT_EQ(db->Sets().Find("S1")->Description(), one.Description());
    EXPECT_EQ(db->Sets().Find("S2")->Description(), two.Description());
}
