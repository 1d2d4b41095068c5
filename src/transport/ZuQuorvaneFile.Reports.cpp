// Reports on a day, its CSV export, the operations that build a day in memory and
// the corrections of stored values.

#include "ZuQuorvaneFile.h"

#include "Format.h"
#include "TextFile.h"

#include <cmath>

namespace qv {

namespace {

// NaN compares false with every bound, so it doesn't count as missing here; callers that round or
// print a value must also test std::isfinite.
bool IsMissing(double stored) { return stored <= QV2::MissingBound; }

// Works on both float and integer series, since each element is converted to double for the
// comparison.
template <class A>
int CountMissing(const A& values)
{
    return static_cast<int>(std::count_if(values.begin(), values.end(), [](auto v) { return IsMissing(v); }));
}

// The machine number format of the export: 4 decimals, "." and "NAN" when missing.
QString Number(float stored)
{
    // NaN and infinity get the same text as a missing value, so no other spelling of them reaches
    // the export.
    if (IsMissing(stored) || !std::isfinite(stored))
        return QStringLiteral("NAN");
    return QString::number(static_cast<double>(stored), 'f', 4);
}

// "hh:mm" of a time of day given in minutes.
QString ClockText(int minutes)
{
    // The second modulo keeps negative minutes in range: -5 becomes 1435, which prints as 23:55.
    // Interval 288 gives 240 + 1440 = 1680, which wraps to 240 and prints as 04:00.
    minutes = ((minutes % 1440) + 1440) % 1440;
    return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// The end of interval j (1 to 288): 04:05 for the first, 04:00 for the last.
QString IntervalTime(int j) { return ClockText(240 + 5 * j); }

// Periods count from 1, so period 288 lands in element 287. The range check must come before the
// subtraction, because period 0 would otherwise turn into a huge unsigned index.
void SetPeriod(TDispatchFloatData& values, int period, double value)
{
    if (period < 1 || period > QV2::DispatchPeriods)
        throw EArgumentException(QStringLiteral("List index out of bounds (%1)").arg(period));
    values[static_cast<std::size_t>(period - 1)] = static_cast<float>(value);
}

// Pairs a member pointer with its header suffix, so one routine can print the series of any record
// type. The suffix carries its own leading space because it is appended directly to the record
// name.
template <class R>
struct TFloatColumn
{
    TDispatchFloatData R::*Field;
    const char* Suffix;
};

// A section of one row per interval: the float columns of every record, quantity by
// quantity, then an integer column of every record when one is given.
template <class R>
void AppendIntervalSection(QStringList& lines, const char* title, const std::vector<R>& records,
                           std::initializer_list<TFloatColumn<R>> columns, TDispatchIntData R::*intField = nullptr,
                           const char* intSuffix = nullptr)
{
    lines << QLatin1String(title);
    QStringList header{QStringLiteral("Time-ending")};
    // The header and the rows below must loop in the same order, columns outside and records
    // inside, or the titles no longer match their values. Records A and B with Price and Demand
    // give A Price, B Price, A Demand, B Demand.
    for (const TFloatColumn<R>& c : columns)
        for (const R& r : records)
            header << r.Name.ToString() + QLatin1String(c.Suffix);
    if (intField)
        for (const R& r : records)
            header << r.Name.ToString() + QLatin1String(intSuffix);
    lines << header.join(u',');
    for (int j = 1; j <= QV2::DispatchPeriods; ++j) {
        const auto k = static_cast<std::size_t>(j - 1);
        QStringList row{IntervalTime(j)};
        for (const TFloatColumn<R>& c : columns)
            for (const R& r : records)
                row << Number((r.*(c.Field))[k]);
        // Integers are printed as stored, so a missing one shows its marker number and not NAN as
        // in the float columns.
        if (intField)
            for (const R& r : records)
                row << QString::number((r.*intField)[k]);
        lines << row.join(u',');
    }
    // The empty line closes the section.
    lines << QString();
}

} // namespace

// ---- Reports -----------------------------------------------------------------------

namespace {

// Text collects fragments such as ", 3 in X", each starting with its own separator, so the caller
// can append it directly behind a heading. Total sums the same counts for use as a threshold.
struct TMissingReport
{
    QString Text;
    int Total = 0;

