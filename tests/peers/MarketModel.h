#pragma once
// One model of the electricity market behind every local peer: a fleet of units over
// the five regions, a seeded weather that drives demand, rooftop PV, wind and solar,
// ten-band offers with re-bids during the day, and a five-minute dispatch that meets
// each region's demand from the offers in price order across the interconnectors'
// limits. The files the peers serve are written from it, so that they agree with each
// other: the same market date gives the same day on every run.

#include "DateTimeCore.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace qv::replay {

constexpr int RegionCount = 5;
constexpr int LinkCount = 6;
constexpr int BandCount = 10;
constexpr int DayIntervals = 288;
constexpr double MarketPriceCap = 16600;
constexpr double MarketPriceFloor = -1000;

// The regions in the operator's order: NSW1, QLD1, SA1, TAS1, VIC1.
const char* RegionID(int region);

enum class TFuel
{
    BlackCoal,
    BrownCoal,
    Gas,
    Hydro,
    Wind,
    Solar,
    Battery,
    Liquid,
    Biomass,
    Pump,      // a scheduled load: pumps of a pumped-hydro scheme
    Industrial // a scheduled load: a plant that buys below its price
};

struct TUnit
{
    QString DUID;
    QString Station;
    QString Participant;
    QString ConnectionPoint;
    int Region = 0;
    TFuel Fuel = TFuel::BlackCoal;
    char Type = 'G'; // 'G' generator, 'P' scheduled load, 'B' battery (both ways)
    bool SemiScheduled = false;
    double Capacity = 0; // MW
    double LossFactor = 1;
    // The offer's band prices ($/MWh, rising) and each band's share of the
    // availability; for a battery the first LoadBands bands are charging.
    std::array<double, BandCount> Prices{};
    std::array<double, BandCount> Shares{};
    int LoadBands = 0; // bands that consume: all of a scheduled load's, some of a battery's
};

// The fleet: the same for every day.
const std::vector<TUnit>& Fleet();

// An interconnector: its flow is positive from From to To.
struct TLink
{
    const char* ID;
    const char* Name;
    int From;
    int To;
    double ExportLimit; // MW from From to To
    double ImportLimit; // MW from To to From, positive
};
const std::array<TLink, LinkCount>& Links();

// A re-bid: from the interval `FromInterval` (0-based in the day) on, the unit offers
// its availability in the bands of `Shares`.
struct TRebid
{
    int Unit;
    int FromInterval;
    TDateTime Made; // when the participant sent it
    QString Reason;
    std::array<double, BandCount> Shares;
};

struct TInterval
{
    TDateTime End = 0;
    std::array<double, RegionCount> Price{};
    std::array<double, RegionCount> Demand{};      // operational demand met by scheduled units
    std::array<double, RegionCount> Rooftop{};     // rooftop PV output
    std::array<double, RegionCount> Scheduled{};   // cleared MW of scheduled generators
    std::array<double, RegionCount> SemiCleared{}; // cleared MW of wind and solar
    std::array<double, RegionCount> Available{};   // generating availability
    std::array<double, RegionCount> SolarAvailable{};
    std::array<double, RegionCount> WindAvailable{};
    std::array<double, RegionCount> SolarCleared{};
    std::array<double, RegionCount> WindCleared{};
    std::array<double, RegionCount> LoadCleared{}; // MW taken by scheduled loads and charging
    std::array<double, RegionCount> AvailableLoad{}; // what scheduled loads and charging could take
    std::array<double, LinkCount> Flow{};
    std::array<double, LinkCount> ExportLimit{};
    std::array<double, LinkCount> ImportLimit{};
    // +1 where the link binds at its export limit, -1 at its import limit; its
    // constraint's marginal value is the price difference it holds.
    std::array<int, LinkCount> Binding{};
    std::array<double, LinkCount> MarginalValue{};
    std::vector<float> Target;       // by unit; a load's or charging battery's is negative
    std::vector<float> Availability; // by unit
    std::vector<std::uint8_t> Marginal; // by unit: 1 where a band of it sets its region's price
};

struct TModelDay
{
    TDateTime Day = 0;
    int SpikeRegion = -1;    // the region of the evening spike, -1 on a day without one
    bool NegativeMidday = false; // a day of negative midday prices in SA and VIC
    std::vector<TRebid> Rebids;  // by time made
    std::vector<TInterval> Intervals; // 288, the first ending at 00:05
    // The offer of a unit as it stands at interval i (its re-bids applied).
    std::array<double, BandCount> SharesAt(int unit, int interval) const;
};

// The day starting at midnight of day, computed once per process and kept.
std::shared_ptr<const TModelDay> ModelDay(TDateTime day);
// The day without the cache: what the benchmark times.
TModelDay ComputeModelDay(TDateTime day);

// The files describing the fleet and its network, as the product's servers publish them.
QByteArray MarketUnitsFile();
QByteArray NetworkFile();

// Generic-constraint names of a link's limits.
QByteArray LinkConstraintID(int link, bool exportSide);
// The generic-constraint database ("GenConDB.csv"): each link limit's equation in its
// system-normal set; and the operator's invocations of those sets ("GCLatest.txt").
QByteArray GenericConstraintDatabase();
QByteArray ConstraintInvocations();

} // namespace qv::replay
