/*
 * Checks how forward prices are named, dated, coded and requested. Expiry texts and captions
 * become dates on the first of a month, and source, product, expiry, year and region become a
 * product code. A subject combines a price type with its parameters, and its text and node name go
 * into TSeriesSpec, where they decide whether two series are the same. The later tests cover
 * ownership and copying: a definition keeps its own parameters, and a time value keeps its own
 * kind in a list.
 */
#include "ForwardPricesData.h"

#include "MarketTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace qv {
namespace {

// Returns the message so that tests can compare the exact wording. An exception of another type is
// not caught and fails the test, and a call that throws nothing gives a text that no expected
// message equals.
QString ExceptionText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("<no exception>");
}

TEST(ForwardPricesDataTest, TypeTexts)
{
    using ForwardPricesData::ForwardPricesTypeFromString;
    using ForwardPricesData::ForwardPricesTypeToString;
    EXPECT_EQ(ForwardPricesTypeToString(TForwardPricesType::fptByDate), QStringLiteral("PricesByDate"));
    EXPECT_EQ(ForwardPricesTypeToString(TForwardPricesType::fptByProduct), QStringLiteral("PricesByProduct"));
    EXPECT_EQ(ForwardPricesTypeToString(TForwardPricesType::fptIRSpreads), QStringLiteral("PricesIRSpreads"));
    // Reading a type ignores letter case but does not trim: the trailing blank further down makes
    // the name invalid, and the message repeats it as given.
    EXPECT_EQ(ForwardPricesTypeFromString(u"pricesbyproduct"), TForwardPricesType::fptByProduct);
    EXPECT_EQ(ForwardPricesTypeFromString(u"PRICESIRSPREADS"), TForwardPricesType::fptIRSpreads);
    EXPECT_EQ(ExceptionText([] { ForwardPricesTypeFromString(u""); }), QStringLiteral("Invalid forward prices type "));
    EXPECT_EQ(ExceptionText([] { ForwardPricesTypeFromString(u"PricesByDate "); }),
              QStringLiteral("Invalid forward prices type PricesByDate "));
    // Casts a number that no enumerator here is expected to have, to reach the branch for
    // unhandled types; the message carries that number.
    EXPECT_EQ(ExceptionText([] { ForwardPricesTypeToString(static_cast<TForwardPricesType>(7)); }),
              QStringLiteral("Unhandled forward prices type: 7"));
}

TEST(ForwardPricesDataTest, PseudoDates)
{
    struct Row { const char* Expiry; int Year; bool Sorting; int Month; };
    // Sorting moves the yearly products behind the quarters of their year: Q4 is October, Cal Yr
    // goes from January to November and Fin Yr from July to December. Quarters and Month keep
    // their month either way. Unknown or empty expiries fall back to January, and letter case is
    // ignored.
    const Row rows[] = {
        {"Q1", 2025, false, 1},      {"Q2", 2025, false, 4},     {"q3", 2025, false, 7},
        {"Q4", 2025, true, 10},      {"Cal Yr", 2025, false, 1}, {"Cal Yr", 2025, true, 11},
        {"Fin Yr", 2025, false, 7},  {"fin yr", 2025, true, 12}, {"Month", 2025, false, 1},
        {"Month", 2025, true, 1},    {"", 1999, true, 1},        {"Q5", 2030, false, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Expiry);
        EXPECT_EQ(TForwardPrices::ExpiryToPseudoDate(QString::fromLatin1(row.Expiry), row.Year, row.Sorting),
                  EncodeDate(row.Year, row.Month, 1));
    }
    // Year 0 is no valid date, and the error of the date conversion reaches the caller.
    EXPECT_THROW(TForwardPrices::ExpiryToPseudoDate(u"Q1", 0, false), EConvertError);
}

TEST(ForwardPricesDataTest, CaptionPseudoDates)
{
    struct Row { const char* Caption; int Year, Month; };
    // A caption is an expiry, a blank and a four-digit year. The months are the sorting ones, so
    // Cal Yr 2025 gives November. " 2031" is the shortest caption that works: its expiry is empty
    // and falls back to January.
    const Row rows[] = {
        {"Q4 2026", 2026, 10}, {"Fin Yr 2026", 2026, 12}, {"Cal Yr 2025", 2025, 11},
        {"Q1 2024", 2024, 1},  {" 2031", 2031, 1},         {"Month 2027", 2027, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Caption);
        EXPECT_EQ(TForwardPrices::ExpiryCaptionToPseudoDate(QString::fromLatin1(row.Caption)),
                  EncodeDate(row.Year, row.Month, 1));
    }
    // A year that is not a number, and captions too short to hold " yyyy", raise the
    // date error; nothing is read from before the caption's start.
    for (const char* bad : {"Q4 20x6", "Q4 2026x", "Q1", "", "2026", "Q4 "}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(TForwardPrices::ExpiryCaptionToPseudoDate(QString::fromLatin1(bad)), EConvertError);
    }
}

