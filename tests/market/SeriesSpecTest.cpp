/*
 * Checks the series spec as a cache key: what its factory stores, which fields decide equality and
 * hash, and how it prints itself and classifies its variable and source. The tests start from
 * small helper factories, change fields in place and compare with fixed values. Equality and hash
 * are tested together, because a hash container looks by hash first and by equality second, so the
 * two have to agree. The tests on names, kinds and ordinals pin numbers that shift when an
 * enumerator is inserted.
 */
#include "SeriesSpec.h"

#include "MarketTestSupport.h"
#include "Murmur2.h"

#include <QHash>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <unordered_map>

using namespace qv;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

class TTextSubject final : public TSeriesSubject
{
public:
    explicit TTextSubject(QString text) : FText(std::move(text)) {}
    QString ToString() const override { return FText; }

private:
    QString FText;
};

// Makes a new object on each call, so two subjects with the same text are still different
// pointers. Where two calls come out equal, the comparison must have gone by text.
ISeriesSubjectPtr Subject(const QString& text) { return std::make_shared<TTextSubject>(text); }

// Node type, variable, source and direction all have ordinal 0 here, and there is no subject or
// data set. The hash test relies on this: terms of 0 drop out of the XOR and leave the hash of the
// text alone.
TSeriesSpec Nsw1Price() { return TSeriesSpec::Create(TNodeType::Region, QStringLiteral("NSW1"), TVariable::DispatchRRP, TSeriesFileSource::Dispatch); }

TSeriesSpec BidStack(TNodeType node, TVariable variable, TPowerFlowDirection direction)
{
    return TSeriesSpec::Create(node, QStringLiteral("BDU1"), variable, TSeriesFileSource::RESTElec, direction);
}

} // namespace

// Create keeps the direction when the node type is GenUnit and the variable is BidStack, and the
// cases break one condition at a time. Because the direction is part of the key, resetting it to
// Unknown elsewhere keeps one series from getting two keys.
TEST(SeriesSpec, TheDirectionIsKeptOnlyForTheBidStackOfAUnit)
{
    EXPECT_EQ(BidStack(TNodeType::GenUnit, TVariable::BidStack, TPowerFlowDirection::Load).Direction,
              TPowerFlowDirection::Load);
    EXPECT_EQ(BidStack(TNodeType::GenUnit, TVariable::BidStack, TPowerFlowDirection::Generation).Direction,
              TPowerFlowDirection::Generation);
    EXPECT_EQ(BidStack(TNodeType::Region, TVariable::BidStack, TPowerFlowDirection::Load).Direction,
              TPowerFlowDirection::Unknown);
    EXPECT_EQ(BidStack(TNodeType::GenUnit, TVariable::Gen, TPowerFlowDirection::Load).Direction,
              TPowerFlowDirection::Unknown);

    const TSeriesSpec s = TSeriesSpec::Create(TNodeType::GenUnit, QStringLiteral("U1"), TVariable::MTPASADUIDAvailability,
                                              TSeriesFileSource::RESTMTPASADUIDAvailability,
                                              TPowerFlowDirection::Unknown, THost::hAppServer2, true, Subject("x"), 45000.5);
    EXPECT_EQ(s.Host, THost::hAppServer2);
    EXPECT_TRUE(s.Future);
    EXPECT_EQ(s.DataSet, 45000.5);
    ASSERT_NE(s.Subject, nullptr);
    EXPECT_EQ(s.Subject->ToString(), "x");
}

