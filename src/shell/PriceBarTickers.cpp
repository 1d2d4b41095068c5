// The price tickers, the reception glyph, the ticker's hover summary and the GUI update
// the data manager runs after each data step.
#include "PriceBar.h"

#include "CountdownBar.h"
#include "DataManager.h"
#include "GlobalFunctions.h"
#include "ZuDateUtils.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace qv {

namespace {

// The reception levels as the glyph shows them: hint and the colour of the lit bars.
struct TReceptionLook
{
    const char* Hint;
    QRgb Lit;
};
// Indexed by reception level, so the order of the entries matters. Levels 3 and 4 share a colour
// and differ only in the number of lit bars; at level 0 no bar is lit, so its colour never shows.
constexpr TReceptionLook ReceptionLooks[] = {
    {"0/4 - No internet connection", 0xFFFFFF},
    {"1/4 - AEMO Data Feed (Very Slow, Some Features Unavailable)", 0xFFAA00},
    {"2/4 - Brannock Data Feed", 0xFFFF00},
    {"3/4 - Brannock Data Feed (Fast!)", 0x00FF00},
    {"4/4 - Brannock Data Feed (Turbo!)", 0x00FF00},
};
constexpr QRgb UnlitBar = 0x555555;
constexpr int ReceptionSize = 12;

const QColor TickerLime(0x00, 0xFF, 0x00);
const QColor TickerRed(0xFF, 0x00, 0x00);
const QColor TickerYellow(0xFF, 0xFF, 0x00);

// A trigger the service could not read is no threshold at all.
bool Above(double price, std::int32_t trigger)
{
    return trigger != QuorvaneNotify::NoTriggerValue && price > trigger;
}
bool Below(double price, std::int32_t trigger)
{
    return trigger != QuorvaneNotify::NoTriggerValue && price < trigger;
}

} // namespace

// Makes one label per region and stores the region's code as its object name, which is how the
// later price updates and the hover summary know which region a label stands for. Labels of an
// earlier build are deleted first, so it can run again when the regions change.
void TPriceBarForm::BuildTickerLabels()
{
    for (QLabel* label : FTickerLabels)
        delete label;
    FTickerLabels.clear();
    // Logical pixels: the 96-dpi numbers hold on every screen.
    const auto& regions = FLiveData->Current().Regions();
    const int n = regions.Count();
    for (int i = 0; i < n; ++i) {
        auto* label = new QLabel(FPnlPrice);
        label->setObjectName(regions[i]->Code());
        // Labels sit 75 pixels apart and are 70 wide: the first starts at 74, the second at 149.
        // Five regions make the bar 75 * 5 + 135 = 510 wide.
        label->setGeometry(75 * i + 65 + 9, 3, 70, 15);
        QFont f = label->font();
        f.setPointSize(10);
        f.setBold(true);
        label->setFont(f);
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, TickerLime);
        label->setPalette(p);
        label->setCursor(Qt::PointingHandCursor);
        label->installEventFilter(this);
        label->show();
        FTickerLabels.push_back(label);
    }
    setFixedWidth(75 * n + 125 + 10);
    PlaceRightButtons();
    FPnlStart->hide();
    FImgReception->show();
    update();
}

