#include "QV2BenchDay.h"
#include "QV2TestSupport.h"

#include <cmath>
#include <random>
#include <typeinfo>

// Inside the namespace rather than under a using-directive, so that a unity batch's
// neighbours keep their own helpers.
namespace qv::test {
namespace {

class QV2Series : public QV2Test
{
protected:
    // Every field of every record the day holds, plus names it does not hold.
    static std::vector<TQV2SeriesQuery> AllQueries(const TQuorvaneFile& day)
    {
        std::vector<TQV2SeriesQuery> queries;
        for (const TRegionalData& r : day.Regions())
            for (int f = 0; f <= static_cast<int>(TQV2RecordField::RegionIntermittent); ++f)
                queries.push_back({static_cast<TQV2RecordField>(f), r.Name.ToString()});
        for (const TInterconnectorData& r : day.Interconnectors())
            for (int f = static_cast<int>(TQV2RecordField::InterconnectorFlow);
                 f <= static_cast<int>(TQV2RecordField::InterconnectorExportLimit); ++f)
                queries.push_back({static_cast<TQV2RecordField>(f), r.Name.ToString()});
        queries.push_back({TQV2RecordField::RegionPrice, QStringLiteral("NOWHERE")});
        queries.push_back({TQV2RecordField::InterconnectorFlow, QStringLiteral("NOWHERE")});
        // Both unit series of every entry (a large day's by a stride), load sides by
        // their codes too, in both directions, with and without the sign change.
        QStringList names;
        const int stride = day.UnitCount() > 50 ? 23 : 1;
        for (int i = 0; i < day.UnitCount(); i += stride)
            names << day.Unit(i).Code();
        names << QStringLiteral("NOWHERE") << QStringLiteral("u000") << QStringLiteral("A_CODE_OF_13_");
        for (const QString& name : names)
            for (const TQV2RecordField field : {TQV2RecordField::UnitTarget, TQV2RecordField::UnitInitialMW})
                for (const TPowerFlowDirection direction : {TPowerFlowDirection::Unknown, TPowerFlowDirection::Load})
                    for (const bool changeSign : {false, true})
                        queries.push_back({field, name, direction, changeSign});
        return queries;
    }

    // The values of a unit series through the loaded day's own getters.
    static double UnitValue(const TQuorvaneFile& day, const TQV2SeriesQuery& query, int index, int k)
    {
        const std::int32_t v = query.Field == TQV2RecordField::UnitTarget ? day.UnitTarget(index, k, query.ChangeSign)
                                                                           : day.UnitInitialMW(index, k, query.ChangeSign);
        return v <= QV2::Missing ? std::nan("") : v;
    }

    struct TSelective
    {
        std::vector<double> Values;
        std::vector<char> Found;
    };
    TSelective ReadSelective(const QByteArray& bytes, TIntDate date, const std::vector<TQV2SeriesQuery>& queries) const
    {
        TSelective r;
        r.Values.assign(queries.size() * QV2::DispatchPeriods, 0.0);
        auto found = std::make_unique<bool[]>(queries.size());
        TFileStreamEx stream(QStringLiteral("day.qv2"), bytes);
        NewDay(date)->ReadSeries(stream, queries, r.Values, std::span(found.get(), queries.size()));
        r.Found.assign(found.get(), found.get() + queries.size());
        return r;
    }

    // The selective read of every series equals what the loaded day reads, value by
    // value through its own getters.
    void ExpectSelectiveMatchesFull(const QByteArray& bytes, TIntDate date) const
    {
        const auto full = FromBytes(bytes, date);
        const std::vector<TQV2SeriesQuery> queries = AllQueries(*full);
        const TSelective selective = ReadSelective(bytes, date, queries);
        using TRead = double (TQuorvaneFile::*)(int, int) const;
        const TRead reads[] = {&TQuorvaneFile::Price,        &TQuorvaneFile::Demand,      &TQuorvaneFile::Availability,
                               &TQuorvaneFile::Generation,   &TQuorvaneFile::Intermittent, &TQuorvaneFile::MeteredFlow,
                               &TQuorvaneFile::ImportLimit,  &TQuorvaneFile::ExportLimit};
        std::array<double, QV2::DispatchPeriods> fromDay{};
        for (std::size_t q = 0; q < queries.size(); ++q) {
            const TQV2SeriesQuery& query = queries[q];
            SCOPED_TRACE(query.Name.toStdString() + " field " + std::to_string(static_cast<int>(query.Field)) + " direction "
                         + std::to_string(static_cast<int>(query.Direction)) + " sign " + std::to_string(query.ChangeSign));
            const int index = query.IsUnit()     ? full->UnitIndex(query.Name, query.Direction)
                              : query.IsRegion() ? full->RegionIndex(query.Name)
                                                 : full->InterconnectorIndex(query.Name);
            ASSERT_EQ(selective.Found[q] != 0, index >= 0);
            EXPECT_EQ(full->GetSeries(query, fromDay), index >= 0);
            for (int k = 1; k <= QV2::DispatchPeriods; ++k) {
                const double expected = index < 0        ? std::nan("")
                                         : query.IsUnit() ? UnitValue(*full, query, index, k)
                                                          : (full.get()->*reads[static_cast<int>(query.Field)])(index, k);
                const double got = selective.Values[q * QV2::DispatchPeriods + static_cast<std::size_t>(k - 1)];
                const double cached = fromDay[static_cast<std::size_t>(k - 1)];
                if (std::isnan(expected)) {
                    EXPECT_TRUE(std::isnan(got) && std::isnan(cached)) << "interval " << k;
                } else {
                    EXPECT_EQ(got, expected) << "interval " << k;
                    EXPECT_EQ(cached, expected) << "interval " << k;
                }
            }
        }
    }