// Which fields make two series specs one key, and with which case rules. Equal keys
// must hash alike, or the cache keeps two entries for one series.
TEST(SeriesSpec, EqualityAndHashAgree)
{
    using TChange = std::function<void(TSeriesSpec& a, TSeriesSpec& b)>;
    struct Case { const char* what; TChange change; bool equal; };
    // Host and future flag are no part of the key. The node name is compared with case, the
    // subject without it. A missing subject differs from one with an empty text. The data set
    // counts with its time of day, so 45000.25 and 45000.5 are two keys, and two NaN data sets
    // have to match although NaN == NaN is false in C++.
    const Case cases[] = {
        {"identical", [](TSeriesSpec&, TSeriesSpec&) {}, true},
        {"host", [](TSeriesSpec&, TSeriesSpec& b) { b.Host = THost::hAPI; }, true},
        {"future", [](TSeriesSpec&, TSeriesSpec& b) { b.Future = true; }, true},
        {"node name case", [](TSeriesSpec&, TSeriesSpec& b) { b.NodeName = QStringLiteral("nsw1"); }, false},
        {"node type", [](TSeriesSpec&, TSeriesSpec& b) { b.NodeType = TNodeType::Interc; }, false},
        {"variable", [](TSeriesSpec&, TSeriesSpec& b) { b.Variable = TVariable::DispatchROP; }, false},
        {"file source", [](TSeriesSpec&, TSeriesSpec& b) { b.FileSource = TSeriesFileSource::P5; }, false},
        {"direction", [](TSeriesSpec&, TSeriesSpec& b) { b.Direction = TPowerFlowDirection::Load; }, false},
        {"data set", [](TSeriesSpec&, TSeriesSpec& b) { b.DataSet = 45000; }, false},
        {"data set time of day", [](TSeriesSpec& a, TSeriesSpec& b) { a.DataSet = 45000.25; b.DataSet = 45000.5; }, false},
        {"both data sets NaN", [](TSeriesSpec& a, TSeriesSpec& b) { a.DataSet = NaN; b.DataSet = NaN; }, true},
        {"one data set NaN", [](TSeriesSpec&, TSeriesSpec& b) { b.DataSet = NaN; }, false},
        {"subject case", [](TSeriesSpec& a, TSeriesSpec& b) { a.Subject = Subject("source=ASX&expiry=Q1"); b.Subject = Subject("SOURCE=asx&EXPIRY=q1"); }, true},
        {"one subject", [](TSeriesSpec& a, TSeriesSpec&) { a.Subject = Subject("x"); }, false},
        {"empty subject and none", [](TSeriesSpec& a, TSeriesSpec&) { a.Subject = Subject(""); }, false},
        {"two empty subjects", [](TSeriesSpec& a, TSeriesSpec& b) { a.Subject = Subject(""); b.Subject = Subject(""); }, true},
        {"subject texts", [](TSeriesSpec& a, TSeriesSpec& b) { a.Subject = Subject("a"); b.Subject = Subject("b"); }, false},
        {"one subject object", [](TSeriesSpec& a, TSeriesSpec& b) { a.Subject = b.Subject = Subject("Q"); }, true},
        // Only ASCII letters fold.
        {"non-ASCII subject case", [](TSeriesSpec& a, TSeriesSpec& b) { a.Subject = Subject(QStringLiteral("\u00e9t\u00e9")); b.Subject = Subject(QStringLiteral("\u00c9T\u00c9")); }, false},
        {"subject base text", [](TSeriesSpec& a, TSeriesSpec& b) { a.Subject = std::make_shared<TSeriesSubject>(); b.Subject = Subject("tseriessubject"); }, true},
    };
    for (const Case& c : cases) {
        TSeriesSpec a = Nsw1Price();
        TSeriesSpec b = Nsw1Price();
        c.change(a, b);
        SCOPED_TRACE(c.what);
        // Both argument orders are compared, because a check that looks at one side only, say for
        // a null subject or NaN, would change its answer when swapped.
        EXPECT_EQ(TSeriesSpec::Equals(a, b), c.equal);
        EXPECT_EQ(TSeriesSpec::Equals(b, a), c.equal);
        EXPECT_EQ(a == b, c.equal);
        // Hashes are compared for equal pairs only, since unequal keys may collide. qHash gets the
        // same seed on both sides because the seed may change its result.
        if (c.equal) {
            EXPECT_EQ(TSeriesSpec::GetHash(a), TSeriesSpec::GetHash(b));
            EXPECT_EQ(qHash(a, 7), qHash(b, 7));
        }
    }
}