void TPriceBarForm::UpdateTickerLabel(QLabel& label, const QString& regionCode)
{
    const TRegionData* region = FLiveData->Current().Regions().ObjectOf(regionCode);
    // An unknown region becomes NaN and takes the same path as a missing price; past the return
    // below, region is therefore not null.
    const double price = region ? region->DispatchPrice : std::nan("");
    if (std::isnan(price)) {
        label.setText(QStringLiteral("~"));
        return;
    }
    label.setText(regionCode.left(1) + u' ' + GlobalFunctions::FormatPrice(price, false));
    QColor colour = TickerLime;
    // Without a notification service each trigger reads as no threshold, and the ticker stays
    // lime.
    const auto trigger = [this](TNotifyType type) {
        return FQuorvaneNotify ? FQuorvaneNotify->GetTriggerValue(type) : QuorvaneNotify::NoTriggerValue;
    };
    // The current price goes before the forecast: a ticker that meets both conditions is red, not
    // yellow. The comparisons are strict, so a price equal to its trigger changes nothing.
    if (Above(price, trigger(TNotifyType::tntSpotPrice)) || Below(price, trigger(TNotifyType::tntNegativeSpotPrice)))
        colour = TickerRed;
    else if (!std::isnan(region->MaxPDPrice) && Above(region->MaxPDPrice, trigger(TNotifyType::tntMaxPredispatchPrice)))
        colour = TickerYellow;
    QPalette p = label.palette();
    p.setColor(QPalette::WindowText, colour);
    label.setPalette(p);
    label.repaint();
}

void TPriceBarForm::SetTickersVisible(bool visible)
{
    for (QLabel* label : FTickerLabels)
        label->setVisible(visible);
}

void TPriceBarForm::UpdatePriceBar()
{
    if (!isVisible() || !FLiveData)
        return;
    TCurrentPeriod& current = FLiveData->Current();
    // Until data of today's market day arrive, nothing below runs, so the change flag also stays
    // set for a later call.
    if (ZuDateUtils::AESTToday() > current.LastUpdate) {
        // A new market day whose data have not come yet.
        if (!ConnectVisible()) {
            // The loading text needs 200 pixels from 32 and would run into the tickers, which
            // start at 74. Once data are there the time label shrinks to 41 and ends before them.
            SetTickersVisible(false);
            FLblTime->setGeometry(32, 4, 200, 16);
            FLblTime->setText(QStringLiteral("Loading data..."));
            FLblTime->show();
        }
        return;
    }
    if (FCountBar->isEnabled() && FCountBar->isHidden()) {
        FCountBar->show();
        AdjustHeight();
    }
    // Must come before SetActive, which reads Received() back.
    FCountBar->SetReceived(ZuDateUtils::AESTNow() < current.DispatchTime);
    FCountBar->SetActive(FCountBar->Received() || FReceptionLevel > TReceptionLevel::rlNEMWeb);
    FLblTime->setGeometry(32, 4, 41, 16);
    FLblTime->setText(current.DispatchPeriod());
    FLblTime->show();
    update();
    SetTickersVisible(true);
    for (QLabel* label : FTickerLabels)
        UpdateTickerLabel(*label, label->objectName());
    // The saved layout is restored once, at the first update that has current data.
    if (!FCreatedWindows) {
        FCreatedWindows = true;
        RestoreLayout();
    }
    FActionsEnabled = true;
    UpdateActions();
    if (FLiveData->Changed()) {
        // Cleared before the windows refresh, so a change flagged meanwhile is kept for the next
        // update. The SCADA and network flags go only afterwards, while the windows can still read
        // them during their refresh.
        FLiveData->SetChanged(false);
        RefreshReportWindows();
        FLiveData->SetScadaChanged(false);
        FLiveData->SetNetworkChanged(false);
        if (FQuorvaneNotify)
            FQuorvaneNotify->ProcessNotifications();
    }
}

void TPriceBarForm::RefreshReportWindows()
{
    // The guarded pointers turn null if refreshing one window destroys another, hence the test on
    // each turn.
    for (const QPointer<TFeatureForm>& form : TFeatureForm::SearchForForms<TFeatureForm>())
        if (form && form->ShowsLiveReport())
            form->RefreshDisplay();
}

