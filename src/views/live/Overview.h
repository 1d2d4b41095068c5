#pragma once
// The NEM overview: a fixed diagram of the five regions and six interconnectors with
// the dispatch prices, demand and availability of each region, the flows and limits as
// (optionally moving) arrows, the alarm list, the quarter-to-date averages and the
// pre-dispatch prices of the coming hour. One free-standing window, drawn from the live
// snapshot after every data pass; it fetches nothing.

#include "LiveRules.h"
#include "ReportWindows.h"
#include "ViewFormData.h"
#include "QuorvaneConstants.h"

#include <QLabel>

#include <array>

class QCheckBox;
class QMenu;
class QTimer;
class QTreeWidget;

namespace qv {

class TFraAlarms;
class TGenConReaderHolder;
class TInterconnector;
class TRegionData;

// A picture of the diagram: painted into its pixmap, double-clicks and its menu told.
class TOverviewPicture : public QLabel
{
    Q_OBJECT
public:
    TOverviewPicture(QWidget* parent, const QString& name, QRect geometry, int tag = 0);
    int Tag() const { return FTag; }
    QImage Image() const { return FImage; }
    void SetImage(const QImage& image);
    // Made on first use, emptied afterwards.
    QMenu* Menu();

signals:
    void DoubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    int FTag;
    QImage FImage;
    QMenu* FMenu = nullptr;
};

class TOverviewForm : public TLiveReportForm
{
    Q_OBJECT
public:
    // What an interconnector's arrow shows between refreshes.
    struct TIcDisplay
    {
        LiveRules::TArrowDirection Direction = LiveRules::TArrowDirection::adRight;
        double Flow = 0;
        QColor Colour;
        int Offset = 0;
    };

    TOverviewForm();
    ~TOverviewForm() override;

    // The open overview, if any: only one is open at a time.
    static TFeatureForm* FindExistingForm(TFormData* FormData);

    void Initialise(ui::TDashboard* Dashboard) override;
    void RefreshDisplay() override;
    // It subscribes to nothing: the main window's GUI update refreshes it after each
    // data pass, as it does the report windows.
    bool ShowsLiveReport() const override { return true; }
    void ThemeChanged() override;
    // Writes "Form.Overview" (left, top, width, height, window state); "Overview".
    QString SavePosition() const override;

    void chkAnimatedArrowsClick();
    void TimArrowsTimer();

    const TIcDisplay& IcDisplay(int tag) const { return FIcDisplay.at(static_cast<std::size_t>(tag)); }
    bool AnimatedArrows() const { return FAnimatedArrows; }
    TOverviewPicture* Picture(const QString& name) const;
    QTreeWidget* lvPrices() const { return FPrices; }
    QTreeWidget* lvPredispatch() const { return FPredispatch; }
    QLabel* LblCurrent() const { return FLblCurrent; }
    QLabel* LblPollTime() const { return FLblPollTime; }
    QLabel* LblQTDPrices() const { return FLblQTDPrices; }
    QCheckBox* chkAnimated() const { return FChkAnimated; }
    QTimer* TimArrows() const { return FTimArrows; }
    TFraAlarms* FraAlarms() const { return FFraAlarms; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildRegionPanel(const TRegionData& region, TOverviewPicture& picture);
    void BuildInterconnectorPanel(const TInterconnector& link, TOverviewPicture& picture, bool vertical);
    void ArrowStep(TOverviewPicture& picture);
    void FillQuarterList();
    void FillPredispatchList();
    void OpenLiveChart(const QString& title, const QStringList& definitions);
    void OpenRegionNetwork(TLiveNetwork network);
    QColor PanelFill() const;

    std::array<TIcDisplay, 7> FIcDisplay; // by the pictures' tags, 1 to 6
    bool FAnimatedArrows = false;
    QLabel* FLblCurrent;
    QLabel* FLblPollTime;
    QLabel* FImgCompanyLogo;
    QLabel* FLblQTDPrices;
    QLabel* FLabel5;
    TFraAlarms* FFraAlarms = nullptr;
    QTreeWidget* FPrices;
    QTreeWidget* FPredispatch;
    QCheckBox* FChkAnimated;
    QTimer* FTimArrows;
    QMenu* FPuListViews;
    QTreeWidget* FMenuList = nullptr; // the list the menu was opened on
    std::vector<TOverviewPicture*> FIcPictures;
};

} // namespace qv
