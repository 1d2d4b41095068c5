#pragma once
// The src/views/bids_core library (qv_views_bids_core): the widget-free core of the bid
// views: the bid model of one trading day (ZuYestbidProcessor.h: TNemBidsForUnits to
// TNemBand, duplicates, the bids in force at a slot, bid value shifts; a stack's slot
// values lie in one block made on the first value set, so an opened indexed day holds
// none until a unit loads, the blocks from 2 MB huge-page regions of ZuBidSlotMemory.h
// (the heap's under the address sanitizer, so that an overrun is caught), emptied
// regions kept for the next day) and the two bid file readers, TYestbidFile (the
// previous-day file in its three dated layouts, streamed from its zip, or its X/Y index
// (ZuYestBidFile.h) first, the file's start read in small pieces so that opening reads
// only the index and the day block, and each unit's block on demand, each block parsed
// alone) and TNextDayEnergyFile; period rows no version holds are skipped, logged once
// per key and counted; a file framed by "C" lines is taken only whole (end-of-report
// line last, its count of lines agreeing), by the check the data manager's pass uses
// (ZuCSVFileUtils::IncompleteReportReason), else refused by name with nothing kept.
//
// One trading day of bids: every unit's offer versions, each with its price bands and
// quantities per five-minute slot (0 = the slot ending 04:05, 287 = the one ending 04:00
// of the next date), and the two readers that fill it from the market operator's bid
// files: the previous-day file (TYestbidFile) and the next-day offer file
// (TNextDayEnergyFile).

#include "DateTimeCore.h"
#include "ZuEnergyMarketConstants.h"
#include "ZuMarketDateTime.h"
#include "ZuNemMarket.h"
#include "ZuYestBidFile.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class TBidFileParser;
class TCSVFileParserAbs;
class TCSVFileParserMulti;

constexpr int BidBandCount = 10;
constexpr int BidSlotCount = 288;

// One slot's band quantities as a row gives them: bands 1 to 10 in elements 0 to 9.
using TBandAvailability = std::array<double, 11>;

class TNemBidStackForDirection;

// One price band of a stack: its price, and its quantity per slot as its stack holds it.
class TNemBand
{
public:
    TNemBand(const TNemBand&) = delete;
    TNemBand& operator=(const TNemBand&) = delete;

    // Price 0, every quantity 0.
    void InitialiseData();

    double Price() const { return FPrice; }
    void SetPrice(double Value) { FPrice = Value; }
    inline double Quantity(int Period) const;
    inline void SetQuantity(int Period, double Value);
    inline int NumberOfPeriods() const;

private:
    friend class TNemBidStackForDirection;
    TNemBand() = default;
    double FPrice = 0;
    TNemBidStackForDirection* FStack = nullptr;
    int FIndex = 0;
};

// The bids of one direction of one version: band prices, and per slot its fixed load,
// availabilities and band quantities. The slot values are kept in one block, made on
// the first value set: a version whose period rows were never read holds none, and
// reads 0 at every slot.
class TNemBidStackForDirection
{
public:
    TNemBidStackForDirection(TPowerFlowDirection Direction, int NumberOfPeriods);
    TNemBidStackForDirection(const TNemBidStackForDirection& Value);
    TNemBidStackForDirection& operator=(const TNemBidStackForDirection& Value);
    ~TNemBidStackForDirection();

    // Zeroes every value and price.
    void InitialiseData();
    // Fixed load, availability and band quantities exactly equal at every slot, band
    // prices within 0.005; PASA availability is not compared.
    bool IsOfferEqualTo(const TNemBidStackForDirection& Value) const;
    // No fixed load above 0 and no band quantity above 0 at the slot.
    bool NoBidVolume(int Period) const;
    void SetAvailabilityAndVolume(int Period, double Availability, double FixedLoad, double PASAAvailability,
                                  const TBandAvailability& BandAval);
    // The stack with each slot's band quantities capped by its availability, taken in
    // the unit's volume band order; bands of a slot with fixed load get 0.
    void CopyByAvailabilityTo(TNemBidStackForDirection& BidStack, const TMarketUnit* MarketUnit,
                              TElectricityMarket Market, TPowerFlowDirection BDUDirection) const;