void TPriceBarForm::ShowReceptionLevel(int level)
{
    if (level < 0 || level >= static_cast<int>(std::size(ReceptionLooks)))
        throw EArgumentException(QStringLiteral("Invalid reception level"));
    FReceptionLevel = static_cast<TReceptionLevel>(level);
    if (FCountBar->isEnabled())
        FCountBar->SetActive(level >= 2);
    const int a = ReceptionSize;
    QPixmap glyph(a, a);
    glyph.fill(BackgroundColour());
    QPainter p(&glyph);
    for (int i = 1; i <= 4; ++i) {
        // With a = 12 the bars start at x = 0, 3, 6, 9 and are 3, 6, 9 and 12 high. A QRect made
        // of two corner points includes both, hence the - 1.
        const int x = a * (i - 1) / 4;
        const int y = (4 - i) * a / 4;
        p.fillRect(QRect(QPoint(x, y), QPoint(x + a / 4 - 1, a - 1)),
                   QColor(i <= level ? ReceptionLooks[level].Lit : UnlitBar));
    }
    // The painter must let go of the pixmap before the label takes it.
    p.end();
    FImgReception->setPixmap(glyph);
    FImgReception->setToolTip(QLatin1String(ReceptionLooks[level].Hint));
}

void TPriceBarForm::UpdateAudioAlarmSettings()
{
    if (ConnectVisible() || !FLiveData)
        return;
    // Setting the changed flag makes the update below refresh the report windows and process
    // notifications although no new data came. If the bar is hidden, the flag waits for the next
    // update.
    FLiveData->Current().CheckAlarms(FLiveData->LiveGenerators());
    FLiveData->SetChanged(true);
    UpdatePriceBar();
}

TCurrentPeriod* TPriceBarForm::LiveCurrentPeriod() { return FLiveData ? &FLiveData->Current() : nullptr; }

QPoint TPriceBarForm::QuickChartPlace(const QRect& monitor, const QRect& bar, int loadingTop, int tickerRight,
                                      QSize summary)
{
    // Above the bar when the summary fits there better, otherwise below. On a monitor 1080 high
    // with a summary of 200, the limit is 1080 - 200 - 24 = 856: a bar at 1000 puts it at 800, a
    // bar at 100 puts it under the bar.
    const int y = monitor.top() + monitor.height() - summary.height() - 24 < bar.top() ? bar.top() - summary.height()
                                                                                         : bar.top() + loadingTop + 8;
    // Centred on the ticker's right edge, then kept on the monitor: for 1900, a width of 300 and a
    // monitor 0 to 1920, 1750 becomes 1620. The left limit comes last, so it wins when the summary
    // is wider than the monitor.
    int x = tickerRight - summary.width() / 2;
    x = std::min(x, monitor.left() + monitor.width() - summary.width());
    x = std::max(x, monitor.left());
    return {x, y};
}

void TPriceBarForm::TickerMouseEnter(QLabel& ticker)
{
    if (ConnectVisible() || !FLiveData || !FServices.ShowQuickChart)
        return;
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect monitor = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    const int tickerRight = x() + FPnlBody->x() + ticker.x() + ticker.width();
    const QPoint at = QuickChartPlace(monitor, frameGeometry(), FPnlLoading->y(), tickerRight, FServices.QuickChartSize);
    const TCurrentPeriod& current = FLiveData->Current();
    FServices.ShowQuickChart(ticker.objectName(), current.DispatchTime, current.TradingPeriod, at);
}

void TPriceBarForm::TickerMouseLeave()
{
    if (FServices.ShowQuickChart)
        FServices.ShowQuickChart(QString(), 0, QString(), {});
}

bool TPriceBarForm::eventFilter(QObject* watched, QEvent* event)
{
    // A click on the time runs Configuration.
    if (watched == FLblTime && event->type() == QEvent::MouseButtonRelease) {
        RunAction("actConfigure");
        return true;
    }
    // Other watched labels pass through untouched, and ticker events are only observed: they still
    // go on to the base class.
    if (auto* label = qobject_cast<QLabel*>(watched);
        label && std::find(FTickerLabels.begin(), FTickerLabels.end(), label) != FTickerLabels.end()) {
        if (event->type() == QEvent::Enter)
            TickerMouseEnter(*label);
        else if (event->type() == QEvent::Leave)
            TickerMouseLeave();
    }
    return TLoggingForm::eventFilter(watched, event);
}

} // namespace qv
