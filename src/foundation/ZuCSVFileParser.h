#pragma once
// CSV readers that hand each row to the caller's handlers, with typed access to its
// cells by index or by column name: a plain file with one header row
// (TCSVFileParser / TCSVFileParserSingle) and the market operator's multi-section
// report files with "C", "I" and "D" rows (TCSVFileParserMulti).
//
// Lines are split over the bytes they were read into: a cell becomes a QString only
// when a handler asks for one, numbers are read straight from the bytes with "." as
// decimal separator, and column names are indexed once per header row.

#include "DateTimeCore.h"
#include "Format.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;

namespace qv {

namespace CsvParallel {
struct TParallelChunk;
class TChunkSource;
}
class TCSVChunkParser;
class TCSVDecompressor;
class TCSVFileParserAbs;
class TCSVLineReader;

using TSectionAcceptRowFunc = std::function<bool(TCSVFileParserAbs& Parser, bool& Continue)>;
using TSectionProcessRowProc = std::function<void(TCSVFileParserAbs& Parser)>;
using TSectionProc = std::function<void(TCSVFileParserAbs& Parser, bool& Continue)>;
// Called with the parser at a section's header row; the proc it gives (none to skip)
// gets the rows from line FirstLine on, up to the next header row (see AddChunkHandler).
using TSectionChunkFunc = std::function<TSectionProcessRowProc(TCSVFileParserAbs& Parser, int FirstLine)>;

struct TSectionHandler
{
    TSectionAcceptRowFunc AcceptHeaderRowFunc;
    TSectionAcceptRowFunc AcceptDataRowFunc;
    TSectionProcessRowProc ProcessDataRowProc;

    void Clear();
};

// Section handlers by SchemaName + "-" + SectionName (compared case-sensitively).
class TSectionHandlers : public QHash<QString, TSectionHandler>
{
public:
    static QString GenerateKey(const QString& SchemaName, const QString& SectionName);
};

class TCSVFileParserAbs
{
public:
    using TMoreDataFunc = std::function<bool()>;
    using TGetLineFunc = std::function<QString()>;
    using TAcceptFileFunc = std::function<bool(const QString& FirstLine)>;

    TCSVFileParserAbs();
    virtual ~TCSVFileParserAbs();

    TCSVFileParserAbs(const TCSVFileParserAbs&) = delete;
    TCSVFileParserAbs& operator=(const TCSVFileParserAbs&) = delete;

    // Each raises what a handler raised, as EDataFailure "Parse error on line <n>: ..."
    // (lines counted from 1, as an editor does), and a decompression error as it is;
    // AfterParse runs in every case. A line after the first that begins with a UTF-8
    // byte-order mark (files joined together) is logged with the file and line and
    // read without the mark.
    void Parse(const TMoreDataFunc& MoreDataFunc, const TGetLineFunc& GetLineFunc);
    void Parse(const QStringList& Data);
    // UTF-8 unless the stream begins with another byte-order mark; CR, LF or CR LF.
    void Parse(QIODevice& Data);
    // SourceName names the data in messages (a zip entry, say).
    void Parse(QIODevice& Data, const QString& SourceName);
    // Raises EInOutError when the file cannot be opened.
    void Parse(const QString& FileName);
    // The bytes of a whole file in memory.
    void ParseData(QByteArrayView Data);

    // What AcceptFileFunc says of the file's first line (empty for an empty file).
    static bool PeekAtFirstLine(const QString& FileName, const TAcceptFileFunc& AcceptFileFunc);

    int ColumnCount() const { return static_cast<int>(FCurrentValues.size()); }
    int CurrentRow() const { return FCurrentRow; }
    // The line of the file being read, counted from 1; 0 before the first.
    int CurrentLineNumber() const { return FLineNumber; }
    // The file being parsed, for messages; empty for data that came from no file.
    const QString& SourceName() const { return FSourceName; }
    QString CurrentRowAsString() const;
    const QString& ErrorMessage() const { return FErrorMessage; }
    bool Compressed() const { return FCompressed; }
    void SetCompressed(bool Value) { FCompressed = Value; }
    void SetDateFormat(const QString& Format);

    int ColumnIndex(const QString& ColumnName) const;
    bool HasColumn(const QString& ColumnName) const { return ColumnIndex(ColumnName) >= 0; }
    void GetColumnIndexes(const QStringList& Names, QList<int>& Indexes) const;
    // The indexes of NamePrefix + "1" .. NamePrefix + NameCount, -1 for a missing one.
    void GetNumberedColumnIndexes(const QString& NamePrefix, int NameCount, QList<int>& Indexes) const;