    int NumberOfPeriods() const { return FNumberOfPeriods; }
    // Another number of slots drops the values held.
    void SetNumberOfPeriods(int Value);
    TPowerFlowDirection Direction() const { return FDirection; }
    double FixedLoad(int Period) const { return SlotValue(Period, fieldFixedLoad); }
    void SetFixedLoad(int Period, double Value) { Slot(Period)[fieldFixedLoad] = Value; }
    double PASAAvailability(int Period) const { return SlotValue(Period, fieldPASAAvailability); }
    void SetPASAAvailability(int Period, double Value) { Slot(Period)[fieldPASAAvailability] = Value; }
    double Availability(int Period) const { return SlotValue(Period, fieldAvailability); }
    void SetAvailability(int Period, double Value) { Slot(Period)[fieldAvailability] = Value; }
    TNemBand& Band(int Index) { return FBand[static_cast<std::size_t>(Index)]; }
    const TNemBand& Band(int Index) const { return FBand[static_cast<std::size_t>(Index)]; }
    int BandCount() const { return BidBandCount; }
    // Whether any slot value was ever set (else every one reads 0).
    bool HoldsSlotValues() const { return FSlots != nullptr; }

    // Copies every value of slots From to To - 1 (prices excluded).
    void CopySlotsFrom(const TNemBidStackForDirection& Source, int From, int To);

private:
    friend class TNemBand;
    // The values of one slot, side by side: a period row fills one slot's values.
    enum TSlotField {
        fieldFixedLoad,
        fieldPASAAvailability,
        fieldAvailability,
        fieldFirstBand,
        fieldCount = fieldFirstBand + BidBandCount
    };

    const double* SlotOrNull(int Period) const
    {
        return FSlots ? FSlots + static_cast<std::size_t>(Period) * fieldCount : nullptr;
    }
    double SlotValue(int Period, int Field) const { return FSlots ? SlotOrNull(Period)[Field] : 0.0; }
    // The slot's values to write, the block made when there is none.
    double* Slot(int Period)
    {
        if (!FSlots)
            MakeSlots();
        return FSlots + static_cast<std::size_t>(Period) * fieldCount;
    }
    std::size_t SlotCount() const { return std::size_t(fieldCount) * static_cast<std::size_t>(FNumberOfPeriods); }
    void MakeSlots();
    void DropSlots();
    void LinkBands();

    int FNumberOfPeriods;
    TPowerFlowDirection FDirection;
    TNemBand FBand[BidBandCount];
    double* FSlots = nullptr;
};

inline double TNemBand::Quantity(int Period) const
{
    return FStack->SlotValue(Period, TNemBidStackForDirection::fieldFirstBand + FIndex);
}
inline void TNemBand::SetQuantity(int Period, double Value)
{
    FStack->Slot(Period)[TNemBidStackForDirection::fieldFirstBand + FIndex] = Value;
}
inline int TNemBand::NumberOfPeriods() const { return FStack->NumberOfPeriods(); }

// One offer version of one unit: at most one stack per direction, enumerated in the
// order of TPowerFlowDirection.
class TNemBidsForOffer
{
public:
    TNemBidsForOffer() = default; // CreateEmpty
    // An empty Reason becomes "<offer date as yyyy-mm-dd hh:mm:ss> No reason provided".
    TNemBidsForOffer(const QString& Reason, const TMarketUnit* MarketUnit, TDateTime OfferDate, int FirstPeriod,
                     int NumberOfPeriods);

    // The stack of the direction, made on first use.
    TNemBidStackForDirection& Add(TPowerFlowDirection Direction);
    bool HasDirection(TPowerFlowDirection Direction) const { return Stack(Direction) != nullptr; }
    TNemBidStackForDirection* Stack(TPowerFlowDirection Direction) const
    {
        return FStacks[static_cast<std::size_t>(Direction)].get();
    }
    // The directions held, in enumeration order.
    std::vector<TPowerFlowDirection> Directions() const;
    int DirectionCount() const;
    // The stack to show: a registered bidirectional unit's, or an unregistered unit's,
    // for BDUDirection when held, else the first held; null when none.
    TNemBidStackForDirection* BidStack(TPowerFlowDirection BDUDirection) const;
    bool IsOfferEqualTo(const TNemBidsForOffer& Value) const;