    // The error a reader raises on bytes, or empty when it reads them.
    template <class F>
    static std::string ErrorOf(F read)
    {
        try {
            read();
        } catch (const Exception& e) {
            return typeid(e).name() + std::string(": ") + e.Message().toStdString();
        }
        return {};
    }
    std::string FullError(const QByteArray& bytes, TIntDate date) const
    {
        return ErrorOf([&] { FromBytes(bytes, date); });
    }
    std::string SelectiveError(const QByteArray& bytes, TIntDate date) const
    {
        return ErrorOf([&] {
            ReadSelective(bytes, date,
                          {{TQV2RecordField::RegionPrice, QStringLiteral("R0")},
                           {TQV2RecordField::UnitTarget, QStringLiteral("U000")},
                           {TQV2RecordField::UnitInitialMW, QStringLiteral("U000$")}});
        });
    }
};

} // namespace

TEST_F(QV2Series, TheSelectiveReadEqualsTheFullDecodeOnEveryFixtureDay)
{
    // Load sides asked for units that have them and for one that has none; a scheduled
    // load whose values change sign.
    AddMarketUnit(*FMarket, "U000", TDispatchableUnitType::Bidirectional);
    AddMarketUnit(*FMarket, "U001", TDispatchableUnitType::Load, TDispatchableUnitSubtype::Standard,
                  TScheduleType::Scheduled);
    AddMarketUnit(*FMarket, "U002", TDispatchableUnitType::Bidirectional);
    AddMarketUnit(*FMarket, "UNIT1", TDispatchableUnitType::Load, TDispatchableUnitSubtype::Standard,
                  TScheduleType::Scheduled);
    AddMarketUnit(*FMarket, "UNIT10", TDispatchableUnitType::Bidirectional);
    struct Case
    {
        const char* what;
        TIntDate date;
        QByteArray bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"the golden fixture", DayNumber(2024, 6, 3), HexFixture(QStringLiteral("golden-day.hex"))});
    const auto built = [&](const char* what, TIntDate date, int units, int secondaries, int regions, int links,
                           const QStringList& names = {}) {
        const auto day = NewDay(date);
        BuildDay(*day, units, secondaries, regions, links, 7, names);
        cases.push_back({what, date, Bytes(*day)});
    };
    built("five-minute day with load sides", DayNumber(2024, 7, 1), 4, 2, 3, 2);
    built("thirty-minute day", DayNumber(2021, 6, 1), 3, 1, 2, 1);
    built("day that straddles the transition", DayNumber(2021, 9, 30), 3, 1, 2, 1);
    built("day before secondary counts", DayNumber(2024, 5, 31), 2, 0, 2, 1);
    built("no units at all", DayNumber(2024, 7, 1), 0, 0, 1, 1);
    built("no records", DayNumber(2024, 7, 1), 2, 0, 0, 0);
    built("names in other cases", DayNumber(2024, 7, 1), 1, 0, 2, 0, {QStringLiteral("nsw1"), QStringLiteral("Vic1")});
    // Two entries of one code: the loaded day's index keeps the later one.
    {
        const auto day = NewDay(2024, 7, 1);
        BuildDay(*day, 3, 1, 1, 0, 0);
        day->Unit(2) = day->Unit(1);
        day->Unit(2).Target.fill(99);
        day->Unit(2).InitialMW.fill(-98);
        // An empty code is a code like any other.
        BuildUnit(*day, QString(), false, 5);
        cases.push_back({"a code twice and an empty one", DayNumber(2024, 7, 1), Bytes(*day)});
    }
    for (unsigned seed : {42U})
        cases.push_back({"the benchmark's day", DayNumber(2024, 7, 1), Bytes(*RealisticDay(DayNumber(2024, 7, 1), seed))});
    // A version-0 day: its region records are shorter and it has no initial MW.
    {
        const auto day = NewDay(2021, 6, 1);
        BuildDay(*day, 0, 0, 2, 1, 2);
        QByteArray bytes = Bytes(*day);
        // Without units the header is the version; region records lose their setters.
        LittleEndian::Put<std::uint32_t>(bytes.data(), 0);
        QByteArray v0 = bytes.left(8);
        for (int r = 0; r < 2; ++r)
            v0 += bytes.mid(8 + r * QV2::RegionSize, QV2::RegionSizeV0);
        v0 += bytes.mid(8 + 2 * QV2::RegionSize);
        cases.push_back({"version 0", DayNumber(2021, 6, 1), v0});
    }
    // A negative version: full region records, but units without initial MW. The one
    // unit's initial MW is one run, the block's last pair, so it is dropped.
    {
        const auto day = NewDay(2024, 7, 1);
        BuildDay(*day, 1, 0, 1, 1, 0);
        day->Unit(0).InitialMW.fill(4);
        QByteArray bytes = Bytes(*day);
        const qsizetype pairCountAt = 4 + QV2::UnitHeaderSize;
        const auto pairs = LittleEndian::Get<std::int32_t>(bytes.constData() + pairCountAt);
        bytes.remove(pairCountAt + 4 * pairs, 4);
        LittleEndian::Put<std::int32_t>(bytes.data() + pairCountAt, pairs - 1);
        LittleEndian::Put<std::uint32_t>(bytes.data(), 0xFFFF0001U);
        cases.push_back({"a negative version", DayNumber(2024, 7, 1), bytes});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectSelectiveMatchesFull(c.bytes, c.date);
    }
}

