/*
 * Checks the binary day format of TQuorvaneFile from several sides: days built in memory and read
 * back, a stored golden file, a version-0 file written byte by byte, and damaged or shortened
 * files. LayoutOf follows the counts in a written file to find where each block starts, and the
 * damage tests use those offsets to overwrite a chosen count. Further tests cover failed loads and
 * saves, file names and the stream's own limits. The last one compares RunsFitArrays with a simple
 * reference walk over many random run lists.
 */
#include "QV2TestSupport.h"

#include <cmath>
#include <random>

using namespace qv;
using namespace qv::test;

namespace {

using Day = std::unique_ptr<TQuorvaneFile>;

// Adds nothing of its own; it gives these tests their suite name while the helpers come from
// QV2Test.
class QV2Format : public QV2Test
{
};

// Reads without a bounds check, so the caller must know that four bytes follow the offset.
std::int32_t Int32At(const QByteArray& b, qsizetype at) { return LittleEndian::Get<std::int32_t>(b.constData() + at); }
// The non-const data() detaches a shared QByteArray, so a damaged copy leaves the bytes it was
// copied from unchanged.
void PutInt32(QByteArray& b, qsizetype at, std::int32_t v) { LittleEndian::Put<std::int32_t>(b.data() + at, v); }
void PutInt16(QByteArray& b, qsizetype at, std::int16_t v) { LittleEndian::Put<std::int16_t>(b.data() + at, v); }

// Where the blocks of a file written by the writer start.
struct TLayout
{
    qsizetype PairCount = 0;  // primary pair count
    qsizetype Regions = 0;    // region count
    qsizetype Links = 0;      // interconnector count
    qsizetype Constraints = 0;
    qsizetype Secondary = 0;  // secondary count
    qsizetype SecondaryPairCount = 0;
};

// Each offset comes from the count at the one before, so this works on intact files and not on
// damaged ones. With one primary unit the pair count is at 4 + 56 = 60; if it says 13, the region
// count is at 60 + 4 + 4 * 13 = 116.
TLayout LayoutOf(const QByteArray& b)
{
    TLayout l;
    // The unit count takes the first two bytes and the version the next two, hence the 4 that
    // starts the following sum.
    const int p = LittleEndian::Get<std::uint16_t>(b.constData());
    l.PairCount = 4 + 56 * p;
    // A pair is four bytes: a 16-bit value, then a 16-bit count of how often it repeats.
    l.Regions = l.PairCount + 4 + 4 * Int32At(b, l.PairCount);
    l.Links = l.Regions + 4 + QV2::RegionSize * Int32At(b, l.Regions);
    l.Constraints = l.Links + 4 + QV2::InterconnectorSize * Int32At(b, l.Links);
    l.Secondary = l.Constraints + 4 + QV2::ConstraintSize * Int32At(b, l.Constraints);
    // An older day without load sides ends right where the secondary count would be. Reading there
    // would run past the buffer, so the count is taken as 0 and the offset then lies beyond the
    // file.
    l.SecondaryPairCount = l.Secondary + 4 + 56 * (l.Secondary < b.size() ? Int32At(b, l.Secondary) : 0);
    return l;
}

} // namespace

