#pragma once
// The creation data of the analysis windows that the main window opens by its
// operations. The windows live in the views libraries, which the shell cannot link; the
// data they are opened with lives here, so that the main window and a window's own
// registration agree on one class. Also the lookup tables from a region, map mode or
// gas region to the window type, and the standard creation data of each type (what a
// window restored from a dashboard or older settings is opened with).

#include "DateTimeCore.h"
#include "FeatureForm.h"
#include "ForwardPricesData.h"
#include "FormTypes.h"
#include "QuorvaneConstants.h"

#include <memory>
#include <optional>

namespace qv {

class IQV2Downloader;
class TGenConReaderHolder;
struct TFormDataSources;

// ---- The live market views ----

class TNetworkFormData : public TFormData
{
public:
    TNetworkFormData(const TGenConReaderHolder* Constraints, TLiveNetwork Region, bool HideLeftPanel,
                     TDateTime DispatchTime, bool NewWindow)
        : Constraints(Constraints), Region(Region), HideLeftPanel(HideLeftPanel), DispatchTime(DispatchTime),
          NewWindow(NewWindow)
    {
    }
    const TGenConReaderHolder* Constraints = nullptr;
    TLiveNetwork Region = TLiveNetwork::lnQLD;
    bool HideLeftPanel = false;
    TDateTime DispatchTime = 0; // 0: the latest interval
    bool NewWindow = false;     // opened by an operation, not restored
};

class TMapFormData : public TFormData
{
public:
    explicit TMapFormData(TMapMode Mode) : Mode(Mode) {}
    TMapMode Mode = TMapMode::mmOverview;
};

class TOverviewFormData : public TFormData
{
public:
    explicit TOverviewFormData(const TGenConReaderHolder* Constraints) : Constraints(Constraints) {}
    const TGenConReaderHolder* Constraints = nullptr;
};

class TDUIDFormData : public TFormData
{
public:
    TDUIDFormData(QString DUID, QString UnitGroup, bool ShowOptionPanels)
        : DUID(std::move(DUID)), UnitGroup(std::move(UnitGroup)), ShowOptionPanels(ShowOptionPanels)
    {
    }
    QString DUID;
    QString UnitGroup;
    bool ShowOptionPanels = false;
};

// A live chart: its name (its section of "LiveCharts.dat").
class TLiveMarketFormData : public TSettingsFormData
{
public:
    using TSettingsFormData::TSettingsFormData;
};

class TOutagesFormData : public TFormData
{
public:
    explicit TOutagesFormData(std::shared_ptr<IQV2Downloader> QV2Downloader) : QV2Downloader(std::move(QV2Downloader))
    {
    }
    std::shared_ptr<IQV2Downloader> QV2Downloader;
};

// ---- Replay and forecasts ----

// A saved-chart window of a unit: the time machine and the MTPASA unit availability
// chart. FormSettingsID is its name.
class TUnitChartFormData : public TSettingsFormData
{
public:
    TUnitChartFormData(QString Name, QString DUID, QString SavedName, TDateTime Date)
        : TSettingsFormData(std::move(Name)), DUID(std::move(DUID)), SavedName(std::move(SavedName)), Date(Date)
    {
    }
    QString DUID;
    QString SavedName; // a definition of the saved-chart file to open with
    TDateTime Date = 0; // 0: none
};

class TMarketTimeMachineFormData : public TUnitChartFormData
{
public:
    using TUnitChartFormData::TUnitChartFormData;
};

class TMTPASADUIDAvailabilityFormData : public TUnitChartFormData
{
public:
    using TUnitChartFormData::TUnitChartFormData;
};

class TForwardPricesFormData : public TSettingsFormData
{
public:
    explicit TForwardPricesFormData(QString Name,
                                    TForwardPricesType ForwardPricesType = TForwardPricesType::fptByDate)
        : TSettingsFormData(std::move(Name)), ForwardPricesType(ForwardPricesType)
    {
    }
    TForwardPricesType ForwardPricesType = TForwardPricesType::fptByDate;
};

// ---- Bids, constraints, statistics and gas ----

// The windows that read the qv2 history: re-bidding, regional and generation statistics.
class TQV2FormData : public TFormData
{
public:
    explicit TQV2FormData(std::shared_ptr<IQV2Downloader> QV2Downloader) : QV2Downloader(std::move(QV2Downloader)) {}
    std::shared_ptr<IQV2Downloader> QV2Downloader;
};

class TYestbidDisplayFormData : public TQV2FormData
{
public:
    using TQV2FormData::TQV2FormData;
};

class TStatisticsDataSelectFormData : public TQV2FormData
{
public:
    using TQV2FormData::TQV2FormData;
};

class TGenerationSelectFormData : public TQV2FormData
{
public:
    using TQV2FormData::TQV2FormData;
};

class TBidPriceHistoryFormData : public TFormData
{
public:
    TBidPriceHistoryFormData(QString DUID, TDateTime BidDate) : DUID(std::move(DUID)), BidDate(BidDate) {}
    QString DUID;
    TDateTime BidDate = 0; // 0: none
};

class TPriceSettersFormData : public TFormData
{
public:
    explicit TPriceSettersFormData(TDateTime Date) : Date(Date) {}
    TDateTime Date = 0;
};

class TBindingConstraintsFormData : public TFormData
{
public:
    TBindingConstraintsFormData(const TGenConReaderHolder* Constraints, std::shared_ptr<IQV2Downloader> QV2Downloader,
                                QString InterconnectorID)
        : Constraints(Constraints), QV2Downloader(std::move(QV2Downloader)),
          InterconnectorID(std::move(InterconnectorID))
    {
    }
    const TGenConReaderHolder* Constraints = nullptr;
    std::shared_ptr<IQV2Downloader> QV2Downloader;
    QString InterconnectorID; // empty: no filter
};

class TGasOverviewFormData : public TFormData
{
public:
    explicit TGasOverviewFormData(TGasRegion Region) : Region(Region) {}
    TGasRegion Region = TGasRegion::grVIC;
};

// A live gas network: its settings name.
class TGasNetworkFormData : public TSettingsFormData
{
public:
    using TSettingsFormData::TSettingsFormData;
};

// ---- Lookup tables, each in the enumeration's order ----

TFormType LiveNetworkFormType(TLiveNetwork region);
TFormType MapModeFormType(TMapMode mode);
TFormType GasRegionFormType(TGasRegion region);
// The other way, for a type of those tables; none for any other type.
std::optional<TLiveNetwork> FormTypeLiveNetwork(TFormType type);
std::optional<TMapMode> FormTypeMapMode(TFormType type);
std::optional<TGasRegion> FormTypeGasRegion(TFormType type);

// The gas overview menus' entries in menu order (the bar's and the configuration
// window's launch menu), each with its region and whether it is shown.
struct TGasOverviewMenuEntry
{
    const char* Caption;
    TGasRegion Region;
    bool Shown;
};
inline constexpr TGasOverviewMenuEntry GasOverviewMenu[] = {
    {"VicGas", TGasRegion::grVIC, true},         {"STTM - Adelaide", TGasRegion::grSA, true},
    {"STTM - Brisbane", TGasRegion::grQLD, true}, {"STTM - Sydney", TGasRegion::grNSW, true},
    {"GSH - QGP", TGasRegion::grQGP, false},     {"GSH - RBP", TGasRegion::grRBP, false},
    {"GSH - SWQP", TGasRegion::grSWQP, false},   {"GSH - WAL", TGasRegion::grWAL, true},
    {"GSH - SEQ", TGasRegion::grSEQ, true},
};

// The creation data a window of the type is restored with: the type's region, map mode
// or gas region, the sources' constraints database, qv2 downloader and setting name;
// none for a type that opens without.
std::unique_ptr<TFormData> StandardCreationData(const TFormDataSources& sources);

} // namespace qv
