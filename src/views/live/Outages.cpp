/*
 * Lists the generating units that yesterday's day file shows as having been out, with the length
 * of each outage. Initialise notes the data folder and starts a task that asks the downloader for
 * the file; when the task ends without error or cancellation, FillOutages reads the file and
 * builds the rows. Units are looked up in the market registry, which supplies the capacity,
 * station, company and region. A failure while the rows are built is shown as a red row in the
 * list, whereas a failed download or file opening goes to the general exception handler.
 */
#include "Outages.h"

#include "HelpLinks.h"
#include "LoadingPanel.h"
#include "QuorvaneThemes.h"
#include "QV2Downloader.h"
#include "QuorvaneExceptions.h"
#include "Session.h"
#include "Settings.h"
#include "ThreadDispatch.h"
#include "ViewFormData.h"
#include "ZuDateUtils.h"
#include "ZuQuorvaneFile.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

namespace qv {

namespace {

// "Duration" and "Capacity" sort by their leading numbers, the others as texts.
class TOutageRow final : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Compares the text before the first blank as numbers when both cells have one: "9.00 hours"
    // sorts before "12.00 hours", which a text comparison would reverse. If either cell has no
    // leading number, the whole texts are compared without regard to case.
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        bool okA = false, okB = false;
        const double a = text(column).section(u' ', 0, 0).toDouble(&okA);
        const double b = other.text(column).section(u' ', 0, 0).toDouble(&okB);
        if (okA && okB)
            return a < b;
        return text(column).compare(other.text(column), Qt::CaseInsensitive) < 0;
    }
};

const QColor OutageRowBlack(0, 0, 0);
const QColor OutageRowRed(255, 0, 0);

} // namespace

TOutagesForm::TOutagesForm()
    : TReportListForm({TFormType::ftOutages, "Form.Outages", "Outages_", "Unavailable", "pnlProgress", false})
{
    setObjectName(QStringLiteral("OutagesForm"));
    setWindowTitle(QStringLiteral("Outages"));
    resize(785, 266);
    FHeading = new QLabel(QLatin1String(Heading), this);
    FHeading->setObjectName(QStringLiteral("Label1"));
    FHeading->setMinimumHeight(20);
    ColourHeading();
    // Index 0 puts the heading above what the base class laid out. The cast is unchecked and
    // relies on the base class using a vertical box layout.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, FHeading);
    FList->setHeaderLabels({QStringLiteral("Unit"), QStringLiteral("Duration"), QStringLiteral("Capacity"),
                            QStringLiteral("Station"), QStringLiteral("Company"), QStringLiteral("Region")});
    const int widths[] = {125, 100, 100, 150, 200, 80};
    for (int c = 0; c < 6; ++c)
        FList->setColumnWidth(c, widths[c]);
    FList->header()->setSectionsClickable(true);
    FList->header()->setSortIndicatorShown(true);
    connect(FList->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        // The same column again flips the direction.
        const bool same = FList->sortColumn() == column;
        const Qt::SortOrder order = same && FList->header()->sortIndicatorOrder() == Qt::AscendingOrder
                                        ? Qt::DescendingOrder
                                        : Qt::AscendingOrder;
        FList->sortItems(column, order);
        FList->header()->setSortIndicator(column, order);
    });
}

void TOutagesForm::Initialise(ui::TDashboard* Dashboard)
{
    // Must be set before the download starts, because FillOutages opens the file from this folder
    // once the task ends.
    if (Settings)
        FFinalBidFolder = Settings->GetDataFolderPath(TDataFolder::fdTimeseries);
    TReportListForm::Initialise(Dashboard);
    DownloadFinalBidFile();
}

// The whole part of a date-time is its day, so 45000.25, six in the morning of day 45000, gives
// 44999. The clock is market time, not the computer's local zone.
TIntDate TOutagesForm::FinalBidDate() { return static_cast<TIntDate>(std::floor(ZuDateUtils::AESTNow())) - 1; }

