#pragma once
// The server-file tests' fixture: the data manager over the shared local HTTPS peers,
// which serve "/Data/" from a folder of the test, and small archives made for a case.

#include "DataManagerTestSupport.h"
#include "ServerFilesAccess.h"

#include "DownloadThread.h"
#include "PeerFixture.h"
#include "TestSettings.h"
#include "TestSupport.h"
#include "ZuMarketDateTime.h"
#include "ZuQuorvaneFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace qv::test::serverfilestest {

// A zip archive of the entries given (name, content), as bytes.
QByteArray MakeZip(const std::vector<std::pair<QByteArray, QByteArray>>& entries);

inline QString AppLocal(const QString& name) { return QDir(TSettings::GetAppLocal()).filePath(name); }

// The data manager over the shared peers, which serve "/Data/" from a folder of the test.
class ServerFilesFixture : public DataManagerFixture
{
protected:
    void SetUp() override
    {
        DataManagerFixture::SetUp();
        for (const char* name : {"QuorvaneUpdates11.dat", "Market.zip"})
            QFile::remove(AppLocal(QLatin1String(name)));
        // The optional essential file too, so that making the data manager fetches nothing.
        WriteTestFile(TSettings::GetAppLocal(), QStringLiteral("Videos.dat"), "");
        TPeerKit& peers = SharedPeers();
        for (TPeer* peer : {&peers.Server1(), &peers.Server2()}) {
            peer->ClearRoutes();
            peer->ClearLog();
            peer->ServeFolder(QStringLiteral("/Data/"), Served.path());
        }
        peers.WriteTestSettings();
        TDownloadThread::SetTryPauseMs(20);
        SavedTransition = ZuMarketDateTime::MarketDates().TransitionDate();
    }
    void TearDown() override
    {
        // Ended download threads free themselves from queued events: let those run
        // before the rest are stopped.
        EXPECT_TRUE(ProcessEventsUntil([] { return OneJobThreads::Count() == 0; }));
        Dm.reset();
        OneJobThreads::ShutDown();
        TDownloadThread::SetTryPauseMs(2000);
        ZuMarketDateTime::MarketDates().Initialise(TEnergyMarket::emAU, QString(), QString(), SavedTransition);
        QFile::remove(AppLocal(QStringLiteral("QuorvaneUpdates11.dat")));
        TTestSettings::Close();
        DataManagerFixture::TearDown();
    }
    // The data manager with its downloads recorded, not started.
    TDataManager& MakeRecording()
    {
        Dm = Make();
        TServerFilesTestAccess::RecordDownloads(*Dm, Requests);
        return *Dm;
    }
    QStringList RequestedFiles() const
    {
        QStringList names;
        for (const auto& r : Requests)
            names << r.FileName;
        return names;
    }
    QString Qv2File(TDateTime date) const
    {
        return TQuorvaneFile::FileName(TimeseriesFolder, static_cast<TIntDate>(date));
    }
    int RequestCount() const
    {
        return SharedPeers().Server1().RequestCount(QStringLiteral("/Data/QuorvaneUpdates11.dat")) +
               SharedPeers().Server2().RequestCount(QStringLiteral("/Data/QuorvaneUpdates11.dat"));
    }

    QTemporaryDir Served;
    std::unique_ptr<TDataManager> Dm;
    std::vector<TServerFilesTestAccess::TRequest> Requests;
    TIntDate SavedTransition = 0;
};

} // namespace qv::test::serverfilestest
