#pragma once
// The live network window: one region's transmission schematic with the market values
// of one five-minute dispatch interval (price, generator output and local prices,
// interconnector flows and limits, the units bound by constraints, the lines out of
// service now or in the coming days), chosen by region, day and interval, panned and
// zoomed. The values are the window's own (TNetworkLiveValues); the data manager's
// network is read afresh at each load and paint, since a reload of the file swaps it.

#include "Avalanche.h"
#include "FeatureForm.h"
#include "NetworkDrawing.h"
#include "Octopus.h"
#include "PriceBarWindows.h"
#include "QuorvaneConstants.h"
#include "ViewFormData.h"

#include <QImage>
#include <QSet>
#include <QWidget>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;

namespace qv {

class TfrmNetwork;

// The paint box: the back buffer copied in one step; the view's mouse work goes to the
// window.
class TNetworkPaintBox final : public QWidget
{
    Q_OBJECT
public:
    explicit TNetworkPaintBox(TfrmNetwork& form);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    TfrmNetwork& FForm;
};

class TfrmNetwork final : public TFeatureForm, public ILiveNetworkWindow
{
    Q_OBJECT
public:
    TfrmNetwork();
    ~TfrmNetwork() override;

    void Initialise(ui::TDashboard* Dashboard) override;
    void RefreshDisplay() override;
    void SaveSettings() override;
    // "Network." and the shown region's name.
    QString SavePosition() const override;

    // Shows the five-minute interval that holds DispatchTime: the item of its end time
    // on the day the interval ends.
    void SetCurrentTime(TDateTime DispatchTime) override;
    void SetSearchText(const QString& Text) override;
    TDateTime CurrentTime() const { return FCurrentTime; }
    bool HideLeftPanel() const;
    void SetHideLeftPanel(bool Hide);

    // The list of times of the picked day, latest first, "< Live >" on top for today.
    void BuildTimeList();
    // The one data load: the units, the region, the interconnectors, the constraints.
    void LoadAndDisplay();
    // Draws into the back buffer (sized to the paint box) and shows it.
    void RepaintNetwork();

    // The view.
    TNetworkView& View() { return FView; }
    void DragPan(QPoint at);
    void ZoomIn(QPoint at = {-1, -1});
    void ZoomOut(QPoint at = {-1, -1});

    // The state the tests read.
    const TNetworkLiveValues& LiveValues() const { return FLive; }
    double DispatchPrice() const { return FDispatchPrice; }
    int Progress() const { return FProgress; }
    TLiveNetwork Region() const;
    // The shown region's index in the network (-1: none).
    int RegionIndex() const;
    TNetworkDrawOptions DrawOptions() const;
    const QSet<const TNetObject*>& SearchSet() const { return FSearchSet; }
    const QImage& DrawBuffer() const { return FDrawBuffer; }
    // The network the window draws (the data manager's current one).
    TNetworkPtr CurrentNetwork() const;
    // The local price at a node: the dispatch price times its loss factor.
    double LocalPrice(const TNetNode& node) const;
    QListWidget* lbTimes() const { return FTimes; }
    QListWidget* lbRegions() const { return FRegions; }
    QListWidget* lbConstraints() const { return FConstraintList; }
    QDateEdit* dtpDate() const { return FDate; }
    QLabel* ValueLabel(int index) const { return FValues[index]; }
    QTimer* TimeTimer() const { return FTimeTimer; }

    void TimeTimerFired();
    void RegionChanged();
    void DateChanged();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    friend class TNetworkPaintBox;

    void BuildControls();
    void ReadSettings();
    void Subscribe();
    QString RegionName() const;
    TDateTime Today() const;
    TDateTime CurrentDispatchTime() const;
    void SelectTimeText(const QString& text);
    QString SelectedTimeText() const;
    void MoveDate(int days);
    void SearchNetwork();
    void ConstraintDoubleClicked();
    void RequestFailed(std::exception_ptr error, const TCancellationTokenPtr& token);
    void AnswerCounted();
    void UnitAnswer(const TAvalancheMultipleData& data, TNetworkPtr network);
    void RegionAnswer(const TAvalancheMultipleData& data);
    void InterconnectorAnswer(const TAvalancheMultipleData& data, TNetworkPtr network);
    void ConstraintAnswer(const TDatumEnumerable& data, TNetworkPtr network);
    void MarkConstrainedNodes(const TNetwork& network);
    void FillConstraintList();
    // The interconnector nodes of every region named as the interconnector.
    template <class F>
    void ForInterconnectorNodes(const TNetwork& network, const QString& name, F f);

    TNetworkView FView;
    TNetworkLiveValues FLive;
    QSet<const TNetObject*> FSearchSet;
    QImage FDrawBuffer;
    TDateTime FCurrentTime = 0;
    TDateTime FPickedDate = 0;
    double FDispatchPrice = 0;
    int FProgress = 0;
    bool FViewPanning = false;
    QPoint FViewPanStartPoint;
    TNotifierReference FNotifierReference;
    TNotifierReference FScadaNotifierReference;
    std::vector<TCancellationTokenPtr> FRequestTokens;

    QWidget* FLeftPanel = nullptr;
    QListWidget* FRegions = nullptr;
    QDateEdit* FDate = nullptr;
    QListWidget* FTimes = nullptr;
    QListWidget* FConstraintList = nullptr;
    QCheckBox* FChkPrice = nullptr;
    QCheckBox* FChkGeneration = nullptr;
    QCheckBox* FChkVoltages = nullptr;
    QCheckBox* FChkConstrained = nullptr;
    QCheckBox* FChkFCAS = nullptr;
    QLineEdit* FDays = nullptr;
    QLineEdit* FSearch = nullptr;
    QToolButton* FCancelSearch = nullptr;
    QLabel* FValues[6] = {};
    TNetworkPaintBox* FPaintBox = nullptr;
    QProgressBar* FProgressBar = nullptr;
    QTimer* FTimeTimer = nullptr;
};

} // namespace qv
