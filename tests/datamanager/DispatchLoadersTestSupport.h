#pragma once
// The fixture of the dispatch-family loader tests: a data manager over temporary
// folders, the log and the loaders' broadcasts recorded, series made to order, and
// report files written from literal tables.

#include "DataManagerTestSupport.h"
#include "LogCapture.h"
#include "support/DataManagerHarness.h"
#include "support/MarketFileWriter.h"
#include "support/SnapshotDump.h"

#include "DateTimeCore.h"

#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace qv::test {

class DispatchLoadersFixture : public DataManagerFixture
{
protected:
    using Access = TDataManagerLoaderAccess;

    void SetUp() override
    {
        DataManagerFixture::SetUp();
        Log = std::make_unique<TLogCapture>();
        Log->SetLevel(TLogLevel::Debug);
        DM = Make();
        using NT = TNotificationType;
        Watch = Hub->RegisterNotify({NT::ntLatestDispatchDownloaded, NT::ntDispatchDownloaded, NT::ntP5MinDownloaded,
                                     NT::ntP30Downloaded, NT::ntSTPASADownloaded, NT::ntMTPASADownloaded},
                                    [this](NT kind, const IBroadcastDataPtr& data) {
                                        Broadcasts.emplace_back(kind, data ? data->GetSource() : QString());
                                    },
                                    "DispatchLoadersFixture", 0, false);
        LatestDispatchTime = 0;
    }
    void TearDown() override
    {
        Watch.reset();
        DM.reset();
        Log.reset();
        LatestDispatchTime = 0;
        DataManagerFixture::TearDown();
    }

    // 2024-03-05 at h:m, the day of every fixture.
    static TDateTime At(int h, int m) { return EncodeDateTime(2024, 3, 5, h, m, 0, 0); }
    static QString Stamp(int h, int m) { return MarketTimeText(At(h, m)); }
    // "PUBLIC_DISPATCHIS_20240305hhmm_0000000000000001.CSV".
    static QString DispatchName(int h, int m)
    {
        return QStringLiteral("PUBLIC_DISPATCHIS_20240305%1%2_0000000000000001.CSV")
            .arg(h, 2, 10, QLatin1Char('0'))
            .arg(m, 2, 10, QLatin1Char('0'));
    }

    QString Write(const TMarketFileWriter& file, const QString& name) const { return file.Write(LiveFolder, name); }

    // A series of the data manager's list, and the only one the loaders may write.
    TTimeseries* OnlySeries(const QString& marketID, const QString& column,
                            TFileSource source = TFileSource::fsDispatchAndPD)
    {
        TTimeseries* s = NewSeries(marketID, column, source);
        Access::SetUpdateList(*DM, {s});
        return s;
    }
    TTimeseries* NewSeries(const QString& marketID, const QString& column,
                           TFileSource source = TFileSource::fsDispatchAndPD)
    {
        TTimeseries* s = DM->SeriesList().Add();
        s->SetMarketID(marketID);
        s->SetColumnName(column);
        s->SetFileSource(source);
        s->SetName(marketID + u' ' + column);
        return s;
    }
    // The data manager's series of the sources, in list order, as the update list.
    void Select(std::initializer_list<TFileSource> sources)
    {
        Access::SetUpdateList(*DM, TFileSources(sources));
    }

    // Log lines that report a failed load.
    std::vector<QString> Errors() const
    {
        std::vector<QString> lines;
        for (const TLogMessage& m : Log->Lines()) {
            if (m.FMsg.startsWith(u"ERROR: Loading"))
                lines.push_back(m.FMsg);
        }
        return lines;
    }
    // The snapshot without the series.
    QByteArray DumpedRegions() const
    {
        TDumpOptions options;
        options.Series = false;
        return DumpSnapshotJson(*DM, options);
    }
    int BroadcastsOf(TNotificationType kind) const
    {
        int n = 0;
        for (const auto& [k, source] : Broadcasts)
            n += k == kind ? 1 : 0;
        return n;
    }

    std::unique_ptr<TLogCapture> Log;
    std::unique_ptr<TDataManager> DM;
    TNotifierReference Watch;
    std::vector<std::pair<TNotificationType, QString>> Broadcasts;
};

} // namespace qv::test