TEST_F(QV2Format, DaysRoundTripThroughTheirFiles)
{
    struct Case { const char* what; int y, m, d; int periods, secondaries; };
    // The period count sets how long the bid arrays are. The day of 30 September 2021 starts at
    // 04:00 and has 40 half-hours up to midnight, then 48 five-minute periods, which makes 88.
    const Case cases[] = {
        {"five-minute day", 2024, 7, 1, 288, 2},
        {"thirty-minute day", 2021, 6, 1, 48, 1},
        {"day that straddles the transition", 2021, 9, 30, 88, 1},
        {"day before secondary counts, with load sides", 2024, 5, 31, 288, 2},
        {"first day of secondary counts", 2024, 6, 1, 288, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Day day = NewDay(c.y, c.m, c.d);
        ASSERT_EQ(day->TradingPeriodCount(), c.periods);
        BuildDay(*day, 4, c.secondaries, 2, 2, 5);
        // Load sides of a builder follow their primaries; a loaded day lists them last.
        const Day loaded = RoundTrip(*day);
        // A load side counts as a unit of its own, so four primaries with two load sides make six.
        ASSERT_EQ(loaded->UnitCount(), 4 + c.secondaries);
        EXPECT_EQ(loaded->QvsVersion(), 1);
        for (int i = 0; i < loaded->UnitCount(); ++i) {
            int j = -1;
            const TUnitData* original = nullptr;
            // Looked up by name and side, because a unit's index can differ between the built day
            // and the loaded one.
            ASSERT_TRUE(day->GetUnitData(loaded->UnitName(i), loaded->IsSecondary(i), j, original));
            EXPECT_TRUE(*original == loaded->Unit(i)) << loaded->Unit(i).Code().toStdString();
            // The file holds the primaries in one block and the load sides in a later one, so
            // after loading indices 0 to 3 are primaries.
            EXPECT_EQ(loaded->IsSecondary(i), i >= 4);
        }
        EXPECT_TRUE(day->Interconnectors() == loaded->Interconnectors());
        EXPECT_TRUE(day->Constraints() == loaded->Constraints());
        // Setters name the same units after the move.
        for (int r = 0; r < day->NumberOfRegions(); ++r)
            for (int k = 1; k <= 288; ++k)
                ASSERT_EQ(loaded->UnitName(loaded->Setter(r, k)), day->UnitName(day->Setter(r, k)));
        // A second save of the loaded day writes the same bytes.
        EXPECT_EQ(Bytes(*loaded), Bytes(*RoundTrip(*loaded)));
    }
}

TEST_F(QV2Format, SecondaryCountAroundTheFirstOfJune2024)
{
    // Without load sides the count appears from 1 June 2024 on, also when it is 0.
    const Day may = NewDay(2024, 5, 31);
    const Day june = NewDay(2024, 6, 1);
    for (TQuorvaneFile* d : {may.get(), june.get()})
        BuildDay(*d, 2, 0, 1, 1, 1);
    const QByteArray mayBytes = Bytes(*may);
    const QByteArray juneBytes = Bytes(*june);
    // The May file ends where the count would start, so the block is absent and not merely zero.
    EXPECT_EQ(LayoutOf(mayBytes).Secondary, mayBytes.size());
    // In June the same content is four bytes longer, and those four bytes hold the 0 checked next.
    ASSERT_EQ(LayoutOf(juneBytes).Secondary, juneBytes.size() - 4);
    EXPECT_EQ(Int32At(juneBytes, juneBytes.size() - 4), 0);
    // The file itself does not say whether a count should follow; both forms must load and give
    // the two primaries.
    EXPECT_EQ(FromBytes(mayBytes, may->FileDate())->UnitCount(), 2);
    EXPECT_EQ(FromBytes(juneBytes, june->FileDate())->UnitCount(), 2);

    // With load sides, an older day keeps them too.
    BuildUnit(*may, QStringLiteral("U000"), true, 3);
    const QByteArray withLoad = Bytes(*may);
    EXPECT_EQ(Int32At(withLoad, LayoutOf(withLoad).Secondary), 1);
    const Day loaded = FromBytes(withLoad, may->FileDate());
    EXPECT_TRUE(loaded->HasSecondary(QStringLiteral("U000")));
    // The report counts primaries and load sides apart: three units are held, shown as 2 and 1.
    EXPECT_EQ(may->SaveToFile(Path("N20240531.qv2")), QStringLiteral("Data saved to N20240531.qv2. 2 units, 1 secondary bids"));
}

TEST_F(QV2Format, CodesAndRuns)
{
    const Day day = NewDay(2024, 7, 1);
    // Fourteen letters, of which the file keeps twelve, as the name and the lookup after loading
    // show.
    day->AddBidPrice(QStringLiteral("ABCDEFGHIJKLMN"), false, 1, 12.5);
    day->AddUnitTarget(QStringLiteral("SAME"), 1, 7, 7, true);
    TUnitData& same = day->Unit(1);
    // With 7 in every array of this unit, a change of value can never end a run, so just the array
    // ends are left to do it.
    same.Target.fill(7);
    same.InitialMW.fill(7);
    for (std::int16_t& v : same.BidData().Values())
        v = 7;

    const Day loaded = RoundTrip(*day);
    EXPECT_EQ(loaded->UnitName(0), QStringLiteral("ABCDEFGHIJKL"));
    EXPECT_EQ(loaded->UnitIndex(QStringLiteral("ABCDEFGHIJKL"), TPowerFlowDirection::Unknown), 0);
    EXPECT_EQ(loaded->BidPrice(0, 1, TPowerFlowDirection::Unknown), 12.5);

    // Thirteen arrays of the same value are thirteen runs: none spans two arrays.
    TValueCountPairList pairs;
    // Both calls append to the same list. The second must open a new pair although the value is
    // the same, or the list would hold one run of 576.
    TQuorvaneFile::AppendRuns(pairs, same.Target);
    TQuorvaneFile::AppendRuns(pairs, same.BidData().FixedLoad());
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].Count, 288);
    EXPECT_EQ(pairs[1].Count, 288);
    // The pair block holds the runs of all primaries together, so the unit is counted in a day of
    // its own.
    const Day alone = NewDay(2024, 7, 1);
    alone->AddUnitTarget(QStringLiteral("SAME"), 1, 7, 7, true);
    alone->Unit(0) = same;
    // Targets, initial MW, fixed loads and ten bands make 13 arrays.
    EXPECT_EQ(Int32At(Bytes(*alone), LayoutOf(Bytes(*alone)).PairCount), 13);
}

