#pragma once
// The "Options" page of the configuration window: start-up, download, usage, dispatch
// countdown and time-server options; when the holidays, the constraint database and
// the market configuration were last updated and which program version was last
// seen; buttons that ask the rest of the program, through the hub, to update those
// files now, to look for a program update and to check the clock. Nothing is stored
// until the window's "Save Options".

#include "DateTimeCore.h"
#include "Logger.h"
#include "Octopus.h"
#include "Settings.h"

#include <QPointer>
#include <QString>
#include <QWidget>

QT_BEGIN_NAMESPACE
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
QT_END_NAMESPACE

namespace qv {

class TToggleSwitch;

class TFrameOptions : public QWidget
{
    Q_OBJECT
public:
    explicit TFrameOptions(QWidget* parent = nullptr);

    void SetSettings(ISettingsPtr settings) { FSettings = std::move(settings); }

    void LoadOptions();
    // Writes every control to the settings and broadcasts ntSettingsChanged; the
    // caller saves the settings file.
    void SaveOptions();
    void DisplayTimeStamps();

    // "Last updated on " + the stored year-month-day date in the user's short date
    // format, or "never".
    static QString LastUpdatedText(const QString& stored);

    QCheckBox* ChkAutoUpdateHolidays = nullptr;
    QCheckBox* chkAutoUpdateGenCon = nullptr;
    QCheckBox* ChkAutoUpdateMarket = nullptr;
    QCheckBox* ChkForProgramUpdates = nullptr;
    QCheckBox* chkExtendLiveDispatch = nullptr;
    QCheckBox* chkAutoStart = nullptr;
    QCheckBox* ChkPoll = nullptr;
    QCheckBox* ChkAutoOpenWelcome = nullptr;
    QCheckBox* ChkSendUsageData = nullptr;
    QCheckBox* ChkTimeMachine5 = nullptr;
    QCheckBox* ChkShowTimeseries = nullptr;
    QCheckBox* chkShowDashboardHelper = nullptr;
    TToggleSwitch* swtCountdown = nullptr;
    QSpinBox* edtWarningLevel = nullptr;
    QSpinBox* edtFinalLevel = nullptr;
    TToggleSwitch* swtNTP = nullptr;
    QLineEdit* edtNTPHost = nullptr;
    QLineEdit* edtNTPPort = nullptr;
    QSpinBox* edtNTPInterval = nullptr;
    QLabel* LblAutoUpdateHolidays = nullptr;
    QLabel* LblAutoUpdateGenCon = nullptr;
    QLabel* LblAutoUpdateMarket = nullptr;
    QLabel* LblCheckForProgramUpdate = nullptr;
    QLabel* LblMessage = nullptr;
    QLabel* lblNTPTime = nullptr;
    QLabel* lblLocalTime = nullptr;
    QPushButton* BtnUpdateHolidays = nullptr;
    QPushButton* BtnUpdateGenCon = nullptr;
    QPushButton* BtnUpdateMarket = nullptr;
    QPushButton* BtnCheckForProgramUpdates = nullptr;
    QPushButton* btnCheckNTP = nullptr;

private:
    void Broadcast(TNotificationType kind);
    void BtnUpdateHolidaysClick();
    void BtnUpdateGenConClick();
    void BtnUpdateMarketClick();
    void BtnCheckForProgramUpdatesClick();
    void btnCheckNTPClick();
    void NTPTimeChecked(TDateTime serverTime, const QString& message);

    ILoggerPtr FLog;
    IRefreshNotifierPtr FOctopus;
    ISettingsPtr FSettings;
    QString FExtendCaption;
};

} // namespace qv
