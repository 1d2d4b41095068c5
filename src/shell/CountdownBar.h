#pragma once
// The dispatch countdown under the prices: five blocks, one per minute of the
// five-minute interval, filling second by second on the local clock corrected by the
// network time offset, orange and red towards the end, the elapsed part yellow until
// the interval's dispatch data has arrived.

#include "DateTimeCore.h"
#include "Logging.BaseClasses.h"
#include "Settings.h"

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace qv {

class TCountdownBar : public QWidget
{
public:
    // A time check: asks the server and calls back (time, log text) on the UI thread.
    using TTimeCheck = std::function<void(std::function<void(TDateTime, const QString&)>)>;

    explicit TCountdownBar(QWidget* parent = nullptr);
    ~TCountdownBar() override;

    void Setup(ISettings& Settings);
    void Start();
    void Restart(ISettings& Settings);
    void AdjustTime();
    TDateTime IntervalStart() const;
    void UpdateElapsed();
    void Reset();
    void CheckTime();
    // The 500 ms tick.
    void TimerTimer();
    static QString DurationText(int Seconds);

    bool Active() const { return FActive; }
    void SetActive(bool value) { FActive = value; }
    bool Received() const { return FReceived; }
    void SetReceived(bool value) { FReceived = value; }
    int WarningLevel() const { return FWarningLevel; }
    int FinalLevel() const { return FFinalLevel; }
    int Length() const { return FLength; }
    void SetLength(int value) { FLength = value > 0 ? value : 300; }
    int Elapsed() const { return FElapsed; }
    TDateTime StartTime() const { return FStartTime; }
    bool RoundedUp() const { return FRoundedUp; }
    bool TimeCheckOn() const { return FTimeCheckOn; }
    QTimer& Timer() { return FTimer; }

    // The local clock (default: the computer's) and the time check (default: the
    // network time service); tests replace both.
    void SetClock(std::function<TDateTime()> clock) { FClock = std::move(clock); }
    void SetTimeCheck(TTimeCheck check) { FTimeCheck = std::move(check); }
    // The local clock plus the measured offset.
    TDateTime CorrectedNow() const;

    // Paints the bar as it stands now.
    void BarPaint(QPainter& painter);

    static QColor BackgroundFor(const QColor& frameColour);
    static const QColor Yellow, Red, Orange, Green, Grey, DarkGrey;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ILoggerPtr GetLog() const { return FLog.Get(typeid(*this)); }

    TLazyLogger FLog;
    bool FActive = false;
    bool FReceived = false;
    int FWarningLevel = 90;
    int FFinalLevel = 60;
    int FLength = 300;
    int FElapsed = 0;
    TDateTime FStartTime = 0;
    double FTimeCheckInterval = 1;
    bool FRoundedUp = false;
    bool FTimeCheckOn = true;
    bool FHintsOn = false;
    QTimer FTimer;
    QTimer FAlignTimer;
    std::function<TDateTime()> FClock;
    TTimeCheck FTimeCheck;
};

} // namespace qv