TEST_F(QV2Format, GoldenDayFile)
{
    // Stored bytes catch a change made to the reader and the writer alike, which a round trip
    // would not notice.
    const QByteArray golden = HexFixture(QStringLiteral("golden-day.hex"));
    const TIntDate date = DayNumber(2024, 6, 3);
    const Day day = FromBytes(golden, date);

    ASSERT_EQ(day->UnitCount(), 1);
    EXPECT_EQ(day->UnitName(0), QStringLiteral("GOLD1"));
    const double prices[] = {-1000, 0, 10.5, 20, 30, 40, 50, 100, 300, 15000};
    for (int band = 1; band <= 10; ++band)
        EXPECT_EQ(day->BidPrice(0, band, TPowerFlowDirection::Unknown), prices[band - 1]) << band;
    // Values are read on both sides of a step, here between periods 144 and 145, so a shift by one
    // period would show.
    EXPECT_EQ(day->UnitTarget(0, 144, false), 100);
    EXPECT_EQ(day->UnitTarget(0, 145, false), 120);
    EXPECT_EQ(day->UnitInitialMW(0, 288, false), 98);
    EXPECT_EQ(day->BidQuantity(0, 1, 1, TPowerFlowDirection::Unknown, false), 50);
    // Band 10 drops from 5 to 0 between periods 100 and 101, which checks the run lengths of a bid
    // array.
    EXPECT_EQ(day->BidQuantity(0, 10, 100, TPowerFlowDirection::Unknown, false), 5);
    EXPECT_EQ(day->BidQuantity(0, 10, 101, TPowerFlowDirection::Unknown, false), 0);

    ASSERT_EQ(day->NumberOfRegions(), 1);
    EXPECT_EQ(day->RegionName(0), QStringLiteral("NSW1"));
    // NaN compares unequal to itself, so EXPECT_EQ could not check this price.
    EXPECT_TRUE(std::isnan(day->Price(0, 1)));
    EXPECT_EQ(day->Price(0, 2), 55.25);
    EXPECT_EQ(day->Demand(0, 288), 7000.5);
    EXPECT_EQ(day->Availability(0, 10), 9000);
    EXPECT_EQ(day->Generation(0, 10), 6800);
    EXPECT_EQ(day->Intermittent(0, 10), 150);
    EXPECT_EQ(day->Regions()[0].MinTemp, 12);
    EXPECT_EQ(day->Regions()[0].MaxTemp, 27);
    // Index 0 is GOLD1, the one unit of the day; -1 refers to no unit and has to survive loading
    // as well.
    EXPECT_EQ(day->Setter(0, 287), 0);
    EXPECT_EQ(day->Setter(0, 288), -1);

    EXPECT_EQ(day->InterconnectorName(0), QStringLiteral("N-Q-MNSP1"));
    EXPECT_EQ(day->MeteredFlow(0, 5), -50.5);
    EXPECT_EQ(day->ImportLimit(0, 5), -200);
    EXPECT_EQ(day->ExportLimit(0, 5), 300);

    ASSERT_EQ(day->ConstraintCount(), 1);
    EXPECT_EQ(day->MarginalValue(QStringLiteral("#BBTHREE_E"), 12), -25.75);
    EXPECT_EQ(day->ConstraintLimit(QStringLiteral("#BBTHREE_E"), 12), 123.5);

    // The writer produces the same bytes.
    EXPECT_EQ(Bytes(*day).toHex(' '), golden.toHex(' '));
}

