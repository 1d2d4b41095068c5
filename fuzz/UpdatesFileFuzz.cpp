// The updates file from the application servers, walked for the kinds the first byte
// picks. Nothing escapes the walk, the pending kinds it took are cleared, and the only
// downloads it asks for are the market archive (for a market kind) and the videos; a
// Linux package it keeps is a plain file name.
// Data-file deletions are left out here: they reach folders outside the run's own;
// DataFilesUpdateFuzz runs them over a scratch tree of its own.
// With the first byte's top bit set the rest is the videos list instead: every entry
// read from it is one line's name and link.
#include "../tests/datamanager/support/ServerFilesAccess.h"
#include "../tests/datamanager/support/DataManagerHarness.h"
#include "FuzzCheck.h"
#include "ZuDateUtils.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>

using namespace qv;
using namespace qv::fuzz;

namespace {

QString& Folder()
{
    static QTemporaryDir dir;
    static QString path = dir.path();
    return path;
}

struct TRun
{
    TRun()
    {
        static int argc = 1;
        static char name[] = "UpdatesFileFuzz";
        static char* argv[] = {name, nullptr};
        App = std::make_unique<QCoreApplication>(argc, argv);
        Harness = std::make_unique<harness::TDataManagerHarness>(Folder());
        Timeseries = QDir(Folder()).filePath(QStringLiteral("timeseries"));
        QDir().mkpath(Timeseries);
        Harness->Settings->SetAsString(TDataFolderHelper::SettingsKey(TDataFolder::fdTimeseries), Timeseries);
        ZuDateUtils::SetFixedUTCNow(EncodeDateTime(2024, 3, 5, 0, 0, 0, 0));
        TServerFilesTestAccess::RecordDownloads(*Harness->DM, Requests);
    }
    std::unique_ptr<QCoreApplication> App;
    std::unique_ptr<harness::TDataManagerHarness> Harness;
    QString Timeseries;
    std::vector<TServerFilesTestAccess::TRequest> Requests;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static TRun run;
    if (size == 0)
        return 0;
    TDataManager& dm = *run.Harness->DM;
    if (data[0] & 0x80) {
        QFile videos(QDir(TSettings::GetAppLocal()).filePath(QStringLiteral("Videos.dat")));
        if (!videos.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            videos.write(reinterpret_cast<const char*>(data) + 1, static_cast<qint64>(size - 1)) !=
                static_cast<qint64>(size - 1))
            return 0;
        videos.close();
        try {
            dm.ProcessVideoFile();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "raised: %s\n", e.what());
            Fail("reading the videos list raised");
        }
        for (const TVideo& video : dm.Videos()) {
            for (const QString* text : {&video.Name, &video.Link})
                Check(!text->contains(u'\n') && !text->contains(u'\r'), "an entry stays within its line");
        }
        return 0;
    }
    const TDataUpdates pending = TDataUpdates::FromBits(data[0] & 0x0f);
    QByteArray text(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    // No "D" record may start a line.
    if (text.startsWith('D'))
        text[0] = 'd';
    text.replace("\nD", "\nd");
    QFile file(QDir(TSettings::GetAppLocal()).filePath(QStringLiteral("QuorvaneUpdates11.dat")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        return 0;
    file.close();
    for (const char* key : {"MarketUpdateFileDate", "PriceRevisionsUpdate", "VideosUpdate", TDataManager::cLinuxPackage})
        run.Harness->Settings->SetAsString(QLatin1String(key), QString());
    run.Requests.clear();
    try {
        dm.CheckAndProcessUpdatesFile(pending, TDataUpdateDownload::dudNoDownload);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "raised: %s\n", e.what());
        Fail("the updates-file walk raised");
    }
    Check(TServerFilesTestAccess::Pending(dm).IsEmpty(), "the walk clears the kinds it took");
    const QString package = run.Harness->Settings->GetAsString(QLatin1String(TDataManager::cLinuxPackage));
    Check(package.isEmpty() || TDownloadThread::IsPlainFileName(package), "the Linux package is a plain file name");
    Check(!TServerFilesTestAccess::Downloading(dm), "no download is under way after a local walk");
    const bool market = pending.Contains(TDataUpdate::duAll) || pending.Contains(TDataUpdate::duMarket);
    for (const auto& request : run.Requests) {
        Check(request.WebFolder == QStringLiteral("/Data/"), "downloads come from /Data/");
        Check((request.FileName == QStringLiteral("Market.zip") && market) ||
                  request.FileName == QStringLiteral("Videos.dat"),
              "only the market archive (for a market kind) and the videos are asked for");
    }
    return 0;
}
