#pragma once
// The fixture of the qv2 history tests: the peers, a fixed market clock, a registry
// in the service locator, and settings whose Timeseries folder is a fresh folder in
// the test home; the day cache starts empty. Days are built with the writer and
// served by the application-server peers as day files or yearly archives.

#include "PeerFixture.h"
#include "QV2Cache.h"
#include "QV2TestSupport.h"
#include "DataProtection.h"
#include "SecretStore.h"
#include "Session.h"
#include "Settings.h"
#include "TestSupport.h"
#include "TransportTestSupport.h"
#include "ZuDateUtils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <optional>

namespace qv::test {

class QV2HistoryTest : public PeerTest
{
protected:
    void SetUp() override
    {
        PeerTest::SetUp();
        FQV2Dir = TestHome() + QStringLiteral("/Timeseries");
        QDir(FQV2Dir).removeRecursively();
        QDir().mkpath(FQV2Dir);
        RegisterMarketData(TContainer::Global());
        FMarket = Session::GetMarketData();
        const QString settingsDir = TestHome() + QStringLiteral("/qv2-settings");
        QDir(settingsDir).removeRecursively();
        auto protection = std::make_shared<TUserDataProtection>(
            std::vector<std::shared_ptr<ISecretStore>>{std::make_shared<TMemorySecretStore>()}, "k");
        FSettings = std::make_shared<TSettings>(
            TSettings::TOptions{settingsDir, settingsDir + QStringLiteral("/bin"), settingsDir + QStringLiteral("/share"), protection});
        FSettings->SetAsString(TDataFolderHelper::SettingsKey(TDataFolder::fdTimeseries), FQV2Dir);
        TContainer::Global().RegisterInstance<ISettings>(FSettings);
        TQV2Cache::Finalize();
        SetMarketNow(2024, 6, 15, 12, 0);
    }
    void TearDown() override
    {
        TQV2Cache::Finalize();
        ZuDateUtils::SetFixedUTCNow(std::nullopt);
        TContainer::Global().Unregister<ISettings>();
        Session::Finalize();
        TContainer::Global().Unregister<IMarketData>(QStringLiteral("MarketData"));
        PeerTest::TearDown();
    }

    // Market time is UTC + 10 hours.
    static void SetMarketNow(int y, int m, int d, int h, int n)
    {
        ZuDateUtils::SetFixedUTCNow(EncodeDateTime(y, m, d, h, n, 0, 0) - 10.0 / 24);
    }

    // The computer's local time; market time follows from it.
    static void SetLocalNow(int y, int m, int d, int h)
    {
        const QDateTime utc = QDateTime(QDate(y, m, d), QTime(h, 0), Qt::LocalTime).toUTC();
        ZuDateUtils::SetFixedUTCNow(EncodeDateTime(utc.date().year(), utc.date().month(), utc.date().day(),
                                                   utc.time().hour(), utc.time().minute(), 0, 0));
    }

    // A day of the session's registry: units U000.., regions R0.. (or regionNames),
    // interconnectors L0.. and constraints C0.. as BuildDay makes them.
    std::unique_ptr<TQuorvaneFile> NewDay(TIntDate date, int units = 2, int regions = 2, int interconnectors = 1,
                                          int constraints = 3, const QStringList& regionNames = {}) const
    {
        auto day = TQuorvaneFile::Create(date, FMarket);
        BuildDay(*day, units, 0, regions, interconnectors, constraints, regionNames);
        return day;
    }
    static QByteArray BytesOf(const TQuorvaneFile& day)
    {
        TFileStreamEx stream(QStringLiteral("memory.qv2"), TFileStreamMode::fmCreate);
        day.SaveToStream(stream);
        return stream.Bytes();
    }
    // The bytes of a one-unit day (NewDay(date, 1, ...)) with the 16-bit value at
    // offset at replaced; its pair count lies at 60, the first pair's count at 66.
    static QByteArray WithInt16(QByteArray bytes, qsizetype at, std::int16_t value)
    {
        bytes[at] = static_cast<char>(value & 0xFF);
        bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
        return bytes;
    }
    static std::int16_t Int16At(const QByteArray& bytes, qsizetype at)
    {
        return static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[at])
                                         | (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
    }
    // A one-unit day whose value counts come one short: it reads as damaged.
    static QByteArray CountsThatDoNotAddUp(const QByteArray& oneUnitDay)
    {
        return WithInt16(oneUnitDay, 66, static_cast<std::int16_t>(Int16At(oneUnitDay, 66) - 1));
    }
    QString DayPath(TIntDate date) const { return TQuorvaneFile::FileName(FQV2Dir, date); }
    static QString DayName(TIntDate date) { return TQuorvaneFile::FileName({}, date); }
    static QString DayUrlPath(TIntDate date) { return QStringLiteral("/Data/qv2/") + DayName(date); }
    static QString ArchiveUrlPath(int year)
    {
        return QStringLiteral("/Data/qv2/archive/") + TQuorvaneFile::ArchiveFileName(year);
    }
    // Writes the day into the qv2 folder.
    void PutDay(const TQuorvaneFile& day) const
    {
        const QString report = day.SaveToFile(DayPath(day.FileDate()));
        ASSERT_TRUE(report.startsWith(QStringLiteral("Data saved to "))) << report.toStdString();
    }
    void PutDay(TIntDate date) const { PutDay(*NewDay(date)); }
    // Both application servers serve the day file.
    void ServeDay(const QByteArray& bytes, TIntDate date)
    {
        Peers().Server1().ServeBody(DayUrlPath(date), bytes);
        Peers().Server2().ServeBody(DayUrlPath(date), bytes);
    }
    void ServeDay(TIntDate date) { ServeDay(BytesOf(*NewDay(date)), date); }
    void ServeArchive(int year, const std::vector<std::pair<QByteArray, QByteArray>>& entries)
    {
        const QByteArray zip = MakeStoredZip(entries);
        Peers().Server1().ServeBody(ArchiveUrlPath(year), zip);
        Peers().Server2().ServeBody(ArchiveUrlPath(year), zip);
    }
    int Requests(const QString& path) { return Peers().Server1().RequestCount(path) + Peers().Server2().RequestCount(path); }
    int AllRequests()
    {
        return static_cast<int>(Peers().Server1().Requests().size() + Peers().Server2().Requests().size());
    }
    static QByteArray ReadFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QString FQV2Dir;
    IMarketDataPtr FMarket;
    std::shared_ptr<TSettings> FSettings;
};

} // namespace qv::test