    const QString& Reason() const { return FReason; }
    void SetReason(const QString& Value) { FReason = Value; }
    int FirstPeriod() const { return FFirstPeriod; }
    TDateTime OfferDate() const { return FOfferDate; }
    const TMarketUnit* MarketUnit() const { return FMarketUnit; }
    int NumberOfPeriods() const { return FNumberOfPeriods; }

private:
    std::array<std::unique_ptr<TNemBidStackForDirection>, 4> FStacks;
    QString FReason;
    int FFirstPeriod = 0;
    TDateTime FOfferDate = 0;
    const TMarketUnit* FMarketUnit = nullptr;
    int FNumberOfPeriods = 0;
};

class TNemBidsForUnits;

// A unit's versions, in insertion order until SortByOfferDate.
class TNemBidOffersForUnit
{
public:
    TNemBidOffersForUnit(const QString& UnitID, TMarketUnitPtr MarketUnit, int NumberOfPeriods);

    // With GroupByOfferDate, the version of that offer date when there is one.
    TNemBidsForOffer& Add(const QString& Reason, TDateTime OfferDate, int FirstPeriod, bool GroupByOfferDate);
    // Offer dates compare in whole milliseconds.
    TNemBidsForOffer* FindByOfferDate(TDateTime OfferDate) const;
    // The first version of the offer date holding Direction with no volume at Period.
    TNemBidsForOffer* FindOpenOffer(TDateTime OfferDate, int Period, TPowerFlowDirection Direction) const;
    // Reason ignoring letter case / exactly.
    TNemBidsForOffer* ObjectOf(const QString& Reason) const;
    TNemBidsForOffer* FindByReason(const QString& Reason) const;
    // Offer date in whole milliseconds, then reason ignoring case; equal keys keep
    // their order.
    void SortByOfferDate();
    // Of each run of consecutive equal versions only the first stays.
    void RemoveDuplicates();
    // Fills this list with one version per unit of BidsForUnits (in DUID order): the
    // values in force at each slot from the versions whose first slot is at most
    // LastPeriod, the prices of the unit's last version.
    void CalculateFinals(const TNemBidsForUnits& BidsForUnits, int LastPeriod);
    void CalcMaxPrice(bool IncludeFirstAndLastBands, bool LimitToMaxAvailability, TElectricityMarket Market,
                      TPowerFlowDirection BDUDirection);

    int Count() const { return static_cast<int>(FItems.size()); }
    TNemBidsForOffer& operator[](int Index) const { return *FItems[static_cast<std::size_t>(Index)]; }
    TNemBidsForOffer& Last() const { return *FItems.back(); }
    void Delete(int Index) { FItems.erase(FItems.begin() + Index); }
    void Clear() { FItems.clear(); }

    const QString& UnitID() const { return FUnitID; }
    const TMarketUnit* MarketUnit() const { return FMarketUnit.get(); }
    int MaxPrice() const { return FMaxPrice; }
    void SetMaxPrice(int Value) { FMaxPrice = Value; }
    bool PeriodDataLoaded() const { return FPeriodDataLoaded; }
    void SetPeriodDataLoaded(bool Value) { FPeriodDataLoaded = Value; }
    int NumberOfPeriods() const { return FNumberOfPeriods; }

private:
    std::vector<std::unique_ptr<TNemBidsForOffer>> FItems;
    QString FUnitID;
    TMarketUnitPtr FMarketUnit;
    int FMaxPrice = 0;
    int FNumberOfPeriods;
    bool FPeriodDataLoaded = false;
};

// Units by DUID (compared exactly), enumerated in DUID order.
class TNemBidsForUnits
{
public:
    using TMap = std::map<QString, std::unique_ptr<TNemBidOffersForUnit>>;

    TNemBidsForUnits(IMarketDataPtr MarketData, int NumberOfPeriods);

    // The unit's list, made with its registered unit (if any) when absent.
    TNemBidOffersForUnit& Add(const QString& UnitID);
    TNemBidOffersForUnit* Find(const QString& UnitID) const;
    void SortByOfferDate();
    void RemoveDuplicates();
    void CalcMaxPrice(const QStringList& DUIDs, bool IncludeFirstAndLastBands, bool LimitToMaxAvailability,
                      TElectricityMarket Market, TPowerFlowDirection BDUDirection);

