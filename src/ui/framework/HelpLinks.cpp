/*
 * Maps a window class and subtopic to a help page and shows that page in a single shared help
 * window. ShowHelp looks the page up in a fixed table and passes it to ShowHelpPage, which makes
 * the window if none exists, loads the page's file from the help folder and brings the window to
 * the front. The window deletes itself on closing and is tracked by a guarded pointer, so the
 * accessors at the end return null or an empty path when there is none. A missing page leads to
 * the introduction, and if that is missing too, to a plain text message.
 */
#include "HelpLinks.h"

#include "ZuDialogs.h"
#include "ZuGUICommon.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QShowEvent>
#include <QTextBrowser>
#include <QTextCursor>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <iterator>
#include <utility>

namespace qv::HelpLinks {

namespace {

// Each row holds a window class, a subtopic and a page name without its ".htm". The first matching
// row wins and a blank subtopic matches whatever was asked, so a blank row for a class must come
// after its rows with named subtopics or it would hide them. The lookup does not climb from a
// class to its base; to reach a base's row the caller has to ask with the base's name.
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
    {"TMapForm", "Overview", "Live_Map"},
    {"TMapForm", "Electricity", "Live_Map"},
    {"TMapForm", "Gas", "Live_Map"},
    {"TMapForm", "Weather", "Live_Map"},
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
    {"TQuickChartForm", "", "Quick_Chart"},
    {"TfrmLoginPassword", "", "Change_User"},
    {"TInternetConnectivityForm", "", "Internet_Connectivity"},
    {"TQuorvaneFileCheckForm", "", "File_Check"},
    {"TQuorvaneUpdatesForm", "", "Program_Update"},
    {"TAxisScalingForm", "", "Axis_Scaling"},
    {"TEditForm", "", "Value_Entry"},
    {"TAlertPopup", "", "Alert_Popups"},
    {"TCountdownBar", "", "Dispatch_Countdown"},
    {"THelpWindow", "", "Using_Help"},
    {"TfrmDashboardHelper", "", "Dashboards"},
    {"TfrmUsageData", "", "Usage_Data"},
    // The chart windows' bases: a chart window without a page of its own opens these.
    {"TBaseDisplayForm", "", "Charts"},
    {"TfrmBaseDisplayWithGrid", "", "Charts"},
    {"TfrmBaseDisplayWithListView", "", "Lists"},
    // The live map's last two modes.
    {"TMapForm", "Rooftop_PV", "Live_Map"},
    {"TMapForm", "FCAS", "Live_Map"},
};

// The folder set by SetHelpFolder; empty means the default beside the program. As a local static
// it is constructed at first use, so it does not depend on the initialisation order of other
// statics.
QString& Folder()
{
    static QString folder;
    return folder;
}

const QString HomePage = QStringLiteral("Introduction");

// Asks for the folder on each call, so a changed folder applies from the next page opened.
QString PageFile(const QString& page) { return QDir(HelpFolder()).filePath(page + QStringLiteral(".htm")); }

// The help window: a browser under a tool bar with back, forward and home.
class THelpWindow final : public QWidget
{
public:
    THelpWindow()
    {
        setObjectName(QStringLiteral("HelpWindow"));
        // The window has no parent to free it, so closing it must. The next request then makes a
        // new one, with an empty history and the default size.
        setAttribute(Qt::WA_DeleteOnClose);
        // An open help window never keeps the program running.
        setAttribute(Qt::WA_QuitOnClose, false);
        setWindowTitle(QCoreApplication::applicationName() + QStringLiteral(" Help"));
        FBrowser = new QTextBrowser(this);
        FBrowser->setObjectName(QStringLiteral("HelpBrowser"));
        // Links out of the help go to the desktop's browser.
        FBrowser->setOpenLinks(true);
        FBrowser->setOpenExternalLinks(true);
        auto* bar = new QToolBar(this);
        QAction* back = bar->addAction(QStringLiteral("Back"), FBrowser, &QTextBrowser::backward);
        QAction* forward = bar->addAction(QStringLiteral("Forward"), FBrowser, &QTextBrowser::forward);
        // Goes through ShowHelpPage rather than straight to the file, so a missing introduction
        // gets the same message as elsewhere.
        QAction* home = bar->addAction(QStringLiteral("Home"), this, [] { ShowHelpPage(HomePage); });
        back->setObjectName(QStringLiteral("HelpBack"));
        forward->setObjectName(QStringLiteral("HelpForward"));
        home->setObjectName(QStringLiteral("HelpHome"));
        back->setShortcut(QKeySequence::Back);
        forward->setShortcut(QKeySequence::Forward);
        // Nothing has been visited yet; from here on the browser's history signals switch the two
        // buttons.
        back->setEnabled(false);
        forward->setEnabled(false);
        connect(FBrowser, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
        connect(FBrowser, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(bar);
        layout->addWidget(FBrowser);
        resize(900, 700);
    }
    QTextBrowser* Browser() const { return FBrowser; }

protected:
    // Opened the first time on the screen's free area, frame and all.
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        // The exchange returns the old flag and sets it in one step, so only the first show places
        // the window. Later shows leave it where the user moved it.
        if (!std::exchange(FPlaced, true))
            ZuGUICommon::PlaceInFreeArea(*this);
    }

private:
    // A child of the window, freed with it.
    QTextBrowser* FBrowser;
    bool FPlaced = false;
};

// Shows the file afresh even when it is already shown (a notice put on it goes).
void Open(QTextBrowser& browser, const QString& file)
{
    const QUrl url = QUrl::fromLocalFile(file);
    // Reloading reads the file again, which discards text inserted into the document since it was
    // loaded.
    if (browser.source() == url)
        browser.reload();
    else
        browser.setSource(url);
}

// The one help window. The guarded pointer reads null before the first page is shown and again
// once a closed window has been deleted, so each user must test it.
QPointer<THelpWindow>& Viewer()
{
    static QPointer<THelpWindow> viewer;
    return viewer;
}

} // namespace

int HelpLinkCount() { return static_cast<int>(std::size(cHelpLinks)); }
// The index is not checked: it must lie from 0 to HelpLinkCount() - 1.
const THelpLink& HelpLinkAt(int index) { return cHelpLinks[index]; }

// Scans the table from the top, ignoring case in both names. "tmapform" with "gas" gives
// "Live_Map", and "TAlarmsForm" gives "Alarms" for any subtopic. "TMapForm" with an empty subtopic
// gives an empty string, since each of its rows names a subtopic.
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
    // An unknown topic is reported first, then the introduction opens so that the user still lands
    // in the help.
    ZuDialogs::ShowMessage(QStringLiteral("Help topic for ") + windowClass + u' ' + subTopic + QStringLiteral(" not found"));
    ShowHelpPage(HomePage);
}