TEST(SeriesSpec, OneSeriesHasOneCacheEntry)
{
    TSeriesSpec upper = Nsw1Price();
    upper.Subject = Subject("PRODUCT=BASE");
    // NaN is the hard case for a lookup: with a plain == on this field, upper would not even equal
    // itself, so the second insert would add an entry and value(upper) would find nothing.
    upper.DataSet = NaN;
    TSeriesSpec lower = upper;
    lower.Subject = Subject("product=base");
    lower.Host = THost::hAPI;

    QHash<TSeriesSpec, int> qhash;
    qhash.insert(upper, 1);
    qhash.insert(lower, 2);
    EXPECT_EQ(qhash.size(), 1);
    EXPECT_EQ(qhash.value(upper), 2);

    // This container takes its hash from std::hash and its comparison from operator==, a different
    // route from the qHash used above.
    std::unordered_map<TSeriesSpec, int> map;
    map[upper] = 1;
    map[lower] = 2;
    EXPECT_EQ(map.size(), 1u);
}

// The key text of the hash is the node name, then ", " and the subject's text.
TEST(SeriesSpec, TheHashMixesTheKeyTextWithTheFields)
{
    constexpr std::uint32_t seed = 0x9747B28C;
    TSeriesSpec s = Nsw1Price(); // every ordinal 0, no data set
    EXPECT_EQ(TSeriesSpec::GetHash(s), TMurmur2::Murmur2("NSW1", seed));
    s.Subject = Subject("Abc");
    // The subject is lower-cased before hashing, Abc to abc, while the node name stays NSW1. This
    // mirrors equality, which ignores case in the subject but not in the node name.
    EXPECT_EQ(TSeriesSpec::GetHash(s), TMurmur2::Murmur2("NSW1, abc", seed));

    s.DataSet = EncodeDateTime(2024, 3, 1, 12, 30, 15, 0);
    s.NodeType = TNodeType::GenUnit;
    s.Variable = TVariable::BidStack;
    s.Direction = TPowerFlowDirection::Load;
    s.FileSource = TSeriesFileSource::P30;
    // Four ordinals enter at bit positions 20, 16, 8 and 0. The data set enters as two numbers:
    // its day, 45352 for 1 March 2024, and its time written as the digits hhmmss, so 12:30:15
    // gives 123015. XOR joins these with the hash of the text.
    const std::uint32_t expected = (2u << 20) ^ (2u << 16) ^ (21u << 8) ^ 2u ^ 45352u ^ 123015u ^
                                   TMurmur2::Murmur2("NSW1, abc", seed);
    EXPECT_EQ(TSeriesSpec::GetHash(s), expected);
}

