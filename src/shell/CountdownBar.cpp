/*
 * Counts through the dispatch interval and paints the progress as five blocks. Setup reads the
 * settings and stops the timers, so it belongs before Start, which clears the flags and has
 * AdjustTime line up the half-second ticks. Each tick updates the elapsed seconds, the tool tip
 * and the picture, and a full interval leads to Reset. Times are in days, and all interval
 * arithmetic uses the clock corrected by the session's offset, which CheckTime refreshes.
 */
#include "CountdownBar.h"

#include "Session.h"
#include "ZuNTPService.h"
#include "ZuUtils.h"

#include <QPainter>
#include <QPointer>

#include <cmath>

namespace qv {

const QColor TCountdownBar::Yellow(255, 255, 0);
const QColor TCountdownBar::Red(255, 0, 0);
const QColor TCountdownBar::Orange(255, 153, 19);
const QColor TCountdownBar::Green(0, 192, 0);
const QColor TCountdownBar::Grey(85, 85, 85);
const QColor TCountdownBar::DarkGrey(64, 64, 64);

namespace {
constexpr int TickMs = 500;
// The timer starts this far into a second, so its ticks fall at about .45 and .95.
constexpr int AlignAtMs = 950;
constexpr double MsPerDay = 86400000.0;
} // namespace

TCountdownBar::TCountdownBar(QWidget* parent)
    : QWidget(parent), FClock([] { return Now(); }),
      FTimeCheck([](std::function<void(TDateTime, const QString&)> callback) {
          TZuNTPService::GetTime(std::move(callback));
      })
{
    FTimer.setInterval(TickMs);
    QObject::connect(&FTimer, &QTimer::timeout, this, [this] { TimerTimer(); });
    FAlignTimer.setSingleShot(true);
    // The periodic timer starts only when this single shot fires, which fixes the place of its
    // ticks within the second.
    QObject::connect(&FAlignTimer, &QTimer::timeout, this, [this] {
        FTimer.start();
        FStartTime = IntervalStart();
        UpdateElapsed();
    });
    setMinimumHeight(16);
}

TCountdownBar::~TCountdownBar() = default;

TDateTime TCountdownBar::CorrectedNow() const
{
    return FClock() + Session::ClockOffset();
}

void TCountdownBar::Setup(ISettings& Settings)
{
    setEnabled(Settings.GetBooleanDefault(QStringLiteral("CountdownOn"), true));
    FWarningLevel = Settings.GetIntegerDefault(QStringLiteral("CountdownWarningLevel"), 90);
    FFinalLevel = Settings.GetIntegerDefault(QStringLiteral("CountdownFinalLevel"), 60);
    // The interval is added to a date-time, so it counts days: 1 means one check a day.
    FTimeCheckInterval = Settings.GetIntegerDefault(QStringLiteral("NTPInterval"), 1);
    FTimeCheckOn = Settings.GetBooleanDefault(QStringLiteral("NTPOn"), true);
    TZuNTPService::LoadSettings(Settings);
    // The single shot must stop too, or it would start the periodic timer again.
    FAlignTimer.stop();
    FTimer.stop();
    FActive = false;
    if (FTimeCheckOn)
        CheckTime();
}

void TCountdownBar::Start()
{
    AdjustTime();
    FReceived = false;
    FHintsOn = true;
    FActive = true;
}

void TCountdownBar::Restart(ISettings& Settings)
{
    // Setup clears FActive and Start clears FReceived, so both are saved first and put back
    // afterwards.
    const bool active = FActive;
    const bool received = FReceived;
    Setup(Settings);
    if (isEnabled()) {
        Start();
        FActive = received || active;
        FReceived = received;
    }
}

void TCountdownBar::AdjustTime()
{
    FTimer.stop();
    // A single shot to the next .95 s of the corrected clock starts the ticks.
    const TDateTime now = CorrectedNow();
    // At 200 ms into a second the shot waits 750 ms; at 970 ms it fires at once. The remainder
    // also folds a value rounded up to 1000 back to 0.
    const auto ms = static_cast<int>(std::llround((now - std::floor(now)) * MsPerDay) % 1000);
    FAlignTimer.start(ms >= AlignAtMs ? 0 : AlignAtMs - ms);
    FStartTime = IntervalStart();
    UpdateElapsed();
}

TDateTime TCountdownBar::IntervalStart() const
{
    const TDateTime v = CorrectedNow();
    const TDateTime day = std::floor(v);
    // A whole second can come out slightly too small as a fraction of a day; the added millionth
    // stops floor from losing it. At 10:07:30, s is 36450, its remainder by 300 is 150, and the
    // result is 10:05:00. FLength must not be 0, which SetLength ensures.
    auto s = static_cast<long long>(std::floor((v - day) * 86400.0 + 1e-6));
    s -= s % FLength;
    return day + static_cast<double>(s) / 86400.0;
}

void TCountdownBar::UpdateElapsed()
{
    // In whole milliseconds, so that .5 s rounds the same way on every machine.
    const long long ms = std::llabs(std::llround((CorrectedNow() - FStartTime) * MsPerDay));
    // 9950 ms gives 10 with FRoundedUp set, and 10450 ms gives 10 without it, so both ticks show
    // the same second.
    FElapsed = static_cast<int>((ms + 500) / 1000);
    FRoundedUp = ms < FElapsed * 1000LL;
    if (FElapsed >= FLength)
        Reset();
}

void TCountdownBar::Reset()
{
    FReceived = false;
    FStartTime = IntervalStart();
    FElapsed = 0;
    // Checks are started only from here and from Setup, so they fall at the end of an interval at
    // the earliest. The uncorrected clock is compared with the time of the last offset.
    if (FTimeCheckOn && FClock() > Session::ClockOffsetTime() + FTimeCheckInterval)
        CheckTime();
}

void TCountdownBar::CheckTime()
{
    // The answer may come after the bar is destroyed; the guarded pointer is then null and the
    // answer is dropped.
    QPointer<TCountdownBar> self(this);
    FTimeCheck([self](TDateTime time, const QString& text) {
        if (!self)
            return;
        if (time > 0) {
            // The offset is taken against the raw clock. Taken against CorrectedNow, it would
            // leave out the offset already in force.
            Session::SetClockOffset(time - self->FClock());
            self->AdjustTime();
            self->GetLog()->Info(text);
        } else {
            self->GetLog()->Error(text);
        }
    });
}

void TCountdownBar::TimerTimer()
{
    UpdateElapsed();
    // Hints are switched on by Start, so a bar that ticks earlier gets no tool tip.
    if (FHintsOn) {
        QString hint = QStringLiteral("Elapsed: ") + DurationText(FElapsed);
        if (!FReceived)
            hint += QStringLiteral(" (waiting for dispatch data)");
        hint += QStringLiteral("\r\nRemaining: ") + DurationText(FLength - FElapsed);
        setToolTip(hint);
    }
    update();
}

QString TCountdownBar::DurationText(int Seconds)
{
    QString text;
    // 125 splits into 2 minutes and 5 seconds; below 60 the minute part is left out.
    if (Seconds >= 60)
        text = ZuUtils::Pluralise(Seconds / 60, QStringLiteral("minute")) + u' ';
    return text + ZuUtils::Pluralise(Seconds % 60, QStringLiteral("second"));
}

QColor TCountdownBar::BackgroundFor(const QColor& frameColour)
{
    // Comparing rgb() ignores how the colour was specified. A black frame gets dark grey so that
    // the bar stays visible on it.
    return frameColour.rgb() == QColor(Qt::black).rgb() ? DarkGrey : QColor(Qt::black);
}

void TCountdownBar::BarPaint(QPainter& painter)
{
    const QColor bg = BackgroundFor(palette().color(backgroundRole()));
    // Each block is followed by a gap of 4 pixels. At a width of 324, w is 60 and p is one pixel
    // per second.
    const int w = (width() - 4) / 5 - 4;
    const double p = w / 60.0;
    auto fill = [&painter](int left, int right, const QColor& colour) {
        if (right <= left)
            return;
        painter.fillRect(QRect(left, 4, right - left, 8), colour);
    };
    const int remaining = FLength - FElapsed;
    // The final level is tested first, since with the defaults 45 seconds left is under both 60
    // and 90 and must be red. FActive matters only above both levels.
    const QColor rest = remaining <= FFinalLevel     ? Red
                        : remaining <= FWarningLevel ? Orange
                        : FActive                    ? Green
                                                     : Grey;
    for (int i = 0; i < 5; ++i) {
        const int x = i * (w + 4) + 4;
        // The tick just before the interval's end rounds up to the full length, and Reset sets
        // FElapsed to 0 but leaves FRoundedUp set. All blocks are then blank until the next tick.
        if ((FElapsed == 0 || FElapsed == FLength) && FRoundedUp) {
            fill(x, x + w, bg);
            continue;
        }
        // At 150 seconds the first two blocks get 60, the third 30 and the rest 0, so only the
        // third is split between the two colours.
        const int secs = std::clamp(FElapsed - 60 * i, 0, 60);
        const int split = x + static_cast<int>(std::lround(p * secs));
        fill(x, split, FReceived ? bg : Yellow);
        fill(split, x + w, rest);
    }
}

void TCountdownBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    BarPaint(painter);
}

} // namespace qv