QString HelpFolder()
{
    return Folder().isEmpty() ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("help")) : Folder();
}

// An empty folder brings back the default. A page already on show stays as it is.
void SetHelpFolder(const QString& folder) { Folder() = folder; }

void ShowHelpPage(const QString& page)
{
    QPointer<THelpWindow>& viewer = Viewer();
    // Made without a parent, so it is a top-level window of its own; the guarded pointer does not
    // own it.
    if (!viewer)
        viewer = new THelpWindow;
    QTextBrowser* browser = viewer->Browser();
    const QString file = PageFile(page);
    if (QFileInfo::exists(file)) {
        Open(*browser, file);
    } else if (QFileInfo::exists(PageFile(HomePage))) {
        // A page this help does not have yet: the way in, saying what was asked for.
        Open(*browser, PageFile(HomePage));
        // The notice goes into the loaded document only, never into the file. The new block pushes
        // the introduction down by one paragraph, and the cursor returns to the empty one in
        // front, so the notice does not run into the introduction's first line.
        QTextCursor cursor(browser->document());
        cursor.movePosition(QTextCursor::Start);
        cursor.insertBlock();
        cursor.movePosition(QTextCursor::Start);
        // The name is inserted as HTML, so it is escaped to make an ampersand or angle bracket in
        // it show as itself.
        cursor.insertHtml(QStringLiteral("<p><i>There is no help page \"%1\" yet; this is the introduction.</i></p>")
                              .arg(page.toHtmlEscaped()));
    } else {
        browser->clear();
        // Plain text needs no escaping. Both values go into one arg call, so a "%2" within the
        // page name is not taken for the folder's place.
        browser->setPlainText(QStringLiteral("The help page \"%1\" was not found in %2.").arg(page, HelpFolder()));
    }
    // show does nothing for a window already visible, so raising and activating are what bring an
    // open one forward from behind others.
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}

void CloseHelpViewer()
{
    // Closing also deletes the window, through its delete-on-close attribute; without a window
    // nothing happens.
    if (THelpWindow* viewer = Viewer())
        viewer->close();
}

QWidget* HelpViewer() { return Viewer().data(); }

// The browser belongs to the help window, so the pointer must not be kept beyond the window's
// closing.
QTextBrowser* HelpBrowser()
{
    THelpWindow* viewer = Viewer();
    return viewer ? viewer->Browser() : nullptr;
}

// After a fallback to the introduction this is the introduction's path, not that of the page asked
// for, which lets a caller tell the two apart.
QString HelpViewerSource()
{
    QTextBrowser* browser = HelpBrowser();
    return browser ? browser->source().toLocalFile() : QString();
}

} // namespace qv::HelpLinks
