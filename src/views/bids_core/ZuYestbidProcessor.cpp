/*
 * Loads a day's bid files into per-unit versions, from memory, a plain file or a zip entry. One
 * loader takes files that may carry an index, and then reads a unit's periods only on request; the
 * other takes next-day reports whose tables change around a transition date. In both, day offer
 * rows create versions with prices, and period rows look those versions up and fill in volumes, so
 * day offers must come first. The column positions held by the object describe the section being
 * read, and a handler state carries the last stack found from row to row.
 */
#include "ZuYestbidProcessor.h"

#include "BidFileSectionNames.h"
#include "Logger.h"
#include "Session.h"
#include "ZuCSVFileParser.h"
#include "ZuCSVFileUtils.h"
#include "ZuDateUtils.h"
#include "ZuExceptions.h"
#include "ZuZipEntry.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <unordered_map>

namespace qv {

namespace {

const QString LogName = QStringLiteral("Bids");

// Direction codes as the files write them, in any letter case.
TPowerFlowDirection DirectionFromBytes(std::string_view code)
{
    // Only the cell's letters are folded to upper case, so the names passed in must already be
    // upper case. Comparing bytes spares a QString for the usual codes.
    const auto is = [code](std::string_view name) {
        return code.size() == name.size() &&
               std::equal(code.begin(), code.end(), name.begin(),
                          [](char a, char b) { return (a >= 'a' && a <= 'z' ? char(a - 32) : a) == b; });
    };
    if (code.empty())
        return TPowerFlowDirection::Unknown;
    if (is("GEN"))
        return TPowerFlowDirection::Generation;
    if (is("LOAD"))
        return TPowerFlowDirection::Load;
    if (is("BIDIRECTIONAL"))
        return TPowerFlowDirection::Bidirectional;
    return ZuNemMarket::PowerFlowDirectionFromCode(QString::fromUtf8(code.data(), qsizetype(code.size())));
}

bool IsZipName(const QString& FileName) { return FileName.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive); }

std::int64_t Ms(TDateTime value) { return DateTimeToMilliseconds(value); }

// Reads the cells of Indexes into Values; unreadable or non-finite text reads 0.
void ReadFloats(TCSVFileParserAbs& Parser, std::span<const int> Indexes, double* Values)
{
    Parser.TryAsFloats(Indexes, Values, 0);
}

// The slots of each TRADINGPERIOD text. A unit's rows give the day's few hundred
// periods in the same order again for each of its versions, and mapping a period is
// far dearer than finding it here: the entry after the last one found is tried first.
class TPeriodSlotMemo
{
public:
    // One-based slots, both ends included. The default of 0 to 0 lies outside the day and so is no
    // valid range.
    struct TSlots
    {
        int First = 0;
        int Last = 0;
    };

