#pragma once
// The live report windows: the alarm list, the quarter- and month-to-date price
// averages and the five-minute pre-dispatch prices of the coming hour. Each shows a
// part of the live snapshot, fetches nothing, and is rebuilt by the main window's GUI
// update after every data pass (ShowsLiveReport).

#include "FeatureForm.h"

class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace qv {

class TFraAlarms;
class TLoadingPanel;

// What the three share: F5 asks the main window for a live data refresh.
class TLiveReportForm : public TFeatureForm
{
    Q_OBJECT
public:
    bool ShowsLiveReport() const override { return true; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class TAlarmsForm : public TLiveReportForm
{
    Q_OBJECT
public:
    TAlarmsForm();
    void Initialise(ui::TDashboard* Dashboard) override;

    TFraAlarms* FraAlarms() const { return FFraAlarms; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    TFraAlarms* FFraAlarms = nullptr;
};

// A report list of rows: a caption and cells, the rows coloured by the window, with
// "Copy Row" and "Copy All".
class TReportListForm : public TLiveReportForm
{
    Q_OBJECT
public:
    QTreeWidget* List() const { return FList; }
    TLoadingPanel* LoadingPanel() const { return FLoading; }
    // What "Copy All" puts on the clipboard: the rows (not the group captions), each
    // with every cell, tab-separated, a line feed between rows; the column captions
    // first where the window copies them.
    QString AllText() const;
    // Docks the window, then fills it.
    void Initialise(ui::TDashboard* Dashboard) override;
    // The rows anew from the snapshot, the loading panel by the run mode.
    void RefreshDisplay() override;
    void ThemeChanged() override;
    // Whether the loading panel shows in the data manager's run mode.
    virtual bool Loading() const = 0;

protected:
    // What each report is docked and named by.
    struct TReport
    {
        TFormType Type;
        const char* PositionSetting;
        const char* PanelCaption;
        const char* ListName;
        const char* LoadingName;
        bool HeaderInCopy; // "Copy All" starts with the column captions
    };
    explicit TReportListForm(const TReport& report);
    // Adds the rows to the emptied list.
    virtual void FillPrices() = 0;
    // The row's text colour before theming (black or red).
    QTreeWidgetItem* AddRow(const QStringList& cells, const QColor& text);
    // The same for a row the window made (of a class of its own), already in the list.
    QTreeWidgetItem* AddRow(QTreeWidgetItem* row, const QColor& text);
    void CopyRow() const;
    void Recolour();

    QTreeWidget* FList;
    TLoadingPanel* FLoading;
    QMenu* FPopup;

private:
    TReport FReport;
};

class TQTDAveragesForm : public TReportListForm
{
    Q_OBJECT
public:
    TQTDAveragesForm();
    QString SavePosition() const override { return QStringLiteral("QTD Averages"); }
    void ShowHelp() override;
    // While the data manager is starting up or loading today's files.
    bool Loading() const override;

protected:
    void FillPrices() override;
};

class TPredispatchPricesForm : public TReportListForm
{
    Q_OBJECT
public:
    TPredispatchPricesForm();
    // While the data manager is starting up.
    bool Loading() const override;

protected:
    void FillPrices() override;
};

} // namespace qv
