/*
 * Runs the data manager's file pass on temporary folders and records what it does. SetUp puts a
 * recording live cache and the market data into the global container; MakeManager then builds a
 * manager, points it at the folders and hooks in a probe and a broadcast listener. Pass empties
 * the recorded calls and broadcasts before each run, so FilesOf, SourcesOf and CountOf speak of
 * the latest pass only. The report builders at the end supply file contents.
 */
#include "FilePassTestSupport.h"
#include "support/MarketFileWriter.h"

#include "Container.h"
#include "Exception.h"
#include "Format.h"
#include "Session.h"
#include "ZuDateUtils.h"
#include "ZuNemMarket.h"

#include <QRegularExpression>

#include <ostream>

namespace qv::test {

// Keeps the value only; a null datum is noted as NaN, so the insert itself is still counted.
void TRecordingLiveAvalanche::InsertLiveDatum(TDatePeriod period, const TSeriesSpec& spec, ITimeSeriesDatumPtr datum)
{
    Inserts.push_back({period, spec, datum ? datum->AsFloat() : NaN});
}

// GoogleTest finds this by its name and argument type and uses it in failure messages, giving text
// such as UpdateDispatch(file.csv).
void PrintTo(const TLoaderCall& call, std::ostream* os)
{
    *os << call.Loader.toStdString() << '(' << call.File.toStdString() << ')';
}

void FilePassFixture::SetUp()
{
    DataManagerFixture::SetUp();
    Log = std::make_unique<TLogCapture>();
    LiveCache = std::make_shared<TRecordingLiveAvalanche>();
    TContainer::Global().RegisterInstance<IAvalanche>(LiveCache);
    RegisterMarketData(TContainer::Global());
}

void FilePassFixture::TearDown()
{
    // The listener writes into this fixture, so it is released before the manager goes; the log
    // stays until after the manager is gone.
    Recorder = {};
    Dm.reset();
    Log.reset();
    TContainer::Global().Unregister<IMarketData>(QStringLiteral("MarketData"));
    DataManagerFixture::TearDown();
}

// May be called again within a test: the new manager has no memory of loaded files, but the folder
// and the alerts stay as they are.
void FilePassFixture::MakeManager(TRunMode mode)
{
    Dm = Make();
    RunMode = mode;
    TFilePassTestAccess::SetFolders(*Dm, LiveFolder, MTPasaFolder);
    TFilePassTestAccess::SetMarketDate(*Dm, static_cast<std::int32_t>(ZuDateUtils::AESTToday()));
    TFilePassTestAccess::SetProbe(*Dm, [this](const char* loader, const QString& path) {
        const QString name = path.mid(path.lastIndexOf(u'/') + 1);
        // Recorded before the throw, so a failing loader still appears in Calls. The return value
        // decides whether the real loader runs.
        Calls.push_back({QLatin1String(loader), name});
        if (Failing.contains(name))
            throw Exception(QStringLiteral("bad file"));
        return RealLoaders.contains(QLatin1String(loader));
    });
    using NT = TNotificationType;
    Recorder = Hub->RegisterNotify(
        {NT::ntLiveFileLoaded, NT::ntDispatchDataAvailable, NT::ntGasAvailable, NT::ntNewMarketNotice,
         NT::ntPriceRevisionAvailable, NT::ntLatestDispatchDownloaded, NT::ntLatestDispatchScadaDownloaded, NT::ntDispatchScadaDownloaded},
        [this](NT kind, const IBroadcastDataPtr& data) {
            // Keeps a broadcast without data apart from one whose source is an empty string.
            Broadcasts.push_back({kind, data ? data->GetSource() : QStringLiteral("<none>")});
        },
        QStringLiteral("FilePassTest"), 0, false);
}

void FilePassFixture::Pass()
{
    Calls.clear();
    Broadcasts.clear();
    TFilePassTestAccess::Pass(*Dm);
}

QStringList FilePassFixture::FilesOf(const char* loader) const
{
    QStringList files;
    for (const TLoaderCall& call : Calls) {
        if (call.Loader == QLatin1String(loader))
            files << call.File;
    }
    return files;
}

int FilePassFixture::CountOf(TNotificationType kind) const { return static_cast<int>(SourcesOf(kind).size()); }

QStringList FilePassFixture::SourcesOf(TNotificationType kind) const
{
    QStringList sources;
    for (const TBroadcastSeen& b : Broadcasts) {
        if (b.Kind == kind)
            sources << b.Source;
    }
    return sources;
}

QString FilePassFixture::Day(int daysBack)
{
    return FormatDateTime(u"yyyymmdd", ZuDateUtils::AESTToday() - daysBack);
}

QByteArray FilePassFixture::WholeReport(const QString& name)
{
    // The lazy group ends at the first underscore followed by a digit, so PUBLIC_MTPASA_2024...
    // gives MTPASA, and the _V4 in a gas name does not end it.
    static const QRegularExpression kindOf(QStringLiteral("^(?:PUBLIC_)?(.*?)_\\d"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = kindOf.match(name);
    const QByteArray kind = (m.hasMatch() ? m.captured(1) : name).toUpper().toLatin1();
    return "C,NEMP.WORLD," + kind + ",AEMO,PUBLIC,2024/03/05,10:00:00,0000000400000001," + kind
           + ",0000000400000001\nC,\"END OF REPORT\",2\n";
}

QByteArray MarketReport(const std::vector<TReportSection>& sections, bool withEnd, const QString& report)
{
    TMarketFileWriter file(report);
    for (const TReportSection& section : sections) {
        TRows rows;
        for (const QStringList& row : section.Rows) {
            // The writer quotes what needs quoting itself.
            QStringList cells;
            // The length check leaves a lone quote as it is, since it both starts and ends with
            // the same character.
            for (const QString& cell : row)
                cells << (cell.size() >= 2 && cell.startsWith(u'"') && cell.endsWith(u'"') ? cell.mid(1, cell.size() - 2)
                                                                                            : cell);
            rows << cells;
        }
        file.Section(section.Report, section.SubReport, section.Columns, rows);
    }
    if (!withEnd)
        file.WithoutEnd();
    return file.Bytes();
}

} // namespace qv::test
