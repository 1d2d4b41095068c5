#pragma once
// What the market-file pass tests share: a data manager over a temporary live folder
// whose loaders are seen through the pass's probe (each call recorded, the loaders of
// other families skipped unless asked for, a chosen file made to fail), the hub's
// broadcasts and the alerts recorded, and small writers of market files.

#include "DataManagerTestSupport.h"
#include "FilePassAccess.h"
#include "LogCapture.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <set>
#include <vector>

namespace qv {

namespace test {

// Records the cache's live inserts.
class TRecordingLiveAvalanche final : public TDataManagerAvalanche
{
public:
    struct TInsert
    {
        TDatePeriod Period;
        TSeriesSpec Spec;
        double Value;
    };
    std::vector<TInsert> Inserts;
    void InsertLiveDatum(TDatePeriod period, const TSeriesSpec& spec, ITimeSeriesDatumPtr datum) override;
};

struct TLoaderCall
{
    QString Loader;
    QString File; // base name
    friend bool operator==(const TLoaderCall&, const TLoaderCall&) = default;
};
void PrintTo(const TLoaderCall& call, std::ostream* os);

struct TBroadcastSeen
{
    TNotificationType Kind;
    QString Source;
};

class FilePassFixture : public DataManagerFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A data manager over the live folder at the market date of the clock, in mode.
    void MakeManager(TRunMode mode = TRunMode::Running);
    void Pass();
    // The loader calls of the last pass.
    std::vector<TLoaderCall> Calls;
    // Calls of one loader, in order.
    QStringList FilesOf(const char* loader) const;
    std::vector<TBroadcastSeen> Broadcasts;
    int CountOf(TNotificationType kind) const;
    QStringList SourcesOf(TNotificationType kind) const;
    std::vector<TRecordedAlert>& Alerts() { return Notify->Service->Alerts; }

    // A file of the live folder; without content, a whole report (its "C" header naming
    // the kind its name gives, and its end-of-report line) and nothing else.
    QString Live(const QString& name, const QByteArray& content = {})
    {
        return Touch(LiveFolder, name, content.isEmpty() ? WholeReport(name) : content);
    }
    // The header and the footer of a report named name: the kind is the name between
    // "PUBLIC_" and the time stamp.
    static QByteArray WholeReport(const QString& name);
    // Market date as "yyyymmdd", days before the clock's.
    static QString Day(int daysBack = 0);

    // Loaders run for real (the rest are only recorded).
    std::set<QString> RealLoaders;
    // Base names whose loader raises "bad file".
    std::set<QString> Failing;

    std::unique_ptr<TLogCapture> Log;
    std::unique_ptr<TDataManager> Dm;
    std::shared_ptr<TRecordingLiveAvalanche> LiveCache;
    TNotifierReference Recorder;
};

// A market report from literal tables through the test kit's writer (cells may come
// quoted as the operator writes them). Each section: report, sub-report, columns, rows.
struct TReportSection
{
    QString Report;
    QString SubReport;
    QStringList Columns;
    std::vector<QStringList> Rows;
};
// report: the kind its header names.
QByteArray MarketReport(const std::vector<TReportSection>& sections, bool withEnd = true,
                        const QString& report = QStringLiteral("TEST"));

} // namespace test
} // namespace qv
