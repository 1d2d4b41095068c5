/*
 * Turns the rows of a market CSV file into time series values and constraint lists for an
 * avalanche object. ProcessLiveFile passes each row to ProcessLine: an "I" row resolves the column
 * names of the file spec to positions, and the "D" rows of that table are then read through these
 * positions, filtered, and inserted or held. Commit must follow the last row, because held values
 * and constraint lists reach the avalanche only there. The rows share the resolved positions, the
 * latest intervention value of the case solution and the last period read. The derived
 * constructors only fill the spec and choose whether values are held.
 */
#include "LiveLineProcessors.h"

#include "Exception.h"
#include "ZuCSVFileParser.h"
#include "ZuDatePeriod.h"
#include "ZuDateUtils.h"
#include "ZuExceptions.h"

#include <cmath>

namespace qv {

namespace {

// The view is not null-terminated, so its length is passed along. The result is a copy that may
// outlive the row.
QString FieldText(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Gives UTF-8, the form in which the rows are read, so that names and filter values can be
// compared with the fields without converting each row.
std::string Bytes(const QString& s) { return s.toStdString(); }

[[noreturn]] void RaiseMissing(const QString& Column) { throw EDataFailure(QStringLiteral("Missing column: ") + Column); }

// Raises for an unknown name, so a column that the spec needs but the file lacks stops the reading
// at the header row and not at some later data row.
int Position(const QHash<QString, int>& Columns, const QString& Name)
{
    const auto it = Columns.constFind(Name);
    if (it == Columns.constEnd())
        RaiseMissing(Name);
    return it.value();
}

std::vector<TFilterPrecalc> PrecalcFilters(const QList<TFilter>& Filters, const QHash<QString, int>& Columns)
{
    std::vector<TFilterPrecalc> r;
    r.reserve(static_cast<std::size_t>(Filters.size()));
    for (const TFilter& f : Filters) {
        TFilterPrecalc p;
        p.FilterCol = Position(Columns, f.FilterCol);
        // Marks a filter whose value is a placeholder: FiltersHold then compares with the
        // intervention value last read from the file and not with this text.
        p.IsCaseIntervention = f.Value == QLatin1StringView(CaseSolutionInterventionValue);
        p.Value = Bytes(f.Value);
        r.push_back(std::move(p));
    }
    return r;
}

// Keeps the order of the pairs. The column name is stored beside its position because ProcessLine
// looks for INTERVENTION by name in the case solution.
std::vector<TColumnIndexVariableData> PrecalcColumns(const QList<TColumnVariablePair>& Pairs,
                                                     const QHash<QString, int>& Columns)
{
    std::vector<TColumnIndexVariableData> r;
    r.reserve(static_cast<std::size_t>(Pairs.size()));
    for (const TColumnVariablePair& c : Pairs)
        r.push_back({c.Variable, c.ColumnName, Position(Columns, c.ColumnName)});
    return r;
}

// The six region columns of the dispatch, P5 and P30 region tables, in their order.
QList<TColumnVariablePair> RegionColumns()
{
    return {TColumnVariablePair::Create(TVariable::ScheduledDemand, QStringLiteral("TOTALDEMAND")),
            TColumnVariablePair::Create(TVariable::EstimatedDemand, QStringLiteral("DEMAND_AND_NONSCHEDGEN")),
            TColumnVariablePair::Create(TVariable::Avail, QStringLiteral("AVAILABLEGENERATION")),
            TColumnVariablePair::Create(TVariable::Gen, QStringLiteral("DISPATCHABLEGENERATION")),
            TColumnVariablePair::Create(TVariable::SemiSchedGen, QStringLiteral("SEMISCHEDULE_CLEAREDMW")),
            TColumnVariablePair::Create(TVariable::NonSchedGen, QStringLiteral("TOTALINTERMITTENTGENERATION"))};
}

// Only the flow column differs between the tables that use this list: METEREDMWFLOW for dispatch,
// MWFLOW for P5 and P30.
QList<TColumnVariablePair> InterconnectorColumns(const QString& FlowCol)
{
    return {TColumnVariablePair::Create(TVariable::Flow, FlowCol),
            TColumnVariablePair::Create(TVariable::ExportLimit, QStringLiteral("EXPORTLIMIT")),
            TColumnVariablePair::Create(TVariable::ImportLimit, QStringLiteral("IMPORTLIMIT"))};
}

// Accepts the rows of the run that the case solution names: once its INTERVENTION field has read
// "1", only rows with "1" pass. The CASE_SOLUTION row must therefore come before the rows filtered
// by it.
TFilter CaseFilter()
{
    return TFilter::Create(QStringLiteral("INTERVENTION"), QLatin1StringView(CaseSolutionInterventionValue));
}

// The comparison is by text, so a field written as "0.0" would not pass.
TFilter NoIntervention() { return TFilter::Create(QStringLiteral("INTERVENTION"), QStringLiteral("0")); }

TFilter LorRun() { return TFilter::Create(QStringLiteral("RUNTYPE"), QStringLiteral("LOR")); }

} // namespace

TLineProcessor::TLineProcessor(IAvalanchePtr Avalanche) : FAvalanche(std::move(Avalanche)) {}

// The timestamp column is passed separately because the spec holds one name for the whole file,
// while the key, the values and the filters belong to the table.
void TLineProcessor::PrecalculateFloatColumnHeaders(const TFloatValueTable& Spec, const QHash<QString, int>& Columns,
                                                    const QString& TimestampCol, TFloatValueTablePrecalc& Result) const
{
    Result.NodeType = Spec.NodeType;
    Result.Columns = PrecalcColumns(Spec.Columns, Columns);
    Result.Filters = PrecalcFilters(Spec.Filters, Columns);
    Result.KeyCol = Position(Columns, Spec.KeyCol);
    Result.TimestampCol = Position(Columns, TimestampCol);
}

// A constraint table has fixed roles for its columns, so each gets its own position and not a list
// of variables.
void TLineProcessor::PrecalculateConstraintColumnHeaders(const TConstraintsParserSpec& Spec,
                                                         const QHash<QString, int>& Columns,
                                                         const QString& TimestampCol,
                                                         TConstraintsParserColumnIDSet& Result) const
{
    Result.IDCol = Position(Columns, Spec.IDCol);
    Result.MarginalValueCol = Position(Columns, Spec.MarginalValueCol);
    Result.LimitCol = Position(Columns, Spec.LimitCol);
    Result.TimestampCol = Position(Columns, TimestampCol);
    Result.Filters = PrecalcFilters(Spec.Filters, Columns);
}

void TLineProcessor::PrecalculateCaseSolutionColumnHeaders(const TCaseSolutionValueTable& Spec,
                                                           const QHash<QString, int>& Columns,
                                                           TCaseSolutionValueTablePrecalc& Result) const
{
    // Only value columns are resolved; rows of this table are read without a key, a timestamp or a
    // filter.
    Result.Columns = PrecalcColumns(Spec.Columns, Columns);
}

// Finds the table in the spec and stores its positions. A table that the spec lacks is passed
// over, and its data rows then match nothing in ProcessLine. A second header for the same table
// replaces the positions, so a file may change its column order midway.
void TLineProcessor::ProcessHeader(const TCSVFileParserAbs& Line, const QString& Table)
{
    QHash<QString, int> columns;
    // The names start at the fifth field, after the row type, the schema, the table and one field
    // that is not used here. Positions count from the start of the row, so the first name gets 4
    // and data rows are indexed directly. Of two equal names the later one counts.
    for (int i = 4; i < Line.ColumnCount(); ++i)
        columns.insert(FieldText(Line.AsUtf8(i)), i);
    // Keyed by bytes so that ProcessLine can look a table up with the view of the row's field.
    const std::string key = Bytes(Table);
    if (const auto it = CFFileSpec.FloatTables.constFind(Table); it != CFFileSpec.FloatTables.constEnd()) {
        // Filled in a local first, so that a missing column raises before an incomplete entry is
        // stored.
        TFloatValueTablePrecalc p;
        PrecalculateFloatColumnHeaders(it.value(), columns, CFFileSpec.TimestampCol, p);
        FFloatTableColumns[key] = std::move(p);
    } else if (const auto c = CFFileSpec.ConstraintsTables.constFind(Table); c != CFFileSpec.ConstraintsTables.constEnd()) {
        TConstraintsParserColumnIDSet p;
        PrecalculateConstraintColumnHeaders(c.value(), columns, CFFileSpec.TimestampCol, p);
        FConstraintTableColumns[key] = std::move(p);
    } else if (Table == QLatin1StringView("CASE_SOLUTION")) {
        PrecalculateCaseSolutionColumnHeaders(CFFileSpec.CaseSolutionTable, columns, FCaseSolutionTableColumns);
        // The case solution has a single member and no map entry whose presence would show that
        // its header was read, so a flag records it.
        FCaseSolutionAnnounced = true;
    }
}

// The filters are joined by "and", and an empty list accepts the row.
bool TLineProcessor::FiltersHold(const TCSVFileParserAbs& Line, const std::vector<TFilterPrecalc>& Filters) const
{
    for (const TFilterPrecalc& f : Filters) {
        // The case value is taken from the member for each row, so a new CASE_SOLUTION row takes
        // effect from the next row on.
        const std::string_view want = f.IsCaseIntervention ? std::string_view(FCaseSolutionIntervention)
                                                           : std::string_view(f.Value);
        if (Line.AsUtf8(f.FilterCol) != want)
            return false;
    }
    return true;
}

TDatePeriod TLineProcessor::ReadPeriod(const TCSVFileParserAbs& Line, int Column)
{
    const std::string_view text = Line.AsUtf8(Column);
    // Neighbouring rows often share a timestamp, so the last text and its period are kept and
    // equal text is not parsed again. This holds across tables too, because the format is set once
    // for the file.
    if (FHasLastPeriod && text == FLastTimestamp)
        return FLastPeriod;
    TDatePeriod period;
    switch (CFFileSpec.TimestampFormat) {
    case TTimestampFormat::tsfDIString:
        period = TDatePeriod::CreateFromDIString(FieldText(text));
        break;
    case TTimestampFormat::tsfNEM: {
        TDateTime t = 0;
        // The fast reader gets a bare pointer and cannot see the length, so the size must be
        // tested first. 19 characters are a stamp such as "2024/03/05 14:30:00"; shorter text, or
        // text that the fast reader refuses, goes to the general parser.
        if (!(text.size() >= 19 && ZuDateUtils::TryReadMarketTimestamp19(text.data(), t)))
            t = ZuDateUtils::ParseMarketTimestamp(text, true);
        // The stamp is the end of the period, not its start. The length is the same for each file
        // type that uses this format, the forecasts included.
        period = TDatePeriod::CreateFromTimeEnding(t, 5);
        break;
    }
    default:
        throw Exception(QStringLiteral("Invalid timestamp format"));
    }
    // Stored only after the parse succeeded, so that text and period still belong together when it
    // throws. The text is copied because the view points into the row.
    FLastTimestamp.assign(text);
    FLastPeriod = period;
    FHasLastPeriod = true;
    return period;
}

// Held values wait for Commit, which keeps them out of the avalanche while the rest of the file
// may still fail. Values that are not held are inserted at once, before the next row is read.
void TLineProcessor::Insert(TDatePeriod Period, const TSeriesSpec& Series, ITimeSeriesDatumPtr Value)
{
    if (FHoldValues)
        FPending.push_back({Period, Series, std::move(Value)});
    else
        FAvalanche->InsertLiveDatum(Period, Series, std::move(Value));
}

void TLineProcessor::ProcessLine(const TCSVFileParserAbs& Line)
{
    // Row type, schema and table are read below, so three fields are the least a row needs.
    if (Line.ColumnCount() < 3)
        return;
    const std::string_view type = Line.AsUtf8(0);
    const bool header = type == "I";
    if (!header && type != "D")
        return;
    // An empty schema accepts rows of any schema. The bytes are made at the first row and not in
    // the base constructor, because the derived constructor fills the spec after that one has run.
    if (!CFFileSpec.Schema.isEmpty()) {
        if (FSchema.empty())
            FSchema = Bytes(CFFileSpec.Schema);
        if (Line.AsUtf8(1) != FSchema)
            return;
    }
    const std::string_view table = Line.AsUtf8(2);
    if (header) {
        ProcessHeader(Line, FieldText(table));
        return;
    }

    // One row gives up to one value per column of the spec, each under the name in the key column.
    // The period is read before the filters are tested, so a timestamp that cannot be parsed
    // raises even in a row that would be filtered out.
    if (const auto it = FFloatTableColumns.find(table); it != FFloatTableColumns.end()) {
        const TFloatValueTablePrecalc& p = it->second;
        const TDatePeriod period = ReadPeriod(Line, p.TimestampCol);
        if (!FiltersHold(Line, p.Filters))
            return;
        const QString name = FieldText(Line.AsUtf8(p.KeyCol));
        for (const TColumnIndexVariableData& c : p.Columns) {
            // An empty field means no value; it must not become a zero in the series.
            if (Line.AsUtf8(c.ColumnIndex).empty())
                continue;
            const double value = Line.AsFloat(c.ColumnIndex);
            Insert(period, TSeriesSpec::Create(p.NodeType, name, c.Variable, CFFileSpec.FileSource),
                   MakeDatum<TFloatTimeSeriesDatum>(value, period));
        }
        return;
    }
    // Constraint rows are collected by period and not inserted one by one, because Commit makes a
    // single value of the whole list of a period.
    if (const auto it = FConstraintTableColumns.find(table); it != FConstraintTableColumns.end()) {
        const TConstraintsParserColumnIDSet& p = it->second;
        const TDatePeriod period = ReadPeriod(Line, p.TimestampCol);
        if (!FiltersHold(Line, p.Filters))
            return;
        // The size is tested without its sign, so -25 is kept like 25, while exactly 0 is dropped.
        // The test below is written as a negation so that a value that is not a number is dropped
        // as well.
        const float marginal = static_cast<float>(Line.AsFloat(p.MarginalValueCol));
        // A marginal value this small does not bind.
        if (!(std::fabs(marginal) > 0.001f))
            return;
        TConstraintValue v;
        v.Name = FieldText(Line.AsUtf8(p.IDCol));
        v.Limit = static_cast<float>(Line.AsFloat(p.LimitCol));
        v.MarginalValue = marginal;
        // A period enters the order list only when its first constraint arrives, so it stands
        // there once and Commit goes through the periods in the order of the file.
        auto list = FConstraints.find(period);
        if (list == FConstraints.end()) {
            list = FConstraints.insert(period, {});
            FConstraintOrder.append(period);
        }
        list->append(std::move(v));
        return;
    }
    // Needs the header first, since the positions come from it. The field is copied because the
    // view points into the row, and it stays in force until another CASE_SOLUTION row replaces it.
    if (table == "CASE_SOLUTION" && FCaseSolutionAnnounced) {
        for (const TColumnIndexVariableData& c : FCaseSolutionTableColumns.Columns)
            if (c.ColumnName == QLatin1StringView("INTERVENTION"))
                FCaseSolutionIntervention.assign(Line.AsUtf8(c.ColumnIndex));
    }
}

// Hands over what the rows have gathered: first the old values of the file source are cleared if
// that is asked for, then the held values go in, then one constraint list per period.
void TLineProcessor::Commit()
{
    // Clearing must come before the inserts, or it would remove the new values too. The flag is
    // reset, so a further Commit adds to the values and does not clear them again.
    if (FClearOnCommit) {
        FAvalanche->ClearFileSource(CFFileSpec.FileSource);
        FClearOnCommit = false;
    }
    for (TPendingValue& v : FPending)
        FAvalanche->InsertLiveDatum(v.Period, v.Series, std::move(v.Value));
    FPending.clear();
    // The lists belong to no single node, so the series has an empty name. A period without a
    // binding constraint gets no list.
    const auto listing = TSeriesSpec::Create(TNodeType::Constraints, QString(), TVariable::Listing, CFFileSpec.FileSource);
    for (const TDatePeriod& period : std::as_const(FConstraintOrder))
        FAvalanche->InsertLiveDatum(period, listing,
                                    MakeDatum<TConstraintsTimeSeriesDatum>(
                                        TListEnumerable<TConstraintValue>::Create(FConstraints.value(period)), period));
    // Emptied so that a further Commit does not insert the same lists again. The column positions
    // and the intervention value are kept.
    FConstraints.clear();
    FConstraintOrder.clear();
}

TScadaLineProcessor::TScadaLineProcessor(IAvalanchePtr Avalanche) : TLineProcessor(std::move(Avalanche))
{
    // The same file source as in TDispatchLineProcessor, so clearing that source affects the
    // values of both. The series differ by node type and variable. No schema is set, so the table
    // name alone selects the rows.
    CFFileSpec.FileSource = TSeriesFileSource::Dispatch;
    CFFileSpec.TimestampCol = QStringLiteral("SETTLEMENTDATE");
    CFFileSpec.TimestampFormat = TTimestampFormat::tsfNEM;
    CFFileSpec.FloatTables.insert(
        QStringLiteral("UNIT_SCADA"),
        TFloatValueTable::Create(TNodeType::GenUnit, QStringLiteral("DUID"),
                                 {TColumnVariablePair::Create(TVariable::Initial, QStringLiteral("SCADAVALUE"))}, {}));
}

TDispatchLineProcessor::TDispatchLineProcessor(IAvalanchePtr Avalanche) : TLineProcessor(std::move(Avalanche))
{
    CFFileSpec.FileSource = TSeriesFileSource::Dispatch;
    CFFileSpec.Schema = QStringLiteral("DISPATCH");
    CFFileSpec.TimestampCol = QStringLiteral("DISPATCHINTERVAL");
    CFFileSpec.TimestampFormat = TTimestampFormat::tsfDIString;
    // Prices are read from the rows with intervention 0, whereas the tables below follow the case
    // solution. With a case value of "1", prices still come from the "0" rows, but demand, flows
    // and constraints come from the "1" rows.
    CFFileSpec.FloatTables.insert(
        QStringLiteral("PRICE"),
        TFloatValueTable::Create(TNodeType::Region, QStringLiteral("REGIONID"),
                                 {TColumnVariablePair::Create(TVariable::DispatchRRP, QStringLiteral("RRP"))},
                                 {NoIntervention()}));
    CFFileSpec.FloatTables.insert(QStringLiteral("REGIONSUM"),
                                  TFloatValueTable::Create(TNodeType::Region, QStringLiteral("REGIONID"),
                                                           RegionColumns(), {CaseFilter()}));
    CFFileSpec.FloatTables.insert(QStringLiteral("INTERCONNECTORRES"),
                                  TFloatValueTable::Create(TNodeType::Interc, QStringLiteral("INTERCONNECTORID"),
                                                           InterconnectorColumns(QStringLiteral("METEREDMWFLOW")),
                                                           {CaseFilter()}));
    CFFileSpec.ConstraintsTables.insert(
        QStringLiteral("CONSTRAINT"),
        TConstraintsParserSpec::Create(QStringLiteral("CONSTRAINT"), QStringLiteral("CONSTRAINTID"),
                                       QStringLiteral("MARGINALVALUE"), QStringLiteral("RHS"), {CaseFilter()}));
    // CaseFilter depends on this column: without it no row would set the intervention value that
    // the filters compare with.
    CFFileSpec.CaseSolutionTable.Columns = {
        TColumnVariablePair::Create(TVariable::Intervention, QStringLiteral("INTERVENTION"))};
}

TP5LineProcessor::TP5LineProcessor(IAvalanchePtr Avalanche) : TReplacingLineProcessor(std::move(Avalanche))
{
    // Holding lets Commit clear the previous values of the source before the new ones go in;
    // values inserted row by row would be cleared with them.
    SetHoldValues(true);
    CFFileSpec.FileSource = TSeriesFileSource::P5;
    CFFileSpec.TimestampCol = QStringLiteral("INTERVAL_DATETIME");
    CFFileSpec.TimestampFormat = TTimestampFormat::tsfNEM;
    // In this file the price stands in the same table as the other region values, so it joins
    // their list. The tables have no filters, so no case solution is needed.
    auto region = RegionColumns();
    region.prepend(TColumnVariablePair::Create(TVariable::DispatchRRP, QStringLiteral("RRP")));
    CFFileSpec.FloatTables.insert(QStringLiteral("REGIONSOLUTION"),
                                  TFloatValueTable::Create(TNodeType::Region, QStringLiteral("REGIONID"), region, {}));
    CFFileSpec.FloatTables.insert(QStringLiteral("INTERCONNECTORSOLN"),
                                  TFloatValueTable::Create(TNodeType::Interc, QStringLiteral("INTERCONNECTORID"),
                                                           InterconnectorColumns(QStringLiteral("MWFLOW")), {}));
    CFFileSpec.ConstraintsTables.insert(
        QStringLiteral("CONSTRAINTSOLUTION"),
        TConstraintsParserSpec::Create(QStringLiteral("CONSTRAINTSOLUTION"), QStringLiteral("CONSTRAINTID"),
                                       QStringLiteral("MARGINALVALUE"), QStringLiteral("RHS"), {}));
}

TP30LineProcessor::TP30LineProcessor(IAvalanchePtr Avalanche) : TReplacingLineProcessor(std::move(Avalanche))
{
    SetHoldValues(true);
    CFFileSpec.FileSource = TSeriesFileSource::P30;
    CFFileSpec.TimestampCol = QStringLiteral("DATETIME");
    CFFileSpec.TimestampFormat = TTimestampFormat::tsfNEM;
    // Here prices have a table of their own with the fixed filter on "0", apart from the region
    // values, which follow the case solution as in the dispatch file.
    CFFileSpec.FloatTables.insert(
        QStringLiteral("REGION_PRICES"),
        TFloatValueTable::Create(TNodeType::Region, QStringLiteral("REGIONID"),
                                 {TColumnVariablePair::Create(TVariable::DispatchRRP, QStringLiteral("RRP"))},
                                 {NoIntervention()}));
    CFFileSpec.FloatTables.insert(QStringLiteral("REGION_SOLUTION"),
                                  TFloatValueTable::Create(TNodeType::Region, QStringLiteral("REGIONID"),
                                                           RegionColumns(), {CaseFilter()}));
    CFFileSpec.FloatTables.insert(QStringLiteral("INTERCONNECTOR_SOLN"),
                                  TFloatValueTable::Create(TNodeType::Interc, QStringLiteral("INTERCONNECTORID"),
                                                           InterconnectorColumns(QStringLiteral("MWFLOW")),
                                                           {CaseFilter()}));
    CFFileSpec.ConstraintsTables.insert(
        QStringLiteral("CONSTRAINT_SOLUTION"),
        TConstraintsParserSpec::Create(QStringLiteral("CONSTRAINT_SOLUTION"), QStringLiteral("CONSTRAINTID"),
                                       QStringLiteral("MARGINALVALUE"), QStringLiteral("RHS"), {CaseFilter()}));
    // Supplies the value for the three CaseFilter tables above.
    CFFileSpec.CaseSolutionTable.Columns = {
        TColumnVariablePair::Create(TVariable::Intervention, QStringLiteral("INTERVENTION"))};
}

TSTPASALineProcessor::TSTPASALineProcessor(IAvalanchePtr Avalanche) : TReplacingLineProcessor(std::move(Avalanche))
{
    SetHoldValues(true);
    CFFileSpec.FileSource = TSeriesFileSource::STPASA;
    CFFileSpec.TimestampCol = QStringLiteral("INTERVAL_DATETIME");
    CFFileSpec.TimestampFormat = TTimestampFormat::tsfNEM;
    // The table names equal those of the P5 file, but several columns differ, so the shared column
    // lists do not fit. Price and Gen are not read. The filter keeps the rows of one run type, so
    // that another run's rows for the same region and period do not mix in.
    CFFileSpec.FloatTables.insert(
        QStringLiteral("REGIONSOLUTION"),
        TFloatValueTable::Create(
            TNodeType::Region, QStringLiteral("REGIONID"),
            {TColumnVariablePair::Create(TVariable::ScheduledDemand, QStringLiteral("DEMAND50")),
             TColumnVariablePair::Create(TVariable::EstimatedDemand, QStringLiteral("DEMAND_AND_NONSCHEDGEN")),
             TColumnVariablePair::Create(TVariable::Avail, QStringLiteral("AGGREGATECAPACITYAVAILABLE")),
             TColumnVariablePair::Create(TVariable::SemiSchedGen, QStringLiteral("LOR_SEMISCHEDULEDCAPACITY")),
             TColumnVariablePair::Create(TVariable::NonSchedGen, QStringLiteral("TOTALINTERMITTENTGENERATION"))},
            {LorRun()}));
    CFFileSpec.FloatTables.insert(
        QStringLiteral("INTERCONNECTORSOLN"),
        TFloatValueTable::Create(
            TNodeType::Interc, QStringLiteral("INTERCONNECTORID"),
            {TColumnVariablePair::Create(TVariable::Flow, QStringLiteral("CAPACITYMWFLOW")),
             TColumnVariablePair::Create(TVariable::ExportLimit, QStringLiteral("CALCULATEDEXPORTLIMIT")),
             TColumnVariablePair::Create(TVariable::ImportLimit, QStringLiteral("CALCULATEDIMPORTLIMIT"))},
            {LorRun()}));
    // The marginal value and the limit come from the columns with the CAPACITY prefix, unlike in
    // the other constraint tables.
    CFFileSpec.ConstraintsTables.insert(
        QStringLiteral("CONSTRAINTSOLUTION"),
        TConstraintsParserSpec::Create(QStringLiteral("CONSTRAINTSOLUTION"), QStringLiteral("CONSTRAINTID"),
                                       QStringLiteral("CAPACITYMARGINALVALUE"), QStringLiteral("CAPACITYRHS"),
                                       {LorRun()}));
}

// Takes the file name because one column name depends on the date in it. Only the region table is
// read, without filters.
TMTPASALineProcessor::TMTPASALineProcessor(IAvalanchePtr Avalanche, const QString& FileName)
    : TReplacingLineProcessor(std::move(Avalanche))
{
    SetHoldValues(true);
    CFFileSpec.FileSource = TSeriesFileSource::MTPASA;
    CFFileSpec.TimestampCol = QStringLiteral("DAY");
    CFFileSpec.TimestampFormat = TTimestampFormat::tsfNEM;
    // The semi-scheduled column was renamed in the files of 14 December 2020 on.
    const QString name = FileName.mid(FileName.lastIndexOf(QLatin1Char('/')) + 1);
    // Searched for and not expected at the start, so a name with something before the prefix still
    // gives its date.
    const qsizetype at = name.indexOf(QLatin1StringView("PUBLIC_MTPASA_"));
    const TDateTime date = at < 0 ? 0 : ZuDateUtils::ExtractDate(QStringView(name).mid(at), u"PUBLIC_MTPASA_");
    // A name without the prefix has date 0 and gets the older column name. The day of the change
    // itself counts as renamed.
    const bool renamed = date != 0 && date >= EncodeDate(2020, 12, 14);
    // The choice has to fit the file: a column that is not in the header raises the missing column
    // error.
    const QString semi = renamed ? QStringLiteral("TOTALSEMISCHEDULEGEN50") : QStringLiteral("TOTALSEMISCHEDULEDGEN50");
    CFFileSpec.FloatTables.insert(
        QStringLiteral("REGIONRESULT"),
        TFloatValueTable::Create(
            TNodeType::Region, QStringLiteral("REGIONID"),
            {TColumnVariablePair::Create(TVariable::Avail, QStringLiteral("AGGREGATEINSTALLEDCAPACITY")),
             TColumnVariablePair::Create(TVariable::SemiSchedGen, semi),
             TColumnVariablePair::Create(TVariable::NonSchedGen, QStringLiteral("TOTALINTERMITTENTGEN50"))},
            {}));
}

// Reads one whole file and commits it. After a failed row Commit is not reached, so held values
// and constraint lists do not get into the avalanche through this call.
void ProcessLiveFile(TLineProcessor& Processor, QByteArrayView Data, const QString& FileName)
{
    TCSVFileParserSingle parser;
    // Header rows stand among the data, one for each table, so the parser must pass them on as
    // plain rows for ProcessLine to interpret.
    parser.SetHasHeaderRow(false);
    parser.SetHandler([&Processor](TCSVFileParserAbs& Row) { Processor.ProcessLine(Row); });
    try {
        parser.ParseData(Data);
    } catch (const Exception& e) {
        // Adds the file name, which the processor does not know when it raises. Commit stands
        // outside the try block, so its exceptions pass unchanged.
        throw EDataFailure(FileName + QStringLiteral(": ") + e.Message());
    }
    Processor.Commit();
}

} // namespace qv
