#pragma once
// Line processors of the market operator's live report files: "I" rows name a table's
// columns, "D" rows carry its records, every other row is ignored. A processor turns
// one file's rows into time-series values for the Avalanche cache. The engine is
// table-driven; each subclass only fills the table description.
//
// A row is handed over as the CSV reader's current row (cells as views over the file's
// bytes, numbers with "." as decimal separator).
//
// The forecast processors (P5, P30, STPASA, MTPASA) replace their source by whole files
// only: their values are held until Commit, which clears the source (after
// ClearExisting) and fills it. A file that fails half way leaves the cache as it was.

#include "Avalanche.h"

#include <QHash>
#include <QList>
#include <QString>

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qv {

class TCSVFileParserAbs;

struct TColumnVariablePair
{
    TVariable Variable{};
    QString ColumnName;
    static TColumnVariablePair Create(TVariable qVariable, const QString& qColumn) { return {qVariable, qColumn}; }
};

// Stands for the intervention flag of the last case-solution row read.
inline constexpr const char* CaseSolutionInterventionValue = "@CASE_SOLUTION_INTERVENTION";

struct TFilter
{
    QString FilterCol;
    QString Value;
    static TFilter Create(const QString& qFilterCol, const QString& qValue) { return {qFilterCol, qValue}; }
};

struct TFloatValueTable
{
    TNodeType NodeType{};
    QString KeyCol;
    QList<TColumnVariablePair> Columns;
    QList<TFilter> Filters;
    static TFloatValueTable Create(TNodeType qNodeType, const QString& qKeyCol, QList<TColumnVariablePair> qColumns,
                                   QList<TFilter> qFilters)
    {
        return {qNodeType, qKeyCol, std::move(qColumns), std::move(qFilters)};
    }
};

struct TConstraintsParserSpec
{
    QString TableName;
    QString IDCol;
    QString MarginalValueCol;
    QString LimitCol;
    QList<TFilter> Filters;
    static TConstraintsParserSpec Create(const QString& qTableName, const QString& qIDCol,
                                         const QString& qMarginalValueCol, const QString& qLimitCol,
                                         QList<TFilter> qFilters)
    {
        return {qTableName, qIDCol, qMarginalValueCol, qLimitCol, std::move(qFilters)};
    }
};

struct TCaseSolutionValueTable
{
    QList<TColumnVariablePair> Columns;
};

enum class TTimestampFormat : std::uint8_t { tsfDIString, tsfNEM };

struct TFileSpec
{
    TSeriesFileSource FileSource = TSeriesFileSource::Dispatch;
    QHash<QString, TFloatValueTable> FloatTables;
    QHash<QString, TConstraintsParserSpec> ConstraintsTables;
    TCaseSolutionValueTable CaseSolutionTable;
    QString TimestampCol;
    TTimestampFormat TimestampFormat = TTimestampFormat::tsfNEM;
    // When set, rows of another report are ignored.
    QString Schema;
};

// Column positions worked out from an "I" row.
struct TColumnIndexVariableData
{
    TVariable Variable{};
    QString ColumnName;
    int ColumnIndex = -1;
};

struct TFilterPrecalc
{
    int FilterCol = -1;
    std::string Value; // the bytes to match; CaseSolutionInterventionValue stands for the flag
    bool IsCaseIntervention = false;
};

struct TFloatValueTablePrecalc
{
    TNodeType NodeType{};
    int KeyCol = -1;
    int TimestampCol = -1;
    std::vector<TColumnIndexVariableData> Columns;
    std::vector<TFilterPrecalc> Filters;
};

struct TConstraintsParserColumnIDSet
{
    int TimestampCol = -1;
    int IDCol = -1;
    int MarginalValueCol = -1;
    int LimitCol = -1;
    std::vector<TFilterPrecalc> Filters;
};

struct TCaseSolutionValueTablePrecalc
{
    std::vector<TColumnIndexVariableData> Columns;
};

class TLineProcessor
{
public:
    explicit TLineProcessor(IAvalanchePtr Avalanche);
    virtual ~TLineProcessor() = default;

    TLineProcessor(const TLineProcessor&) = delete;
    TLineProcessor& operator=(const TLineProcessor&) = delete;

    // One row of the file, as the reader's current row.
    void ProcessLine(const TCSVFileParserAbs& Line);
    // Inserts what was held back: the binding constraints and, for a forecast source,
    // its values (after clearing it when ClearExisting was called).
    void Commit();

    const TFileSpec& FileSpec() const { return CFFileSpec; }

protected:
    // The forecast processors hold their values until Commit.
    void SetHoldValues(bool Value) { FHoldValues = Value; }
    void SetClearOnCommit() { FClearOnCommit = true; }

    IAvalanchePtr FAvalanche;
    TFileSpec CFFileSpec;

private:
    struct THash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    template <class T>
    using TByName = std::unordered_map<std::string, T, THash, std::equal_to<>>;

    struct TPendingValue
    {
        TDatePeriod Period;
        TSeriesSpec Series;
        ITimeSeriesDatumPtr Value;
    };

    void PrecalculateFloatColumnHeaders(const TFloatValueTable& Spec, const QHash<QString, int>& Columns,
                                        const QString& TimestampCol, TFloatValueTablePrecalc& Result) const;
    void PrecalculateConstraintColumnHeaders(const TConstraintsParserSpec& Spec, const QHash<QString, int>& Columns,
                                             const QString& TimestampCol, TConstraintsParserColumnIDSet& Result) const;
    void PrecalculateCaseSolutionColumnHeaders(const TCaseSolutionValueTable& Spec, const QHash<QString, int>& Columns,
                                               TCaseSolutionValueTablePrecalc& Result) const;
    void ProcessHeader(const TCSVFileParserAbs& Line, const QString& Table);
    bool FiltersHold(const TCSVFileParserAbs& Line, const std::vector<TFilterPrecalc>& Filters) const;
    TDatePeriod ReadPeriod(const TCSVFileParserAbs& Line, int Column);
    void Insert(TDatePeriod Period, const TSeriesSpec& Series, ITimeSeriesDatumPtr Value);

    std::string FCaseSolutionIntervention;
    TByName<TFloatValueTablePrecalc> FFloatTableColumns;
    TByName<TConstraintsParserColumnIDSet> FConstraintTableColumns;
    QHash<TDatePeriod, QList<TConstraintValue>> FConstraints;
    QList<TDatePeriod> FConstraintOrder;
    TCaseSolutionValueTablePrecalc FCaseSolutionTableColumns;
    bool FCaseSolutionAnnounced = false;
    std::string FSchema;
    bool FHoldValues = false;
    bool FClearOnCommit = false;
    std::vector<TPendingValue> FPending;
    // Rows of one interval share their time stamp: it is read once.
    std::string FLastTimestamp;
    TDatePeriod FLastPeriod{};
    bool FHasLastPeriod = false;
};

// The forecast sources, replaced by whole files.
class TReplacingLineProcessor : public TLineProcessor
{
public:
    using TLineProcessor::TLineProcessor;
    // The source is cleared at Commit, so the cache never shows it half read.
    void ClearExisting() { SetClearOnCommit(); }
};

class TScadaLineProcessor final : public TLineProcessor
{
public:
    explicit TScadaLineProcessor(IAvalanchePtr Avalanche);
};

class TDispatchLineProcessor final : public TLineProcessor
{
public:
    explicit TDispatchLineProcessor(IAvalanchePtr Avalanche);
};

class TP5LineProcessor final : public TReplacingLineProcessor
{
public:
    explicit TP5LineProcessor(IAvalanchePtr Avalanche);
};

class TP30LineProcessor final : public TReplacingLineProcessor
{
public:
    explicit TP30LineProcessor(IAvalanchePtr Avalanche);
};

class TSTPASALineProcessor final : public TReplacingLineProcessor
{
public:
    explicit TSTPASALineProcessor(IAvalanchePtr Avalanche);
};

class TMTPASALineProcessor final : public TReplacingLineProcessor
{
public:
    TMTPASALineProcessor(IAvalanchePtr Avalanche, const QString& FileName);
};

// Reads a whole live file from its bytes into the processor and commits it. A failure
// raises EDataFailure naming the file and the line.
void ProcessLiveFile(TLineProcessor& Processor, QByteArrayView Data, const QString& FileName);

} // namespace qv