    // Map(Text) gives the slots of a text not met before; what it throws passes on,
    // nothing kept.
    template <class TMap>
    TSlots Find(std::string_view Text, TMap&& Map)
    {
        // Rows in the usual order end here, since FNext already points at the text that came next
        // the last time.
        if (FNext < FEntries.size() && FEntries[FNext].Text == Text)
            return FEntries[FNext++].Slots;
        // Out of order, as when a new version starts again at the first period, the index finds
        // the entry and the guessing goes on from there.
        if (const auto it = FIndex.find(Text); it != FIndex.end()) {
            FNext = it->second + 1;
            return FEntries[it->second].Slots;
        }
        const TSlots found = Map(Text);
        // A file of endless distinct periods is mapped row by row rather than held.
        if (FEntries.size() < MaxEntries) {
            FEntries.push_back({std::string(Text), found});
            // The key has to view the stored copy: Text belongs to the caller's row and need not
            // outlast it.
            FIndex.emplace(FEntries.back().Text, FEntries.size() - 1);
            FNext = FEntries.size();
        }
        return found;
    }

private:
    static constexpr std::size_t MaxEntries = 4096;
    struct TEntry
    {
        std::string Text;
        TSlots Slots;
    };
    std::deque<TEntry> FEntries; // the index's keys view these texts: they must not move
    std::unordered_map<std::string_view, std::size_t> FIndex;
    // The entry to try first. It equals the number of entries when nothing follows the last one
    // found.
    std::size_t FNext = 0;
};

// A plain file read in small pieces while its start is parsed. An indexed day's index
// is followed by blocks read on their own, and the line reader would read a quarter
// megabyte past the index; once the file shows no index, reads pass whole.
class TIndexReadDevice : public QIODevice
{
public:
    // Refers to the caller's open QFile, which must outlive the device. It is unbuffered because
    // QIODevice would otherwise read ahead on its own.
    explicit TIndexReadDevice(QFile& File) : FFile(File) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    void ReadWhole() { FPieces = false; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* Data, qint64 MaxSize) override
    {
        // Asked for 262144 bytes, this gives at most 16384 while pieces are on. A short read is no
        // error, and the reader asks again.
        const qint64 n = FFile.read(Data, FPieces ? std::min(MaxSize, Piece) : MaxSize);
        if (n < 0)
            setErrorString(FFile.errorString());
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    static constexpr qint64 Piece = 16 * 1024;
    QFile& FFile;
    bool FPieces = true;
};

} // namespace

// --- TBidStackFile ---

TBidStackFile::TBidStackFile(TIntDate FileDate, const QString& FileName, const QString& BidType)
    : TBidStackFile(FileDate, FileName, BidType, Session::GetMarketData())
{
}

// Members are initialised in the order they are declared, so FBidsForUnits has to be declared
// before FMarketData: it copies the pointer that FMarketData then moves away.
TBidStackFile::TBidStackFile(TIntDate FileDate, const QString& FileName, const QString& BidType,
                             IMarketDataPtr MarketData)
    : FFileDate(FileDate), FBidsForUnits(std::make_unique<TNemBidsForUnits>(MarketData, BidSlotCount)),
      FMarketData(std::move(MarketData)), FFileName(FileName), FBidType(BidType),
      FBidTypeUtf8(BidType.toStdString())
{
    FTradingPeriods4AMDay.Initialise(FileDate);
    // -1 stands for a missing column, and is what each index holds until InitColumnIndexes has
    // seen a section heading.
    FCommonColIndexes.fill(-1);
    FPriceBandColIndexes.fill(-1);
    FBandAvailColIndexes.fill(-1);
}

TBidStackFile::~TBidStackFile() = default;

bool TBidStackFile::HasBidsForUnit(const QString& UnitID) const
{
    const TNemBidOffersForUnit* unit = FBidsForUnits->Find(UnitID);
    return unit && unit->Count() > 0;
}

// Gives the zero-based slot from which an offer can apply, after adding six minutes to its time.
// For 10:02 on the file's date t is 10:08, or 22080 s after 04:00; 22080 / 300 rounded up is 74,
// so the result is 73, the slot from 10:05 to 10:10. Offers before the day give 0. Offers too late
// for it give BidSlotCount, one past the last slot.
int TBidStackFile::OfferDateToFirstPeriod(TDateTime OfferDate) const
{
    constexpr std::int64_t slotMs = 300000;
    constexpr std::int64_t dayMs = MSecsPerDayInt;
    std::int64_t t = Ms(OfferDate) + 60000 + 300000;
    // On a five-minute boundary to the second: that slot starts too soon.
    const std::int64_t inDay = ((t % dayMs) + dayMs) % dayMs;
    // An offer at 10:04 comes to exactly 10:10, which would round to slot 73, ending at that
    // moment. One more second moves it to slot 74. This also keeps r from becoming -1 at exactly
    // 04:00.
    if ((inDay / 1000) % 300 == 0)
        t += 1000;
    // Moves the start of the day from midnight to 04:00, so earlier times fall in the day before.
    t -= 240 * 60000;
    // Rounds down for negative t as well. Plain integer division rounds towards zero and would put
    // a time just before the epoch in day 0.
    const std::int64_t day = t >= 0 ? t / dayMs : -((-t + dayMs - 1) / dayMs);
    const std::int64_t msOfDay = t - day * dayMs;
    const std::int64_t r = (msOfDay + slotMs - 1) / slotMs - 1;
    // End of the slot in slot units from the epoch: day * 288 + r + 1.
    const std::int64_t end = day * BidSlotCount + r + 1;
    if (std::int64_t(FFileDate) * BidSlotCount >= end)
        return 0;
    if (end > (std::int64_t(FFileDate) + 1) * BidSlotCount)
        return BidSlotCount;
    return static_cast<int>(r);
}

// Both slots are one-based and belong to the period. With a count below 2 the end comes from the
// start of the next period: starts at 13 and 19 give 13 to 18. Otherwise the count itself gives
// the length.
void TBidStackFile::OfferTimeToPeriod(TDateTime PeriodEnding, int& FirstSlot, int& LastSlot) const
{
    std::int32_t periodID = 0;
    std::int32_t periodCount = 0;
    FTradingPeriods4AMDay.MapDateTimeEndingToTradingDate(PeriodEnding, periodID, periodCount);
    FirstSlot = FTradingPeriods4AMDay.TradingPeriodToFirstDispatchPeriod(periodID);
    if (periodCount < 2)
        LastSlot = FTradingPeriods4AMDay.TradingPeriodToFirstDispatchPeriod(periodID + 1) - 1;
    else
        LastSlot = FirstSlot + periodCount - 1;
}

// Runs at the heading of a section, because tables may place the same columns differently and the
// row handlers go by these members. A column the heading lacks becomes -1.
void TBidStackFile::InitColumnIndexes(TCSVFileParserAbs& Parser)
{
    // The order of the names must match the col constants, since each index is stored by its
    // position in this list.
    static const QStringList names{
        QStringLiteral("OFFERDATE"),        QStringLiteral("OFFERDATETIME"), QStringLiteral("BIDOFFERDATE"),
        QStringLiteral("BIDTYPE"),          QStringLiteral("DUID"),          QStringLiteral("LINKID"),
        QStringLiteral("DIRECTION"),        QStringLiteral("REBIDEXPLANATION"), QStringLiteral("TRADINGPERIOD"),
        QStringLiteral("PERIODID"),         QStringLiteral("PERIODIDTO"),    QStringLiteral("MAXAVAIL"),
        QStringLiteral("FIXEDLOAD"),        QStringLiteral("PASAAVAILABILITY")};
    QList<int> indexes;
    Parser.GetColumnIndexes(names, indexes);
    for (int i = 0; i < colCommonCount; ++i)
        FCommonColIndexes[static_cast<std::size_t>(i)] = i < indexes.size() ? indexes[i] : -1;
    Parser.GetNumberedColumnIndexes(QStringLiteral("PRICEBAND"), BidBandCount, indexes);
    for (int i = 0; i < BidBandCount; ++i)
        FPriceBandColIndexes[static_cast<std::size_t>(i)] = i < indexes.size() ? indexes[i] : -1;
    Parser.GetNumberedColumnIndexes(QStringLiteral("BANDAVAIL"), BidBandCount, indexes);
    for (int i = 0; i < BidBandCount; ++i)
        FBandAvailColIndexes[static_cast<std::size_t>(i)] = i < indexes.size() ? indexes[i] : -1;
    FHasBidDirection = FCommonColIndexes[colDirection] >= 0;
}

// Without a DIRECTION column the rows all read as Unknown, so they share a single stack in their
// version.
TPowerFlowDirection TBidStackFile::RowDirection(TCSVFileParserAbs& Parser) const
{
    return FHasBidDirection ? DirectionFromBytes(Parser.AsUtf8(FCommonColIndexes[colDirection]))
                            : TPowerFlowDirection::Unknown;
}

// Compares exact bytes, case included, and is false when the section has no BIDTYPE column.
bool TBidStackFile::RowHasBidType(TCSVFileParserAbs& Parser) const
{
    const int col = FCommonColIndexes[colBidType];
    return col >= 0 && Parser.AsUtf8(col) == FBidTypeUtf8;
}

// What identifies the problem and Message describes it. The keys are kept in the object, so a
// problem met in thousands of rows gives one line in the log.
void TBidStackFile::LogOnce(const QString& What, const QString& Message)
{
    if (FLogged.contains(What))
        return;
    FLogged.insert(What);
    Logger::GetLogger(LogName)->Warn(Message);
}

void TBidStackFile::ReportProgress(const QString& Msg) const
{
    if (FProgress)
        FProgress(Msg);
}

// Finds the stack a period row belongs to, or null when the row is to be skipped. First is the
// row's zero-based first slot. The last answer is reused while unit, offer date text and direction
// stay the same and the periods do not go back. For that test the caller has to store First in
// PrevStartDispatchPeriod after the call.
TNemBidStackForDirection* TBidStackFile::LookUpStack(THandlerState& State, TCSVFileParserAbs& Parser, int KeyColumn,
                                                     int OfferDateColumn, TPowerFlowDirection Direction, int First,
                                                     const QString& NotFoundFormat)
{
    const std::string_view unit = Parser.AsUtf8(KeyColumn);
    const std::string_view offer = Parser.AsUtf8(OfferDateColumn);
    TPeriodOfferKey& key = State.PrevOfferKey;
    if (!key.SameOffer(unit, offer, Direction)) {
        const QString unitID = QString::fromUtf8(unit.data(), qsizetype(unit.size()));
        if (FProgress && unit != key.DUID)
            ReportProgress(QStringLiteral("Building bid stack for ") + unitID);
        // Parsed before the key changes, so that if this throws the old key still belongs to the
        // old stack.
        const TDateTime offerDate = ZuDateUtils::ParseMarketTimestamp(offer, true);
        // The views point into the current row, so the key keeps copies of its own.
        key.DUID.assign(unit);
        key.OfferDateStr.assign(offer);
        key.OfferDateTime = offerDate;
        key.Direction = Direction;
        State.BidOffersForUnit = FBidsForUnits->Find(unitID);
        State.PrevBidStack = nullptr;
        State.SkippingKey = false;
    }
    // A first slot below the previous one means that another version's rows have begun under the
    // same key. When 0 follows 282, FindOpenOffer has to look for a version whose slot 0 is still
    // empty.
    const bool restart = First < State.PrevStartDispatchPeriod;
    if (State.PrevBidStack && !restart)
        return State.PrevBidStack;
    // The search for this key has already failed, so the row is counted without searching or
    // logging again.
    if (State.SkippingKey && !restart) {
        ++FSkippedRows;
        return nullptr;
    }
    TNemBidsForOffer* version =
        State.BidOffersForUnit ? State.BidOffersForUnit->FindOpenOffer(key.OfferDateTime, First, Direction) : nullptr;
    if (!version) {
        // The rows are dropped, not the day: the rest of the file still loads.
        State.PrevBidStack = nullptr;
        State.SkippingKey = true;
        ++FSkippedRows;
        const QString duid = QString::fromStdString(key.DUID);
        const QString code = ZuNemMarket::PowerFlowDirectionCode(Direction);
        LogOnce(QStringLiteral("key:") + duid + u'|' + QString::fromStdString(key.OfferDateStr) + u'|' + code,
                NotFoundFormat.arg(duid, ZuDateUtils::DateTimeToStrDMY(key.OfferDateTime), code) +
                    QStringLiteral(" (rows skipped)"));
        return nullptr;
    }
    State.SkippingKey = false;
    // Rows that follow use this pointer without a search. The version owns the stack, so the
    // pointer ends when that version is removed.
    State.PrevBidStack = version->Stack(Direction);
    return State.PrevBidStack;
}

// Index positions are checked against this size, so a zip has to report the size of its entry and
// not that of the archive.
qint64 TBidStackFile::SourceSize()
{
    if (FHasData)
        return FData.size();
    if (IsZipName(FFileName))
        return TZipEntryDevice(FFileName).EntrySize();
    return QFileInfo(FFileName).size();
}

void TBidStackFile::ParseSource(TCSVFileParserMulti& Parser)
{
    // Data held in memory takes precedence, even when the file name ends in .zip.
    if (FHasData) {
        Parser.ParseData(FData);
    } else if (IsZipName(FFileName)) {
        // Inflated block by block as the parser reads: the entry is never held whole.
        TZipEntryDevice entry(FFileName);
        Parser.Parse(entry, entry.SourceName());
    } else {
        Parser.Parse(FFileName);
    }
}

// The parser of a bid file, which notes how the report is framed as its rows go by:
// the "C" header of its first line, and its last "C" line with the line it is on.
class TBidFileParser final : public TCSVFileParserMulti
{
public:
    // Why the report read is not whole; empty when it is, or when it has no "C" header
    // (the row-compressed and indexed files are not framed).
    QString IncompleteReason() const
    {
        if (FHeader.empty())
            return {};
        // The last "C" line counts as the closing one only if the end was reached. Otherwise an
        // empty line and -1 are passed on.
        const bool ended = EndOfReportRead();
        return ZuCSVFileUtils::IncompleteReportReason(FHeader, ended ? QByteArrayView(FLastC) : QByteArrayView(),
                                                      QLatin1StringView(), ended ? FLastCLine : -1);
    }

protected:
    // A parser can run more than once, so what an earlier run noted must not be taken for the
    // framing of the new one.
    void BeforeParse() override
    {
        TCSVFileParserMulti::BeforeParse();
        FHeader.clear();
        FLastC.clear();
        FLastCLine = -1;
    }
    void ProcessOtherRow() override
    {
        TCSVFileParserMulti::ProcessOtherRow();
        if (CellOrEmpty(0) != "C")
            return;
        // The header is also noted below as the last "C" line, so FLastCLine stays 1 when no other
        // follows.
        if (CurrentLineNumber() == 1)
            FHeader = CurrentLine();
        FLastC = CurrentLine();
        FLastCLine = CurrentLineNumber();
    }

private:
    std::string FHeader;
    std::string FLastC;
    qint64 FLastCLine = -1;
};

// Call this after parsing, when the framing is known. The container is replaced before the throw,
// so a caller that catches the exception finds no bids, and stack pointers taken earlier are no
// longer valid.
void TBidStackFile::CheckWholeReport(const TBidFileParser& Parser)
{
    const QString reason = Parser.IncompleteReason();
    if (reason.isEmpty())
        return;
    // A cut report answers wrong (units and availability missing): none of it is kept.
    FBidsForUnits = std::make_unique<TNemBidsForUnits>(FMarketData, BidSlotCount);
    throw EDataFailure(QStringLiteral("Incomplete report %1 not loaded: %2").arg(FFileName, reason));
}

// --- TYestbidFile ---

struct TYestbidFile::TBlockSource
{
    QFile File;
    // Points to a buffer owned by the file object. When it is null, blocks are read from File
    // instead.
    const QByteArray* Whole = nullptr;
};

TYestbidFile::~TYestbidFile() = default;

void TYestbidFile::ReadIndexEntry(TCSVFileParserAbs& Parser, TYestBidDataSection& Section, qint64 Size) const
{
    Section.Position = Parser.AsInt64(QStringLiteral("POSITION"));
    Section.Size = Parser.AsInt64(QStringLiteral("SIZE"));
    // Checked here, before any block is read or any buffer sized from it.
    if (Section.Position < 0 || Section.Position > Size)
        throw EDataFailure(QStringLiteral("Index POSITION %1 lies outside the file of %2 bytes")
                               .arg(Section.Position)
                               .arg(Size));
    // Position is known to lie in 0 to Size by now, so the subtraction cannot overflow, while
    // adding the two section values could. In a file of 1000 bytes, position 900 allows a size of
    // up to 100.
    if (Section.Size < 0 || Section.Size > Size - Section.Position)
        throw EDataFailure(QStringLiteral("Index SIZE %1 at POSITION %2 reaches outside the file of %3 bytes")
                               .arg(Section.Size)
                               .arg(Section.Position)
                               .arg(Size));
}

// Registers the handlers for day offers and period offers. They serve a file read as a whole as
// well as single blocks of an indexed one, and the file's date decides the table names and layout.
void TYestbidFile::AddDUIDHandlers(TCSVFileParserMulti& Parser)
{
    const TIntDate transition = ZuMarketDateTime::MarketDates().TransitionDate();
    const QString report = BidFileSectionNames::YestBidReportName(FFileDate, transition);
    const bool longNames = FFileDate >= BidFileSectionNames::LongTableNamesDate;
    const int offerColumn = longNames ? colBidOfferDate : colOfferDate;
    // Shared ownership, because the handlers go on using it after this call has returned.
    auto state = std::make_shared<THandlerState>();

    // Tables with the older names are not filtered: their rows are taken whatever bid type is
    // wanted.
    auto accept = [this, longNames](TCSVFileParserAbs& P, bool&) { return !longNames || RowHasBidType(P); };

    // One row gives the prices of one direction. Grouping by offer date lets the row of a second
    // direction join the same version instead of starting another.
    auto dayOffer = [this, offerColumn](TCSVFileParserAbs& P) {
        TNemBidOffersForUnit& unit = FBidsForUnits->Add(P.AsString(FCommonColIndexes[colDUID]));
        const TDateTime offerDate = ZuDateUtils::ParseMarketTimestamp(P.AsUtf8(FCommonColIndexes[offerColumn]), true);
        const QString reason = P.AsString(FCommonColIndexes[colRebidExplanation]);
        TNemBidsForOffer& version = unit.Add(reason, offerDate, OfferDateToFirstPeriod(offerDate), true);
        TNemBidStackForDirection& stack = version.Add(RowDirection(P));
        double prices[BidBandCount];
        ReadFloats(P, FPriceBandColIndexes, prices);
        for (int b = 0; b < BidBandCount; ++b)
            stack.Band(b).SetPrice(prices[b]);
    };

    auto periods = std::make_shared<TPeriodSlotMemo>();
    // Runs when the memo does not know the text. An unusable range is logged but still returned
    // and remembered, so the row handler has to test the range for itself on each row.
    const auto mapPeriod = [this](std::string_view Text) {
        const TDateTime ending = ZuDateUtils::ParseMarketTimestamp(Text, false);
        if (!FTradingPeriods4AMDay.IncludesDateTime(ending))
            LogOnce(QStringLiteral("outside"),
                    QStringLiteral("%1: TRADINGPERIOD %2 lies outside the trading day of %3; mapped by its time of day")
                        .arg(FFileName, ZuDateUtils::DateTimeToStrDMY(ending), ZuDateUtils::DateToStrDMY(FFileDate)));
        TPeriodSlotMemo::TSlots period;
        OfferTimeToPeriod(ending, period.First, period.Last);
        if (period.First < 1 || period.Last > BidSlotCount || period.First > period.Last)
            LogOnce(QStringLiteral("slots:%1").arg(period.First),
                    QStringLiteral("%1: TRADINGPERIOD %2 gives slots %3 to %4, outside the day; row skipped")
                        .arg(FFileName, ZuDateUtils::DateTimeToStrDMY(ending))
                        .arg(period.First)
                        .arg(period.Last));
        return period;
    };

    auto periodOffer = [this, state, periods, mapPeriod, offerColumn, longNames](TCSVFileParserAbs& P) {
        const TPowerFlowDirection direction = RowDirection(P);
        const auto [firstSlot, lastSlot] = periods->Find(P.AsUtf8(FCommonColIndexes[colTradingPeriod]), mapPeriod);
        if (firstSlot < 1 || lastSlot > BidSlotCount || firstSlot > lastSlot) {
            ++FSkippedRows;
            return;
        }
        // Slots are one-based here and zero-based in the stacks, hence firstSlot - 1.
        TNemBidStackForDirection* stack =
            LookUpStack(*state, P, FCommonColIndexes[colDUID], FCommonColIndexes[offerColumn], direction, firstSlot - 1,
                        QStringLiteral("Yestbid offer not found, DUID=%1, OfferDate=%2, Direction=%3"));
        // Stored before the null test so that skipped rows move the position too. Otherwise the
        // next row could be taken for a restart, or a real restart be missed.
        state->PrevStartDispatchPeriod = firstSlot - 1;
        if (!stack)
            return;
        // MAXAVAIL, FIXEDLOAD, PASAAVAILABILITY, BANDAVAIL1..10.
        std::array<int, 13> indexes;
        indexes[0] = FCommonColIndexes[colMaxAvail];
        indexes[1] = FCommonColIndexes[colFixedLoad];
        indexes[2] = FCommonColIndexes[colPASAAvailability];
        std::copy(FBandAvailColIndexes.begin(), FBandAvailColIndexes.end(), indexes.begin() + 3);
        double values[13] = {};
        // The older tables are read without PASAAVAILABILITY: entries 0, 1 and 3 to 12 are filled
        // and entry 2 stays 0.
        if (longNames) {
            ReadFloats(P, indexes, values);
        } else {
            ReadFloats(P, std::span<const int>(indexes.data(), 2), values);
            ReadFloats(P, std::span<const int>(indexes.data() + 3, BidBandCount), values + 3);
        }
        TBandAvailability bands{};
        std::copy(values + 3, values + 13, bands.begin());
        // A period of several slots repeats its values in each: 13 to 18 writes the stack's
        // periods 12 to 17.
        for (int s = firstSlot; s <= lastSlot; ++s)
            stack->SetAvailabilityAndVolume(s - 1, values[0], values[1], values[2], bands);
        // LoadDUIDs passes over units marked here. BidOffersForUnit is set at this point, because
        // the stack was found through it.
        state->BidOffersForUnit->SetPeriodDataLoaded(true);
    };

    Parser.AddHandler(report, BidFileSectionNames::BidDayOfferTableName(FFileDate, transition), accept, dayOffer);
    Parser.AddHandler(report, BidFileSectionNames::BidPerOfferTableName(FFileDate, transition), accept, periodOffer);
}

// The source may refer to the object's own buffers, so it must not outlive the object. An inflated
// entry stays in FWholeEntry, and later calls use it again.
std::unique_ptr<TYestbidFile::TBlockSource> TYestbidFile::OpenBlocks()
{
    auto source = std::make_unique<TBlockSource>();
    if (FHasData) {
        source->Whole = &FData;
    } else if (IsZipName(FFileName)) {
        // A zip entry cannot seek: the indexed day is inflated once, its blocks cut from it.
        if (FWholeEntry.isEmpty())
            FWholeEntry = ZuZipEntry::ReadWhole(FFileName);
        source->Whole = &FWholeEntry;
    } else {
        source->File.setFileName(FFileName);
        if (!source->File.open(QIODevice::ReadOnly))
            throw EInOutError(QStringLiteral("Cannot open %1: %2").arg(FFileName, source->File.errorString()));
    }
    return source;
}

QByteArray TYestbidFile::ReadBlock(TBlockSource& Source, const TYestBidDataSection& Section, const QString& What)
{
    if (Source.Whole) {
        if (Section.Position < 0 || Section.Size < 0 || Section.Position + Section.Size > Source.Whole->size())
            throw EDataFailure(QStringLiteral("The block of %1 lies outside the file").arg(What));
        // No copy is made: the result views the buffer and holds only as long as that buffer stays
        // unchanged.
        return QByteArray::fromRawData(Source.Whole->constData() + Section.Position, qsizetype(Section.Size));
    }
    // The index was checked against the size at load time, but the file has been opened anew and
    // may have become shorter since.
    if (Section.Position + Section.Size > Source.File.size())
        throw EDataFailure(QStringLiteral("The block of %1 lies outside the file").arg(What));
    // Blocks that follow one another in the file need no seek.
    if (Source.File.pos() != Section.Position && !Source.File.seek(Section.Position))
        throw EInOutError(QStringLiteral("Cannot seek %1 to %2").arg(FFileName).arg(Section.Position));
    QByteArray block = Source.File.read(Section.Size);
    // A short read is refused, since a cut block would otherwise parse as if it simply had fewer
    // rows.
    if (block.size() != Section.Size)
        throw EInOutError(QStringLiteral("Cannot read the block of %1 from %2").arg(What, FFileName));
    return block;
}

void TYestbidFile::ParseBlock(TCSVFileParserMulti& Parser, TBlockSource& Source, const TYestBidDataSection& Section,
                              const QString& What)
{
    // The unit is not marked as loaded in this case, so a later LoadDUIDs call comes here again.
    if (Section.Size == 0) {
        Logger::GetLogger(LogName)->Warn(QStringLiteral("%1: the index gives %2 an empty block").arg(FFileName, What));
        return;
    }
    const QByteArray block = ReadBlock(Source, Section, What);
    Parser.ParseData(block);
}

// Returns the number of period rows skipped. For an indexed file only the index and the wanted
// type's day offers are read here, and the period rows wait for LoadDUIDs.
int TYestbidFile::LoadFromCSV()
{
    FSkippedRows = 0;
    const TIntDate transition = ZuMarketDateTime::MarketDates().TransitionDate();
    FCompressedFile = FFileDate >= transition - 1;
    const QString report = BidFileSectionNames::YestBidReportName(FFileDate, transition);
    // Taken before parsing, because the index handlers check an entry against it as soon as its
    // row arrives.
    const qint64 size = SourceSize();

    TBidFileParser parser;
    parser.SetCompressed(FCompressedFile);
    bool firstSection = true;
    FSupportsLoadingPerDUID = false;
    TIndexReadDevice* start = nullptr;
    // The first section decides the kind of file. If its table is X or Y, the first section of
    // another table ends the parse, since blocks are read by position. Otherwise the device is
    // switched to whole reads and the file is parsed to its end.
    parser.SetSectionProc([this, &firstSection, &start](TCSVFileParserAbs& P, bool& Continue) {
        InitColumnIndexes(P);
        const std::string_view name = P.AsUtf8(2);
        const bool indexSection = name == "X" || name == "Y";
        if (firstSection) {
            firstSection = false;
            FSupportsLoadingPerDUID = indexSection;
            if (start && !indexSection)
                start->ReadWhole();
        } else if (FSupportsLoadingPerDUID && !indexSection) {
            Continue = false;
        }
    });
    parser.AddHandler(report, QStringLiteral("X"), [this, size](TCSVFileParserAbs& P) {
        const QString type = P.AsString(FCommonColIndexes[colBidType]);
        // A second entry would leave it unclear which block to read, so the load fails instead of
        // choosing one.
        if (FDayMap.contains(type))
            throw EDataFailure(QStringLiteral("Repeated index entry: BIDTYPE=%1").arg(type));
        TYestBidDataSection section;
        ReadIndexEntry(P, section, size);
        FDayMap.insert(type, section);
    });
    parser.AddHandler(report, QStringLiteral("Y"), [this, size](TCSVFileParserAbs& P) {
        const QString type = P.AsString(FCommonColIndexes[colBidType]);
        const QString duid = P.AsString(FCommonColIndexes[colDUID]);
        // Entries are kept by bid type and then by DUID, so a unit may appear once under each
        // type.
        auto& units = FPeriodMap[type];
        if (units.contains(duid))
            throw EDataFailure(QStringLiteral("Repeated index entry: BIDTYPE=%1, DUID=%2").arg(type, duid));
        TYestBidDataSection section;
        ReadIndexEntry(P, section, size);
        units.insert(duid, section);
    });
    AddDUIDHandlers(parser);
    ReportProgress(QStringLiteral("Building bid versions ..."));
    if (FHasData || IsZipName(FFileName)) {
        ParseSource(parser);
    } else {
        QFile file(FFileName);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            throw EInOutError(QStringLiteral("Cannot open file \"%1\". %2").arg(FFileName, file.errorString()));
        TIndexReadDevice device(file);
        // Lets the section proc reach the device. The pointer stays null for memory and zip
        // sources, which are not read in pieces.
        start = &device;
        parser.Parse(device, FFileName);
    }
    // An indexed file is read only to its index here; its blocks are bounded by it.
    if (!FSupportsLoadingPerDUID)
        CheckWholeReport(parser);

    if (FSupportsLoadingPerDUID && FDayMap.contains(FBidType)) {
        // The earlier proc stops at the first section other than X and Y, which is what a block of
        // day offers begins with, so it has to be replaced before the block is parsed.
        parser.SetSectionProc([this](TCSVFileParserAbs& P, bool&) { InitColumnIndexes(P); });
        auto blocks = OpenBlocks();
        ParseBlock(parser, *blocks, FDayMap.value(FBidType), QStringLiteral("the day offers of ") + FBidType);
    }
    return FSkippedRows;
}

// Loads the period offers of the given units on request. It does nothing unless the file is
// indexed and its index has the wanted bid type. LoadFromCSV must have run before, since it reads
// the index and creates the versions that the period rows fill.
void TYestbidFile::LoadDUIDs(const QStringList& DUIDs, bool RemoveDuplicates,
                             const std::function<void()>& BeforeLoadProc, const TAfterLoadDUIDProc& AfterLoadDUIDProc,
                             const std::function<void()>& AfterLoadProc)
{
    if (!FSupportsLoadingPerDUID || !FPeriodMap.contains(FBidType))
        return;
    const QHash<QString, TYestBidDataSection>& index = FPeriodMap[FBidType];
    QStringList picked;
    // Units missing from the index, named twice or already loaded are left out, so a caller may
    // pass the same list again.
    for (const QString& duid : DUIDs) {
        if (!index.contains(duid) || picked.contains(duid))
            continue;
        const TNemBidOffersForUnit* unit = FBidsForUnits->Find(duid);
        if (!unit || !unit->PeriodDataLoaded())
            picked.append(duid);
    }
    if (picked.isEmpty())
        return;
    // Neither this callback nor AfterLoadProc runs when nothing is left to load.
    if (BeforeLoadProc)
        BeforeLoadProc();
    struct TAfter
    {
        const std::function<void()>& Proc;
        // Runs on leaving the function, also when a block throws, so a BeforeLoadProc that
        // returned is followed by AfterLoadProc. Destructors are noexcept by default, so an
        // exception from Proc would end the program.
        ~TAfter()
        {
            if (Proc)
                Proc();
        }
    } after{AfterLoadProc};
    // Gives the loading and its callbacks a fixed order, whatever order the caller used.
    std::sort(picked.begin(), picked.end());
    TCSVFileParserMulti parser;
    parser.SetCompressed(FCompressedFile);
    parser.SetSectionProc([this](TCSVFileParserAbs& P, bool&) { InitColumnIndexes(P); });
    AddDUIDHandlers(parser);
    auto blocks = OpenBlocks();
    for (const QString& duid : picked) {
        ParseBlock(parser, *blocks, index.value(duid), QStringLiteral("the period offers of ") + duid);
        TNemBidOffersForUnit* unit = FBidsForUnits->Find(duid);
        // Repeats can be judged only now. Before their block is loaded the versions hold prices
        // alone, and a rebid that changed only volumes would look like a repeat.
        if (RemoveDuplicates && unit)
            unit->RemoveDuplicates();
        // The unit passed on is null when the index lists a DUID for which no day offer was
        // loaded.
        if (AfterLoadDUIDProc)
            AfterLoadDUIDProc(duid, unit);
    }
    ReportProgress(QStringLiteral("Bid stack loaded"));
}

// --- TNextDayEnergyFile ---

bool TNextDayEnergyFile::ReadPeriodRow(THandlerState& State, TCSVFileParserAbs& Parser, int KeyColumn,
                                       int OfferDateColumn, TPowerFlowDirection Direction, int Period,
                                       TPeriodValues& Values)
{
    // Turned from a one-based slot into the zero-based one that LookUpStack expects.
    const int first = FTradingPeriods4AMDay.TradingPeriodToFirstDispatchPeriod(Period) - 1;
    TNemBidStackForDirection* stack =
        LookUpStack(State, Parser, KeyColumn, OfferDateColumn, Direction, first,
                    QStringLiteral("Next Day offer not found, DUID=%1, OfferDate=%2, Direction=%3"));
    if (!stack) {
        // WritePeriod will not run for this row, so the position is stored here instead.
        State.PrevStartDispatchPeriod = first;
        return false;
    }
    std::array<int, 13> indexes;
    indexes[0] = FCommonColIndexes[colMaxAvail];
    indexes[1] = FCommonColIndexes[colFixedLoad];
    indexes[2] = FCommonColIndexes[colPASAAvailability];
    std::copy(FBandAvailColIndexes.begin(), FBandAvailColIndexes.end(), indexes.begin() + 3);
    double values[13] = {};
    ReadFloats(Parser, indexes, values);
    Values.MaxAvail = values[0];
    Values.FixedLoad = values[1];
    Values.PASAAvailability = values[2];
    std::copy(values + 3, values + 13, Values.BandAvail.begin());
    return true;
}

// Needs the PrevBidStack that a successful ReadPeriodRow has just left in State, and does not test
// it for null.
void TNextDayEnergyFile::WritePeriod(THandlerState& State, int Period, const TPeriodValues& Values, bool)
{
    const int first = FTradingPeriods4AMDay.TradingPeriodToFirstDispatchPeriod(Period) - 1;
    // One is taken off to reach the slot before the next period and one more to count from zero:
    // if the next period starts at slot 7, the last index is 5.
    const int last = FTradingPeriods4AMDay.TradingPeriodToFirstDispatchPeriod(Period + 1) - 2;
    for (int s = std::max(first, 0); s <= last && s < BidSlotCount; ++s)
        State.PrevBidStack->SetAvailabilityAndVolume(s, Values.MaxAvail, Values.FixedLoad, Values.PASAAvailability,
                                                     Values.BandAvail);
    State.PrevStartDispatchPeriod = first;
}

int TNextDayEnergyFile::LoadFromCSV()
{
    FSkippedRows = 0;
    const TIntDate transition = ZuMarketDateTime::MarketDates().TransitionDate();
    // The eve's trading day runs past midnight into the transition date. BIDPEROFFER rows serve it
    // up to midnight and the BIDOFFERPERIOD tables after that, so each handler drops the part that
    // belongs to the other.
    const bool eve = FFileDate == transition - 1;
    const TDateTime transitionMidnight = transition;
    const QString dayReport = FFileDate >= EncodeDate(2021, 4, 1) ? QStringLiteral("BIDS") : QStringLiteral("OFFER");
    const int periodCount = FTradingPeriods4AMDay.FTradingPeriodCount;
    auto state = std::make_shared<THandlerState>();

    TBidFileParser parser;
    parser.SetSectionProc([this, state](TCSVFileParserAbs& P, bool&) {
        InitColumnIndexes(P);
        // The key is forgotten at a new section, so the first row of the next table searches again
        // even if its unit and offer date are the same as before.
        state->PrevOfferKey.Clear();
        state->PrevBidStack = nullptr;
    });
    // Kept is settled when the handler is registered, and false switches a table off for this
    // file's date.
    const auto filter = [this](bool Kept) {
        return [this, Kept](TCSVFileParserAbs& P, bool&) { return Kept && RowHasBidType(P); };
    };
    // Compared in whole milliseconds, so that rounding in a date-time cannot move a period to the
    // other side of midnight.
    const auto endsBy = [this](int Period, TDateTime Moment) {
        return Ms(FTradingPeriods4AMDay.TradingDateTimeEnding(Period)) <= Ms(Moment);
    };
    // Periods beyond the day are dropped rather than written outside the 288 slots.
    const auto inDay = [this, periodCount](int Period, const char* Section, int Limit = 0) {
        // A Limit of 0 stands for the day's own period count.
        if (Period >= 1 && Period <= (Limit > 0 ? Limit : periodCount))
            return true;
        ++FSkippedRows;
        LogOnce(QStringLiteral("period:%1:%2").arg(QLatin1String(Section)).arg(Period),
                QStringLiteral("%1: %2 PERIODID %3 lies outside the day's %4 periods; row skipped")
                    .arg(FFileName, QLatin1String(Section))
                    .arg(Period)
                    .arg(Limit > 0 ? Limit : periodCount));
        return false;
    };
    // Builds the handler for one key column. Links are stored under Unknown, which is also the
    // direction under which the MNSP period rows look for them.
    const auto dayOffer = [this](int KeyColumn, bool WithDirection) {
        return [this, KeyColumn, WithDirection](TCSVFileParserAbs& P) {
            TNemBidOffersForUnit& unit = FBidsForUnits->Add(P.AsString(FCommonColIndexes[KeyColumn]));
            const TDateTime offerDate = ZuDateUtils::ParseMarketTimestamp(P.AsUtf8(FCommonColIndexes[colOfferDate]), true);
            TNemBidsForOffer& version = unit.Add(P.AsString(FCommonColIndexes[colRebidExplanation]), offerDate,
                                                 OfferDateToFirstPeriod(offerDate), true);
            TNemBidStackForDirection& stack =
                version.Add(WithDirection ? RowDirection(P) : TPowerFlowDirection::Unknown);
            double prices[BidBandCount];
            ReadFloats(P, FPriceBandColIndexes, prices);
            for (int b = 0; b < BidBandCount; ++b)
                stack.Band(b).SetPrice(prices[b]);
        };
    };

    parser.AddHandler(dayReport, QStringLiteral("BIDDAYOFFER"), filter(true), dayOffer(colDUID, true));
    // Registered without a filter: link rows are taken whatever bid type is wanted.
    parser.AddHandler(QStringLiteral("BIDS"), QStringLiteral("MNSP_DAYOFFER"), dayOffer(colLinkID, false));

    parser.AddHandler(
        QStringLiteral("OFFER"), QStringLiteral("BIDPEROFFER"), filter(FFileDate < transition),
        [this, state, eve, transitionMidnight, periodCount, endsBy](TCSVFileParserAbs& P) {
            const int p = P.AsInteger(FCommonColIndexes[colPeriodID]);
            // A number above the day's count fails the whole load, whereas one below 1 costs only
            // its row.
            if (p > periodCount)
                throw Exception(QStringLiteral("Next Day trading period check failed: %1, period = %2, trading periods = %3")
                                    .arg(ZuDateUtils::DateToStrDMY(FFileDate))
                                    .arg(p)
                                    .arg(periodCount));
            if (p < 1) {
                ++FSkippedRows;
                LogOnce(QStringLiteral("period:BIDPEROFFER:%1").arg(p),
                        QStringLiteral("%1: BIDPEROFFER PERIODID %2 lies outside the day; row skipped").arg(FFileName).arg(p));
                return;
            }
            if (eve && !endsBy(p, transitionMidnight))
                return;
            TPeriodValues values;
            if (ReadPeriodRow(*state, P, FCommonColIndexes[colDUID], FCommonColIndexes[colOfferDate],
                              TPowerFlowDirection::Unknown, p, values))
                WritePeriod(*state, p, values, false);
        });

    // Shared by the dense and the sparse table. It relies on ReadPeriodRow having just found the
    // stack for the row.
    const auto fiveMinuteWriter = [this, state, eve, transitionMidnight, endsBy](int p, const TPeriodValues& values) {
        if (eve && endsBy(p, transitionMidnight))
            return;
        WritePeriod(*state, p, values, false);
    };

    parser.AddHandler(QStringLiteral("BIDS"), QStringLiteral("BIDOFFERPERIOD"), filter(FFileDate >= transition - 1),
                      [this, state, eve, inDay, fiveMinuteWriter](TCSVFileParserAbs& P) {
                          int p = P.AsInteger(FCommonColIndexes[colPeriodID]);
                          // On the eve the rows count five-minute periods across the whole day.
                          if (!inDay(p, "BIDOFFERPERIOD", eve ? BidSlotCount : 0))
                              return;
                          // Renumbered before the lookup and the write, since both work in the
                          // day's own trading periods.
                          if (eve)
                              p = FTradingPeriods4AMDay.NextDayPeriodToTradingPeriod(p);
                          TPeriodValues values;
                          if (ReadPeriodRow(*state, P, FCommonColIndexes[colDUID],
                                            FCommonColIndexes[colOfferDateTime], RowDirection(P), p, values))
                              fiveMinuteWriter(p, values);
                      });

    parser.AddHandler(QStringLiteral("BIDS"), QStringLiteral("BIDOFFERPERIOD_SPARSE"), filter(true),
                      [this, state, inDay, fiveMinuteWriter](TCSVFileParserAbs& P) {
                          // One row stands for periods a to b: with 5 to 8 the same values are
                          // written four times. The stack is looked up once, for a, and a b below
                          // a writes nothing.
                          const int a = P.AsInteger(FCommonColIndexes[colPeriodID]);
                          const int b = P.AsInteger(FCommonColIndexes[colPeriodIDTo]);
                          if (!inDay(a, "BIDOFFERPERIOD_SPARSE") || !inDay(b, "BIDOFFERPERIOD_SPARSE"))
                              return;
                          TPeriodValues values;
                          if (!ReadPeriodRow(*state, P, FCommonColIndexes[colDUID],
                                             FCommonColIndexes[colOfferDateTime], RowDirection(P), a, values))
                              return;
                          for (int p = a; p <= b; ++p)
                              fiveMinuteWriter(p, values);
                      });

    parser.AddHandler(QStringLiteral("BIDS"), QStringLiteral("MNSP_BIDOFFERPERIOD"),
                      [this, state, eve, transitionMidnight, inDay, endsBy](TCSVFileParserAbs& P) {
                          const int p = P.AsInteger(FCommonColIndexes[colPeriodID]);
                          if (!inDay(p, "MNSP_BIDOFFERPERIOD"))
                              return;
                          // Tested before the lookup, so a row dropped here is neither searched
                          // for nor counted as skipped.
                          if (eve && endsBy(p, transitionMidnight))
                              return;
                          TPeriodValues values;
                          if (ReadPeriodRow(*state, P, FCommonColIndexes[colLinkID],
                                            FCommonColIndexes[colOfferDateTime], TPowerFlowDirection::Unknown, p,
                                            values))
                              WritePeriod(*state, p, values, true);
                      });

    ReportProgress(QStringLiteral("Building bid versions ..."));
    ParseSource(parser);
    // Only after the parse is it known whether the report was whole. If it was not, this throws,
    // and no row count is returned.
    CheckWholeReport(parser);
    ReportProgress(QStringLiteral("Bid stack loaded"));
    return FSkippedRows;
}

} // namespace qv
