// Optional checks over the real live files of the shared samples (skipped without them).
#include "LiveAvalancheRecorder.h"
#include "LiveLineProcessors.h"

#include "TestSupport.h"
#include "ZuDateUtils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <memory>

using namespace qv;
using namespace qv::test;

namespace {

// A file that cannot be opened and one without content both give an empty array, which the callers
// take as a sample to leave out.
QByteArray ReadSample(const QString& dir, const char* name)
{
    QFile f(QDir(dir).filePath(QString::fromLatin1(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(LiveFilesRealSamples, EachRegionsPriceOfTheFilesInterval)
{
    const QString dir = RealSamplesDir();
    if (dir.isEmpty())
        GTEST_SKIP() << "no real samples";
    struct TSample
    {
        const char* File;
        TSeriesFileSource Source;
        const char* Interval; // the interval's end
        bool Zipped = false;
    };
    // The file name, the source that selects the processor, and the interval end at which prices
    // are expected. Only the last entry is an archive.
    const TSample samples[] = {
        {"PUBLIC_DISPATCHIS_201905160405_0000000307938007.CSV", TSeriesFileSource::Dispatch, "2019/05/16 04:05:00"},
        {"PUBLIC_DISPATCHIS_201905220405_0000000308171089.CSV", TSeriesFileSource::Dispatch, "2019/05/22 04:05:00"},
        {"PUBLIC_P5MIN_201905160405_20190516040038.CSV", TSeriesFileSource::P5, "2019/05/16 04:05:00"},
        {"PUBLIC_PREDISPATCHIS_201905010000_20190430233259.zip", TSeriesFileSource::P30, "2019/05/01 00:00:00", true},
    };
    for (const TSample& s : samples) {
        SCOPED_TRACE(s.File);
        QByteArray bytes = ReadSample(dir, s.File);
        // A missing archive stays empty and is not handed to the unzip step.
        if (s.Zipped && !bytes.isEmpty())
            bytes = FirstZipEntry(bytes);
        // A missing sample drops only its own checks; the loop goes on with the next one.
        if (bytes.isEmpty())
            continue;
        // A new cache for each sample, so prices from an earlier file cannot satisfy the checks of
        // a later one.
        const auto cache = std::make_shared<TLiveAvalancheRecorder>();
        std::unique_ptr<TLineProcessor> p;
        if (s.Source == TSeriesFileSource::P5)
            p = std::make_unique<TP5LineProcessor>(cache);
        else if (s.Source == TSeriesFileSource::P30)
            p = std::make_unique<TP30LineProcessor>(cache);
        else
            p = std::make_unique<TDispatchLineProcessor>(cache);
        ProcessLiveFile(*p, bytes, s.File);
        // The timestamp names the end of the interval, so 04:05 means the period from 04:00 to
        // 04:05. The length is 5 minutes for the P30 sample too, because the recorder finds a
        // value by its period number and these are counted in 5-minute steps.
        const TDatePeriod at = TDatePeriod::CreateFromTimeEnding(ZuDateUtils::ParseMarketTimestamp(s.Interval, true), 5);
        for (const char* region : {"NSW1", "QLD1", "SA1", "TAS1", "VIC1"}) {
            const auto v = cache->Value(
                TSeriesSpec::Create(TNodeType::Region, region, TVariable::DispatchRRP, s.Source), at);
            // Only the presence of a price is checked, not its amount.
            EXPECT_TRUE(v) << region;
        }
    }

    const QByteArray scada = ReadSample(dir, "PUBLIC_DISPATCHSCADA_201904291630_0000000307295427.CSV");
    if (!scada.isEmpty()) {
        const auto cache = std::make_shared<TLiveAvalancheRecorder>();
        TScadaLineProcessor p(cache);
        ProcessLiveFile(p, scada, "SCADA");
        // Every unit row inserted one value, all at the file's interval.
        EXPECT_EQ(cache->Inserts, 324);
        const TDatePeriod at = TDatePeriod::CreateFromTimeEnding(EncodeDateTime(2019, 4, 29, 16, 30, 0, 0), 5);
        // Walks the series that were actually inserted, so the units need no list here. The key is
        // built by hand because the inner map is keyed by date and period number alone.
        for (auto it = cache->Values.cbegin(); it != cache->Values.cend(); ++it)
            EXPECT_TRUE(it.value().contains({at.Date, at.Period})) << it.key().NodeName.toStdString();
    }
}

} // namespace