void TOutagesForm::DownloadFinalBidFile()
{
    const auto* data = dynamic_cast<const TOutagesFormData*>(FormData());
    const std::shared_ptr<IQV2Downloader> downloader = data ? data->QV2Downloader : nullptr;
    const TIntDate day = FinalBidDate();
    const ILoggerPtr log = GetLog();
    // The work captures copies of what it needs and not the window, so it never touches a control.
    // Everything visible is done in the termination handler.
    FTask = BindTask(
        [downloader, day, log](TBindableTask& task) {
            try {
                // A missing downloader and a refused download raise the same error, which the
                // termination handler then reports.
                if (!downloader || !downloader->GetQV2File(day, task.CancellationToken(), false, {}))
                    throw EApplicationException(QStringLiteral("Failed to download QV2 file"));
            } catch (const ECancelledException& e) {
                log->Debug(QStringLiteral("Task cancelled - TOutagesForm.DownloadFinalBidFile"), e);
            }
        },
        QList<QWidget*>{});
    CancellationTokens.push_back(FTask->CancellationToken());
    // Attached before Start, so that even a task that ends at once is handled. The loading panel
    // is hidden first, whatever the outcome.
    FTask->OnTerminated([this](TBindableTask& task, std::exception_ptr error) {
        FLoading->SetShown(false);
        if (error) {
            ThreadDispatch::HandleUnhandledException(error);
            return;
        }
        // A cancelled download was caught inside the work and arrives here without an error, so
        // cancellation needs its own test before the list is filled.
        if (!task.IsCancelled())
            FillOutages();
    });
    FLoading->SetShown(true);
    FTask->Start();
}

void TOutagesForm::FillOutages()
{
    const IMarketDataPtr market = FMarketData ? FMarketData : Session::GetMarketData();
    std::unique_ptr<TQuorvaneFile> file;
    try {
        file = TQuorvaneFile::CreateFromFile(FFinalBidFolder, FinalBidDate(), market);
    } catch (...) {
        // The list stays as it was.
        ThreadDispatch::HandleUnhandledException(std::current_exception());
        return;
    }
    // Painting is held back while the rows are replaced and must be switched on again at the end;
    // an early return added in between would leave the list frozen.
    FList->setUpdatesEnabled(false);
    FList->clear();
    try {
        for (const int index : file->GetUnitIndexes()) {
            // Units the registry does not know and non-scheduled units are passed over, as are
            // those with zero outage minutes.
            const TMarketUnitPtr unit = market->GetUnit(file->UnitName(index));
            if (!unit || unit->ScheduleType() == TScheduleType::NonScheduled)
                continue;
            const int minutes = file->OutageDurationMinutes(index, TPowerFlowDirection::Generation);
            if (minutes == 0)
                continue;
            // The number comes first and its unit after a blank, the form the row's comparison
            // relies on: 90 minutes is written "1.50 hours" and sorts as 1.5.
            AddRow(new TOutageRow(FList, {unit->DUID(), QString::number(minutes / 60.0, 'f', 2) + QStringLiteral(" hours"),
                                          QString::number(unit->Capacity()) + QStringLiteral(" MW"), unit->Station(),
                                          unit->Participant(), unit->RegionName()}),
                   OutageRowBlack);
        }
    } catch (const std::exception& e) {
        // An empty list would read as no unit on outage: the failure shows instead.
        FList->clear();
        GetLog()->Error(QStringLiteral("Failed to list the unit outages"), e);
        AddRow({QStringLiteral("Failed to list the unit outages: ") + QString::fromUtf8(e.what())}, OutageRowRed)
            ->setFirstColumnSpanned(true);
    }
    Recolour();
    FList->setUpdatesEnabled(true);
}

void TOutagesForm::ColourHeading()
{
    // Needs the heading label to exist, so the constructor calls it only after creating the label.
    // It runs again on each theme change to pick the light or dark shade.
    QPalette navy = FHeading->palette();
    navy.setColor(QPalette::WindowText, TQuorvaneThemes::LightOrDark(QColor(0, 0, 128), QColor(166, 202, 240)));
    FHeading->setPalette(navy);
}

void TOutagesForm::ThemeChanged()
{
    TReportListForm::ThemeChanged();
    ColourHeading();
}

void TOutagesForm::ShowHelp() { HelpLinks::ShowHelp(QStringLiteral("TOutagesForm"), windowTitle()); }

} // namespace qv