TEST(ForwardPricesDataTest, ProductCodes)
{
    struct Row { const char* Source; const char* Product; const char* Expiry; int Year; const char* Region; const char* Code; };
    // The first letter depends on the product and on whether the expiry is a quarter or a year:
    // Base gives B or H, Peak P or D, $300 CAP G or R, and $300 CAP 5MS F or Q. The second letter
    // is the region's initial. The third is the expiry: H, M, U, Z for Q1 to Q4, Z for Cal Yr and
    // M for Fin Yr. The year follows unpadded, so Base, Q1, NSW, 999 is BNH999.
    const Row rows[] = {
        {"FEX", "Base", "Q1", 2024, "NSW", "BNH2024"},
        {"fex", "Peak", "Cal Yr", 2025, "VIC", "DVZ2025"},
        {"FEX", "$300 CAP 5MS", "Fin Yr", 2026, "SA", "QSM2026"},
        {"FEX", "$300 CAP", "Q2", 2027, "QLD", "GQM2027"},
        {"FEX", "$300 CAP 5MS", "q3", 2028, "nsw", "FNU2028"},
        {"FEX", "peak", "Q4", 2029, "Vic", "PVZ2029"},
        {"FEX", "Base", "Cal Yr", 2030, "QLD", "HQZ2030"},
        {"FEX", "$300 cap", "FIN YR", 2031, "SA", "RSM2031"},
        {"FEX", "Base", "Q1", 999, "NSW", "BNH999"},
        // Everything outside the tables gives no code.
        {"ASX", "Base", "Q1", 2024, "NSW", ""},
        {"", "Base", "Q1", 2024, "NSW", ""},
        {"FEX", "Base", "Q1", 2024, "TAS", ""},
        {"FEX", "Off-peak", "Q1", 2024, "NSW", ""},
        {"FEX", "Base", "Q5", 2024, "NSW", ""},
        {"FEX", "Base", "Month", 2024, "NSW", ""},
        {"FEX", "Base", "Yr", 2024, "NSW", ""},
        {"FEX", "Base", "Q1", 0, "NSW", ""},
        {"FEX", "Base ", "Q1", 2024, "NSW", ""},
    };
    for (const Row& row : rows) {
        // Names the row in a failure message, as many rows differ in a single field.
        SCOPED_TRACE(QStringLiteral("%1|%2|%3|%4|%5").arg(row.Source, row.Product, row.Expiry).arg(row.Year).arg(row.Region).toStdString());
        EXPECT_EQ(TForwardPrices::GenerateProductCode(QString::fromLatin1(row.Source), QString::fromLatin1(row.Product),
                                                      QString::fromLatin1(row.Expiry), row.Year,
                                                      QString::fromLatin1(row.Region)),
                  QString::fromLatin1(row.Code));
    }
}

// Leaves Expiry empty and sets both regions for each type, so the tests can show which fields a
// type uses and which it ignores.
std::shared_ptr<TForwardPricesSeriesSubject> Subject(TForwardPricesType type)
{
    auto s = std::make_shared<TForwardPricesSeriesSubject>();
    s->ForwardPricesType = type;
    s->ForwardPricesParams.Source = QStringLiteral("FEX");
    s->ForwardPricesParams.ProductType = QStringLiteral("Base");
    s->ForwardPricesParams.ExpiryYear = 2025;
    s->ForwardPricesParams.Region1 = QStringLiteral("NSW");
    s->ForwardPricesParams.Region2 = QStringLiteral("QLD");
    return s;
}

TEST(ForwardPricesDataTest, SubjectTextAndNodeName)
{
    const auto byDate = Subject(TForwardPricesType::fptByDate);
    // By date, the text ends with an empty expiry and leaves out the year, although 2025 is set.
    EXPECT_EQ(byDate->ParamsToString(), QStringLiteral("source=FEX&producttype=Base&expiry="));
    EXPECT_EQ(byDate->ToString(), QStringLiteral("PricesByDate, source=FEX&producttype=Base&expiry="));
    EXPECT_EQ(byDate->GetNodeName(), QStringLiteral("NSW"));

    auto byProduct = Subject(TForwardPricesType::fptByProduct);
    byProduct->ForwardPricesParams.ProductType = QStringLiteral("$300 CAP");
    byProduct->ForwardPricesParams.Expiry = QStringLiteral("Q3");
    // By product, the year joins the text, since Q3 alone would not tell 2025 from 2026. Blanks
    // and the dollar sign go in unescaped.
    EXPECT_EQ(byProduct->ParamsToString(), QStringLiteral("source=FEX&producttype=$300 CAP&expiry=Q3&expiryyear=2025"));
    EXPECT_EQ(byProduct->GetNodeName(), QStringLiteral("NSW"));

    const auto spreads = Subject(TForwardPricesType::fptIRSpreads);
    // A spread lies between two regions, so its node name joins both; the other types use Region1
    // and ignore Region2.
    EXPECT_EQ(spreads->GetNodeName(), QStringLiteral("NSW-QLD"));
    EXPECT_EQ(spreads->ToString(), QStringLiteral("PricesIRSpreads, source=FEX&producttype=Base&expiry="));
}