    void Add(int count, const QString& prefix, const QString& name)
    {
        if (count <= 0)
            return;
        Text += prefix + QString::number(count) + QStringLiteral(" in ") + name;
        Total += count;
    }
};

// Walks regions, interconnectors and units in stored order and adds at most one fragment per
// record, except that a region's price setters are reported separately. Unit InitialMW values and
// region temperatures are not counted.
TMissingReport MissingValues(const TQuorvaneFile& day)
{
    TMissingReport report;
    for (const TRegionalData& r : day.Regions()) {
        report.Add(CountMissing(r.Price) + CountMissing(r.Demand) + CountMissing(r.Availability)
                       + CountMissing(r.Generation) + CountMissing(r.Intermittent),
                   QStringLiteral(", "), r.Name.ToString());
        report.Add(CountMissing(r.Setter), QStringLiteral(", price setter "), r.Name.ToString());
    }
    for (const TInterconnectorData& r : day.Interconnectors())
        report.Add(CountMissing(r.MeteredFlow) + CountMissing(r.ImportLimit) + CountMissing(r.ExportLimit),
                   QStringLiteral(", "), r.Name.ToString());
    for (int i = 0; i < day.UnitCount(); ++i) {
        const TUnitData& unit = day.Unit(i);
        // The targets of a secondary unit are left out of the count, while its bids and prices are
        // still checked.
        int n = unit.IsSecondary() ? 0 : CountMissing(unit.Target);
        const std::span<const std::int16_t> bids = unit.BidData().Values();
        // For bid values the test is stricter than IsMissing: any negative number counts as
        // missing.
        n += static_cast<int>(std::count_if(bids.begin(), bids.end(), [](std::int16_t v) { return v < 0; }));
        n += CountMissing(unit.Prices());
        report.Add(n, QStringLiteral(", "), unit.Name());
    }
    return report;
}

} // namespace

// With missingValuesOnly the result is empty when nothing is missing, so callers can test it for
// emptiness; otherwise it reads like "Missing values, 3 in X". Without the flag the record counts
// come first and the text is never empty.
QString TQuorvaneFile::ValidateData(bool missingValuesOnly) const
{
    const TMissingReport missing = MissingValues(*this);
    if (missingValuesOnly)
        return missing.Text.isEmpty() ? QString() : QStringLiteral("Missing values") + missing.Text;
    const QString counts = QString::number(NumberOfRegions()) + QStringLiteral(" Regions, ")
                           + QString::number(FInterconnectors.size()) + QStringLiteral(" Interconnectors, ")
                           + QString::number(UnitCount()) + QStringLiteral(" Units, ")
                           + QString::number(ConstraintCount()) + QStringLiteral(" Binding Constraints");
    return counts + (missing.Text.isEmpty() ? QStringLiteral(", No missing values") : QStringLiteral(", Missing values") + missing.Text);
}

// The cheap size checks run first, so the scan for missing values happens only for a day of
// plausible size. The limit of 1440 equals five whole series of 288 intervals: a day with that
// many gaps fails, one with 1439 passes.
bool TQuorvaneFile::ValidateContents() const
{
    return NumberOfRegions() >= 2 && FInterconnectors.size() >= 2 && UnitCount() >= 100 && UnitCount() <= 9999
           && MissingValues(*this).Total < 1440;
}

// ---- Export ------------------------------------------------------------------------

QStringList TQuorvaneFile::ExportToCSVLines() const
{
    QStringList lines;
    const QString comma = QStringLiteral(",");

    // Regional data: all regions for one quantity before the next.
    AppendIntervalSection<TRegionalData>(lines, "Regional Data", FRegions,
                                         {{&TRegionalData::Price, " Price"},
                                          {&TRegionalData::Demand, " Demand"},
                                          {&TRegionalData::Availability, " Availability"},
                                          {&TRegionalData::Generation, " Generation"},
                                          {&TRegionalData::Intermittent, " Non-Scheduled"}},
                                         &TRegionalData::Setter, " Setter");
    // No integer column is passed, so the section ends with the export limits.
    AppendIntervalSection<TInterconnectorData>(lines, "Interconnector Data", FInterconnectors,
                                               {{&TInterconnectorData::MeteredFlow, " Flow"},
                                                {&TInterconnectorData::ImportLimit, " Import Limit"},
                                                {&TInterconnectorData::ExportLimit, " Export Limit"}});

    const QList<int> primaries = GetUnitIndexes();
    // Two sections share one layout and the same unit list: the first pass prints Target, the
    // second InitialMW.
    for (const bool initial : {false, true}) {
        lines << (initial ? QStringLiteral("Unit Initial MW") : QStringLiteral("Unit Dispatch Target Data"));
        QStringList header{QStringLiteral("Time-ending")};
        for (const int i : primaries)
            header << UnitName(i);
        lines << header.join(comma);
        for (int j = 1; j <= QV2::DispatchPeriods; ++j) {
            QStringList row{IntervalTime(j)};
            for (const int i : primaries) {
                const TUnitData& unit = Unit(i);
                row << QString::number((initial ? unit.InitialMW : unit.Target)[static_cast<std::size_t>(j - 1)]);
            }
            lines << row.join(comma);
        }
        lines << QString();
    }

    // Bid sections cover every unit by index, unlike the dispatch sections above, which use the
    // list from GetUnitIndexes.
    QStringList names;
    for (int i = 0; i < UnitCount(); ++i)
        names << UnitName(i);

    lines << QStringLiteral("Unit Bid Prices");
    // Two leading cells are needed because each row starts with the word "Band" and then the band
    // number.
    lines << (QStringList{QStringLiteral("Band"), QStringLiteral("Band")} + names).join(comma);
    for (int band = 1; band <= QV2::Bands; ++band) {
        QStringList row{QStringLiteral("Band"), QString::number(band)};
        for (int i = 0; i < UnitCount(); ++i)
            row << Number(static_cast<float>(BidPrice(i, band, TPowerFlowDirection::Unknown)));
        lines << row.join(comma);
    }
    lines << QString();

    lines << QStringLiteral("Unit Bid Quantities");
    lines << (QStringList{QStringLiteral("Time-ending"), QStringLiteral("Band")} + names).join(comma);
    // Each trading period yields one fixed load row followed by one row per band, all with the
    // same ending time. The second column tells them apart.
    for (int p = 1; p <= TradingPeriodCount(); ++p) {
        const QString time = FormatDateTime(u"hh:nn", TradingDateTimeEnding(p));
        QStringList row{time, QStringLiteral("Fixed Load")};
        for (int i = 0; i < UnitCount(); ++i)
            row << QString::number(FixedLoad(i, p, TPowerFlowDirection::Unknown, false));
        lines << row.join(comma);
        for (int band = 1; band <= QV2::Bands; ++band) {
            QStringList bandRow{time, QString::number(band)};
            for (int i = 0; i < UnitCount(); ++i)
                bandRow << QString::number(BidQuantity(i, band, p, TPowerFlowDirection::Unknown, false));
            lines << bandRow.join(comma);
        }
    }

    lines << QStringLiteral("Price Setters");
    {
        QStringList header{QStringLiteral("Time-ending")};
        for (const TRegionalData& r : FRegions)
            header << r.Name.ToString();
        lines << header.join(comma);
        // Setter holds a unit index. The regional section prints that number, while this one
        // resolves it to the unit's name.
        for (int j = 1; j <= QV2::DispatchPeriods; ++j) {
            QStringList row{IntervalTime(j)};
            for (const TRegionalData& r : FRegions)
                row << UnitName(r.Setter[static_cast<std::size_t>(j - 1)]);
            lines << row.join(comma);
        }
        lines << QString();
    }

    lines << QStringLiteral("Constraints");
    lines << QStringLiteral("Name,Period,Marginal Value,Limit");
    // One row per stored constraint, in the order they were added; Period is the plain number and
    // not a clock time.
    for (const TConstraintData& c : FConstraints)
        lines << (QStringList{c.ID.ToString(), QString::number(c.Period), Number(c.MarginalValue), Number(c.Limit)}).join(comma);
    return lines;
}

void TQuorvaneFile::ExportToCSV(const QString& fileName) const
{
    TextFile::Write(fileName, TextFile::JoinLines(ExportToCSVLines()), TTextFormat{});
}

// ---- Building ----------------------------------------------------------------------

int TQuorvaneFile::FindOrAddUnit(const QString& name, bool secondary, std::int16_t value)
{
    // The primary unit is created first, so a secondary added here has its primary in the list
    // already, at a lower index if both are new. The inner call passes false, so the recursion
    // goes one level deep.
    if (secondary)
        FindOrAddUnit(name, false, value);
    // The shortened code serves both as the lookup key and as the unit's own code, so the two
    // agree.
    const QString code = TUnitData::CodeOf(name, secondary).left(12);
    const auto found = FUnitIndex.constFind(code);
    if (found != FUnitIndex.cend())
        return found.value();
    // A block of its own: views of the entries already made stay where they are.
    const int t = TradingPeriodCount();
    // The block holds the values of one unit, which is why the unit is built on slot 0. Owning it
    // through a unique_ptr keeps its address fixed when FUnitValues grows.
    TUnitValueBlock& block = *FUnitValues.emplace_back(std::make_unique<TUnitValueBlock>(1, t));
    TUnitData& unit = FUnits.emplace_back(code, block, 0, t);
    // The caller's value decides how untouched entries look: AddBidPrice passes Missing so gaps
    // stay visible, AddUnitTarget passes 0. InitialMW starts at 0 in both cases.
    unit.Target.fill(value);
    unit.InitialMW.fill(0);
    std::ranges::fill(unit.BidData().Values(), value);
    unit.Prices().fill(static_cast<float>(value));
    const int index = UnitCount() - 1;
    // FUnitIndex must gain an entry with every unit appended to FUnits, or the next call with this
    // name would add it again.
    FUnitIndex.insert(code, index);
    return index;
}

// A region starts with everything marked missing, so intervals that are never supplied show up in
// the missing value report.
int TQuorvaneFile::FindOrAddRegion(const QString& name)
{
    const int found = RegionIndex(name);
    if (found >= 0)
        return found;
    // The reference is valid only until the next region is added, since growing the vector can
    // move its elements.
    TRegionalData& r = FRegions.emplace_back();
    r.Name.Assign(name);
    for (TDispatchFloatData* a : {&r.Price, &r.Demand, &r.Availability, &r.Generation, &r.Intermittent})
        a->fill(QV2::Missing);
    r.Setter.fill(QV2::Missing);
    r.MinTemp = QV2::Missing;
    r.MaxTemp = QV2::Missing;
    return NumberOfRegions() - 1;
}

// Follows the same pattern as FindOrAddRegion: return the existing index, or append a record whose
// three series are entirely missing.
int TQuorvaneFile::FindOrAddInterconnector(const QString& name)
{
    const int found = InterconnectorIndex(name);
    if (found >= 0)
        return found;
    TInterconnectorData& r = FInterconnectors.emplace_back();
    r.Name.Assign(name);
    for (TDispatchFloatData* a : {&r.MeteredFlow, &r.ImportLimit, &r.ExportLimit})
        a->fill(QV2::Missing);
    return static_cast<int>(FInterconnectors.size()) - 1;
}

// Creates the unit when it is unknown, with all values missing, and then sets this one band. For a
// secondary unit the primary is created too if needed.
void TQuorvaneFile::AddBidPrice(const QString& name, bool secondary, int band, double value)
{
    Unit(FindOrAddUnit(name, secondary, QV2::Missing)).SetPrice(band, value);
}

void TQuorvaneFile::AddUnitTarget(const QString& name, int period, std::int16_t target, std::int16_t initialMW,
                                  bool allowAdd)
{
    int index = UnitIndex(name, TPowerFlowDirection::Unknown);
    // A unit added here is filled with 0, so intervals that never get a target read as 0 and not
    // as missing.
    if (index < 0 && allowAdd)
        index = FindOrAddUnit(name, false, 0);
    // Without allowAdd an unknown name is skipped silently, before the period is even checked.
    if (index < 0)
        return;
    if (period < 1 || period > QV2::DispatchPeriods)
        RaiseInvalidDispatchPeriod(period);
    TUnitData& unit = Unit(index);
    unit.Target[static_cast<std::size_t>(period - 1)] = target;
    unit.InitialMW[static_cast<std::size_t>(period - 1)] = initialMW;
}

void TQuorvaneFile::AddFixedLoad(const QString& name, bool secondary, int period, std::int16_t value)
{
    const int index = FUnitIndex.value(TUnitData::CodeOf(name, secondary), -1);
    // Fixed loads never create a unit. Units must exist already, for instance through AddBidPrice,
    // or their loads are dropped without an error.
    if (index < 0)
        return;
    CheckTradingPeriod(period);
    Unit(index).BidData().FixedLoad()[static_cast<std::size_t>(period - 1)] = value;
}

void TQuorvaneFile::AddBidQuantity(const QString& name, bool secondary, int band, int period, std::int16_t value)
{
    const int index = FUnitIndex.value(TUnitData::CodeOf(name, secondary), -1);
    // As with fixed loads, quantities of an unknown unit are ignored, so prices have to be added
    // before quantities.
    if (index < 0)
        return;
    CheckTradingPeriod(period);
    if (band < 1 || band > QV2::Bands)
        throw EArgumentException(QStringLiteral("List index out of bounds (%1)").arg(band));
    Unit(index).BidData().Quantity(band)[static_cast<std::size_t>(period - 1)] = value;
}

void TQuorvaneFile::AddRegionPrice(const QString& name, int period, double value)
{
    SetPeriod(FRegions[static_cast<std::size_t>(FindOrAddRegion(name))].Price, period, value);
}

void TQuorvaneFile::AddRegionData(const QString& name, int period, double demand, double availability,
                                  double generation, double intermittent)
{
    // The reference is taken after the lookup, because adding a region may move the others.
    // Nothing below adds a region, so it stays valid for the four writes.
    TRegionalData& r = FRegions[static_cast<std::size_t>(FindOrAddRegion(name))];
    SetPeriod(r.Demand, period, demand);
    SetPeriod(r.Availability, period, availability);
    SetPeriod(r.Generation, period, generation);
    SetPeriod(r.Intermittent, period, intermittent);
}

void TQuorvaneFile::AddRegionSetter(const QString& name, int period, std::int16_t value, bool allowUpdate)
{
    TRegionalData& r = FRegions[static_cast<std::size_t>(FindOrAddRegion(name))];
    if (period < 1 || period > QV2::DispatchPeriods)
        throw EArgumentException(QStringLiteral("List index out of bounds (%1)").arg(period));
    std::int16_t& setter = r.Setter[static_cast<std::size_t>(period - 1)];
    // Zero is a valid unit index and counts as set; only a negative setter is open. Without
    // allowUpdate the first index stored for an interval therefore wins.
    if (!allowUpdate && setter >= 0)
        return;
    setter = value;
}

void TQuorvaneFile::AddTemperature(int index, std::int16_t maxTemp, std::int16_t minTemp)
{
    // Takes a zero-based region index, unlike the periods, and never adds a region. The maximum
    // comes before the minimum in the parameters.
    if (index < 0 || index >= NumberOfRegions())
        throw EArgumentException(QStringLiteral("List index out of bounds (%1)").arg(index));
    FRegions[static_cast<std::size_t>(index)].MaxTemp = maxTemp;
    FRegions[static_cast<std::size_t>(index)].MinTemp = minTemp;
}

void TQuorvaneFile::AddInterconnectorData(const QString& name, int period, double flow, double importLimit,
                                          double exportLimit)
{
    TInterconnectorData& r = FInterconnectors[static_cast<std::size_t>(FindOrAddInterconnector(name))];
    SetPeriod(r.MeteredFlow, period, flow);
    SetPeriod(r.ImportLimit, period, importLimit);
    SetPeriod(r.ExportLimit, period, exportLimit);
}

// Always appends: the same id and period added twice give two entries, and the period is stored
// without a range check.
void TQuorvaneFile::AddConstraint(const QString& id, int period, double marginalValue, double limit)
{
    TConstraintData& c = FConstraints.emplace_back();
    c.ID.Assign(id);
    c.Period = static_cast<std::int16_t>(period);
    c.MarginalValue = static_cast<float>(marginalValue);
    c.Limit = static_cast<float>(limit);
}

// ---- Maintenance -------------------------------------------------------------------

void TQuorvaneFile::SetLinkDispatch(const char* interconnector, const char* firstUnit, const char* secondUnit)
{
    const int link = InterconnectorIndex(QLatin1String(interconnector));
    const int first = UnitIndex(QLatin1String(firstUnit), TPowerFlowDirection::Unknown);
    const int second = UnitIndex(QLatin1String(secondUnit), TPowerFlowDirection::Unknown);
    // All three names must be known; otherwise nothing is changed.
    if (link < 0 || first < 0 || second < 0)
        return;
    const TDispatchFloatData& flow = FInterconnectors[static_cast<std::size_t>(link)].MeteredFlow;
    TDispatchIntView& a = Unit(first).Target;
    TDispatchIntView& b = Unit(second).Target;
    // The cap is applied in 64 bits before narrowing, so a flow of 40000 becomes 32767 and doesn't
    // wrap to a negative target. Only the upper end is capped, as both callers pass a value that
    // is not negative.
    const auto toTarget = [](float f) {
        return static_cast<std::int16_t>(std::min<std::int64_t>(Round(f), std::numeric_limits<std::int16_t>::max()));
    };
    for (std::size_t k = 0; k < flow.size(); ++k) {
        const float f = flow[k];
        // An interval without a flow gives neither unit a target (NaN is never rounded).
        if (IsMissing(f) || !std::isfinite(f)) {
            a[k] = QV2::Missing;
            // Both units are overwritten in every interval, so targets stored earlier do not
            // survive. A flow of 120.4 gives 120 and 0, a flow of -75 gives 0 and 75, and a flow
            // of 0 gives 0 for both.
            b[k] = QV2::Missing;
        } else if (f > 0) {
            a[k] = toTarget(f);
            b[k] = 0;
        } else {
            a[k] = 0;
            b[k] = toTarget(-f);
        }
    }
}

// The order of the unit names sets the direction: positive flow goes to the first unit, here
// BLNKVIC, and negative flow to the second. Swapping them would reverse the dispatch.
void TQuorvaneFile::SetBasslinkDispatch() { SetLinkDispatch("T-V-MNSP1", "BLNKVIC", "BLNKTAS"); }
void TQuorvaneFile::SetDirectlinkDispatch() { SetLinkDispatch("N-Q-MNSP1", "DLNKQLD", "DLNKNSW"); }
void TQuorvaneFile::SetMurraylinkDispatch() { SetLinkDispatch("V-S-MNSP1", "MLNKSA", "MLNKVIC"); }

// Replaces missing values by 0 in unit targets and interconnector series and returns how many
// entries were changed. Regional series are not touched.
int TQuorvaneFile::Repair1()
{
    int changed = 0;
    const auto repair = [&changed](auto& values) {
        // The first value decides for the whole series. One that starts with a real value is left
        // alone, later gaps included; missing, missing, 50 becomes 0, 0, 50 and adds 2 to the
        // count.
        if (values[0] > QV2::Missing)
            return;
        for (auto& v : values) {
            if (v <= QV2::Missing) {
                v = 0;
                ++changed;
            }
        }
    };
    for (TUnitData& unit : FUnits)
        repair(unit.Target);
    for (TInterconnectorData& r : FInterconnectors) {
        repair(r.MeteredFlow);
        repair(r.ImportLimit);
        repair(r.ExportLimit);
    }
    return changed;
}

// Scales the initial output of one unit down by 1000. Every call divides again, so it must run
// only once on the same data.
int TQuorvaneFile::RepairMuggaLane()
{
    const int index = FUnitIndex.value(QStringLiteral("MLSP1"), -1);
    if (index < 0)
        return 0;
    // Integer division drops the remainder: 23500 becomes 23, and values below 1000 become 0.
    for (std::int16_t& v : Unit(index).InitialMW)
        v = static_cast<std::int16_t>(v / 1000);
    // Reports the full number of intervals, whether or not each value changed; 0 means that the
    // day lacks the unit.
    return QV2::DispatchPeriods;
}

} // namespace qv
