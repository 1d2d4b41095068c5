// The bid files the local peers serve, read by the program's own readers: the next-day
// offers and yesterday's bids of one trading day load with nothing refused or skipped,
// every unit's versions are the model's (its day offer and its re-bids, with their
// reasons and band prices), and at every slot a version covers its band quantities are
// the model's availability in the version's shares: the same in both files.
#include "GeneratedMarketDay.h"
#include "MarketModel.h"
#include "TestSupport.h"
#include "TestProgram.h"
#include "ZuYestbidProcessor.h"
#include "ZuZipEntry.h"

#include "DateTimeCore.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

QV_SUITE_LABELS(ServedBidFiles, "slow");

using namespace qv;

namespace {

const TDateTime TradingDay = EncodeDate(2024, 3, 4);

// The model's versions of a unit in the trading day: its day offer, then each re-bid
// (first period, 1-based), as both files carry them.
struct TModelVersion
{
    int FromPeriod;
    QString Reason;
    std::array<double, replay::BandCount> Shares;
};
std::map<QString, std::vector<TModelVersion>> ModelVersions()
{
    std::map<QString, std::vector<TModelVersion>> out;
    for (const replay::TUnit& u : replay::Fleet())
        out[u.DUID].push_back({1, QStringLiteral("Daily bid"), u.Shares});
    for (int part = 0; part < 2; ++part)
        for (const replay::TRebid& r : replay::ModelDay(TradingDay + part)->Rebids) {
            const int period = part * replay::DayIntervals + r.FromInterval + 1 - 48;
            if (period >= 1 && period <= replay::DayIntervals)
                out[replay::Fleet()[static_cast<std::size_t>(r.Unit)].DUID].push_back({period, r.Reason, r.Shares});
        }
    return out;
}

// The model's availability of a unit at a trading day's slot (0 = ending 04:05).
double ModelAvailability(std::size_t unit, int slot)
{
    const int interval = slot + 48; // from midnight of the trading day
    const auto day = replay::ModelDay(TradingDay + interval / replay::DayIntervals);
    return day->Intervals[static_cast<std::size_t>(interval % replay::DayIntervals)].Availability[unit];
}

class ServedBidFiles : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        FolderKept = new QTemporaryDir;
        const auto write = [](const QString& name, const QByteArray& bytes) {
            QFile f(FolderKept->filePath(name));
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        };
        ASSERT_TRUE(write(QStringLiteral("PUBLIC_YESTBID_20240304.csv"), replay::YesterdaysBids(TradingDay)));
        ASSERT_TRUE(write(QStringLiteral("PUBLIC_NEXT_DAY_OFFER_ENERGY_20240304_0000000400000001.CSV"),
                          replay::NextDayOffers(TradingDay)));
    }
    static void TearDownTestSuite()
    {
        delete FolderKept;
        FolderKept = nullptr;
    }
    static QString Path(const char* name) { return FolderKept->filePath(QLatin1String(name)); }
    static inline QTemporaryDir* FolderKept = nullptr;
};

// Every unit's versions as the reader built them against the model's.
void ExpectTheModelsBids(const TBidStackFile& reader)
{
    const auto model = ModelVersions();
    ASSERT_EQ(reader.BidsForUnits().Count(), static_cast<int>(replay::Fleet().size()));
    int rebids = 0;
    for (std::size_t u = 0; u < replay::Fleet().size(); ++u) {
        const replay::TUnit& unit = replay::Fleet()[u];
        SCOPED_TRACE(unit.DUID.toStdString());
        const TNemBidOffersForUnit* offers = reader.BidsForUnits().Find(unit.DUID);
        ASSERT_NE(offers, nullptr);
        const std::vector<TModelVersion>& versions = model.at(unit.DUID);
        ASSERT_EQ(offers->Count(), static_cast<int>(versions.size()));
        rebids += offers->Count() - 1;
        for (int v = 0; v < offers->Count(); ++v) {
            const TNemBidsForOffer& offer = (*offers)[v];
            const TModelVersion& m = versions[static_cast<std::size_t>(v)];
            EXPECT_EQ(offer.Reason(), m.Reason);
            const TPowerFlowDirection direction = unit.Type == 'P' ? TPowerFlowDirection::Load : TPowerFlowDirection::Generation;
            const TNemBidStackForDirection* stack = offer.Stack(direction);
            ASSERT_NE(stack, nullptr) << "version " << v;
            for (int b = 0; b < replay::BandCount; ++b)
                EXPECT_NEAR(stack->Band(b).Price(), unit.Prices[static_cast<std::size_t>(b)], 0.005) << "band " << b;
            // The slots from the version's first period on, a few of them.
            for (int slot = m.FromPeriod - 1; slot < replay::DayIntervals; slot += 37) {
                const double available = ModelAvailability(u, slot);
                double offered = 0;
                for (int b = 0; b < replay::BandCount; ++b) {
                    const bool side = unit.Type != 'B' || b >= unit.LoadBands;
                    const double expected = side ? available * m.Shares[static_cast<std::size_t>(b)] : 0;
                    offered += expected;
                    ASSERT_NEAR(stack->Band(b).Quantity(slot), expected, 0.051)
                        << "version " << v << " slot " << slot << " band " << b;
                }
                ASSERT_NEAR(stack->Availability(slot), offered, 0.051) << "version " << v << " slot " << slot;
            }
        }
    }
    EXPECT_GT(rebids, 20);
}

} // namespace

