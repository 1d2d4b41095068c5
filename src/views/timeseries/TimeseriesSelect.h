#pragma once
// The dialog in which the time-series analysis picks its days (a range, the days of the
// week, half-hour or five-minute resolution) and which, before it closes with OK, makes
// sure the qv2 day file of every chosen day is in the data folder: two passes over the
// days on a background task, downloading what is missing, the caption telling how far
// it got. Days still without a file after both passes are named before it closes.

#include "TaskbarForm.h"
#include "ZuNemMarket.h"
#include "ZuTypes.h"
#include "ZuRateLimiter.h"

#include <QString>

#include <memory>
#include <vector>

QT_BEGIN_NAMESPACE
class QCheckBox;
class QDateEdit;
class QGroupBox;
class QPushButton;
class QRadioButton;
QT_END_NAMESPACE

namespace qv {

class IQV2Downloader;
class ISettings;

// The unit series the dialog's boxes ask for, kept in the settings for the analysis
// window to read.
inline const QString cTimeseriesDispatchTargetSetting = QStringLiteral("TimeSeriesDispatchTarget");
inline const QString cTimeseriesInitialMWSetting = QStringLiteral("TimeSeriesInitialMW");

class TTimeseriesSelectForm : public TTaskbarForm
{
    Q_OBJECT
public:
    // Seven characters "0" or "1", Sunday first; "1" includes the day.
    static constexpr const char* AllDays = "1111111";
    // The first day a picker takes a start date from: 25 July 1998.
    static constexpr int FirstStartDate = 36001;

    // Without a downloader the one of the service locator is used.
    explicit TTimeseriesSelectForm(QWidget* owner = nullptr, std::shared_ptr<IQV2Downloader> downloader = {});
    ~TTimeseriesSelectForm() override;

    // Shows the dialog modally; true when it closed with OK. The two check boxes are
    // written back to the settings whatever the outcome.
    bool Execute(TIntDate startDate, TIntDate endDate, bool halfHourlyData, const QString& filter,
                 const QString& folder, const std::shared_ptr<ISettings>& appSettings);

    TIntDate StartDate() const;
    TIntDate EndDate() const;
    bool HalfHourlyData() const;
    QString IncludedDays() const;
    bool TrimToMidnight() const { return IncludedDays() == QLatin1String(AllDays); }
    bool ShowDispatchTarget() const;
    bool ShowInitialMW() const;

    // The clock of the limiter of "Checking" captions (tests set one).
    void SetRateLimiterClock(TMonotonicClock clock) { FRateLimiterClock = std::move(clock); }

    void BtnOKClick();
    void btnCheckClick();

signals:
    // A pass has ended, cancelled ones too (after its completion ran): tests wait on it.
    void PassFinished();

private:
    void CheckFiles();
    void PassEnded(const std::vector<TIntDate>& missing);
    void Progress(int message, int value);
    void CmbStartChange();
    void CmbEndChange();
    void SetInputsEnabled(bool enabled);
    // The inputs enabled again under the dialog's own caption, for another try.
    void BackToInputs();

    QGroupBox* GroupBox1;
    QDateEdit* CmbStart;
    QDateEdit* CmbEnd;
    std::vector<QPushButton*> FDayButtons; // Mon .. Sun
    QRadioButton* RdoTrading;
    QRadioButton* RdoDispatch;
    QCheckBox* ChkShowDispatchTarget;
    QCheckBox* ChkShowInitialMW;
    QPushButton* btnCheck;
    QPushButton* BtnOK;
    QPushButton* BtnCancel;

    std::shared_ptr<IQV2Downloader> FDownloader;
    QString FFolder;
    QString FHost;
    // The token of the pass running now, signalled when the dialog closes.
    TCancellationTokenPtr FPassToken;
    IRateLimiterPtr FRateLimiter;
    TMonotonicClock FRateLimiterClock;
};

} // namespace qv
