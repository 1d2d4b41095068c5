#pragma once
// Market notices, one text file per notice, and the current invocations of
// generic-constraint sets read from the operator's report kept as "GCLatest.txt".

#include "DateTimeCore.h"
#include "GenConCompiler.h"
#include "Logging.BaseClasses.h"
#include "ZuReloadHolder.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace qv {

class TCSVFileParserAbs;

class TMarketNotice
{
public:
    // Raises the base exception "File not found: <FileName>" for a missing file and
    // EInOutError for an unreadable one.
    explicit TMarketNotice(const QString& FileName);

    // The number after the extension's letter ("X.R112233" gives 112233); 0 when that
    // is not a number.
    static std::int32_t FileNameToID(const QString& FileName);

    // Read again from the same file.
    std::shared_ptr<TMarketNotice> Clone() const;
    // Ignoring case.
    bool ContainsWord(const QString& Keyword) const;

    std::int32_t ID() const noexcept { return FID; }
    // -1 when neither the text nor the file name gives a date.
    TDateTime NoticeDate() const noexcept { return FNoticeDate; }
    const QString& FileName() const noexcept { return FFileName; }
    // The external reference; "." when the notice has none.
    const QString& Description() const noexcept { return FDescription; }
    const QString& Content() const noexcept { return FContent; }

private:
    std::int32_t FID = 0;
    TDateTime FNoticeDate = -1;
    QString FFileName;
    QString FDescription;
    QString FContent;
};

class TConstraintInvocation
{
public:
    explicit TConstraintInvocation(QString ID) : FID(std::move(ID)) {}

    // Takes a row of the invocation; the times are market-file texts ("yyyy/mm/dd
    // hh:mm:ss"). An empty end time is an open-ended invocation (OpenEnd), an empty
    // start or last-changed time 0. A bad time raises EConvertError and changes
    // nothing. Returns the rows applied so far.
    std::int32_t Update(const QString& SetID, const QString& ConType, const QString& StartTime,
                        const QString& EndTime, const QString& LastUpdated);

    // The end of an invocation that has none: 31/12/9999, as the operator writes it.
    static TDateTime OpenEnd();

    const QString& ID() const noexcept { return FID; }
    const QString& SetID() const noexcept { return FSetID; }
    const QString& ConstraintType() const noexcept { return FConstraintType; }
    // The region the set ID starts with, a one-letter code spelled out; "Unknown" when
    // the set ID has none.
    const QString& Region() const noexcept { return FRegion; }
    TDateTime StartTime() const noexcept { return FStartTime; }
    TDateTime EndTime() const noexcept { return FEndTime; }
    std::int32_t Updates() const noexcept { return FUpdates; }
    TDateTime LastUpdated() const noexcept { return FLastUpdated; }
    const QString& Description() const noexcept { return FDescription; }
    void SetDescription(const QString& Value) { FDescription = Value; }

private:
    TDateTime FStartTime = 0;
    TDateTime FLastUpdated = 0;
    QString FID;
    std::int32_t FUpdates = 0;
    TDateTime FEndTime = 0;
    QString FSetID;
    QString FDescription;
    QString FRegion;
    QString FConstraintType;
};

// Invocation ID -> invocation, keys compared exactly, in the order first read.
using TInvocationDictionary = TGenConDictionary<TConstraintInvocation>;
using TInvocationDictionaryPtr = std::shared_ptr<const TInvocationDictionary>;

class TInvokedConstraints : public TLoggingObject
{
public:
    // The database gives the sets' descriptions, looked up in the holder's current
    // database at each update, so reloads of it are followed; without one every set
    // reads "Not found".
    TInvokedConstraints(std::shared_ptr<const TGenConReaderHolder> GenConDB, QString FileName);
    // A database of its own that never changes.
    TInvokedConstraints(TGenConReaderPtr GenConDB, QString FileName);

    // Reads the file into a new table, which replaces the current one once the whole
    // file has read. A row that cannot be read (a column missing, a bad time) is
    // skipped and logged with its line. A file that cannot be read, that the parser
    // refuses or that was cut off (no end-of-report row) raises, and the previous
    // invocations stay. LastUpdate moves on either way, so a bad file is not read again
    // until a new one comes. Returns the number of invocations.
    int Update();

    const QString& FileName() const noexcept { return FFileName; }
    TDateTime LastDownload() const noexcept { return FLastDownload; }
    void SetLastDownload(TDateTime Value) noexcept { FLastDownload = Value; }
    // When Update last handled the file, successfully or not, by the local clock; 0
    // before.
    TDateTime LastUpdate() const noexcept { return FLastUpdate; }
    // The table of the last successful Update; whoever holds it keeps it unchanged.
    TInvocationDictionaryPtr Invocations() const { return FInvocations.Current(); }

private:
    void ReadInvocation(TCSVFileParserAbs& p, TInvocationDictionary& table, const TGenConReader* database) const;

    std::shared_ptr<const TGenConReaderHolder> FGenConDB;
    QString FFileName;
    TDateTime FLastUpdate = 0;
    TDateTime FLastDownload = 0;
    TReloadHolder<TInvocationDictionary> FInvocations;
};

} // namespace qv