TEST_F(QV2Series, ADamagedDayRaisesTheSameErrorWhateverTheSelectiveReadSkips)
{
    const TIntDate date = DayNumber(2024, 7, 1);
    const auto day = NewDay(date);
    BuildDay(*day, 1, 1, 1, 1, 2);
    const QByteArray bytes = Bytes(*day);
    // The region's and interconnector's values are plain numbers: a few of their words
    // stand for all of them.
    const qsizetype regionCount = 4 + 56 + 4 + 4 * LittleEndian::Get<std::int32_t>(bytes.constData() + 60);
    const qsizetype valuesFrom = regionCount + 4 + 16;
    const qsizetype valuesTo = regionCount + 4 + QV2::RegionSize + 4 + QV2::InterconnectorSize - 64;

    // Cut anywhere: in a skipped unit block, a skipped record, the secondary block.
    int raised = 0;
    for (qsizetype cut = 0; cut < bytes.size(); cut += 13) {
        const QByteArray cutBytes = bytes.left(cut);
        const std::string full = FullError(cutBytes, date);
        ASSERT_EQ(SelectiveError(cutBytes, date), full) << "cut at " << cut;
        raised += full.empty() ? 0 : 1;
    }
    EXPECT_GT(raised, 0);

    // Any 16-bit word changed: counts that no longer add up, negative counts, runs
    // that span two arrays, huge block sizes; or a value that simply reads back.
    std::mt19937 random(5);
    int damaged = 0;
    for (qsizetype at = 0; at + 2 <= bytes.size(); at += at >= valuesFrom && at < valuesTo ? 502 : 2) {
        for (const int delta : {-1, 0x4000}) {
            QByteArray changed = bytes;
            const auto old = LittleEndian::Get<std::int16_t>(changed.constData() + at);
            LittleEndian::Put<std::int16_t>(changed.data() + at, static_cast<std::int16_t>(old + delta));
            const std::string full = FullError(changed, date);
            ASSERT_EQ(SelectiveError(changed, date), full) << "word at " << at << " changed by " << delta;
            if (!full.empty())
                ++damaged;
            else if (random() % 64 == 0)
                ExpectSelectiveMatchesFull(changed, date);
        }
    }
    EXPECT_GT(damaged, 0);
}

TEST_F(QV2Series, TheSelectiveReadChecksItsBuffers)
{
    const TIntDate date = DayNumber(2024, 7, 1);
    const QByteArray bytes = Bytes(*NewDay(date));
    std::vector<double> values(QV2::DispatchPeriods);
    bool found[2] = {};
    const TQV2SeriesQuery queries[2] = {{TQV2RecordField::RegionPrice, QStringLiteral("R0")},
                                        {TQV2RecordField::RegionDemand, QStringLiteral("R0")}};
    TFileStreamEx stream(QStringLiteral("day.qv2"), bytes);
    EXPECT_THROW(NewDay(date)->ReadSeries(stream, queries, values, found), EArgumentException);
}

} // namespace qv::test