    // Cell access. An index outside 0 .. ColumnCount - 1 raises EDataFailure
    // "Invalid column index: <i>", an unknown name "Invalid column name: <name>";
    // a cell that does not convert raises EConvertError. The number and date getters
    // remember what they read (see TNumberMemo), so one parser's getters are for one
    // thread at a time, as its rows are.
    QString AsString(int Index) const { return ToQString(Cell(Index)); }
    QString AsString(const QString& ColumnName) const { return AsString(IndexOf(ColumnName)); }
    // The cell's UTF-8 bytes, valid while the row is current.
    std::string_view AsUtf8(int Index) const { return Cell(Index); }
    std::string_view AsUtf8(const QString& ColumnName) const { return Cell(IndexOf(ColumnName)); }
    // Decimal, or hexadecimal after "$" or "0x".
    int AsInteger(int Index) const;
    int AsInteger(const QString& ColumnName) const { return AsInteger(IndexOf(ColumnName)); }
    int AsIntegerDef(int Index, int Default) const;
    int AsIntegerDef(const QString& ColumnName, int Default) const;
    std::int64_t AsInt64(int Index) const;
    std::int64_t AsInt64(const QString& ColumnName) const { return AsInt64(IndexOf(ColumnName)); }
    std::int64_t AsInt64Def(int Index, std::int64_t Default) const;
    std::int64_t AsInt64Def(const QString& ColumnName, std::int64_t Default) const;
    double AsFloat(int Index) const;
    double AsFloat(const QString& ColumnName) const { return AsFloat(IndexOf(ColumnName)); }
    double AsFloatDef(int Index, double Default) const;
    double AsFloatDef(const QString& ColumnName, double Default) const;
    bool TryAsFloat(int Index, double& Value) const;
    bool TryAsFloat(const QString& ColumnName, double& Value) const;
    // Date "yyyy/mm/dd" (unless SetDateFormat changed it), a blank, time "hh:mm:ss".
    TDateTime AsDateTime(int Index) const;
    TDateTime AsDateTime(const QString& ColumnName) const { return AsDateTime(IndexOf(ColumnName)); }
    bool TryAsDateTime(int Index, TDateTime& Value) const;
    bool TryAsDateTime(const QString& ColumnName, TDateTime& Value) const;
    // Many cells of the row in one call, for loaders that read most of a wide row:
    // Values[k] gets cell Indexes[k] as TryAsFloat / TryAsDateTime reads it, or Default
    // where that gives false; a bad index raises as the getters do. Gives how many read.
    int TryAsFloats(std::span<const int> Indexes, double* Values, double Default = 0) const;
    int TryAsDateTimes(std::span<const int> Indexes, TDateTime* Values, TDateTime Default = 0) const;
    // An integer: true unless 0.
    bool AsBoolean(int Index) const { return AsInteger(Index) != 0; }
    bool AsBoolean(const QString& ColumnName) const { return AsBoolean(IndexOf(ColumnName)); }
    // False, with an empty text, for a bad index or name.
    bool TryGetValue(int Index, QString& Value) const;
    bool TryGetValue(const QString& ColumnName, QString& Value) const;
    void SetString(int Index, const QString& Value);
    void SetString(const QString& ColumnName, const QString& Value) { SetString(IndexOf(ColumnName), Value); }

    // The current row written back as one CSV line.
    QString BuildLine() const;

    virtual void Clear();

protected:
    virtual void BeforeParse() {}
    virtual bool IsHeaderRow() = 0;
    virtual bool IsDataRow() = 0;
    virtual void ProcessHeaderRow(bool& Continue) { Continue = true; }
    virtual void BeforeDataRow() {}
    virtual void ProcessOtherRow() {}
    virtual void AfterParse() {}
    virtual bool AcceptDataRow(bool& Continue)
    {
        Continue = true;
        return true;
    }
    virtual void ProcessDataRow() {}

    // For the subclasses' row tests: the cell's bytes without a range check (empty
    // beyond the row).
    std::string_view CellOrEmpty(int Index) const
    {
        return Index >= 0 && Index < ColumnCount() ? FCurrentValues[static_cast<std::size_t>(Index)]
                                                   : std::string_view();
    }