TEST_F(QV2Format, VersionZeroDayWrittenByHand)
{
    // One unit of a thirty-minute day: targets and bids, no initial MW; one region
    // record of 5776 bytes; no interconnectors, no constraints, no secondary count.
    const TIntDate date = DayNumber(2019, 5, 16);
    TFileStreamEx f(QStringLiteral("old.qv2"), TFileStreamMode::fmCreate);
    // One 32-bit write covers two 16-bit fields: in little-endian order the value 1 gives a unit
    // count of 1 followed by version 0.
    f.WriteValue<std::uint32_t>(1);
    // The first byte is the length of the code, 4 for OLD1, and the remaining bytes are zero.
    char header[56] = {4, 'O', 'L', 'D', '1'};
    // Ten 4-byte prices from offset 16 fill the header exactly, 16 + 40 = 56. Band 10 gets 90,
    // which is checked after loading.
    for (int band = 0; band < 10; ++band)
        LittleEndian::Put<float>(header + 16 + 4 * band, 10.0f * band);
    f.Write(header, sizeof header);
    // Targets, fixed loads, then ten band arrays: each array its own runs.
    f.WriteValue<std::int32_t>(12);
    for (int run = 0; run < 12; ++run) {
        // Value first, then count. The targets cover 288 five-minute steps even on a thirty-minute
        // day, while the other eleven arrays have 48 entries, one for each trading period.
        f.WriteValue<std::int16_t>(static_cast<std::int16_t>(run == 0 ? 80 : run == 1 ? 0 : 20));
        f.WriteValue<std::int16_t>(static_cast<std::int16_t>(run == 0 ? 288 : 48));
    }
    f.WriteValue<std::int32_t>(1);
    // 16 bytes ahead of the series and 288 * 5 floats of 4 bytes add up to 16 + 5760 = 5776.
    QByteArray region(QV2::RegionSizeV0, 0);
    region[0] = 3;
    region.replace(1, 3, "QLD");
    for (int k = 0; k < 288 * 5; ++k)
        LittleEndian::Put<float>(region.data() + 16 + 4 * k, 42.0f);
    f.Write(region);
    f.WriteValue<std::int32_t>(0);
    // The file may stop after the constraint count, because a day of 2019 without load sides has
    // no secondary count.
    f.WriteValue<std::int32_t>(0);

    const Day day = FromBytes(f.Bytes(), date);
    EXPECT_EQ(day->QvsVersion(), 0);
    EXPECT_EQ(day->TradingPeriodCount(), 48);
    EXPECT_EQ(day->UnitTarget(0, 288, false), 80);
    EXPECT_EQ(day->BidQuantity(0, 10, 48, TPowerFlowDirection::Unknown, false), 20);
    EXPECT_EQ(day->BidPrice(0, 10, TPowerFlowDirection::Unknown), 90);
    // Initial MW and setters are not in such a file and read as 0, as do the temperatures below.
    // Intermittent is one of the five stored series and so gives 42.
    for (int k = 1; k <= 288; ++k) {
        ASSERT_EQ(day->UnitInitialMW(0, k, false), 0);
        ASSERT_EQ(day->Setter(0, k), 0);
        ASSERT_EQ(day->Intermittent(0, k), 42);
    }
    EXPECT_EQ(day->Regions()[0].MinTemp, 0);
    EXPECT_EQ(day->Regions()[0].MaxTemp, 0);

    // Saved again it becomes a version-1 file of the same content.
    const QByteArray saved = Bytes(*day);
    // The version is written as 1 whatever the day was loaded from, so saving an old day upgrades
    // it.
    EXPECT_EQ(LittleEndian::Get<std::uint16_t>(saved.constData() + 2), 1);
    ExpectSameDay(*day, *FromBytes(saved, date));
}

TEST_F(QV2Format, EveryCutOfADayIsADamagedFile)
{
    const TIntDate date = DayNumber(2024, 6, 3);
    const Day day = NewDay(date);
    BuildDay(*day, 1, 1, 1, 1, 2);
    const QByteArray whole = Bytes(*day);
    const TLayout layout = LayoutOf(whole);
    // Makes sure that load-side data follows the count, so the loop also cuts inside that last
    // block.
    ASSERT_GT(whole.size(), layout.Secondary + 4);

    // Starts at an empty file and stops one byte short of the whole, so each proper prefix is
    // tried once.
    for (qsizetype cut = 0; cut < whole.size(); ++cut) {
        // Up to three bytes of the secondary count read as a day without load sides.
        const bool loads = cut >= layout.Secondary && cut < layout.Secondary + 4;
        try {
            // The name passed here is not opened; it appears in the error messages compared below.
            const Day d = FromBytes(whole.left(cut), date, QStringLiteral("cut.qv2"));
            ASSERT_TRUE(loads) << "cut at " << cut << " loaded";
            ASSERT_EQ(d->UnitCount(), 1);
        } catch (const EInvalidOp& e) {
            ASSERT_FALSE(loads) << "cut at " << cut << ": " << e.Message().toStdString();
            // Which message comes depends on the cut: the bytes may run out during a read, or a
            // count may already ask for more than the shortened file can hold.
            ASSERT_TRUE(e.Message() == "Unexpected end of file in cut.qv2" || e.Message() == "Invalid block size in cut.qv2")
                << cut << ": " << e.Message().toStdString();
        }
    }
}