    const TMap& Units() const { return FUnits; }
    int Count() const { return static_cast<int>(FUnits.size()); }
    int NumberOfPeriods() const { return FNumberOfPeriods; }
    int TotalVersions() const;

private:
    TMap FUnits;
    int FNumberOfPeriods;
    IMarketDataPtr FMarketData;
};

using TProgressCallback = std::function<int(const QString& Msg)>;
using TAfterLoadDUIDProc = std::function<void(const QString& DUID, TNemBidOffersForUnit* Offers)>;

// What both readers share: the file, the map, the column lookup and the slot rules.
// The file is a plain CSV file or a zip holding one; SetData gives the bytes of the
// plain file instead.
class TBidStackFile
{
public:
    // The market data from the service locator.
    TBidStackFile(TIntDate FileDate, const QString& FileName, const QString& BidType);
    TBidStackFile(TIntDate FileDate, const QString& FileName, const QString& BidType, IMarketDataPtr MarketData);
    virtual ~TBidStackFile();
    TBidStackFile(const TBidStackFile&) = delete;
    TBidStackFile& operator=(const TBidStackFile&) = delete;

    // Reads the file into BidsForUnits; gives the number of period rows skipped for
    // want of a version to hold them (each key logged once). A failure is "Parse error
    // on line ..." and leaves what was read. A file framed by "C" lines (the market
    // operator's) that is not whole (no end-of-report line last, or a count of lines
    // that disagrees) raises EDataFailure naming it and keeps nothing of it.
    virtual int LoadFromCSV() = 0;
    virtual void LoadDUIDs(const QStringList& DUIDs, bool RemoveDuplicates, const std::function<void()>& BeforeLoadProc,
                           const TAfterLoadDUIDProc& AfterLoadDUIDProc, const std::function<void()>& AfterLoadProc) = 0;

    void SetData(QByteArray Data) { FData = std::move(Data); FHasData = true; }

    TIntDate FileDate() const { return FFileDate; }
    const TProgressCallback& Progress() const { return FProgress; }
    void SetProgress(TProgressCallback Value) { FProgress = std::move(Value); }
    TNemBidsForUnits& BidsForUnits() const { return *FBidsForUnits; }
    bool SupportsLoadingPerDUID() const { return FSupportsLoadingPerDUID; }
    int TotalVersions() const { return FBidsForUnits->TotalVersions(); }
    bool HasBidsForUnit(const QString& UnitID) const;
    static bool WhetherUseSecondaryBidSet(bool IsBDU, TPowerFlowDirection Direction)
    {
        return IsBDU && Direction == TPowerFlowDirection::Load;
    }

    // The first slot an offer applies from: 0 to 287, or 288 for none of the day.
    int OfferDateToFirstPeriod(TDateTime OfferDate) const;
    // The 1-based slot numbers a period ending at PeriodEnding covers.
    void OfferTimeToPeriod(TDateTime PeriodEnding, int& FirstSlot, int& LastSlot) const;

protected:
    enum TColumn {
        colOfferDate, colOfferDateTime, colBidOfferDate, colBidType, colDUID, colLinkID, colDirection,
        colRebidExplanation, colTradingPeriod, colPeriodID, colPeriodIDTo, colMaxAvail, colFixedLoad,
        colPASAAvailability, colCommonCount
    };

    // The state of the period handlers over one registration.
    struct THandlerState
    {
        TPeriodOfferKey PrevOfferKey;
        TNemBidOffersForUnit* BidOffersForUnit = nullptr;
        TNemBidStackForDirection* PrevBidStack = nullptr;
        int PrevStartDispatchPeriod = 0;
        bool SkippingKey = false; // no version holds the current key's rows
        QSet<QString> LoggedKeys;
    };

