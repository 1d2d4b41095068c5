#pragma once
// The generating units that offered no availability at the end of yesterday's market
// day (04:00 this morning), and for how long before that they had offered none, from
// yesterday's qv2 day file, fetched first when the folder lacks it.

#include "ReportWindows.h"

#include "CancellableForm.h"
#include "ZuNemMarket.h"
#include "ZuTypes.h"

class QLabel;

namespace qv {

class TOutagesForm : public TReportListForm
{
    Q_OBJECT
public:
    static constexpr const char* Heading =
        "Units unavailable at 4am this morning (and the number of hours yesterday each unit was unavailable prior to 4am)";

    TOutagesForm();
    // Docks the window, then fetches the day and fills the list once.
    void Initialise(ui::TDashboard* Dashboard) override;
    // Filled once, when the day is there: the main window's refresh changes nothing.
    bool ShowsLiveReport() const override { return false; }
    void RefreshDisplay() override {}
    bool Loading() const override { return FTask && !FTask->Finished(); }
    void ShowHelp() override;
    void ThemeChanged() override;

    // A bound task asks the form data's downloader for yesterday's day; when it ends
    // the list is filled, unless the window closed.
    void DownloadFinalBidFile();
    // The list anew from yesterday's day file of the qv2 folder.
    void FillOutages();
    // The market date the window reads: the one before today's, by market time.
    static TIntDate FinalBidDate();

    TBindableTaskPtr Task() const { return FTask; }
    // The registry the units are looked up in; none: the session's.
    void SetMarketData(IMarketDataPtr MarketData) { FMarketData = std::move(MarketData); }

protected:
    void FillPrices() override {}

private:
    void ColourHeading();

    QLabel* FHeading;
    QString FFinalBidFolder;
    TBindableTaskPtr FTask;
    IMarketDataPtr FMarketData;
};

} // namespace qv
