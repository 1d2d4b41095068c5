/*
 * Builds a repeatable five-minute electricity market day and the reference files that go with it.
 * ModelDay answers from a small cache and has ComputeModelDay make a day it lacks: that draws the
 * re-bids and outages, then for each interval works out weather, demand, link limits and unit
 * availability, and hands the bid bands to TDispatch, which writes targets, flows and prices back
 * into the interval. Random choices come from hashes of fixed stream numbers with the day, unit or
 * station number, so the same day comes out the same in every run. Regions, links and units are
 * referred to by their positions in RegionIDs, Links() and Fleet(), and the file writers at the
 * end read those same tables.
 */
#include "MarketModel.h"

#include "Format.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numeric>

namespace qv::replay {

namespace {

// Both name tables follow the index constants below, and so do the rows of Climates; a region that
// is added or moved must change in all of them. The index is also the region's bit in the masks of
// TDispatch.
constexpr std::array<const char*, RegionCount> RegionIDs = {"NSW1", "QLD1", "SA1", "TAS1", "VIC1"};
constexpr std::array<const char*, RegionCount> NetworkRegionNames = {"NSW", "QLD", "SA", "TAS", "VIC"};
constexpr int NSW = 0, QLD = 1, SA = 2, TAS = 3, VIC = 4;
constexpr double Pi = 3.14159265358979323846;

// ---- Deterministic noise ---------------------------------------------------------------

std::uint64_t Mix(std::uint64_t x)
{
    // The SplitMix64 step. Unsigned overflow wraps by design, and each stage can be undone, so
    // different inputs give different outputs.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The keys are mixed in one after another, so their order matters. Callers give each purpose its
// own first key (7 for station sizes, 43 for outages and so on); reusing one would tie two draws
// together, and changing one alters every generated day.
std::uint64_t Hash(std::uint64_t a, std::uint64_t b, std::uint64_t c = 0) { return Mix(Mix(Mix(a) ^ b) ^ c); }

// A number in [0, 1) of the key.
double Uniform(std::uint64_t a, std::uint64_t b, std::uint64_t c = 0)
{
    // The top 53 bits over 2^53: a double holds each such value exactly, so the result cannot
    // round up to 1.
    return static_cast<double>(Hash(a, b, c) >> 11) / 9007199254740992.0;
}

// Smooth noise in [0, 1] along x: knots at the integers, eased in between, so that the
// weather runs on over midnight.
double SmoothNoise(std::uint64_t key, double x)
{
    // Floor, not truncation, so that t stays in [0, 1) for a negative x too.
    const double k = std::floor(x);
    const double t = x - k;
    // The easing has no slope at the knots, so the curve shows no kinks there. A quarter of the
    // way along, t = 0.25 gives e = 0.0625 * 2.5 = 0.156.
    const double e = t * t * (3 - 2 * t);
    // Through the signed type first: converting a negative double straight to an unsigned integer
    // is undefined, while signed to unsigned wraps.
    const auto knot = static_cast<std::int64_t>(k);
    return Uniform(key, static_cast<std::uint64_t>(knot)) * (1 - e) + Uniform(key, static_cast<std::uint64_t>(knot + 1)) * e;
}

// ---- The fleet -------------------------------------------------------------------------

struct TKind
{
    // Units of TotalMW together are split into stations of PerStation units, the last station
    // taking what is left: 10 units at 4 per station make stations of 4, 4 and 2.
    int Region;
    TFuel Fuel;
    int Units;
    double TotalMW;
    int PerStation;
};

// The registered scheduled and semi-scheduled units of each region and their scheduled
// loads, counted as the operator's registration list has them; the capacities of each
// fuel are close to the real market's.
constexpr TKind Kinds[] = {
    {NSW, TFuel::BlackCoal, 12, 8200, 4},  {NSW, TFuel::Hydro, 16, 4300, 4},    {NSW, TFuel::Gas, 8, 2100, 2},
    {NSW, TFuel::Battery, 6, 700, 1},      {NSW, TFuel::Biomass, 4, 120, 1},    {NSW, TFuel::Solar, 20, 3500, 1},
    {NSW, TFuel::Wind, 11, 2800, 1},       {NSW, TFuel::Pump, 3, 600, 3},       {NSW, TFuel::Industrial, 5, 500, 1},
    {QLD, TFuel::BlackCoal, 22, 8200, 4},  {QLD, TFuel::Gas, 24, 3200, 3},      {QLD, TFuel::Hydro, 8, 660, 2},
    {QLD, TFuel::Battery, 6, 650, 1},      {QLD, TFuel::Liquid, 5, 450, 1},     {QLD, TFuel::Biomass, 8, 300, 2},
    {QLD, TFuel::Solar, 19, 3600, 1},      {QLD, TFuel::Wind, 6, 2000, 1},      {QLD, TFuel::Pump, 2, 500, 2},
    {QLD, TFuel::Industrial, 1, 300, 1},   {SA, TFuel::Gas, 26, 2900, 3},       {SA, TFuel::Battery, 9, 650, 1},
    {SA, TFuel::Liquid, 8, 400, 2},        {SA, TFuel::Wind, 16, 2500, 1},      {SA, TFuel::Solar, 4, 500, 1},
    {SA, TFuel::Industrial, 9, 350, 1},    {TAS, TFuel::Hydro, 24, 2300, 3},    {TAS, TFuel::Gas, 3, 380, 3},
    {TAS, TFuel::Wind, 3, 560, 1},         {TAS, TFuel::Industrial, 1, 300, 1}, {VIC, TFuel::BrownCoal, 10, 4700, 4},
    {VIC, TFuel::Gas, 16, 2500, 2},        {VIC, TFuel::Hydro, 21, 2200, 3},    {VIC, TFuel::Battery, 8, 950, 1},
    {VIC, TFuel::Biomass, 4, 100, 1},      {VIC, TFuel::Wind, 17, 3900, 1},     {VIC, TFuel::Solar, 6, 800, 1},
    {VIC, TFuel::Pump, 2, 300, 2},         {VIC, TFuel::Industrial, 12, 900, 1},
};

// With 24 starts and 12 ends, MakeFleet can form 288 different station names before one comes
// again; shortening either list changes that and renames the fleet.
constexpr const char* NameStarts[] = {"Bar", "Cal", "Dun", "Gil", "Kar", "Lin", "Mar", "Nar", "Or",  "Pal", "Quin", "Ros",
                                      "Tal", "Wal", "Yar", "Bel", "Cor", "Ell", "Hum", "Kin", "Mun", "Tor", "War", "Bun"};
constexpr const char* NameEnds[] = {"ga", "ra", "lee", "wood", "ton", "dale", "burn", "vale", "more", "ridge", "by", "ford"};

constexpr const char* Participants[] = {
    "Koala Energy Pty Ltd",       "Wombat Power Limited",       "Platypus Generation Pty Ltd",
    "Echidna Renewables Pty Ltd", "Dingo Hydro Limited",        "Quokka Storage Pty Ltd",
    "Numbat Gas Pty Ltd",         "Emu Wind Holdings Pty Ltd",  "Kookaburra Solar Pty Ltd",
    "Wallaby Energy Trading",     "Bilby Power Pty Ltd",        "Cassowary Energy Limited",
    "Galah Generation Pty Ltd",   "Lyrebird Renewables Limited", "Possum Peaking Pty Ltd",
    "Bandicoot Industries Ltd",   "Goanna Metals Pty Ltd",      "Brolga Water Pty Ltd",
};

// What the units of one fuel have in common. Shares are fractions of a unit's availability per
// band, and the first LoadBands bands consume while the rest generate. A battery's three load
// shares add up to 1 and so do its seven generating shares, so either side can use the full
// capacity.
struct TFuelInfo
{
    const char* Name;        // the fuel type as the units file names it
    const char* StationWord; // what the station is called after its name
    const char* DUIDSuffix;  // between the station's letters and the unit number
    char Type;
    bool Semi;
    double Emissions, Efficiency, Auxiliaries;
    std::array<double, BandCount> Prices;
    std::array<double, BandCount> Shares;
    int LoadBands;
};

// The enum value is the row number, so the rows must stand in the order of TFuel, and a new fuel
// needs its row at the same place.
const TFuelInfo& InfoOf(TFuel fuel)
{
    static const TFuelInfo infos[] = {
        {"Black Coal", "Power Station", "", 'G', false, 0.92, 36, 6,
         {-1000, 0, 30, 45, 60, 90, 150, 300, 1000, 16600}, {0.40, 0.05, 0.15, 0.15, 0.10, 0.05, 0.04, 0.03, 0.02, 0.01}, 0},
        {"Brown Coal", "Power Station", "", 'G', false, 1.20, 28, 9,
         {-1000, -50, 0, 10, 20, 40, 100, 300, 1000, 16600}, {0.50, 0.10, 0.15, 0.10, 0.05, 0.04, 0.03, 0.01, 0.01, 0.01}, 0},
        {"Gas", "Gas Power Station", "", 'G', false, 0.55, 33, 3,
         {-1000, 70, 95, 120, 160, 250, 400, 1000, 5000, 16600}, {0.00, 0.10, 0.15, 0.15, 0.15, 0.10, 0.10, 0.10, 0.10, 0.05}, 0},
        {"Hydro", "Hydro Power Station", "", 'G', false, 0, 0, 1,
         {-1000, 0, 40, 70, 100, 140, 200, 350, 1500, 16600}, {0.00, 0.05, 0.05, 0.15, 0.20, 0.20, 0.15, 0.10, 0.05, 0.05}, 0},
        {"Wind", "Wind Farm", "WF", 'G', true, 0, 0, 0,
         {-1000, -80, -60, -45, -30, -15, -5, 0, 50, 16600}, {0.10, 0.20, 0.20, 0.20, 0.10, 0.10, 0.05, 0.05, 0.00, 0.00}, 0},
        {"Solar", "Solar Farm", "SF", 'G', true, 0, 0, 0,
         {-1000, -60, -45, -30, -15, -5, 0, 10, 100, 16600}, {0.10, 0.20, 0.20, 0.20, 0.10, 0.10, 0.05, 0.05, 0.00, 0.00}, 0},
        {"Battery", "Battery", "BESS", 'B', false, 0, 85, 0,
         {0, 20, 40, 150, 250, 400, 800, 2000, 8000, 16600}, {0.30, 0.30, 0.40, 0.10, 0.15, 0.20, 0.20, 0.15, 0.10, 0.10}, 3},
        {"Liquid Fuel", "Peaking Station", "", 'G', false, 0.80, 28, 2,
         {300, 500, 1000, 3000, 5000, 10000, 14000, 15000, 16000, 16600}, {0.10, 0.10, 0.10, 0.10, 0.10, 0.10, 0.10, 0.10, 0.10, 0.10}, 0},
        {"Biomass", "Bioenergy Plant", "", 'G', false, 0.05, 25, 8,
         {-1000, 0, 20, 40, 60, 80, 100, 150, 300, 16600}, {0.50, 0.10, 0.10, 0.10, 0.05, 0.05, 0.04, 0.03, 0.02, 0.01}, 0},
        {"Hydro", "Pumping Station", "PS", 'P', false, 0, 0, 0,
         {5, 10, 15, 20, 25, 30, 35, 40, 45, 50}, {0.10, 0.10, 0.10, 0.10, 0.10, 0.10, 0.10, 0.10, 0.10, 0.10}, 10},
        {"Other", "Works", "L", 'P', false, 0, 0, 0,
         {300, 1000, 5000, 10000, 13000, 14000, 15000, 16000, 16500, 16600}, {0.10, 0.10, 0.10, 0.10, 0.10, 0.10, 0.10, 0.10, 0.10, 0.10}, 10},
    };
    return infos[static_cast<int>(fuel)];
}

// Turns each row of Kinds into stations and units. The station and unit counters run on over all
// rows and feed the names and the draws, so a row inserted in the middle renames and reprices
// every unit after it; new rows disturb least at the end.
std::vector<TUnit> MakeFleet()
{
    std::vector<TUnit> fleet;
    int station = 0;
    int unitNo = 0;
    for (const TKind& kind : Kinds) {
        const TFuelInfo& info = InfoOf(kind.Fuel);
        // Station sizes vary around the mean; the kind's total is kept.
        const int stations = (kind.Units + kind.PerStation - 1) / kind.PerStation;
        // The station count above is rounded up so that a part-filled last station is counted.
        // Each station then gets a size weight from 0.6 up to 1.4.
        std::vector<double> weight(static_cast<std::size_t>(stations));
        for (int s = 0; s < stations; ++s)
            weight[static_cast<std::size_t>(s)] = 0.6 + 0.8 * Uniform(7, static_cast<std::uint64_t>(station + s));
        // The sum of weight times units, so that dividing by it keeps the kind's total. Two
        // stations of 2 units with weights 0.8 and 1.2 sharing 400 MW give a sum of 4, units of 80
        // and 120 MW, and 160 + 240 = 400.
        double weightedUnits = 0;
        for (int s = 0; s < stations; ++s)
            weightedUnits += weight[static_cast<std::size_t>(s)] * std::min(kind.PerStation, kind.Units - s * kind.PerStation);
        for (int s = 0; s < stations; ++s, ++station) {
            // The quotient shifts the ending by one for each round through the starts. Because 24
            // is a multiple of 12, station 24 would otherwise repeat the name of station 0; with
            // it they are Barra and Barga.
            const QString word = QLatin1String(NameStarts[station % std::size(NameStarts)])
                                 + QLatin1String(NameEnds[(station / std::size(NameStarts) + station) % std::size(NameEnds)]);
            // At most five letters; a short name such as Orga simply gives four. The first
            // station's units become BARGA1 to BARGA4, with connection points NBARGA1 to NBARGA4.
            const QString letters = word.left(5).toUpper();
            const QString stationName = word + u' ' + QLatin1String(info.StationWord);
            const QString participant = QLatin1String(Participants[Hash(11, static_cast<std::uint64_t>(station)) % std::size(Participants)]);
            // Each unit is rounded to whole megawatts, so a kind's total can end a few megawatts
            // off its table value.
            const double unitMW = std::round(kind.TotalMW * weight[static_cast<std::size_t>(s)] / weightedUnits);
            const int units = std::min(kind.PerStation, kind.Units - s * kind.PerStation);
            for (int u = 1; u <= units; ++u, ++unitNo) {
                TUnit unit;
                unit.DUID = letters + QLatin1String(info.DUIDSuffix) + QString::number(u);
                unit.Station = stationName;
                unit.Participant = participant;
                unit.ConnectionPoint = QLatin1Char(RegionIDs[static_cast<std::size_t>(kind.Region)][0]) + letters
                                       + QString::number(u);
                unit.Region = kind.Region;
                unit.Fuel = kind.Fuel;
                unit.Type = info.Type;
                unit.SemiScheduled = info.Semi;
                unit.Capacity = std::max(1.0, unitMW);
                // From 0.91 up to 1.03, kept to the four decimals that the units file prints.
                unit.LossFactor = std::round((0.91 + 0.12 * Uniform(13, static_cast<std::uint64_t>(unitNo))) * 10000) / 10000;
                // This is also where the rising order of prices starts afresh below: with 3 load
                // bands, band 3 is not held above band 2, since one generates and the other
                // consumes.
                unit.LoadBands = info.LoadBands;
                unit.Shares = info.Shares;
                // Each participant prices a little apart; the floor and the cap stay.
                for (int b = 0; b < BandCount; ++b) {
                    const double p = info.Prices[static_cast<std::size_t>(b)];
                    const bool fixed = p <= MarketPriceFloor || p >= MarketPriceCap || p == 0;
                    // Scales by 0.9 up to 1.1 and rounds to the cent, so a table price of 95 lands
                    // between 85.50 and 104.50. Neighbouring bands can meet or cross through this,
                    // which the last loop over the bands puts right.
                    unit.Prices[static_cast<std::size_t>(b)] =
                        fixed ? p : std::round(p * (0.9 + 0.2 * Uniform(17, static_cast<std::uint64_t>(unitNo), static_cast<std::uint64_t>(b))) * 100) / 100;
                }
                // Tasmania's water is cheaper than the mainland's.
                if (kind.Fuel == TFuel::Hydro && kind.Region == TAS)
                    for (int b = 2; b < 8; ++b)
                        unit.Prices[static_cast<std::size_t>(b)] = std::round(unit.Prices[static_cast<std::size_t>(b)] * 0.8 * 100) / 100;
                // Rising band prices, within each side of a battery.
                for (int b = 1; b < BandCount; ++b)
                    if (b != unit.LoadBands)
                        unit.Prices[static_cast<std::size_t>(b)] =
                            std::max(unit.Prices[static_cast<std::size_t>(b)], unit.Prices[static_cast<std::size_t>(b - 1)] + 0.01);
                // The position in this vector is the unit's number from here on: bands, re-bids,
                // availabilities and targets all refer to it.
                fleet.push_back(std::move(unit));
            }
        }
    }
    return fleet;
}

// ---- The links and their corridors -----------------------------------------------------

// A corridor joins two regions by one or two links of the same direction; the regions
// and corridors form a tree: QLD - NSW - VIC - SA, VIC - TAS.
struct TCorridor
{
    // Flow counts as positive from From to To. Links holds positions in Links(), whose own From
    // and To must run the same way, as their limits are added up.
    int From, To;
    std::vector<int> Links;
};

const std::array<TCorridor, 4>& Corridors()
{
    // TDispatch relies on the tree: cutting any one corridor leaves exactly two sides, and the
    // flow over it follows from the balance of one side. A corridor that closed a loop would break
    // both. Its arrays are sized for these four.
    static const std::array<TCorridor, 4> c = {TCorridor{NSW, QLD, {0, 1}}, TCorridor{VIC, NSW, {2}},
                                               TCorridor{VIC, SA, {3, 4}}, TCorridor{TAS, VIC, {5}}};
    return c;
}

// ---- Weather and demand ----------------------------------------------------------------

struct TRegionClimate
{
    double PeakDemand;  // underlying, MW
    double Rooftop;     // rooftop PV capacity, MW
    double SummerPeak;  // +1 where summer drives demand, -1 where winter does
    double Flatness;    // share of the demand that keeps no daily shape
};

// In the order of the region indexes. Tasmania's 0.5 means that half of its demand follows the
// daily shape and half stays at a constant 0.85 of the peak.
constexpr TRegionClimate Climates[] = {
    {10400, 5500, 0.5, 0.0}, {8200, 5500, 1.0, 0.0}, {2500, 2200, 0.2, 0.0}, {1450, 250, -1.0, 0.5}, {7000, 4500, -0.4, 0.0}};

// Hours since the model's epoch, so that the noise runs across days.
double AbsoluteHours(TDateTime t) { return (t - EncodeDate(2000, 1, 1)) * 24; }

int DayOfYear(TDateTime day)
{
    // 1 January gives 1. Rounding takes up any floating-point error in the difference of the two
    // dates.
    int y = 0, m = 0, d = 0;
    DecodeDate(day, y, m, d);
    return static_cast<int>(std::lround(day - EncodeDate(y, 1, 1))) + 1;
}

// The sun's share at hour-of-day h in the season of the day.
double Sunshine(TDateTime day, double h)
{
    // Day length swings between 9.8 and 14.2 hours, longest at day 355 for the southern summer.
    // The sun stands highest at 12.5, so the longest day runs from 5.4 to 19.6.
    const double length = 12 + 2.2 * std::cos(2 * Pi * (DayOfYear(day) - 355) / 365.0);
    const double rise = 12.5 - length / 2;
    if (h <= rise || h >= rise + length)
        return 0;
    // The return above keeps the sine from going negative, where a fractional power would give
    // NaN. The exponent thins out the morning and the late afternoon.
    return std::pow(std::sin(Pi * (h - rise) / length), 1.3);
}

double DailyShape(double h)
{
    // Bell curves around 8:00, 18:30 and 13:00 on a base of 0.70. The top is near 18:30, at about
    // 0.70 + 0.22 + 0.02 = 0.94 of the peak demand.
    const auto bump = [h](double at, double width) { return std::exp(-std::pow((h - at) / width, 2)); };
    return 0.70 + 0.10 * bump(8, 1.8) + 0.22 * bump(18.5, 2.3) + 0.10 * bump(13, 4.5);
}

// What sets a day apart: SpikeRegion is the region with the evening price spike, or -1 for none,
// and Negative marks a day of midday surplus. KindOfDay sets at most one of them.
struct TDayKind
{
    int SpikeRegion = -1;
    bool Negative = false;
};

TDayKind KindOfDay(TDateTime day)
{
    // Rounded, so that a date a hair off midnight still gives its own day number.
    const auto n = static_cast<std::uint64_t>(std::llround(day));
    TDayKind k;
    // One day in five each, offset, so that any 30 days hold both.
    if (n % 5 == 2)
        k.SpikeRegion = std::array{SA, NSW, QLD}[Hash(3, n) % 3];
    if (n % 5 == 4)
        k.Negative = true;
    return k;
}

// The end is exclusive: from 1 to 8 adds up bands 1 to 7.
double ShareSum(const std::array<double, BandCount>& s, int from, int to)
{
    return std::accumulate(s.begin() + from, s.begin() + to, 0.0);
}

// ---- The dispatch ----------------------------------------------------------------------

struct TBand
{
    // One unit's offer in one price band. MW is positive for a consuming band too; Load tells
    // which way it counts. Unit is the position in the fleet.
    double Price;
    double MW;
    int Unit;
    int Band;
    int Region;
    bool Load;
};

// Merit order: by price, then by unit and band, so no two bands tie.
bool MeritBefore(const TBand& a, const TBand& b)
{
    // Bands of equal price end up side by side, and Clear depends on that to gather them into one
    // step.
    return a.Price != b.Price ? a.Price < b.Price : a.Unit != b.Unit ? a.Unit < b.Unit : a.Band < b.Band;
}

// The fleet's (unit, band) pairs in merit order. A unit's band prices hold all day
// (re-bids move availability between bands, never a price), so one order serves every
// interval: a day's bands are those of the pairs with availability, in this order.
const std::vector<std::pair<int, int>>& MeritOrder(const std::vector<TUnit>& fleet)
{
    // Built once, from the fleet of the first call; later calls get that order whatever fleet they
    // pass, so the argument must always be the same fleet.
    static const std::vector<std::pair<int, int>> order = [&fleet] {
        // MW, region and load flag are only filled in to complete the record; MeritBefore does not
        // look at them.
        std::vector<TBand> all;
        for (std::size_t u = 0; u < fleet.size(); ++u)
            for (int b = 0; b < BandCount; ++b)
                all.push_back({fleet[u].Prices[static_cast<std::size_t>(b)], 0, static_cast<int>(u), b, 0, false});
        std::sort(all.begin(), all.end(), MeritBefore);
        std::vector<std::pair<int, int>> pairs;
        pairs.reserve(all.size());
        for (const TBand& band : all)
            pairs.emplace_back(band.Unit, band.Band);
        return pairs;
    }();
    return order;
}

// Clears one interval. The constructor adds the link limits up by corridor, Solve splits the
// regions into parts wherever a corridor is full, Prices spreads each part's price over its
// regions, and Run shares the corridor flows out to the links. Cuts and parts pile up in the
// fields and are not reset, so each object is good for a single Run.
class TDispatch
{
public:
    TDispatch(const std::vector<TUnit>& fleet, std::vector<TBand> bands, const std::array<double, RegionCount>& demand,
              const std::array<double, LinkCount>& exportLimit, const std::array<double, LinkCount>& importLimit)
        : FFleet(fleet), FBands(std::move(bands)), FDemand(demand)
    {
        // The day's bands come in merit order already (MeritOrder); the order is total,
        // so sorting them anyway would give the same sequence.
        if (!std::is_sorted(FBands.begin(), FBands.end(), MeritBefore))
            std::sort(FBands.begin(), FBands.end(), MeritBefore);
        for (std::size_t c = 0; c < Corridors().size(); ++c)
            for (int l : Corridors()[c].Links) {
                // Parallel links act as one: two links of 180 and 700 MW make a corridor of 880
                // MW.
                FExport[c] += exportLimit[static_cast<std::size_t>(l)];
                FImport[c] += importLimit[static_cast<std::size_t>(l)];
            }
        FTarget.assign(fleet.size(), 0);
        FMarginal.assign(fleet.size(), 0);
    }

    // The link limits must be those given to the constructor, since the shares below divide them
    // by the corridor sums made there.
    void Run(TInterval& out, const std::array<double, LinkCount>& exportLimit, const std::array<double, LinkCount>& importLimit)
    {
        // A working copy, because Solve books the flows of cut corridors into it as extra or
        // reduced demand.
        std::array<double, RegionCount> demand = FDemand;
        // One bit for each of the five regions: the first attempt treats them all as one market.
        // Prices must come after it, as it needs the finished parts and flows.
        Solve(0b11111, demand);
        Prices();
        for (std::size_t c = 0; c < Corridors().size(); ++c) {
            const TCorridor& corridor = Corridors()[c];
            // The limit that applies to the direction of the flow.
            const double limit = FFlow[c] >= 0 ? FExport[c] : FImport[c];
            double mv = 0;
            // A cut corridor binds where its importing side pays more; at its limit with
            // no price between the sides it holds nothing.
            if (FCut[c] != 0) {
                // The sign of the cut turns the difference so that the importing side's extra
                // price is positive. At the export limit, 60 at From and 95 at To give 35; at the
                // import limit, the same 35 comes from 95 at From and 60 at To.
                mv = (FPrice[static_cast<std::size_t>(corridor.To)] - FPrice[static_cast<std::size_t>(corridor.From)]) * FCut[c];
                if (mv < 0.005)
                    mv = 0;
            }
            for (int l : corridor.Links) {
                const auto li = static_cast<std::size_t>(l);
                // Each link carries the flow in proportion to its limit: 440 MW over links of 180
                // and 700 MW splits into 90 and 350. A corridor with no capacity gets a share of 0
                // instead of a division by zero.
                const double share = limit > 0 ? (FFlow[c] >= 0 ? exportLimit[li] : importLimit[li]) / limit : 0;
                out.Flow[li] = FFlow[c] * share;
                // 1 when held at the export limit, -1 at the import limit, 0 when the limit costs
                // nothing. The marginal value itself has no sign.
                out.Binding[li] = mv != 0 ? FCut[c] : 0;
                out.MarginalValue[li] = std::abs(mv);
            }
        }
        out.Price = FPrice;
        out.Target.assign(FTarget.begin(), FTarget.end());
        out.Marginal = FMarginal;
    }

private:
    // Clears the regions of mask against their demand, cutting the corridor most over
    // its limit and clearing each side apart until every corridor of a part holds.
    void Solve(unsigned mask, std::array<double, RegionCount>& demand)
    {
        // First clears as if nothing limited the flows between the regions. A region can be
        // cleared several times on the way down; the targets and price of its last clearing stand.
        Clear(mask, demand);
        // What each region makes beyond its demand. Consuming units have negative targets, so they
        // lower it.
        std::array<double, RegionCount> net{};
        for (std::size_t u = 0; u < FFleet.size(); ++u)
            if (mask & (1u << FFleet[u].Region))
                net[static_cast<std::size_t>(FFleet[u].Region)] += FTarget[u];
        for (int r = 0; r < RegionCount; ++r)
            net[static_cast<std::size_t>(r)] -= demand[static_cast<std::size_t>(r)];
        int worst = -1;
        // The tolerance in MW keeps rounding errors from cutting a corridor that sits right at its
        // limit.
        double worstOver = 1e-6;
        std::array<double, 4> flow{};
        for (std::size_t c = 0; c < Corridors().size(); ++c) {
            // A corridor counts here while it is uncut and both its ends lie in this part.
            if (FCut[c] != 0 || !(mask & (1u << Corridors()[c].From)) || !(mask & (1u << Corridors()[c].To)))
                continue;
            const unsigned side = Side(mask, static_cast<int>(c));
            // As the corridors form a tree, the surplus of all regions on the From side can leave
            // only over this one, so the sum of their balances is its flow.
            for (int r = 0; r < RegionCount; ++r)
                if (side & (1u << r))
                    flow[c] += net[static_cast<std::size_t>(r)];
            // Positive when either limit is passed. With an import limit of 1410 MW, a flow of
            // -1500 gives -1410 + 1500 = 90 MW over.
            const double over = std::max(flow[c] - FExport[c], -FImport[c] - flow[c]);
            if (over > worstOver) {
                worstOver = over;
                worst = static_cast<int>(c);
            }
        }
        // Everything fits: the flows stand and the part is handed to Prices as settled.
        if (worst < 0) {
            for (std::size_t c = 0; c < Corridors().size(); ++c)
                if (FCut[c] == 0 && (mask & (1u << Corridors()[c].From)) && (mask & (1u << Corridors()[c].To)))
                    FFlow[c] = flow[c];
            FGroups.push_back(mask);
            return;
        }
        // Only the worst corridor is cut at a time, because clearing the two sides apart changes
        // the other flows and may bring them back within their limits.
        const auto c = static_cast<std::size_t>(worst);
        const TCorridor& corridor = Corridors()[c];
        const bool exporting = flow[c] > FExport[c];
        FCut[c] = exporting ? 1 : -1;
        FFlow[c] = exporting ? FExport[c] : -FImport[c];
        // The fixed flow becomes demand on the sending side and relief on the receiving one: 880
        // MW of export raises demand at From by 880 and lowers it at To by 880. An import is
        // negative and does the reverse.
        demand[static_cast<std::size_t>(corridor.From)] += FFlow[c];
        demand[static_cast<std::size_t>(corridor.To)] -= FFlow[c];
        const unsigned from = Side(mask, worst);
        // The two halves share no region, so both can work on the same demand array. Each level
        // cuts one more corridor, so the recursion ends after four cuts at the latest.
        Solve(from, demand);
        Solve(mask & ~from, demand);
    }

    // The regions of mask on the From side of corridor c, uncut corridors joining them.
    unsigned Side(unsigned mask, int cut) const
    {
        unsigned side = 1u << Corridors()[static_cast<std::size_t>(cut)].From;
        // Adds a region whenever an uncut corridor joins it to one already on this side, and goes
        // round again until a whole pass adds none.
        for (bool grown = true; grown;) {
            grown = false;
            for (std::size_t c = 0; c < Corridors().size(); ++c) {
                if (static_cast<int>(c) == cut || FCut[c] != 0)
                    continue;
                const unsigned a = 1u << Corridors()[c].From, b = 1u << Corridors()[c].To;
                if ((mask & a) && (mask & b) && ((side & a) != 0) != ((side & b) != 0)) {
                    side |= a | b;
                    grown = true;
                }
            }
        }
        return side & mask;
    }

    // Merit order over the bands of mask's regions: every cheaper generating band runs,
    // every dearer consuming band takes, and the bands at the clearing price share the
    // rest pro rata.
    void Clear(unsigned mask, const std::array<double, RegionCount>& demand)
    {
        // The fixed demand of these regions. Consuming bands are left out here and come in through
        // the supply side below.
        double need = 0;
        for (int r = 0; r < RegionCount; ++r)
            if (mask & (1u << r))
                need += demand[static_cast<std::size_t>(r)];
        // Starts at the lowest price, where every consuming band takes its full load, so the net
        // supply is minus their sum. Climbing past a price adds its generation and drops its
        // consumption; both raise the net supply by the band's MW, which is why one sum serves for
        // both.
        double low = 0;
        for (const TBand& b : FBands)
            if ((mask & (1u << b.Region)) && b.Load)
                low -= b.MW;
        // These hold when the offers run out before the demand is met: the price is the cap, all
        // generation runs and no consuming band takes.
        double price = MarketPriceCap;
        double fraction = 1;
        bool found = false;
        // Goes up one price at a time. Bands of other regions are passed over but do not add to
        // the sum.
        for (std::size_t i = 0; i < FBands.size() && !found;) {
            std::size_t j = i;
            double equal = 0;
            for (; j < FBands.size() && FBands[j].Price == FBands[i].Price; ++j)
                if (mask & (1u << FBands[j].Region))
                    equal += FBands[j].MW;
            // For a demand of 100 with 30 MW of load at 50, and 80 MW of generation at 20 and
            // again at 60, the net supply goes -30, 50, 80, 160. The price is 60 and the fraction
            // (100 - 80) / 80 = 0.25. Requiring some MW at this price also keeps the division away
            // from zero.
            if (equal > 0 && low + equal >= need) {
                price = FBands[i].Price;
                fraction = std::clamp((need - low) / equal, 0.0, 1.0);
                found = true;
            }
            low += equal;
            i = j;
        }
        // Clears what an earlier attempt with more regions left behind, since the loop below adds
        // to the targets.
        for (std::size_t u = 0; u < FFleet.size(); ++u)
            if (mask & (1u << FFleet[u].Region))
                FTarget[u] = 0;
        for (const TBand& b : FBands) {
            if (!(mask & (1u << b.Region)))
                continue;
            const auto u = static_cast<std::size_t>(b.Unit);
            // Below the price generation runs in full and loads drop out; above it the reverse. At
            // the price a load keeps the part not yet dropped: with 40 MW of generation, 20 MW of
            // load and a fraction of 0.5, generation gives 20 and the load takes 10.
            const double share = b.Price < price ? (b.Load ? 0 : 1) : b.Price > price ? (b.Load ? 1 : 0)
                                                                                       : (b.Load ? 1 - fraction : fraction);
            // Added rather than set, as a unit can have several bands. A battery's target is
            // therefore the net of its two sides, negative while it charges.
            FTarget[u] += static_cast<float>(b.Load ? -share * b.MW : share * b.MW);
            if (b.Price == price && found)
                FMarginal[u] = 1;
        }
        // Overwritten when a smaller part is cleared later, so each region ends with the price of
        // its settled part.
        for (int r = 0; r < RegionCount; ++r)
            if (mask & (1u << r))
                FGroupPrice[static_cast<std::size_t>(r)] = price;
    }

    // Within a part, the price rises along each corridor's flow with its marginal losses,
    // from the region whose unit sets the price; the losses' cost never falls to nothing
    // at a price of zero.
    static constexpr double LossPriceBase = 10;
    void Prices()
    {
        for (const unsigned mask : FGroups) {
            // The region with the most capacity among its marked units becomes the reference. A
            // tie keeps the lower index, and starting at -1 makes sure that some region is picked
            // even when no unit is marked.
            int reference = -1;
            double most = -1;
            for (int r = 0; r < RegionCount; ++r) {
                if (!(mask & (1u << r)))
                    continue;
                double marginal = 0;
                for (std::size_t u = 0; u < FFleet.size(); ++u)
                    if (FFleet[u].Region == r && FMarginal[u])
                        marginal += FFleet[u].Capacity;
                if (marginal > most) {
                    most = marginal;
                    reference = r;
                }
            }
            unsigned done = 1u << reference;
            FPrice[static_cast<std::size_t>(reference)] = FGroupPrice[static_cast<std::size_t>(reference)];
            // Walks outwards from the reference, pricing a region as soon as a neighbour in the
            // same part has its price.
            for (bool grown = true; grown;) {
                grown = false;
                for (std::size_t c = 0; c < Corridors().size(); ++c) {
                    const TCorridor& k = Corridors()[c];
                    const unsigned a = 1u << k.From, b = 1u << k.To;
                    if (FCut[c] != 0 || !(mask & a) || !(mask & b) || ((done & a) != 0) == ((done & b) != 0))
                        continue;
                    // At least 1 MW, so that a corridor without capacity does not divide by zero.
                    const double limit = std::max(FFlow[c] >= 0 ? FExport[c] : FImport[c], 1.0);
                    // Up to 6 % at the full limit, with the sign of the flow. At half the limit
                    // and a price of 50 at From, To gets 50 + 60 * 0.03 = 51.80. The absolute
                    // price keeps the receiving side dearer below zero as well: -30 becomes -30 +
                    // 40 * 0.03 = -28.80.
                    const double step = 0.06 * FFlow[c] / limit;
                    if (done & a) {
                        const double p = FPrice[static_cast<std::size_t>(k.From)];
                        FPrice[static_cast<std::size_t>(k.To)] = p + (std::abs(p) + LossPriceBase) * step;
                    } else {
                        const double p = FPrice[static_cast<std::size_t>(k.To)];
                        FPrice[static_cast<std::size_t>(k.From)] = p - (std::abs(p) + LossPriceBase) * step;
                    }
                    done |= a | b;
                    grown = true;
                }
            }
        }
        // Rounded to the cent only after the walk, and before Run compares prices over the cut
        // corridors. The clamp catches losses that would carry a price past the floor or the cap.
        for (double& p : FPrice)
            p = std::clamp(std::round(p * 100) / 100, MarketPriceFloor, MarketPriceCap);
    }

    // A reference, so the fleet must outlive this object.
    const std::vector<TUnit>& FFleet;
    std::vector<TBand> FBands;
    std::array<double, RegionCount> FDemand;
    // Indexed by corridor, not by link. Limits are positive both ways; the flow is negative
    // towards From.
    std::array<double, 4> FExport{}, FImport{}, FFlow{};
    // 0 while the corridor joins its regions, 1 once fixed at its export limit, -1 once fixed at
    // its import limit.
    std::array<int, 4> FCut{};
    std::array<double, RegionCount> FGroupPrice{}, FPrice{};
    // One region mask for each settled part; together they cover every region once.
    std::vector<unsigned> FGroups;
    std::vector<float> FTarget;
    std::vector<std::uint8_t> FMarginal;
};

QString RebidReason(TDateTime made, int kind)
{
    static const char* const reasons[] = {"change in forecast demand",    "unit constraint: plant limits",
                                          "change in 5min price forecast", "material change in wind forecast",
                                          "avoid uneconomic dispatch",     "portfolio rebalancing: PD price change"};
    // The remainder takes care of a time within half a minute of midnight, which rounds to 1440
    // and must read as 0.
    const int minutes = static_cast<int>(std::lround((made - std::floor(made)) * 1440)) % 1440;
    // Twelve-hour clock, with 12 in place of 0: 15:52 prints as 0352P and 00:05 as 1205A.
    const int h = minutes / 60;
    return QString::asprintf("%02d%02d%c %s", h % 12 == 0 ? 12 : h % 12, minutes % 60, h < 12 ? 'A' : 'P',
                             reasons[static_cast<std::size_t>(kind) % std::size(reasons)]);
}

} // namespace

const char* RegionID(int region) { return RegionIDs[static_cast<std::size_t>(region)]; }

// Made on the first call and unchanged after that, so references into it and unit positions stay
// valid for the whole run.
const std::vector<TUnit>& Fleet()
{
    static const std::vector<TUnit> fleet = MakeFleet();
    return fleet;
}

const std::array<TLink, LinkCount>& Links()
{
    // The row number is the link's index in Corridors(), in the limits and flows of each interval
    // and in the noise streams, so rows must not be reordered on their own.
    static const std::array<TLink, LinkCount> links = {
        TLink{"N-Q-MNSP1", "Terranora", NSW, QLD, 180, 210}, TLink{"NSW1-QLD1", "QNI", NSW, QLD, 700, 1200},
        TLink{"VIC1-NSW1", "VIC to NSW", VIC, NSW, 1350, 950}, TLink{"V-SA", "Heywood", VIC, SA, 650, 600},
        TLink{"V-S-MNSP1", "Murraylink", VIC, SA, 220, 200}, TLink{"T-V-MNSP1", "Basslink", TAS, VIC, 478, 478}};
    return links;
}

// Link 5 gives QV_T-V-MNSP1_EXPORT and QV_T-V-MNSP1_IMPORT.
QByteArray LinkConstraintID(int link, bool exportSide)
{
    return QByteArray("QV_") + Links()[static_cast<std::size_t>(link)].ID + (exportSide ? "_EXPORT" : "_IMPORT");
}

namespace {

// The system-normal set of a link's equations, named for the region it leaves.
QByteArray LinkSetID(int link)
{
    // The first letter of the region, then the name in capitals without spaces: VIC to NSW becomes
    // V-QV_VIC_TO_NSW. The database and the invocations both take the ID from here, which is what
    // ties a set to its invocation.
    const TLink& l = Links()[static_cast<std::size_t>(link)];
    return QByteArray(RegionIDs[static_cast<std::size_t>(l.From)]).left(1) + "-QV_" + QByteArray(l.Name).toUpper().replace(' ', '_');
}

} // namespace

QByteArray GenericConstraintDatabase()
{
    QByteArray f;
    for (int l = 0; l < LinkCount; ++l) {
        const TLink& link = Links()[static_cast<std::size_t>(l)];
        for (const bool exportSide : {true, false}) {
            // The import equation describes the flow the other way, so the two regions change
            // places. Its factor of -1 below turns a flow of -400 MW into 400, which can then be
            // compared with a positive limit.
            const QByteArray from = RegionIDs[static_cast<std::size_t>(exportSide ? link.From : link.To)];
            const QByteArray to = RegionIDs[static_cast<std::size_t>(exportSide ? link.To : link.From)];
            // ID, sets, description, impact, limit, reason, effective date, equality, then
            // the DUID, region, connector, dispatch and predispatch terms (IDs, factors).
            f += LinkConstraintID(l, exportSide) + ',' + LinkSetID(l) + ",\"" + link.Name + " transfer limit, " + from + " to "
                 + to + "\"," + from + " to " + to + " flow," + QByteArray::number(exportSide ? link.ExportLimit : link.ImportLimit)
                 + " MW,Thermal limit of the interconnector,01/07/2024,<=,,,,," + link.ID + ',' + (exportSide ? "1" : "-1")
                 + ",,,,\r\n";
        }
        f += LinkSetID(l) + ",\"" + link.Name + ", system normal\"\r\n";
    }
    return f;
}

QByteArray ConstraintInvocations()
{
    QByteArray f = "C,NEMP.WORLD,GENCONSETINVOKE,AEMO,PUBLIC,2024/07/01,00:00:00,0000000500000001,GENCONSETINVOKE,"
                   "0000000500000000\r\n"
                   "I,GENERIC_CONSTRAINT,GENCONSETINVOKE,2,INVOCATION_ID,GENCONSETID,STARTAUTHORISEDBY,ASCONSTRAINTTYPE,"
                   "STARTINTERVALDATETIME,ENDINTERVALDATETIME,LASTCHANGED\r\n";
    for (int l = 0; l < LinkCount; ++l)
        f += "D,GENERIC_CONSTRAINT,GENCONSETINVOKE,2," + QByteArray::number(9000 + l) + ',' + LinkSetID(l)
             + ",AEMO,SYSTEM NORMAL,\"2024/07/01 00:05:00\",\"2099/12/31 00:00:00\",\"2024/06/30 12:00:00\"\r\n";
    // The end record counts all lines, itself included: one per link plus the opening record, the
    // column header and this one, so 9 for six links.
    return f + "C,\"END OF REPORT\"," + QByteArray::number(LinkCount + 3) + "\r\n";
}

// Gives the unit's own shares until its re-bid takes effect. The interval counts from 0, as in
// ComputeModelDay; should a unit have several re-bids, the last one made that applies wins.
std::array<double, BandCount> TModelDay::SharesAt(int unit, int interval) const
{
    std::array<double, BandCount> shares = Fleet()[static_cast<std::size_t>(unit)].Shares;
    for (const TRebid& r : Rebids)
        if (r.Unit == unit && r.FromInterval <= interval)
            shares = r.Shares;
    return shares;
}

// Expects the midnight of the day. Re-bids and outages are settled for the whole day first, as the
// loop over the intervals only reads them. Nothing carries over from one interval's dispatch to
// the next.
TModelDay ComputeModelDay(TDateTime day)
{
    const std::vector<TUnit>& fleet = Fleet();
    const auto n = static_cast<std::uint64_t>(std::llround(day));
    const TDayKind kind = KindOfDay(day);
    TModelDay out;
    out.Day = day;
    out.SpikeRegion = kind.SpikeRegion;
    out.NegativeMidday = kind.Negative;

    // Re-bids: a share of the units move availability between their bands once in the
    // day; on a spike day the spike region's gas plant withdraws into its dear bands.
    for (std::size_t u = 0; u < fleet.size(); ++u) {
        const TUnit& unit = fleet[u];
        const bool spikeGas = kind.SpikeRegion == unit.Region && unit.Fuel == TFuel::Gas;
        const bool negativeFarm = kind.Negative && (unit.Region == SA || unit.Region == VIC) && unit.SemiScheduled;
        // Gas plant in the spike region and the farms of a surplus day re-bid without exception.
        // Of the other units about 15 in 100 do, and consuming-only units do not.
        if (!spikeGas && !negativeFarm && (unit.Type == 'P' || Hash(19, n, u) % 100 >= 15))
            continue;
        TRebid r;
        r.Unit = static_cast<int>(u);
        // Intervals count from 0 at midnight: 192 starts at 16:00 and 96 at 08:00. Other re-bids
        // start somewhere from interval 48 (04:00) to 247 (20:35).
        r.FromInterval = spikeGas ? 16 * 12 : negativeFarm ? 8 * 12 : 48 + static_cast<int>(Hash(23, n, u) % 200);
        // Made half a minute to four and a half minutes before the start of the interval ahead of
        // the first one it applies to. For interval 192 that is between 15:50:30 and 15:54:30.
        r.Made = day + (r.FromInterval - 1) / 288.0 - 0.5 / 1440 * (1 + static_cast<double>(Hash(29, n, u) % 9));
        r.Shares = unit.Shares;
        if (spikeGas) {
            // Summed before the bands are scaled down, so that the total of the shares is kept.
            // For gas, bands 1 to 7 hold 0.85 and give up 0.51, which lifts band 8 from 0.10 to
            // 0.457 and band 9 from 0.05 to 0.203.
            const double moved = 0.6 * ShareSum(r.Shares, 1, 8);
            for (int b = 1; b < 8; ++b)
                r.Shares[static_cast<std::size_t>(b)] *= 0.4;
            r.Shares[8] += moved * 0.7;
            r.Shares[9] += moved * 0.3;
            r.Reason = RebidReason(r.Made, 0);
        } else if (negativeFarm) {
            // A sunny, windy mild day: the farms bid deeper below zero for the midday.
            const double moved = 0.7 * ShareSum(r.Shares, 2, 8);
            for (int b = 2; b < 8; ++b)
                r.Shares[static_cast<std::size_t>(b)] *= 0.3;
            // A wind farm has 0.70 in bands 2 to 7, so 0.49 moves and band 1 grows from 0.20 to
            // 0.69.
            r.Shares[1] += moved;
            r.Reason = RebidReason(r.Made, 3);
        } else {
            // Generators move within bands 1 and up, batteries within their generating bands from
            // 3 on, so no availability crosses from the consuming side to the generating one.
            const int first = unit.LoadBands == BandCount ? 0 : std::max(1, unit.LoadBands);
            const auto from = static_cast<std::size_t>(first + static_cast<int>(Hash(31, n, u) % 5));
            // Two bands up or two down, held within the range; taking the maximum before
            // subtracting keeps the unsigned value from wrapping. A battery picked at band 3 going
            // down stays at 3, and the re-bid then changes nothing but is still listed.
            const std::size_t to = Hash(37, n, u) % 2 == 0 ? std::min<std::size_t>(from + 2, BandCount - 1) : std::max<std::size_t>(from, static_cast<std::size_t>(first) + 2) - 2;
            const double moved = r.Shares[from] * 0.5;
            r.Shares[from] -= moved;
            r.Shares[to] += moved;
            r.Reason = RebidReason(r.Made, 1 + static_cast<int>(Hash(41, n, u) % 5));
        }
        out.Rebids.push_back(std::move(r));
    }
    // The interval loop stops at the first re-bid not yet in effect, so the list must also rise by
    // FromInterval. It does: the lead times differ by at most 4 minutes, less than the 5 minutes
    // between intervals.
    std::sort(out.Rebids.begin(), out.Rebids.end(), [](const TRebid& a, const TRebid& b) {
        return a.Made != b.Made ? a.Made < b.Made : a.Unit < b.Unit;
    });
    // Points at the shares in force for each unit, in the fleet or in out.Rebids. The re-bid list
    // must therefore not grow or be sorted again from here on.
    std::vector<const std::array<double, BandCount>*> shares(fleet.size());

    // The day's forced outages and each unit's share of its capacity on offer.
    std::vector<double> offered(fleet.size());
    for (std::size_t u = 0; u < fleet.size(); ++u) {
        const TFuel f = fleet[u].Fuel;
        const bool thermal = f == TFuel::BlackCoal || f == TFuel::BrownCoal || f == TFuel::Gas || f == TFuel::Liquid;
        // About 5 in 100 thermal units are out for the whole day; the others offer 92 to 100 % of
        // their capacity.
        offered[u] = thermal && Hash(43, n, u) % 100 < 5 ? 0 : 0.92 + 0.08 * Uniform(47, n, u);
        if (f == TFuel::Hydro)
            offered[u] *= fleet[u].Region == TAS ? 0.92 : 0.8;
    }

    // 1 in mid-January and close to -1 in mid-July; SummerPeak decides which way a region's demand
    // follows it.
    const double season = std::cos(2 * Pi * (DayOfYear(day) - 15) / 365.0);
    const int dow = DayOfWeek(day);
    const double weekday = dow == 1 || dow == 7 ? 0.93 : 1.0;
    std::size_t rebid = 0;
    for (std::size_t u = 0; u < fleet.size(); ++u)
        shares[u] = &fleet[u].Shares;
    const std::vector<std::pair<int, int>>& merit = MeritOrder(fleet);

    out.Intervals.resize(DayIntervals);
    for (int i = 0; i < DayIntervals; ++i) {
        TInterval& iv = out.Intervals[static_cast<std::size_t>(i)];
        iv.End = day + (i + 1) / 288.0;
        // Weather and demand are taken at the middle of the interval, while End is its closing
        // time: interval 0 ends at 00:05 and is sampled at 00:02:30.
        const double mid = day + (i + 0.5) / 288.0;
        const double hour = (i + 0.5) / 12.0;
        const double hours = AbsoluteHours(mid);
        // Moves on past the re-bids that have come into effect; the count never goes back during
        // the day.
        for (; rebid < out.Rebids.size() && out.Rebids[rebid].FromInterval <= i; ++rebid)
            ;
        for (std::size_t k = 0; k < rebid; ++k)
            shares[static_cast<std::size_t>(out.Rebids[k].Unit)] = &out.Rebids[k].Shares;

        std::array<double, RegionCount> wind{}, cloud{};
        for (int r = 0; r < RegionCount; ++r) {
            const auto ru = static_cast<std::uint64_t>(r);
            const TRegionClimate& c = Climates[r];
            // Knots 7 hours apart. The power favours calmer weather, and the result lies between
            // 0.03 and 0.93 of capacity.
            wind[static_cast<std::size_t>(r)] = std::clamp(0.03 + 0.9 * std::pow(SmoothNoise(100 + ru, hours / 7), 1.4), 0.0, 0.95);
            cloud[static_cast<std::size_t>(r)] = std::pow(SmoothNoise(200 + ru, hours / 5), 2);
            // The seasonal factor is 1.04 plus or minus up to 0.07: in mid-January about 1.11 for
            // Queensland and 0.97 for Tasmania. The slow noise adds up to 5 % either way.
            double underlying = c.PeakDemand * weekday
                                * ((1 - c.Flatness) * DailyShape(hour) + c.Flatness * 0.85)
                                * (1 + 0.07 * season * c.SummerPeak + 0.04)
                                * (0.95 + 0.1 * SmoothNoise(300 + ru, hours / 12));
            // Strong wind, a clear sky and low demand together make the midday surplus. This must
            // come before the sun is worked out below, which reads the cloud.
            if (kind.Negative && (r == SA || r == VIC)) {
                wind[static_cast<std::size_t>(r)] = std::max(wind[static_cast<std::size_t>(r)], hour > 8 && hour < 17 ? 0.85 : 0.5);
                cloud[static_cast<std::size_t>(r)] = 0;
                underlying *= 0.85;
            }
            // The higher demand lies inside the hours in which the links into the region are cut
            // back (17:00 to 20:00), so little help can come from outside.
            if (r == kind.SpikeRegion && hour > 17.5 && hour < 19.5)
                underlying *= 1.18;
            const double sun = Sunshine(day, hour) * (1 - 0.7 * cloud[static_cast<std::size_t>(r)]);
            iv.Rooftop[static_cast<std::size_t>(r)] = std::round(c.Rooftop * 0.65 * sun * 10) / 10;
            // The market sees demand net of rooftop generation. The rounded rooftop value is
            // subtracted, so the two published figures add up to the underlying demand to the
            // cent.
            iv.Demand[static_cast<std::size_t>(r)] = std::round((underlying - iv.Rooftop[static_cast<std::size_t>(r)]) * 100) / 100;
        }

        for (int l = 0; l < LinkCount; ++l) {
            const TLink& link = Links()[static_cast<std::size_t>(l)];
            // The limits drift between 92 and 100 % of their nominal values, each link on its own
            // noise stream.
            double f = 0.92 + 0.08 * SmoothNoise(400 + static_cast<std::uint64_t>(l), hours / 3);
            // The spike: an outage cuts the links into the region in the evening.
            if (kind.SpikeRegion >= 0 && (link.To == kind.SpikeRegion || link.From == kind.SpikeRegion) && hour > 17 && hour < 20)
                f *= 0.4;
            iv.ExportLimit[static_cast<std::size_t>(l)] = std::round(link.ExportLimit * f);
            iv.ImportLimit[static_cast<std::size_t>(l)] = std::round(link.ImportLimit * f);
        }

        std::vector<TBand> bands;
        bands.reserve(fleet.size() * BandCount);
        iv.Availability.resize(fleet.size());
        std::vector<double> available(fleet.size());
        for (std::size_t u = 0; u < fleet.size(); ++u) {
            const TUnit& unit = fleet[u];
            const auto r = static_cast<std::size_t>(unit.Region);
            // The day's offer and outage apply to plant that is neither wind, solar, load nor
            // battery; the branches below replace the value for those.
            double a = unit.Capacity * offered[u];
            if (unit.Fuel == TFuel::Wind)
                a = unit.Capacity * std::clamp(wind[r] * (0.75 + 0.5 * SmoothNoise(1000 + u, hours / 2)), 0.0, 1.0);
            else if (unit.Fuel == TFuel::Solar)
                a = unit.Capacity * 0.95 * Sunshine(day, hour) * (1 - 0.75 * cloud[r]);
            else if (unit.Type == 'P' || unit.Type == 'B')
                a = unit.Capacity;
            a = std::round(a * 10) / 10;
            iv.Availability[u] = static_cast<float>(a);
            // The bands use the double, while the interval keeps a float.
            available[u] = a;
            // A battery counts in full both here and among the generation available below, since
            // it can do either.
            if (unit.LoadBands > 0)
                iv.AvailableLoad[r] += a;
            if (unit.Type != 'P') {
                iv.Available[r] += a;
                if (unit.Fuel == TFuel::Wind)
                    iv.WindAvailable[r] += a;
                if (unit.Fuel == TFuel::Solar)
                    iv.SolarAvailable[r] += a;
            }
        }
        // Filtering the fixed order leaves the bands sorted, which spares TDispatch a sort in each
        // of the day's intervals.
        for (const auto& [u, b] : merit) {
            const TUnit& unit = fleet[static_cast<std::size_t>(u)];
            const double mw = available[static_cast<std::size_t>(u)] * (*shares[static_cast<std::size_t>(u)])[static_cast<std::size_t>(b)];
            // Drops empty bands, such as those of solar farms at night.
            if (mw > 0.01)
                bands.push_back({unit.Prices[static_cast<std::size_t>(b)], mw, u, b, unit.Region, b < unit.LoadBands});
        }
        TDispatch dispatch(fleet, std::move(bands), iv.Demand, iv.ExportLimit, iv.ImportLimit);
        // Fills in the flows, binding sides, marginal values, prices, targets and marginal marks;
        // the totals below need the targets.
        dispatch.Run(iv, iv.ExportLimit, iv.ImportLimit);
        for (std::size_t u = 0; u < fleet.size(); ++u) {
            const TUnit& unit = fleet[u];
            const auto r = static_cast<std::size_t>(unit.Region);
            const double t = iv.Target[u];
            // Consumption is summed as a positive figure. A battery goes to one side or the other
            // by its net target. Wind and solar are counted again below in their own totals, on
            // top of the semi-scheduled one.
            if (t < 0)
                iv.LoadCleared[r] -= t;
            else if (unit.SemiScheduled)
                iv.SemiCleared[r] += t;
            else
                iv.Scheduled[r] += t;
            if (unit.Fuel == TFuel::Wind)
                iv.WindCleared[r] += t;
            if (unit.Fuel == TFuel::Solar)
                iv.SolarCleared[r] += t;
        }
    }
    return out;
}

// Days are found by the exact date value, so callers should pass midnight. The shared pointer
// keeps a day alive for its holders after it has left the cache.
std::shared_ptr<const TModelDay> ModelDay(TDateTime day)
{
    static std::mutex lock;
    static std::map<TDateTime, std::shared_ptr<const TModelDay>> days;
    {
        std::lock_guard guard(lock);
        if (const auto found = days.find(day); found != days.end())
            return found->second;
    }
    // Computed without the lock, so other threads can fetch days meanwhile. Two threads may make
    // the same day; emplace keeps the first and both get that one.
    auto made = std::make_shared<const TModelDay>(ComputeModelDay(day));
    std::lock_guard guard(lock);
    // Some forty days cover a month of history and the days around today.
    if (days.size() >= 48)
        days.erase(days.begin());
    return days.emplace(day, std::move(made)).first->second;
}

QByteArray MarketUnitsFile()
{
    QByteArray f = "Participant,Station,DUID,Region,TYPE,Subtype,Schedule Type,Capacity,Loss Factor,ConnectionPtId,Fuel Type,"
                   "Emissions Intensity Sent-Out,Thermal Efficiency,Auxiliaries,Notes\r\n";
    // Quotes a name only when it holds a comma, which would otherwise split it into two columns.
    const auto quoted = [](const QString& s) {
        return s.contains(u',') ? '"' + s.toUtf8() + '"' : s.toUtf8();
    };
    for (const TUnit& u : Fleet()) {
        const TFuelInfo& info = InfoOf(u.Fuel);
        // The values follow the header's columns. Subtype and Notes stay empty, hence the double
        // comma after the type and the one at the end.
        f += quoted(u.Participant) + ',' + quoted(u.Station) + ',' + u.DUID.toUtf8() + ',' + RegionID(u.Region) + ','
             + u.Type + ",," + (u.SemiScheduled ? "Semi-scheduled" : "Scheduled") + ',' + QByteArray::number(u.Capacity)
             + ',' + QByteArray::number(u.LossFactor, 'f', 4) + ',' + u.ConnectionPoint.toUtf8() + ',' + info.Name + ','
             + QByteArray::number(info.Emissions) + ',' + QByteArray::number(info.Efficiency) + ','
             + QByteArray::number(info.Auxiliaries) + ",\r\n";
    }
    return f;
}

QByteArray NetworkFile()
{
    QByteArray f = "E,Effective Date,01/07/2024\r\n";
    f += "I,Nodes,Region,Type,ID,X,Y,Width,Height,Name,LabelIndent,Voltage,SubstationID,Description\r\n";
    // Collected apart while the nodes are written, so that each table stays in one piece under its
    // own header.
    QByteArray lines = "I,Lines,Region,ID,StartPointID,EndPointID,Voltage,Pos,Lines\r\n";
    const auto q = [](const QString& s) { return '"' + s.toUtf8() + '"'; };
    for (int r = 0; r < RegionCount; ++r) {
        const QByteArray region = NetworkRegionNames[static_cast<std::size_t>(r)];
        // The regional reference node in the middle, stations in rows above and below
        // it across the drawing, each joined to the reference node; the interconnectors
        // down the right edge, their names clear of the arrows. Rows and columns leave
        // room for a station's disc and the value under it at any zoom.
        f += "D,Nodes," + region + ",RegRefNode,1,760,380,12,140," + region + " reference node,0,330," + region
             + "REF,\r\n";
        // IDs start again in each region: 1 is the reference node, stations count from 10, and the
        // interconnectors carry on after the last station. Lines refer to these IDs and have a
        // count of their own.
        int id = 10;
        int lineID = 1;
        QStringList stations;
        for (const TUnit& u : Fleet())
            if (u.Region == r && !stations.contains(u.Station))
                stations << u.Station;
        for (int s = 0; s < stations.size(); ++s, ++id) {
            constexpr int PerRow = 13;
            // Even rows fill from the top down and odd rows from the bottom up, leaving the middle
            // to the reference node. Station 30 is in row 2, column 4, so at x = 60 + 4 * 105 =
            // 480 and y = 160.
            const int row = s / PerRow;
            const int x = 60 + (s % PerRow) * 105;
            const int y = row % 2 == 0 ? 60 + (row / 2) * 100 : 780 - (row / 2) * 100;
            const QString& name = stations[s];
            f += "D,Nodes," + region + ",Generator," + QByteArray::number(id) + ',' + QByteArray::number(x) + ','
                 + QByteArray::number(y) + ",10,10," + q(name) + ",4,220," + region + QByteArray::number(id) + ",\r\n";
            lines += "D,Lines," + region + ',' + QByteArray::number(lineID++) + ',' + QByteArray::number(id) + ",1,220,-1,"
                     + region + '_' + QByteArray::number(id) + "\r\n";
        }
        for (int l = 0; l < LinkCount; ++l) {
            const TLink& link = Links()[static_cast<std::size_t>(l)];
            // A link is drawn in both regions it joins, at a height set by its index, so it sits
            // at the same place in either drawing.
            if (link.From != r && link.To != r)
                continue;
            f += "D,Nodes," + region + ",Interconnector," + QByteArray::number(id) + ",1460," + QByteArray::number(120 + 110 * l)
                 + ",100,8," + link.Name + ",14,330,,\r\n";
            lines += "D,Lines," + region + ',' + QByteArray::number(lineID++) + ",1," + QByteArray::number(id) + ",330,-1,"
                     + region + "_IC" + QByteArray::number(l) + "\r\n";
            ++id;
        }
    }
    f += lines;
    f += "I,Generators,DUID,Station\r\n";
    const auto quoted = [](const QString& s) { return s.contains(u',') ? '"' + s.toUtf8() + '"' : s.toUtf8(); };
    // Ties each unit to its station by name, so the name must be the one written for the station's
    // node above.
    for (const TUnit& u : Fleet())
        f += "D,Generators," + u.DUID.toUtf8() + ',' + quoted(u.Station) + "\r\n";
    f += "I,Interconnectors,Name,ID\r\n";
    for (const TLink& l : Links())
        f += QByteArray("D,Interconnectors,") + l.Name + ',' + l.ID + "\r\n";
    return f;
}

} // namespace qv::replay