    void InitColumnIndexes(TCSVFileParserAbs& Parser);
    TPowerFlowDirection RowDirection(TCSVFileParserAbs& Parser) const;
    // The row's BIDTYPE is the one read; false without a BIDTYPE column.
    bool RowHasBidType(TCSVFileParserAbs& Parser) const;
    // The stack for the row's key whose slot First is still empty; null (logged once
    // per key, counted) when no version holds it.
    TNemBidStackForDirection* LookUpStack(THandlerState& State, TCSVFileParserAbs& Parser, int KeyColumn,
                                          int OfferDateColumn, TPowerFlowDirection Direction, int First,
                                          const QString& NotFoundFormat);
    void LogOnce(const QString& What, const QString& Message);
    void ReportProgress(const QString& Msg) const;
    // Opens the source and parses it: a zip entry streamed, a plain file streamed.
    void ParseSource(TCSVFileParserMulti& Parser);
    // Refuses the report a whole parse read when it is framed but not whole.
    void CheckWholeReport(const TBidFileParser& Parser);
    qint64 SourceSize();

    TIntDate FFileDate;
    TProgressCallback FProgress;
    std::unique_ptr<TNemBidsForUnits> FBidsForUnits;
    int FNumberOfPeriods = BidSlotCount;
    TTradingPeriods4AMDay FTradingPeriods4AMDay;
    IMarketDataPtr FMarketData;
    QString FFileName;
    bool FHasBidDirection = false;
    QString FBidType;
    std::string FBidTypeUtf8; // as rows give it
    bool FSupportsLoadingPerDUID = false;
    std::array<int, colCommonCount> FCommonColIndexes{};
    std::array<int, BidBandCount> FPriceBandColIndexes{};
    std::array<int, BidBandCount> FBandAvailColIndexes{};
    QByteArray FData;
    bool FHasData = false;
    int FSkippedRows = 0;
    QSet<QString> FLogged;
};

// The previous-day bid file ("PUBLIC_YESTBID_"): read whole, or, when it starts with an
// X/Y index, the index and the day offers first and each unit's period rows on demand.
class TYestbidFile : public TBidStackFile
{
public:
    using TBidStackFile::TBidStackFile;
    ~TYestbidFile() override;

    int LoadFromCSV() override;
    void LoadDUIDs(const QStringList& DUIDs, bool RemoveDuplicates, const std::function<void()>& BeforeLoadProc,
                   const TAfterLoadDUIDProc& AfterLoadDUIDProc, const std::function<void()>& AfterLoadProc) override;

    const QHash<QString, TYestBidDataSection>& DayMap() const { return FDayMap; }
    const QHash<QString, QHash<QString, TYestBidDataSection>>& PeriodMap() const { return FPeriodMap; }

protected:
    void AddDUIDHandlers(TCSVFileParserMulti& Parser);

private:
    struct TBlockSource;
    // The bytes of one indexed block.
    QByteArray ReadBlock(TBlockSource& Source, const TYestBidDataSection& Section, const QString& What);
    void ParseBlock(TCSVFileParserMulti& Parser, TBlockSource& Source, const TYestBidDataSection& Section,
                    const QString& What);
    std::unique_ptr<TBlockSource> OpenBlocks();
    void ReadIndexEntry(TCSVFileParserAbs& Parser, TYestBidDataSection& Section, qint64 Size) const;

    QHash<QString, TYestBidDataSection> FDayMap;
    QHash<QString, QHash<QString, TYestBidDataSection>> FPeriodMap;
    QByteArray FWholeEntry; // an indexed day read from a zip: its blocks are cut from here
    bool FCompressedFile = false;
};

// The next-day offer energy file ("PUBLIC_NEXT_DAY_OFFER_ENERGY_"): read whole, units'
// and interconnector links' offers.
class TNextDayEnergyFile : public TBidStackFile
{
public:
    using TBidStackFile::TBidStackFile;

    int LoadFromCSV() override;
    // The file has no index: nothing to do, no closure called.
    void LoadDUIDs(const QStringList&, bool, const std::function<void()>&, const TAfterLoadDUIDProc&,
                   const std::function<void()>&) override
    {
    }

private:
    struct TPeriodValues
    {
        double MaxAvail = 0, FixedLoad = 0, PASAAvailability = 0;
        TBandAvailability BandAvail{};
    };
    void WritePeriod(THandlerState& State, int Period, const TPeriodValues& Values, bool Link);
    bool ReadPeriodRow(THandlerState& State, TCSVFileParserAbs& Parser, int KeyColumn, int OfferDateColumn,
                       TPowerFlowDirection Direction, int Period, TPeriodValues& Values);
};

} // namespace qv
