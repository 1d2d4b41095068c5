#include "HelpLinks.h"

#include "ZuDialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>

#include <iterator>

namespace qv::HelpLinks {

namespace {

const THelpLink cHelpLinks[] = {
    {"TPriceBarForm", "", "PriceBar"},
    {"TfrmLogin", "", "Login"},
    {"TWelcomeForm", "Overview", "Overview"},
    {"TWelcomeForm", "Options", "Options"},
    {"TWelcomeForm", "Dashboards", "Dashboards2"},
    {"TWelcomeForm", "Mobile/Email Alerts", "Alerts"},
    {"TWelcomeForm", "Desktop Alerts", "Audio"},
    {"TWelcomeForm", "Manage Data", "Managing_Data"},
    {"TWelcomeForm", "Price Bins", "PriceBins"},
    {"TWelcomeForm", "Data Sources", "Data_Sources"},
    {"TWelcomeForm", "Appearance", "Colours"},
    {"TWelcomeForm", "Tests", "Tests"},
    {"TWelcomeForm", "About", "About"},
    {"TMapForm", "Overview", "Overview_Map"},
    {"TMapForm", "Electricity", "Electricity_Map"},
    {"TMapForm", "Gas", "Gas_Map"},
    {"TMapForm", "Weather", "Weather_Map"},
    {"TOverviewForm", "", "Classic_Overview"},
    {"TfrmNetwork", "", "Live_Network"},
    {"TCurrentGenerationForm", "", "Current_Generation"},
    {"TLiveGenerationForm", "", "Live_Generation"},
    {"TAlarmsForm", "", "Alarms"},
    {"TDamLevelsForm", "", "Dam_Levels"},
    {"TMarketNoticesForm", "", "Market_Notices"},
    {"TPredispatchPricesForm", "", "Pre_dispatch_Prices"},
    {"TQTDAveragesForm", "", "QTD_Averages"},
    {"TOutagesForm", "", "Unit_Outages"},
    {"TSeriesBuilderForm", "", "Saved_Charts"},
    {"TYestbidSelectForm", "", "Re_bidding"},
    {"TYestbidDisplayForm", "", "Re_bidding_Display"},
    {"TBidPriceHistoryForm", "", "Bid_Price_History"},
    {"TTimeseriesSelectForm", "", "Timeseries"},
    {"TMarketTimeMachineForm", "", "Time_Machine"},
    {"TTimeseriesDisplayForm", "", "Timeseries_Display"},
    {"TPriceSettersForm", "Daily Details", "Price_Setters"},
    {"TPriceSettersForm", "Stats by DUID", "Price_Setters"},
    {"TBidStackForm", "", "Price_Setter_Bid_Stack"},
    {"TfrmBindingConstraints", "Binding Constraints", "BindingConstraints"},
    {"TfrmBindingConstraints", "Invoked Constraint Sets", "InvokedConstraints"},
    {"TfrmBindingConstraints", "Historical Constraints", "HistoricalConstraints"},
    {"TfrmBindingConstraints", "Interconnector Pre-dispatch Constraints", "Interconnector_Constraints"},
    {"TfrmGenericConstraint", "", "ConstraintsViewer"},
    {"TLiveMarketForm", "", "LiveCharts"},
    {"TStatisticsDataSelectForm", "", "Data_Specification"},
    {"TStatisticsDataDisplayForm", "", "Analysis"},
    {"TGenerationSelectForm", "", "Generation"},
    {"TGenerationDisplayForm", "", "Generation"},
    {"TMTPASADeltaDisplayForm", "", "MT_PASA_Movement"},
    {"TMTPASADUIDAvailabilityForm", "", "MT_PASA_DUID"},
    {"TForwardPricesForm", "", "Forward_Prices"},
    {"TDUIDForm", "", "DUID_Details"},
    {"TfrmGasBidSelector", "", "Gas_Bids"},
    {"TfrmGasBidsDisplay", "", "Gas_Bids"},
    {"TfrmGasBidDisplay", "", "Gas_Bids"},
    {"TGasOverviewForm", "", "Live_Gas_Overview"},
    {"TfrmGasNetwork", "", "Live_Gas_Network"},
    {"TPriceSettersDayForm", "", "Price_Setters"},
    {"TfrmDashboard", "", "Dashboards"},
    {"TfrmBrowser", "", "Browser"},
};

QString& Folder()
{
    static QString folder;
    return folder;
}

QPointer<QTextBrowser>& Viewer()
{
    static QPointer<QTextBrowser> viewer;
    return viewer;
}

QTextBrowser* MakeViewer()
{
    auto* browser = new QTextBrowser;
    browser->setAttribute(Qt::WA_DeleteOnClose);
    // An open help window never keeps the program running.
    browser->setAttribute(Qt::WA_QuitOnClose, false);
    browser->setWindowTitle(QCoreApplication::applicationName() + QStringLiteral(" Help"));
    // Links out of the help go to the desktop's browser.
    browser->setOpenLinks(true);
    browser->setOpenExternalLinks(true);
    browser->resize(900, 700);
    return browser;
}

} // namespace

int HelpLinkCount() { return static_cast<int>(std::size(cHelpLinks)); }
const THelpLink& HelpLinkAt(int index) { return cHelpLinks[index]; }

QString FindHelpPage(const QString& windowClass, const QString& subTopic)
{
    for (const THelpLink& link : cHelpLinks) {
        if (windowClass.compare(QLatin1String(link.WindowClass), Qt::CaseInsensitive) != 0)
            continue;
        const QLatin1String sub(link.SubTopic);
        if (sub.isEmpty() || subTopic.compare(sub, Qt::CaseInsensitive) == 0)
            return QLatin1String(link.Page);
    }
    return {};
}

void ShowHelp(const QString& windowClass, const QString& subTopic)
{
    const QString page = FindHelpPage(windowClass, subTopic);
    if (!page.isEmpty()) {
        ShowHelpPage(page);
        return;
    }
    ZuDialogs::ShowMessage(QStringLiteral("Help topic for ") + windowClass + u' ' + subTopic + QStringLiteral(" not found"));
    ShowHelpPage(QStringLiteral("Introduction"));
}

QString HelpFolder()
{
    return Folder().isEmpty() ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("help")) : Folder();
}

void SetHelpFolder(const QString& folder) { Folder() = folder; }

void ShowHelpPage(const QString& page)
{
    const QString file = QDir(HelpFolder()).filePath(page + QStringLiteral(".htm"));
    QPointer<QTextBrowser>& viewer = Viewer();
    if (!viewer)
        viewer = MakeViewer();
    if (QFileInfo::exists(file)) {
        viewer->setSource(QUrl::fromLocalFile(file));
    } else {
        viewer->clear();
        viewer->setPlainText(QStringLiteral("The help page \"%1\" was not found in %2.").arg(page, HelpFolder()));
    }
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}

void CloseHelpViewer()
{
    if (QTextBrowser* viewer = Viewer())
        viewer->close();
}

QWidget* HelpViewer() { return Viewer().data(); }

QString HelpViewerSource()
{
    QTextBrowser* viewer = Viewer();
    return viewer ? viewer->source().toLocalFile() : QString();
}

} // namespace qv::HelpLinks