    // Next(Line, Cells, Scratch) reads and splits one line; false at the end. The first
    // line read is line LineBase + 1.
    template <class TNext>
    void Run(TNext&& Next, int LineBase = 0);
    // The bytes of the current line (without a byte-order mark that was dropped).
    std::string_view CurrentLine() const { return FCurrentLine; }
    void SetLineNumber(int Value) { FLineNumber = Value; }

private:
    friend class TCSVChunkParser;
    friend class TCSVFileParserMulti;

    // A line that begins as a byte-order mark does goes to DropLaterMark.
    void CheckLineStart(std::string_view& Line, std::vector<std::string_view>& Cells)
    {
        if (!Line.empty() && Line.front() == '\xEF') [[unlikely]]
            DropLaterMark(Line, Cells);
    }
    void DropLaterMark(std::string_view& Line, std::vector<std::string_view>& Cells);
    void RunRows(TCSVLineReader& Reader);
    void KeepCurrentRow();
    void HandleRow(bool& Continue);
    void RebuildColumnIndexes();

    std::string_view Cell(int Index) const
    {
        if (Index < 0 || Index >= ColumnCount())
            RaiseInvalidIndex(Index);
        return FCurrentValues[static_cast<std::size_t>(Index)];
    }
    int IndexOf(const QString& ColumnName) const;
    bool ReadFloat(int Index, double& Value) const;
    [[noreturn]] static void RaiseInvalidIndex(int Index);
    static QString ToQString(std::string_view Text);

    // A column's last "yyyy/mm/dd hh:nn:ss" and its value, and its last number cell of
    // up to eight bytes (a blank among them): most rows repeat the cells of the row
    // before. Only equal bytes are taken, so a stale entry is never wrong.
    struct TStampMemo
    {
        std::uint64_t Head, Middle, Tail; // bytes 0-7, 8-15, 11-18
        TDateTime Value;
    };
    struct TNumberMemo
    {
        std::uint64_t Bytes; // the cell's bytes, zeros beyond it
        std::size_t Size;
        bool Read;
        double Value;
    };
    static constexpr std::size_t MemoCount = 64; // columns share an entry modulo this
    bool ReadStamp19(int Index, const char* Text, TDateTime& Value) const;
    bool ReadNumberCell(int Index, std::string_view Text, double& Value) const;
    // Nine bytes from Cell on lie in the row's bytes (see SetRowBytes).
    bool WideReadable(const char* Cell) const;
    // The bytes the current row was split from (the reader's buffer, or the line): a
    // short cell with nine of them from its start on is read a word at a time.
    void SetRowBytes(const char* Begin, std::size_t Size)
    {
        FBytes = Begin;
        FWideSpan = Size >= 9 ? Size - 8 : 0;
    }

    std::vector<std::string_view> FCurrentValues;
    std::vector<std::string_view> FLineValues;
    mutable std::array<TStampMemo, MemoCount> FStampMemos;
    mutable std::array<TNumberMemo, MemoCount> FNumberMemos{};
    const char* FBytes = nullptr;
    std::size_t FWideSpan = 0;
    std::string FScratch;
    std::deque<std::string> FSetValues;
    QHash<QString, int> FColumnIndexes;
    TFormatSettings FDateTimeFormat;
    bool FDefaultDateFormat = true; // "yyyy/mm/dd": the byte reader serves
    int FCurrentRow = 0;
    int FLineNumber = 0;
    QString FSourceName;
    std::string_view FCurrentLine;
    std::string FLastLine;
    QString FErrorMessage;
    std::unique_ptr<TCSVDecompressor> FCSVDecompressor;
    bool FCompressed = false;
};

// A plain CSV file whose first row names the columns (unless HasHeaderRow is false).
class TCSVFileParser : public TCSVFileParserAbs
{
public:
    bool HasHeaderRow() const { return FHasHeaderRow; }
    void SetHasHeaderRow(bool Value) { FHasHeaderRow = Value; }

protected:
    bool IsHeaderRow() override { return FHasHeaderRow && CurrentRow() == 0; }
    bool IsDataRow() override { return !IsHeaderRow(); }

private:
    bool FHasHeaderRow = true;
};

class TCSVFileParserSingle : public TCSVFileParser
{
public:
    void SetHandler(TSectionProcessRowProc ProcessDataRowProc);
    void SetHandler(TSectionAcceptRowFunc AcceptDataRowFunc, TSectionProcessRowProc ProcessDataRowProc);
    void SetHandler(TSectionAcceptRowFunc AcceptHeaderRowFunc, TSectionAcceptRowFunc AcceptDataRowFunc,
                    TSectionProcessRowProc ProcessDataRowProc);

protected:
    void ProcessHeaderRow(bool& Continue) override;
    bool AcceptDataRow(bool& Continue) override;
    void ProcessDataRow() override;

private:
    TSectionHandler FRowHandler;
};

// The market operator's report files: "I" rows head a section named by the report and
// sub-report in cells 2 and 3, "D" rows hold its data and go to that section's
// handler; every other row is ignored, but the parser notes whether the file ended with
// its "C" end-of-report row, so that a caller can refuse a file that was cut off.
class TCSVFileParserMulti : public TCSVFileParserAbs
{
public:
    void AddHandler(const QString& SchemaName, const QString& SectionName, TSectionProcessRowProc ProcessDataRowProc);
    void AddHandler(const QString& SchemaName, const QString& SectionName, TSectionAcceptRowFunc AcceptDataRowFunc,
                    TSectionProcessRowProc ProcessDataRowProc);
    void AddHandler(const QString& SchemaName, const QString& SectionName, TSectionAcceptRowFunc AcceptHeaderRowFunc,
                    TSectionAcceptRowFunc AcceptDataRowFunc, TSectionProcessRowProc ProcessDataRowProc);
    // A handler that takes a section's rows in runs, in any order and on any thread:
    // ChunkFunc runs at each header row of the section with the line its rows start at,
    // and in a parallel parse again where a chunk starts inside the section (with the
    // parser at a copy of the header row), so FirstLine orders the runs as the file
    // does. ChunkFunc and the procs it gives must be safe to run on several threads.
    // Replaces AddHandler's handler for the section, and the other way round.
    void AddChunkHandler(const QString& SchemaName, const QString& SectionName, TSectionChunkFunc ChunkFunc);

