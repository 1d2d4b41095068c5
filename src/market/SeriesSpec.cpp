/*
 * Gives a chart series its identity as a key: how a spec is built, compared, hashed and written as
 * text, along with the names and traits of the enumerations it holds. Create sets the fields, and
 * Equals and GetHash then work on the same ones, so a field added to one has to be weighed for the
 * other. Host and Future are carried along but take no part in equality, hash or text. Names and
 * traits come from constant tables indexed by the enumeration's ordinal, with a fallback for
 * values past the end.
 */
#include "SeriesSpec.h"

#include "Format.h"
#include "Murmur2.h"
#include "ZuStrUtils.h"

#include <QVarLengthArray>

#include <array>
#include <cmath>

namespace qv {

namespace {

constexpr std::uint32_t HashSeed = 0x9747B28C;
// Past 31/12/9999: no calendar date.
constexpr double MaxDateTimeValue = 2958466.0;

// Name is null only in UnknownVariable, which is how VariableName knows to print the number
// instead.
struct TVariableInfo
{
    const char* Name;
    std::uint8_t Kind;
    bool Power;
    bool Trading;
};

// In TVariable order.
constexpr std::array<TVariableInfo, 49> Variables = {{
    {"DispatchRRP", 0, false, false},
    {"DispatchROP", 0, false, false},
    {"TradingRRP", 0, false, true},
    {"TradingROP", 0, false, true},
    {"EstimatedDemand", 1, true, false},
    {"ScheduledDemand", 1, true, false},
    {"OperationalDemand", 1, true, false},
    {"NonSchedGen", 1, true, false},
    {"Gen", 1, true, false},
    {"Avail", 1, true, false},
    {"RooftopPV", 1, true, false},
    {"MaxTemp", 3, false, false},
    {"MinTemp", 3, false, false},
    {"GasPrice", 0, false, false},
    {"GasDemand", 1, false, false},
    {"SemiSchedGen", 1, true, false},
    {"Flow", 1, false, false},
    {"ImportLimit", 1, false, false},
    {"ExportLimit", 1, false, false},
    {"Initial", 1, true, false},
    {"Target", 1, true, false},
    {"BidStack", 4, false, false},
    {"Listing", 2, false, false},
    {"PriceSetter", 5, false, false},
    {"MaxForecastTemp", 3, false, false},
    {"MinForecastTemp", 3, false, false},
    {"GasPriceProv", 0, false, false},
    {"GasDemandProv", 1, false, false},
    {"Intervention", 6, false, false},
    {"ElecDispatchPrice", 0, false, false},
    {"GasBBFlowActual", 7, false, false},
    {"GasBBStorageActual", 7, false, false},
    {"GasBBFacility", 7, false, false},
    {"GasBBLocation", 7, false, false},
    {"GasBBState", 7, false, false},
    {"GasBBFacilitySummary", 7, false, false},
    {"GasBBNominationsForecast", 7, false, false},
    {"GasBBParticipant", 7, false, false},
    {"GasBBLinePackAdequacy", 7, false, false},
    {"GasBBNamePlateRating", 7, false, false},
    {"GasBBShortTermCapacityOutlook", 7, false, false},
    {"GasBBMediumtermCapacityOutlook", 7, false, false},
    {"GasBBUncontractedCapOutlook", 7, false, false},
    {"GasBBFacilityType", 7, false, false},
    {"MTPASADUIDAvailDataSets", 1, false, false},
    {"MTPASADUIDAvailability", 1, false, false},
    {"TradingSummary", 0, false, true},
    {"LatestPredispatchSummary", 0, false, false},
    {"ForwardPrice", 0, false, false},
}};

constexpr std::array<const char*, 4> NodeTypes = {"Region", "Interc", "GenUnit", "Constraints"};

// The position is the meaning: entry 0 names ordinal 0, so a new source goes in at its
// enumerator's place and the array size rises with it.
constexpr std::array<const char*, 28> FileSources = {
    "Dispatch",
    "P5",
    "P30",
    "STPASA",
    "MTPASA",
    "RESTpriceSetter",
    "RESTtemp",
    "RESTtempFC",
    "RESTgas",
    "RESTgasProv",
    "RESTrooftopPV",
    "RESTElec",
    "RESTElecP5",
    "RESTElecP30",
    "RESTGasBBStatic",
    "RESTGasBBDynamic",
    "RESTMTPASADUIDAvailDataSets",
    "RESTMTPASADUIDAvailability",
    "RESTTrading",
    "RESTDataPredispatch",
    "RESTForwardPrices",
    "RESTDispatchSummary",
    "RESTP5MinRegionSolution",
    "RESTPredispatchRegionSummary",
    "RESTSTPASARegionSummary",
    "RESTOperationalDemandActual",
    "RESTOperationalDemandForecast",
    "RESTTradingPrice",
};

// These tie each table's length to the last enumerator, 48 + 1 = 49 rows for the variables. They
// compare counts, not order, so two swapped rows would still compile and give wrong names and
// flags.
static_assert(Variables.size() == static_cast<std::size_t>(TVariable::ForwardPrice) + 1);
static_assert(FileSources.size() == static_cast<std::size_t>(TSeriesFileSource::RESTTradingPrice) + 1);

// A value outside the enumeration (a corrupt file, a cast from a peer's number) must not
// read past the tables: it has no flags and is named by its number.
constexpr TVariableInfo UnknownVariable{nullptr, 0, false, false};

const TVariableInfo& Info(TVariable value)
{
    const auto index = static_cast<std::size_t>(value);
    return index < Variables.size() ? Variables[index] : UnknownVariable;
}

// An ordinal past the table becomes its decimal text: node type 2 gives "GenUnit", while 7 gives
// "7".
template <typename TEnum, std::size_t N>
QString TableName(const std::array<const char*, N>& names, TEnum value)
{
    const auto index = static_cast<std::size_t>(value);
    return index < N ? QString::fromLatin1(names[index]) : QString::number(index);
}

// NaN never equals itself under ==, so without the second test a key with a NaN data set would not
// match its own copy and could not be found again in a hash table.
bool SameDataSet(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

using TKeyBytes = QVarLengthArray<char, 256>;

// ASCII text as its bytes (letters lower-cased with foldCase); any other character in
// three bytes at most, one code unit at a time, so the bytes stay one-to-one with the
// text.
void AppendKeyBytes(TKeyBytes& out, QStringView text, bool foldCase)
{
    for (const QChar ch : text) {
        char16_t u = ch.unicode();
        if (u < 0x80) {
            if (foldCase && u >= u'A' && u <= u'Z')
                u = static_cast<char16_t>(u + (u'a' - u'A'));
            out.append(static_cast<char>(u));
        } else if (u < 0x800) {
            // Two bytes hold 11 bits: U+00E9 becomes C3 A9.
            out.append(static_cast<char>(0xC0 | (u >> 6)));
            out.append(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            // Each half of a surrogate pair comes through here by itself, so U+D83D becomes ED A0
            // BD, and a character outside the basic plane takes six bytes rather than UTF-8's
            // four.
            out.append(static_cast<char>(0xE0 | (u >> 12)));
            out.append(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.append(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
}

} // namespace

// Specs tell subjects apart by their text, so two subjects that both answer with this one count as
// the same in a key.
QString TSeriesSubject::ToString() const { return QStringLiteral("TSeriesSubject"); }

TSeriesSpec TSeriesSpec::Create(TNodeType NodeType, const QString& NodeName, TVariable Variable,
                                TSeriesFileSource FileSource, TPowerFlowDirection Direction, THost Host, bool Future,
                                ISeriesSubjectPtr Subject, TDateTime DataSet)
{
    TSeriesSpec spec;
    spec.NodeType = NodeType;
    spec.NodeName = NodeName;
    spec.Variable = Variable;
    spec.FileSource = FileSource;
    // Direction matters only for a generating unit's bid stack. Elsewhere the argument is dropped
    // and the default stays, so specs that differ only in a meaningless direction are still equal
    // and hash alike.
    if (NodeType == TNodeType::GenUnit && Variable == TVariable::BidStack)
        spec.Direction = Direction;
    spec.Future = Future;
    spec.DataSet = DataSet;
    spec.Subject = std::move(Subject);
    spec.Host = Host;
    return spec;
}

bool TSeriesSpec::Equals(const TSeriesSpec& a, const TSeriesSpec& b)
{
    if (a.NodeType != b.NodeType || a.Variable != b.Variable || a.FileSource != b.FileSource ||
        a.Direction != b.Direction || !SameDataSet(a.DataSet, b.DataSet) || a.NodeName != b.NodeName)
        return false;
    // With a subject missing on either side, the specs are equal only if both lack one; this also
    // guards the dereferences below.
    if (!a.Subject || !b.Subject)
        return !a.Subject && !b.Subject;
    return a.Subject == b.Subject || ZuStrUtils::CompareTextSign(a.Subject->ToString(), b.Subject->ToString()) == 0;
}

// Mixes the enumerations, data set and text key by XOR. The shifts keep the small ordinals apart:
// variable 2 with file source 18 contributes 512 + 18 = 530. Unequal specs may collide, so Equals
// has the last word.
std::uint32_t TSeriesSpec::GetHash(const TSeriesSpec& x)
{
    std::uint32_t d = 0;
    std::uint32_t t = 0;
    // A NaN data set (equal to itself) and one out of any date's range hash as 0.
    if (std::fabs(x.DataSet) < 2147483647.0) {
        // The day and the clock time are hashed apart: 45000.5 gives d = 45000 and t = 120000, for
        // 12:00:00. Milliseconds are left out, so data sets within the same second share a hash
        // although Equals separates them.
        d = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::trunc(x.DataSet)));
        int hour = 0, minute = 0, second = 0, msec = 0;
        DecodeTime(x.DataSet, hour, minute, second, msec);
        t = static_cast<std::uint32_t>(hour * 10000 + minute * 100 + second);
    }

    TKeyBytes key;
    // Case is kept because Equals compares node names exactly; the subject's text below is folded,
    // since it is compared through CompareTextSign instead.
    AppendKeyBytes(key, x.NodeName, false);
    if (x.Subject) {
        // Marks where the name ends, so "A" with subject "BC" and "AB" with subject "C" yield
        // different bytes.
        AppendKeyBytes(key, u", ", false);
        AppendKeyBytes(key, x.Subject->ToString(), true);
    }
    const std::uint32_t m = TMurmur2::Murmur2(QByteArrayView(key.constData(), key.size()), HashSeed);

    return (static_cast<std::uint32_t>(x.NodeType) << 20) ^ (static_cast<std::uint32_t>(x.Direction) << 16) ^
           (static_cast<std::uint32_t>(x.Variable) << 8) ^ static_cast<std::uint32_t>(x.FileSource) ^ d ^ t ^ m;
}

// A zero data set and a null subject add nothing, so the text has five parts at least and seven at
// most.
QString TSeriesSpec::ToString() const
{
    const QString separator = QStringLiteral(", ");
    QString text = SeriesSpec::NodeTypeName(NodeType) + separator + NodeName + separator +
                   SeriesSpec::VariableName(Variable) + separator + SeriesSpec::FileSourceName(FileSource) +
                   separator + ZuNemMarket::PowerFlowDirectionCode(Direction);
    // A data set that is no date (NaN: a key like any other) shows as a number.
    if (DataSet != 0)
        text += separator + (std::fabs(DataSet) < MaxDateTimeValue ? FormatDateTime(u"yyyy-mm-dd hh:nn:ss", DataSet)
                                                                   : FloatToStr(DataSet));
    if (Subject)
        text += separator + Subject->ToString();
    return text;
}

QString SeriesSpec::NodeTypeName(TNodeType value) { return TableName(NodeTypes, value); }
QString SeriesSpec::VariableName(TVariable value)
{
    const char* name = Info(value).Name;
    return name ? QString::fromLatin1(name) : QString::number(static_cast<std::size_t>(value));
}
QString SeriesSpec::FileSourceName(TSeriesFileSource value) { return TableName(FileSources, value); }

// The 30 agrees with TRestOperationalDemand::FixedPeriodInterval, in minutes. Trading variables
// and values outside the enumeration get 5 like the rest.
int SeriesSpec::VariableInterval(TVariable value) { return value == TVariable::OperationalDemand ? 30 : 5; }
bool SeriesSpec::IsPowerVariable(TVariable value) { return Info(value).Power; }
bool SeriesSpec::IsTradingVariable(TVariable value) { return Info(value).Trading; }
// A value outside the enumeration answers 0, the same as DispatchRRP, so the kind alone does not
// show that a variable is known.
int SeriesSpec::VariableKind(TVariable value) { return Info(value).Kind; }

} // namespace qv
