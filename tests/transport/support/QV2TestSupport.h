#pragma once
// Helpers of the day-file tests: days built with the builders, their bytes, the hex
// fixtures, and a fixture with the market dates, a registry and a folder of its own.

#include "DateTestSupport.h"
#include "FileTestSupport.h"
#include "ExceptionMessage.h"
#include "TestSupport.h"
#include "ZuNemMarket.h"
#include "ZuQuorvaneFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <functional>
#include <memory>

namespace qv::test {

inline QString QV2Fixture(const QString& name)
{
    return FixturesDir() + QStringLiteral("/qv2/") + name;
}

// The bytes of a hex fixture: hex bytes per line, "*N" repeats the line N times, "#"
// starts a comment.
inline QByteArray HexFixture(const QString& name)
{
    QFile file(QV2Fixture(name));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << name.toStdString();
        return {};
    }
    QByteArray bytes;
    for (const QString& raw : QString::fromUtf8(file.readAll()).split(u'\n')) {
        QString line = raw.section(u'#', 0, 0).trimmed();
        int repeat = 1;
        const qsizetype star = line.indexOf(u'*');
        if (star >= 0) {
            repeat = line.mid(star + 1).trimmed().toInt();
            line = line.left(star);
        }
        const QByteArray once = QByteArray::fromHex(line.remove(u' ').toLatin1());
        for (int i = 0; i < repeat; ++i)
            bytes += once;
    }
    return bytes;
}

// Adds a unit to a registry.
inline void AddMarketUnit(IMarketData& registry, const QString& duid, TDispatchableUnitType type,
                          TDispatchableUnitSubtype subtype = TDispatchableUnitSubtype::Unknown,
                          TScheduleType schedule = TScheduleType::Undefined)
{
    const TMarketUnitPtr unit = registry.AddUnit(duid);
    unit->SetDispatchableUnitType(type);
    unit->SetDispatchableUnitSubtype(subtype);
    unit->SetScheduleType(schedule);
}

// Fills a unit through the builders with values that vary with seed, so that runs
// come in several lengths.
inline void BuildUnit(TQuorvaneFile& day, const QString& name, bool secondary, int seed)
{
    for (int band = 1; band <= 10; ++band)
        day.AddBidPrice(name, secondary, band, -1000 + band * 37.5 + seed);
    if (!secondary) {
        for (int k = 1; k <= 288; ++k)
            day.AddUnitTarget(name, k, static_cast<std::int16_t>(seed + k / 40), static_cast<std::int16_t>(seed + k / 50), true);
    }
    for (int p = 1; p <= day.TradingPeriodCount(); ++p) {
        day.AddFixedLoad(name, secondary, p, static_cast<std::int16_t>(p > day.TradingPeriodCount() - 2 ? 5 : 0));
        for (int band = 1; band <= 10; ++band)
            day.AddBidQuantity(name, secondary, band, p, static_cast<std::int16_t>((band * seed + p / 7) % 50));
    }
}

// A day of units "U000".., the first secondaries of them with load sides, and the
// regions, interconnectors and constraints asked for. Regions are named from
// regionNames, then "R<index>".
inline void BuildDay(TQuorvaneFile& day, int units, int secondaries, int regions, int interconnectors, int constraints,
                     const QStringList& regionNames = {})
{
    for (int i = 0; i < units; ++i)
        BuildUnit(day, QStringLiteral("U%1").arg(i, 3, 10, QLatin1Char('0')), false, i);
    for (int i = 0; i < secondaries; ++i)
        BuildUnit(day, QStringLiteral("U%1").arg(i, 3, 10, QLatin1Char('0')), true, i + 7);
    for (int r = 0; r < regions; ++r) {
        const QString name = r < regionNames.size() ? regionNames[r] : QStringLiteral("R%1").arg(r);
        for (int k = 1; k <= 288; ++k) {
            day.AddRegionPrice(name, k, 40 + r + k * 0.25);
            day.AddRegionData(name, k, 5000 + k, 8000 + r, 4900 + k, 100 + r);
            day.AddRegionSetter(name, k, static_cast<std::int16_t>(units > 0 ? k % units : -1), true);
        }
        day.AddTemperature(r, static_cast<std::int16_t>(30 + r), static_cast<std::int16_t>(10 + r));
    }
    for (int c = 0; c < interconnectors; ++c)
        for (int k = 1; k <= 288; ++k)
            day.AddInterconnectorData(QStringLiteral("L%1").arg(c), k, k - 144.5, -500 - c, 600 + c);
    for (int c = 0; c < constraints; ++c)
        day.AddConstraint(QStringLiteral("C%1").arg(c), 1 + c % 288, c * 1.5, 100 + c);
}

// Fields and entries equal, in list order.
inline void ExpectSameDay(const TQuorvaneFile& a, const TQuorvaneFile& b)
{
    ASSERT_EQ(a.UnitCount(), b.UnitCount());
    for (int i = 0; i < a.UnitCount(); ++i)
        EXPECT_TRUE(a.Unit(i) == b.Unit(i)) << "entry " << i << " " << a.Unit(i).Code().toStdString();
    EXPECT_TRUE(a.Regions() == b.Regions());
    EXPECT_TRUE(a.Interconnectors() == b.Interconnectors());
    EXPECT_TRUE(a.Constraints() == b.Constraints());
}

// The market dates with the transition of 1 October 2021, a registry of the test's
// own and a fresh folder.
class QV2Test : public TempFolderTest
{
protected:
    std::unique_ptr<TQuorvaneFile> NewDay(TIntDate date) const { return TQuorvaneFile::Create(date, FMarket); }
    std::unique_ptr<TQuorvaneFile> NewDay(int y, int m, int d) const { return NewDay(DayNumber(y, m, d)); }

    static QByteArray Bytes(const TQuorvaneFile& day)
    {
        TFileStreamEx stream(QStringLiteral("memory.qv2"), TFileStreamMode::fmCreate);
        day.SaveToStream(stream);
        return stream.Bytes();
    }
    std::unique_ptr<TQuorvaneFile> FromBytes(const QByteArray& bytes, TIntDate date,
                                             const QString& name = QStringLiteral("day.qv2")) const
    {
        auto day = NewDay(date);
        TFileStreamEx stream(name, bytes);
        day->LoadFromStream(stream);
        return day;
    }
    // Saves through the file and loads the file again.
    std::unique_ptr<TQuorvaneFile> RoundTrip(const TQuorvaneFile& day)
    {
        const QString path = TQuorvaneFile::FileName(Folder(), day.FileDate());
        const QString report = day.SaveToFile(path);
        EXPECT_TRUE(report.startsWith(QStringLiteral("Data saved to "))) << report.toStdString();
        return TQuorvaneFile::CreateFromFileName(path, 0, FMarket);
    }

    TScopedMarketDates FDates{TestTransitionDate};
    IMarketDataPtr FMarket = std::make_shared<TMarketData>();
};

} // namespace qv::test