    // ParseData on up to Threads threads of the global thread pool, the calling thread
    // among them. The bytes are cut at line ends into chunks split and read at once;
    // chunk handlers get their runs on the workers, every other handler, the section
    // proc and EndOfReportRead see the rows in file order on the calling thread, as
    // ParseData gives them. An error is the one ParseData raises (the first bad line);
    // chunk handlers may by then have had rows after it, as after a stop. The handlers
    // must not change while it runs. Small or UTF-16 data, a row-compressed file or
    // one thread: ParseData.
    void ParseDataParallel(QByteArrayView Data, int Threads);
    // The same over a stream (a zip entry, say): the calling thread reads blocks of a
    // megabyte or so and hands them out as they come, at most a few per thread ahead
    // of the rows handed out, and reads into a block again once its rows were handed
    // out. A stream of less than two blocks, UTF-16 or row-compressed text, or one
    // thread: read whole, then ParseData. Raises EInOutError as the line reader does
    // when the stream fails, once the rows before the failure were handed out.
    void ParseParallel(QIODevice& Data, const QString& SourceName, int Threads);

    // Runs at every "I" row once its columns are indexed; clearing Continue ends the parse.
    const TSectionProc& SectionProc() const { return FSectionProc; }
    void SetSectionProc(TSectionProc Value) { FSectionProc = std::move(Value); }

    // After a parse: the last row that was not empty was "C,END OF REPORT,...".
    bool EndOfReportRead() const { return FEndOfReportRead; }

    void Clear() override;

protected:
    void BeforeParse() override
    {
        FEndOfReportRead = false;
        FCurrentChunkProc = nullptr;
    }
    void BeforeDataRow() override { FEndOfReportRead = false; }
    void ProcessOtherRow() override;
    bool IsHeaderRow() override { return ColumnCount() > 0 && CellOrEmpty(0) == "I"; }
    bool IsDataRow() override { return ColumnCount() > 0 && CellOrEmpty(0) == "D"; }
    void ProcessHeaderRow(bool& Continue) override;
    bool AcceptDataRow(bool& Continue) override;
    void ProcessDataRow() override;

private:
    friend class TCSVChunkParser;

    // Hands the chunks' rows out (see ParseDataParallel); Source, when given, adds
    // chunks to the end as they are read and takes their buffers back.
    void RunChunks(std::deque<CsvParallel::TParallelChunk>& Chunks, int Threads, CsvParallel::TChunkSource* Source);

    TSectionHandlers FSectionRowHandlers;
    QHash<QString, TSectionChunkFunc> FChunkHandlers;
    TSectionProc FSectionProc;
    TSectionHandler FCurrentSectionHandler;
    TSectionProcessRowProc FCurrentChunkProc;
    bool FReplaying = false; // rows in order after a parallel split: chunk handlers had theirs
    bool FEndOfReportRead = false;
};

} // namespace qv