// The direction keeps its place in the text even when it is Unknown and prints as nothing. That
// explains the trailing ", " of the plain price spec and the two commas before a date or a
// subject, which are added only when present. NaN counts as present and prints as NAN.
TEST(SeriesSpec, Text)
{
    TSeriesSpec bid = BidStack(TNodeType::GenUnit, TVariable::BidStack, TPowerFlowDirection::Load);
    TSeriesSpec avail = TSeriesSpec::Create(TNodeType::GenUnit, QStringLiteral("U1"), TVariable::MTPASADUIDAvailability,
                                            TSeriesFileSource::RESTMTPASADUIDAvailability);
    avail.DataSet = EncodeDateTime(2024, 3, 1, 12, 30, 0, 0);
    TSeriesSpec forward = TSeriesSpec::Create(TNodeType::Region, QStringLiteral("VIC1"), TVariable::ForwardPrice,
                                              TSeriesFileSource::RESTForwardPrices);
    forward.Subject = Subject("source=ASX");
    TSeriesSpec listing = TSeriesSpec::Create(TNodeType::Constraints, QString(), TVariable::Listing,
                                              TSeriesFileSource::RESTElec);
    listing.Subject = std::make_shared<TSeriesSubject>();

    TSeriesSpec noDate = Nsw1Price();
    noDate.DataSet = NaN;

    struct Case { TSeriesSpec spec; const char* text; };
    const Case cases[] = {
        {Nsw1Price(), "Region, NSW1, DispatchRRP, Dispatch, "},
        {bid, "GenUnit, BDU1, BidStack, RESTElec, LOAD"},
        {avail, "GenUnit, U1, MTPASADUIDAvailability, RESTMTPASADUIDAvailability, , 2024-03-01 12:30:00"},
        {forward, "Region, VIC1, ForwardPrice, RESTForwardPrices, , source=ASX"},
        {listing, "Constraints, , Listing, RESTElec, , TSeriesSubject"},
        {noDate, "Region, NSW1, DispatchRRP, Dispatch, , NAN"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.spec.ToString(), c.text);
}

TEST(SeriesSpec, SourceTests)
{
    TSeriesSpec s = Nsw1Price();
    s.FileSource = TSeriesFileSource::RESTTradingPrice;
    EXPECT_TRUE(s.IsTradingData());
    s.FileSource = TSeriesFileSource::RESTTrading;
    EXPECT_TRUE(s.IsTradingData());
    EXPECT_FALSE(s.IsOperationalDemandActual());
    s.FileSource = TSeriesFileSource::RESTOperationalDemandActual;
    EXPECT_TRUE(s.IsOperationalDemandActual());
    EXPECT_FALSE(s.IsTradingData());
    s.FileSource = TSeriesFileSource::RESTOperationalDemandForecast;
    EXPECT_TRUE(s.IsOperationalDemandForecast());
    EXPECT_FALSE(s.IsOperationalDemandActual());
}

TEST(SeriesSpec, VariableTable)
{
    using namespace SeriesSpec;
    // Counts from ForwardPrice, which must stay the last enumerator for the loop below to reach
    // the whole table. Inserting a variable before it changes 49 and stops the test here, a prompt
    // to go through the lists below.
    constexpr int count = static_cast<int>(TVariable::ForwardPrice) + 1;
    ASSERT_EQ(count, 49);
    QStringList power, trading;
    for (int i = 0; i < count; ++i) {
        const auto v = static_cast<TVariable>(i);
        EXPECT_EQ(VariableInterval(v), v == TVariable::OperationalDemand ? 30 : 5) << i;
        if (IsPowerVariable(v))
            power << VariableName(v);
        if (IsTradingVariable(v))
            trading << VariableName(v);
    }
    EXPECT_EQ(power.join(u' '), "EstimatedDemand ScheduledDemand OperationalDemand NonSchedGen Gen Avail RooftopPV "
                                "SemiSchedGen Initial Target");
    EXPECT_EQ(trading.join(u' '), "TradingRRP TradingROP TradingSummary");

    struct Kind { TVariable v; int kind; };
    // One variable for each kind from 0 to 7, and two more that share a kind:
    // MTPASADUIDAvailability is 1 like GasDemand, and ForwardPrice is 0 like DispatchRRP.
    for (const Kind& k : {Kind{TVariable::DispatchRRP, 0}, Kind{TVariable::GasDemand, 1}, Kind{TVariable::Listing, 2},
                          Kind{TVariable::MinForecastTemp, 3}, Kind{TVariable::BidStack, 4},
                          Kind{TVariable::PriceSetter, 5}, Kind{TVariable::Intervention, 6},
                          Kind{TVariable::GasBBFacilityType, 7}, Kind{TVariable::MTPASADUIDAvailability, 1},
                          Kind{TVariable::ForwardPrice, 0}})
        EXPECT_EQ(VariableKind(k.v), k.kind) << VariableName(k.v).toStdString();

    EXPECT_EQ(VariableName(TVariable::GasBBUncontractedCapOutlook), "GasBBUncontractedCapOutlook");
    EXPECT_EQ(FileSourceName(TSeriesFileSource::RESTTradingPrice), "RESTTradingPrice");
    EXPECT_EQ(static_cast<int>(TSeriesFileSource::RESTTradingPrice), 27);
    EXPECT_EQ(NodeTypeName(TNodeType::Interc), "Interc");

    // Values from outside (a corrupt file, a peer's number) beyond the enumerations.
    EXPECT_EQ(VariableName(static_cast<TVariable>(200)), "200");
    // A number without a table entry has to be caught before any lookup: names fall back to the
    // decimal digits, and the power test answers false.
    EXPECT_FALSE(IsPowerVariable(static_cast<TVariable>(200)));
    EXPECT_EQ(FileSourceName(static_cast<TSeriesFileSource>(28)), "28");
    EXPECT_EQ(NodeTypeName(static_cast<TNodeType>(9)), "9");
}

TEST(SeriesSpec, ServerKindsKeepTheirOrdinals)
{
    EXPECT_EQ(static_cast<int>(THost::hAEMO), 5);
    EXPECT_EQ(static_cast<int>(THost::hAPI), 7);
    EXPECT_EQ(static_cast<int>(THost::hDownload), 13);
}