TEST(ForwardPricesDataTest, SubjectTextIsTheSeriesIdentity)
{
    // Wraps a subject in a spec whose other arguments are constant, so that a difference between
    // two specs can come only from the subject.
    auto spec = [](std::shared_ptr<TForwardPricesSeriesSubject> s) {
        return TSeriesSpec::Create(TNodeType::Region, s->GetNodeName(), TVariable::ForwardPrice,
                                   TSeriesFileSource::RESTForwardPrices, TPowerFlowDirection::Unknown, THost::hUnknown,
                                   false, s);
    };
    const auto a = Subject(TForwardPricesType::fptByDate);
    const auto b = Subject(TForwardPricesType::fptByDate);
    auto c = Subject(TForwardPricesType::fptByDate);
    c->ForwardPricesParams.ProductType = QStringLiteral("Peak");
    // a and b are separate objects with equal contents, so equality and hash must go by the
    // subject's text and not by its address. Both must agree, or equal specs would miss each other
    // in a hash table.
    EXPECT_TRUE(TSeriesSpec::Equals(spec(a), spec(b)));
    EXPECT_EQ(TSeriesSpec::GetHash(spec(a)), TSeriesSpec::GetHash(spec(b)));
    // Peak and Base share the node name NSW; the product type in the text is what keeps these
    // series apart.
    EXPECT_FALSE(TSeriesSpec::Equals(spec(a), spec(c)));
    EXPECT_TRUE(spec(a).ToString().endsWith(QStringLiteral(", PricesByDate, source=FEX&producttype=Base&expiry=")));
}

TEST(ForwardPricesDataTest, DefinitionKeepsItsOwnCopyOfTheRequest)
{
    TForwardPricesParams params;
    params.Source = QStringLiteral("FEX");
    params.ExpiryYear = 2026;
    auto definition = std::make_unique<TForwardPricesSeriesDefinition>(QStringLiteral("Forward,Base,NSW"), nullptr, params);
    // Changing the caller's parameters afterwards must not reach the definition, which holds a
    // copy.
    params.Source = QStringLiteral("changed");
    EXPECT_EQ(definition->ForwardPricesParams().Source, QStringLiteral("FEX"));
    EXPECT_EQ(definition->ForwardPricesParams().ExpiryYear, 2026);
    EXPECT_EQ(definition->Details(), QStringLiteral("Forward,Base,NSW"));
    const int seqNo = definition->SeqNo();
    // Sequence numbers come from one counter shared by plain and derived definitions. No other
    // definition may be created between these two lines, or the difference would exceed 1.
    EXPECT_EQ(TSeriesDefinition(QString(), nullptr).SeqNo(), seqNo + 1);
    // Owned and freed as a plain definition.
    TSeriesDefinitions definitions;
    // Ownership passes to the collection, and definition is empty from here on. Remove then
    // destroys the object through its base type.
    definitions.Add(QStringLiteral("a"), std::move(definition));
    EXPECT_TRUE(definitions.Remove(QStringLiteral("a")));
}

TEST(ForwardPricesDataTest, TimeValueCopiesItsTextsFromItsOwnKind)
{
    TForwardPricesTimeValue source;
    source.SetTimeEnding(45292.0);
    source.SetValue(88.5);
    source.SetProductCode(QStringLiteral("BNH2024"));
    source.SetCaption(QStringLiteral("Q1 2024"));
    source.SetExpiry(QStringLiteral("Q1"));

    TForwardPricesTimeValue copy;
    // Assign looks at the actual kind of its source: from another forward price it takes the three
    // texts as well.
    copy.Assign(source);
    EXPECT_EQ(copy.TimeEnding(), 45292.0);
    EXPECT_EQ(copy.Value(), 88.5);
    EXPECT_EQ(copy.ProductCode(), QStringLiteral("BNH2024"));
    EXPECT_EQ(copy.Caption(), QStringLiteral("Q1 2024"));
    EXPECT_EQ(copy.Expiry(), QStringLiteral("Q1"));

    // A plain value brings time-ending and value only.
    copy.Assign(TTimeValue(45293.0, 90.0));
    EXPECT_EQ(copy.TimeEnding(), 45293.0);
    EXPECT_EQ(copy.Value(), 90.0);
    // The product code set by the earlier Assign survives, as a plain value has none to replace
    // it.
    EXPECT_EQ(copy.ProductCode(), QStringLiteral("BNH2024"));

    // A series' value list keeps the kind of value it is given.
    TTimeValueList list;
    list.Add(45292.0, source);
    // The cast gives null if the list had cut the value down to a plain TTimeValue. The assertion
    // after it ends the test before a null pointer could be used.
    const auto* added = dynamic_cast<const TForwardPricesTimeValue*>(&list.Items(0));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->Caption(), QStringLiteral("Q1 2024"));
    EXPECT_TRUE(TForwardPricesTimeValue().ProductCode().isEmpty());
}

} // namespace
} // namespace qv