TEST_F(QV2Format, DamagedCountsAndRuns)
{
    const TIntDate date = DayNumber(2024, 6, 3);
    const Day day = NewDay(date);
    // One run for the whole target array gives the damage cases below a first pair with a known
    // count.
    day->AddUnitTarget(QStringLiteral("A"), 1, 0, 0, true); // every target 0: one run
    BuildUnit(*day, QStringLiteral("A"), true, 2);
    // No units are added here, just the region, interconnector and constraint blocks whose counts
    // get damaged.
    BuildDay(*day, 0, 0, 1, 1, 2);
    const QByteArray whole = Bytes(*day);
    const TLayout l = LayoutOf(whole);
    // Skips the pair count itself. From here the first run's count is at +2 and the second run's
    // at +6, after its value at +4.
    const qsizetype firstPair = l.PairCount + 4;
    // The run cases below depend on this: the first run must fill the target array exactly.
    ASSERT_EQ(LittleEndian::Get<std::int16_t>(whole.constData() + firstPair + 2), 288);

    const QString blockSize = QStringLiteral("Invalid block size in bad.qv2");
    struct Case { const char* what; std::function<void(QByteArray&)> damage; QString message; };
    // Counts are tried negative, slightly and far too large. The pair count 1 << 30 is special: at
    // four bytes a pair it needs 2^32 bytes, which becomes 0 in 32-bit arithmetic and would then
    // seem to fit.
    const Case cases[] = {
        {"region count -1", [&](QByteArray& b) { PutInt32(b, l.Regions, -1); }, blockSize},
        {"region count past the file", [&](QByteArray& b) { PutInt32(b, l.Regions, 2); }, blockSize},
        {"region count huge", [&](QByteArray& b) { PutInt32(b, l.Regions, 0x7FFFFFFF); }, blockSize},
        {"interconnector count huge", [&](QByteArray& b) { PutInt32(b, l.Links, 100000); }, blockSize},
        {"constraint count -5", [&](QByteArray& b) { PutInt32(b, l.Constraints, -5); }, blockSize},
        {"pair count -1", [&](QByteArray& b) { PutInt32(b, l.PairCount, -1); }, blockSize},
        {"pair count past the file", [&](QByteArray& b) { PutInt32(b, l.PairCount, 1 << 30); }, blockSize},
        {"secondary count -1", [&](QByteArray& b) { PutInt32(b, l.Secondary, -1); }, blockSize},
        {"secondary count past the file", [&](QByteArray& b) { PutInt32(b, l.Secondary, 100000); }, blockSize},
        {"secondary pair count past the file", [&](QByteArray& b) { PutInt32(b, l.SecondaryPairCount, 100000); }, blockSize},
        {"huge primary count", [&](QByteArray& b) { PutInt16(b, 0, -1); }, blockSize},
        {"negative run", [&](QByteArray& b) {
             // The next run gains 576 to make up for 288 turning into -288, so the total stays
             // right and a check of the sum alone would accept the block.
             PutInt16(b, firstPair + 2, -288);
             PutInt16(b, firstPair + 6, static_cast<std::int16_t>(LittleEndian::Get<std::int16_t>(b.constData() + firstPair + 6) + 576));
         }, blockSize},
        {"run past the end of its array", [&](QByteArray& b) {
             // Here too the sum is kept, 289 and one less in the next run, but the first run now
             // reaches one value into the following array.
             PutInt16(b, firstPair + 2, 289);
             PutInt16(b, firstPair + 6, static_cast<std::int16_t>(LittleEndian::Get<std::int16_t>(b.constData() + firstPair + 6) - 1));
         }, blockSize},
        {"one value short", [&](QByteArray& b) { PutInt16(b, firstPair + 2, 287); },
         QStringLiteral("Internal data integrity: 03/06/2024, 1 units, 288 trading periods, 3743 values <> 3744 expected")},
        {"one load-side value too many", [&](QByteArray& b) {
             // Steps over the pair count and the first value to the count of the first load-side
             // run. A load side has 11 arrays, fixed loads and ten bands, so 11 * 288 = 3168
             // values are expected, against 13 * 288 = 3744 for a primary.
             const qsizetype p = l.SecondaryPairCount + 4 + 2;
             PutInt16(b, p, static_cast<std::int16_t>(LittleEndian::Get<std::int16_t>(b.constData() + p) + 1));
         }, QStringLiteral("Internal data integrity: 03/06/2024, 1 units, 288 trading periods, 3169 values <> 3168 expected")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages its own copy, so the cases do not add up.
        QByteArray bytes = whole;
        c.damage(bytes);
        try {
            FromBytes(bytes, date, QStringLiteral("bad.qv2"));
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
            // Every one of them marks the file as damaged.
            EXPECT_NE(dynamic_cast<const EInvalidOp*>(&e), nullptr);
        }
    }
}

TEST_F(QV2Format, AFailedLoadLeavesNoObjectAndNoChange)
{
    const Day day = NewDay(2024, 7, 1);
    BuildDay(*day, 3, 1, 1, 1, 1);
    const QString good = Path("N20240701.qv2");
    ASSERT_TRUE(day->SaveToFile(good).startsWith("Data saved"));
    QByteArray bytes = ReadBytes(good);
    const QString bad = Path("N20240702.qv2");
    // Half a file has a valid beginning, so the load fails after it has already read some content.
    WriteBytes(bad, bytes.left(bytes.size() / 2));

    EXPECT_EQ(MessageOf<EPrematureEOF>([&] { TQuorvaneFile::CreateFromFileName(bad, 0, FMarket); }),
              "Unexpected end of file in " + bad);
    // A day with no file at all is an I/O error and not a damaged file.
    EXPECT_FALSE(MessageOf<EInOutError>([&] { TQuorvaneFile::CreateFromFile(Folder(), DayNumber(2024, 7, 3), FMarket); })
                     .isEmpty());

    const Day loaded = TQuorvaneFile::CreateFromFileName(good, 0, FMarket);
    // Loading into an existing object must not touch it until the whole file is read; the
    // comparison with a fresh load proves that nothing of the bad file got in.
    EXPECT_THROW(loaded->LoadFromFile(bad), EPrematureEOF);
    ExpectSameDay(*loaded, *TQuorvaneFile::CreateFromFile(Folder(), DayNumber(2024, 7, 1), FMarket));
}

TEST_F(QV2Format, AFailedSaveKeepsTheOldFileAndReports)
{
    const Day day = NewDay(2024, 7, 1);
    BuildDay(*day, 3, 0, 1, 1, 1);
    const QString path = Path("N20240701.qv2");
    // Not a real day, so the check at the end shows at once whether the file was touched.
    WriteBytes(path, "old day");
    {
        // The limit makes writing fail part of the way through. The inner block ends it again
        // before the files are inspected.
        FileSizeLimit limit(4096);
        if (!limit.Active())
            GTEST_SKIP() << "the file size limit cannot be set here";
        const QString report = day->SaveToFile(path);
        // SaveToFile gives failures back as text and does not throw, so a caller has to look at
        // the returned report.
        EXPECT_TRUE(report.startsWith("Error saving N20240701.qv2: Cannot save file")) << report.toStdString();
    }
    EXPECT_EQ(ReadBytes(path), "old day");
    // A half-written temporary file would show up here as a second entry.
    EXPECT_EQ(Entries(Folder()), QStringList({"N20240701.qv2"}));
    // The other kind of failure: the target folder does not exist, so there is nothing to write
    // into.
    const QString report = day->SaveToFile(Path("missing/N20240701.qv2"));
    EXPECT_TRUE(report.startsWith("Error saving N20240701.qv2: ")) << report.toStdString();
}

TEST_F(QV2Format, FileNames)
{
    // An empty folder gives the bare name without a leading slash, and a folder's own trailing
    // slash is not doubled below.
    EXPECT_EQ(TQuorvaneFile::FileName({}, DayNumber(2024, 6, 1)), "N20240601.qv2");
    EXPECT_EQ(TQuorvaneFile::FileName("/data/ts", DayNumber(2024, 6, 1)), "/data/ts/N20240601.qv2");
    EXPECT_EQ(TQuorvaneFile::FileName("/data/ts/", DayNumber(2024, 6, 1)), "/data/ts/N20240601.qv2");
    EXPECT_EQ(TQuorvaneFile::ArchiveFileName(2023), "N2023.zip");
    // The base time is 04:00 on the named date, written as 4/24 of a day added to the day number.
    EXPECT_EQ(TQuorvaneFile::FileNameBaseTime("/x/N20240601.qv2"), DayNumber(2024, 6, 1) + 4.0 / 24);
    // Letter case counts in both the prefix and the extension, the date needs eight digits and a
    // real month, and nothing may follow the extension.
    for (const char* bad : {"n20240601.qv2", "N2024061.qv2", "N20240601.QV2", "N20241301.qv2", "N20240601.qv2.bak"})
        EXPECT_EQ(MessageOf<Exception>([&] { TQuorvaneFile::FileNameBaseTime(QString::fromLatin1(bad)); }),
                  QStringLiteral("Invalid qv2 filename: ") + bad);
    EXPECT_EQ(TQuorvaneFile::FileNameFilter(), "Quorvane files (*.qv2)|*.qv2");
}

TEST(FileStreamEx, CountsAreCheckedAgainstTheWholeFile)
{
    QByteArray bytes(16, 0);
    LittleEndian::Put<std::int32_t>(bytes.data(), 3);
    TFileStreamEx s(QStringLiteral("s.bin"), bytes);
    // 3 items of 4 bytes fit in the 16-byte file, though only 12 bytes follow.
    EXPECT_EQ(s.ReadBlockSize(4), 3);
    // Reading the count moved the position, so it is set back to read the same 3 again: 3 * 6 = 18
    // bytes is more than the 16 of the file.
    s.Seek(0);
    EXPECT_THROW(s.ReadBlockSize(6), EInvalidBlockSize);
    char buffer[16];
    s.Seek(10);
    // Six bytes are left after position 10. A failed TryRead takes none of them, so the position
    // stays and the exact read of six then succeeds.
    EXPECT_FALSE(s.TryRead(buffer, 8));
    EXPECT_EQ(s.Position(), 10);
    EXPECT_TRUE(s.TryRead(buffer, 6));
    // At the end of the stream a single byte is too much, and Read throws where TryRead returns
    // false.
    EXPECT_THROW(s.Read(buffer, 1), EPrematureEOF);
}

namespace {

// Whether counted runs fill the arrays, found the plain way: each run's first and last
// value must lie in one array.
bool RunsFitPlainly(const std::vector<std::int16_t>& counts, const std::vector<std::int64_t>& lengths, std::int64_t entries)
{
    // Running totals of the array lengths over all entries. Lengths {3, 1, 5} with one entry give
    // 3, 4 and 9.
    std::vector<std::int64_t> ends;
    std::int64_t at = 0;
    for (std::int64_t e = 0; e < entries; ++e)
        for (const std::int64_t n : lengths)
            ends.push_back(at += n);
    // No arrays, no entries or an array of length 0 is refused outright, even when the run list is
    // empty and the totals would agree.
    if (lengths.empty() || entries <= 0 || std::find(lengths.begin(), lengths.end(), 0) != lengths.end())
        return false;
    std::int64_t position = 0;
    // Finds the first end beyond the position. With ends 3, 4 and 9, position 2 is in array 0, 3
    // in array 1 and 4 in array 2.
    const auto arrayOf = [&](std::int64_t p) { return std::upper_bound(ends.begin(), ends.end(), p) - ends.begin(); };
    for (const std::int16_t c : counts) {
        // The count is tested first, as a run of 0 or less has no last value to look up.
        if (c < 1 || arrayOf(position) != arrayOf(position + c - 1))
            return false;
        position += c;
    }
    // Positions past the last end all give the same index, so a surplus run can pass the loop; the
    // exact total catches it, as well as runs that stop early.
    return position == at;
}

QByteArray PairsOf(const std::vector<std::int16_t>& counts)
{
    QByteArray bytes(static_cast<qsizetype>(4 * counts.size()), '\0');
    for (std::size_t i = 0; i < counts.size(); ++i) {
        // The values are filler that changes from pair to pair, since the fit depends on the
        // counts alone. The cast wraps in long lists, which does no harm here.
        LittleEndian::Put<std::int16_t>(bytes.data() + 4 * i, static_cast<std::int16_t>(i * 7 - 300));
        LittleEndian::Put<std::int16_t>(bytes.data() + 4 * i + 2, counts[i]);
    }
    return bytes;
}

} // namespace

// The counting of runs against arrays that skips their walk agrees with a plain walk
// on whole blocks and on every kind of damage, at every length of a block's tail
// (the counts go eight at a time).
TEST(QV2RunFit, AgreesWithAPlainWalk)
{
    // A fixed seed gives the same sequence each time, so a failing round can be repeated.
    std::mt19937 random(70);
    const std::vector<std::vector<std::int64_t>> layouts = {
        std::vector<std::int64_t>(13, 288),                  // a five-minute day's primaries
        {288, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 288}, // a half-hourly day's
        std::vector<std::int64_t>(11, 48), {1}, {3, 1, 5}, {288, 0, 288}, {}};
    int fits = 0, checked = 0;
    for (const std::vector<std::int64_t>& lengths : layouts) {
        // Zero entries must be refused for each layout, like the layouts with a zero length or no
        // arrays.
        for (const std::int64_t entries : {0, 1, 2, 3, 9}) {
            for (int round = 0; round < 16; ++round) {
                // Each array cut into runs at random, some a single run, some of one value each.
                std::vector<std::int16_t> counts;
                for (std::int64_t e = 0; e < entries; ++e)
                    for (const std::int64_t n : lengths) {
                        // Rounds 0, 4, 8 and 12 keep each array whole, rounds 1, 5, 9 and 13 use
                        // up to 3 cuts, and the others up to 59.
                        const unsigned cuts = round % 4 == 0 ? 0 : random() % (round % 4 == 1 ? 4 : 60);
                        std::int64_t left = n;
                        while (left > 0) {
                            // Run lengths lie between 1 and n / (cuts + 1) + 1, capped by what is
                            // left, so they add up to n exactly. For n = 288 and 3 cuts that is 1
                            // to 73; for n = 48 and 48 or more cuts it is always 1.
                            const std::int64_t c = cuts == 0 ? left : std::min<std::int64_t>(left, 1 + random() % (n / (cuts + 1) + 1));
                            counts.push_back(static_cast<std::int16_t>(c));
                            left -= c;
                        }
                    }
                std::vector<std::vector<std::int16_t>> variants = {counts};
                if (!counts.empty()) {
                    // One position is drawn for all variants of the round, so they damage the same
                    // place in different ways.
                    const std::size_t at = random() % counts.size();
                    std::vector<std::int16_t> v = counts;
                    ++v[at]; // one value too many
                    variants.push_back(v);
                    v = counts;
                    // An empty run leaves the total unchanged, so just the rule that a count is at
                    // least 1 can refuse it. The pair -3 and 3 below tests the same with a
                    // negative count.
                    v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), 0); // an empty run
                    variants.push_back(v);
                    v = counts;
                    v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), {-3, 3}); // a negative run made up for
                    variants.push_back(v);
                    v = counts;
                    v.push_back(32767); // far too many values
                    variants.push_back(v);
                    if (at + 1 < counts.size()) {
                        v = counts; // one value moves to the next run: spans where that crosses an end
                        // Taking a value from a run of 1 would leave an empty run, a case that is
                        // already covered.
                        if (v[at] > 1) {
                            --v[at];
                            ++v[at + 1];
                            variants.push_back(v);
                        }
                        v = counts; // two runs joined
                        // Still fits when both runs belong to one array and fails when an array
                        // ends between them, so it tries the boundary rule in both directions.
                        v[at] = static_cast<std::int16_t>(v[at] + v[at + 1]);
                        v.erase(v.begin() + static_cast<std::ptrdiff_t>(at) + 1);
                        variants.push_back(v);
                    }
                }
                for (const std::vector<std::int16_t>& v : variants) {
                    const QByteArray pairs = PairsOf(v);
                    // Computed for each variant and not assumed, because a changed list may still
                    // be valid.
                    const bool expected = RunsFitPlainly(v, lengths, entries);
                    ASSERT_EQ(TQuorvaneFile::RunsFitArrays(pairs.constData(), static_cast<std::int32_t>(v.size()), lengths, entries),
                              expected)
                        << lengths.size() << " arrays of " << (lengths.empty() ? 0 : lengths[0]) << ", " << entries
                        << " entries, " << v.size() << " runs, round " << round;
                    fits += expected;
                    ++checked;
                }
            }
        }
    }
    // Guards the test itself: if nearly all lists fitted or nearly all failed, agreement would say
    // little, so both outcomes must occur often.
    EXPECT_GT(fits, 100);
    EXPECT_GT(checked - fits, 1000);
}