TEST_F(ServedBidFiles, YesterdaysBidsLoadIndexedAndAreTheModels)
{
    TYestbidFile reader(TIntDate(TradingDay), Path("PUBLIC_YESTBID_20240304.csv"), QStringLiteral("ENERGY"),
                        std::make_shared<TMarketData>());
    ASSERT_EQ(reader.LoadFromCSV(), 0);
    ASSERT_TRUE(reader.SupportsLoadingPerDUID()) << "the index leads";
    EXPECT_EQ(reader.PeriodMap().value(QStringLiteral("ENERGY")).size(), static_cast<qsizetype>(replay::Fleet().size()));
    QStringList duids;
    for (const replay::TUnit& u : replay::Fleet())
        duids << u.DUID;
    int loaded = 0;
    reader.LoadDUIDs(duids, false, {}, [&](const QString&, TNemBidOffersForUnit* offers) { loaded += offers != nullptr; }, {});
    EXPECT_EQ(loaded, duids.size());
    ExpectTheModelsBids(reader);
}

TEST_F(ServedBidFiles, TheNextDayOffersLoadWholeAndAreTheModels)
{
    TNextDayEnergyFile reader(TIntDate(TradingDay), Path("PUBLIC_NEXT_DAY_OFFER_ENERGY_20240304_0000000400000001.CSV"),
                              QStringLiteral("ENERGY"), std::make_shared<TMarketData>());
    ASSERT_EQ(reader.LoadFromCSV(), 0);
    ExpectTheModelsBids(reader);
}

// The served layout is the operator's, in the compact names: each column of its day and
// period offers is one of the real previous-day file's (the direction column aside,
// which the operator's bids carry since bidirectional units), and every column the
// reader reads is there. Skipped without the real samples.
TEST_F(ServedBidFiles, YesterdaysBidsHaveTheOperatorsColumns)
{
    const QString dir = test::RealSamplesDir();
    const QString real = dir + QStringLiteral("/PUBLIC_YESTBID_201905160000_20190517040535.zip");
    if (dir.isEmpty() || !QFileInfo::exists(real))
        GTEST_SKIP() << "no real samples";
    std::map<QByteArray, QList<QByteArray>> realColumns; // by section
    TZipEntryDevice entry(real);
    while (realColumns.size() < 2) {
        const QByteArray line = entry.readLine().trimmed();
        if (line.isEmpty())
            break;
        if (line.startsWith("I,YESTBID,"))
            realColumns[line.split(',')[2]] = line.split(',').mid(4);
    }
    ASSERT_EQ(realColumns.size(), 2u);
    QFile served(Path("PUBLIC_YESTBID_20240304.csv"));
    ASSERT_TRUE(served.open(QIODevice::ReadOnly));
    const QByteArray bytes = served.readAll();
    // A block's first line, its section's header, is written plain: "N" and the cells.
    const auto header = [&](const QByteArray& lead) {
        const qsizetype at = bytes.indexOf("N," + lead);
        return at < 0 ? QList<QByteArray>() : bytes.mid(at + 2 + lead.size(), bytes.indexOf("\r\n", at) - at - 2 - lead.size()).split(',');
    };
    const struct
    {
        QByteArray Lead, RealSection;
        QList<QByteArray> Read;
    } sections[] = {
        {"I,Y,D,1,", "BIDDAYOFFER", {"DUID", "BIDTYPE", "BIDOFFERDATE", "REBIDEXPLANATION", "PRICEBAND1", "PRICEBAND10"}},
        {"I,Y,P,1,", "BIDPEROFFER",
         {"DUID", "BIDTYPE", "BIDOFFERDATE", "TRADINGPERIOD", "MAXAVAIL", "FIXEDLOAD", "PASAAVAILABILITY", "BANDAVAIL1",
          "BANDAVAIL10"}},
    };
    for (const auto& section : sections) {
        SCOPED_TRACE(section.RealSection.toStdString());
        const QList<QByteArray> columns = header(section.Lead);
        ASSERT_FALSE(columns.isEmpty());
        for (const QByteArray& c : columns)
            EXPECT_TRUE(c == "DIRECTION" || realColumns[section.RealSection].contains(c)) << c.toStdString();
        for (const QByteArray& c : section.Read)
            EXPECT_TRUE(columns.contains(c)) << c.toStdString();
    }
}
