/*
 * Builds the options page and moves its values between the controls and the settings object in
 * FSettings. LoadOptions fills the controls and SaveOptions writes them back, both driven by one
 * table for the check boxes, and both do nothing while there are no settings. The update buttons
 * do no downloading themselves: they change a label and broadcast a request through FOctopus for
 * others to act on. The time check is the exception, since it calls the NTP service directly and
 * gets its answer in NTPTimeChecked.
 */
#include "OptionsFrame.h"

#include "Container.h"
#include "Format.h"
#include "QuorvaneThemes.h"
#include "Zu.Utils.DateParser.h"
#include "ZuDateUtils.h"
#include "ZuNTPService.h"
#include "ZuVcl.ToggleSwitch.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace qv {

namespace {

// The boolean options and their defaults when the key is missing.
struct TBooleanOption
{
    // A pointer to member, not to a control, so that one static table serves whichever frame
    // applies it with this->*.
    QCheckBox* TFrameOptions::*Control;
    const char* Key;
    bool Default;
};

// LoadOptions and SaveOptions both walk this table, so a row added here is loaded and saved
// without further code. Its check box must be created in the constructor, because the pointer is
// followed unchecked. Keys need not match the control's name: chkExtendLiveDispatch is stored as
// ExtendLiveDispatch2. Changing a key drops the value users have already stored.
const TBooleanOption cBooleanOptions[] = {
    {&TFrameOptions::ChkAutoUpdateHolidays, "AutoUpdateHolidays", true},
    {&TFrameOptions::chkAutoUpdateGenCon, "AutoUpdateGenCon", true},
    {&TFrameOptions::ChkAutoUpdateMarket, "AutoUpdateMarket", true},
    {&TFrameOptions::ChkForProgramUpdates, "CheckForAppUpdate", true},
    {&TFrameOptions::chkExtendLiveDispatch, "ExtendLiveDispatch2", false},
    {&TFrameOptions::chkAutoStart, "AutoStart", false},
    {&TFrameOptions::ChkPoll, "Poll", false},
    {&TFrameOptions::ChkAutoOpenWelcome, "AutoOpenWelcome", true},
    {&TFrameOptions::ChkSendUsageData, "SendUsageData", true},
    {&TFrameOptions::ChkTimeMachine5, "TimeMachine5", false},
    {&TFrameOptions::ChkShowTimeseries, "ShowTimeseries", false},
    {&TFrameOptions::chkShowDashboardHelper, "ShowDashboardHelper", true},
};

// The days live dispatch is extended by.
constexpr int cExtendedLiveDays = 2;
// Used for both server and local time, so the two labels can be compared down to the millisecond,
// as in 2024-03-05 14:07:09.250.
const QString cTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");

// The range starts at 0 and also limits values set by code: with a maximum of 290 a stored 400 is
// shown as 290, and the next save writes 290. The step affects only the arrows and keys, so 95 can
// still be typed where the step is 10.
QSpinBox* NewSpin(QWidget* parent, const char* name, int maximum, int step)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(0, maximum);
    spin->setSingleStep(step);
    return spin;
}

QPushButton* NewButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

QLabel* NewLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

TToggleSwitch* NewSwitch(QWidget* parent, const char* name)
{
    auto* sw = new TToggleSwitch(parent);
    sw->setObjectName(QString::fromLatin1(name));
    sw->setCheckable(true);
    sw->ActiveColor = QColor(0x00, 0xC0, 0x00);
    return sw;
}

} // namespace

// The notifier is looked up once, here. If none is registered at this point FOctopus stays null
// and Broadcast does nothing for the life of the frame.
TFrameOptions::TFrameOptions(QWidget* parent)
    : QWidget(parent), FLog(Logger::GetLogger(QStringLiteral("TFrameOptions"))),
      FOctopus(TContainer::Global().TryResolve<IRefreshNotifier>())
{
    setObjectName(QStringLiteral("frameOptions"));
    // Takes the member pointer by reference in order to fill it. All check boxes are made first,
    // with the frame as parent, and move into their group boxes further down.
    const auto box = [this](QCheckBox*& control, const char* name, const QString& caption) {
        control = new QCheckBox(caption, this);
        control->setObjectName(QString::fromLatin1(name));
    };
    box(ChkAutoUpdateHolidays, "ChkAutoUpdateHolidays", QStringLiteral("Auto update holidays"));
    box(chkAutoUpdateGenCon, "chkAutoUpdateGenCon", QStringLiteral("Auto update constraints database "));
    box(ChkAutoUpdateMarket, "ChkAutoUpdateMarket", QStringLiteral("Auto update market configuration"));
    box(ChkForProgramUpdates, "ChkForProgramUpdates", QStringLiteral("Check for program updates on startup"));
    // The question mark is a placeholder. The caption is kept in FExtendCaption so that each
    // LoadOptions can fill it in from the untouched text.
    FExtendCaption = QStringLiteral("Extend live by ? days (Not recommended as slows startup. Requires restart)");
    box(chkExtendLiveDispatch, "chkExtendLiveDispatch", FExtendCaption);
    box(chkAutoStart, "chkAutoStart", QStringLiteral("Auto connect to live market data when Quorvane starts"));
    box(ChkPoll, "ChkPoll", QStringLiteral("Disable server messages (requires restart)"));
    box(ChkAutoOpenWelcome, "ChkAutoOpenWelcome", QStringLiteral("Open Welcome/Configuration window on start up"));
    box(ChkSendUsageData, "ChkSendUsageData", QStringLiteral("Send Usage Data to help improve Quorvane"));
    box(ChkTimeMachine5, "ChkTimeMachine5",
        QStringLiteral("Open Time Machine Module in 5 minute resolution ( default is 30 minutes)"));
    box(ChkShowTimeseries, "ChkShowTimeseries", QStringLiteral("Show Timeseries module"));
    box(chkShowDashboardHelper, "chkShowDashboardHelper", QStringLiteral("Show Dashboard help on new Dashboard"));

    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    layout->addLayout(left, 1);
    layout->addLayout(right);

    auto* downloading = new QGroupBox(QStringLiteral("Downloading"), this);
    downloading->setObjectName(QStringLiteral("grpDownloading"));
    auto* dGrid = new QGridLayout(downloading);
    LblAutoUpdateHolidays = NewLabel(downloading, "LblAutoUpdateHolidays");
    LblAutoUpdateGenCon = NewLabel(downloading, "LblAutoUpdateGenCon");
    LblAutoUpdateMarket = NewLabel(downloading, "LblAutoUpdateMarket");
    LblCheckForProgramUpdate = NewLabel(downloading, "LblCheckForProgramUpdate");
    LblCheckForProgramUpdate->setText(QStringLiteral("Latest version detected: "));
    BtnUpdateHolidays = NewButton(downloading, "BtnUpdateHolidays", QStringLiteral("Update Now"));
    BtnUpdateGenCon = NewButton(downloading, "BtnUpdateGenCon", QStringLiteral("Update Now"));
    BtnUpdateMarket = NewButton(downloading, "BtnUpdateMarket", QStringLiteral("Update Now"));
    BtnCheckForProgramUpdates = NewButton(downloading, "BtnCheckForProgramUpdates", QStringLiteral("Check Now"));
    // The rows copy the pointers, so the boxes, labels and buttons named here must already exist.
    const struct
    {
        QCheckBox* Box;
        QLabel* Label;
        QPushButton* Button;
    } rows[] = {{ChkAutoUpdateHolidays, LblAutoUpdateHolidays, BtnUpdateHolidays},
                {chkAutoUpdateGenCon, LblAutoUpdateGenCon, BtnUpdateGenCon},
                {ChkAutoUpdateMarket, LblAutoUpdateMarket, BtnUpdateMarket},
                {ChkForProgramUpdates, LblCheckForProgramUpdate, BtnCheckForProgramUpdates}};
    int row = 0;
    for (const auto& r : rows) {
        // Hands the box over from the frame to the group, which then owns it and lays it out.
        r.Box->setParent(downloading);
        r.Box->setToolTip(QStringLiteral("Download market data files from the internet"));
        dGrid->addWidget(r.Box, row, 0);
        dGrid->addWidget(r.Label, row, 1);
        dGrid->addWidget(r.Button, row, 2);
        ++row;
    }
    LblMessage = NewLabel(downloading, "LblMessage");
    LblMessage->setWordWrap(true);
    // After the loop row is 4, the first free line below the four options. The message spans all
    // three columns there.
    dGrid->addWidget(LblMessage, row, 0, 1, 3);
    dGrid->setColumnStretch(1, 1);
    left->addWidget(downloading);

    auto* general = new QGroupBox(QStringLiteral("General"), this);
    general->setObjectName(QStringLiteral("grpGeneral"));
    auto* gLayout = new QVBoxLayout(general);
    // The order of this list is the order on screen; it has no bearing on loading or saving.
    for (QCheckBox* b : {chkExtendLiveDispatch, chkAutoStart, ChkPoll, ChkAutoOpenWelcome, ChkSendUsageData,
                         ChkTimeMachine5, ChkShowTimeseries, chkShowDashboardHelper}) {
        b->setParent(general);
        gLayout->addWidget(b);
    }
    left->addWidget(general);
    left->addStretch();

    auto* countdown = new QGroupBox(QStringLiteral("Dispatch Interval Countdown"), this);
    countdown->setObjectName(QStringLiteral("grpCountdown"));
    auto* cForm = new QFormLayout(countdown);
    swtCountdown = NewSwitch(countdown, "swtCountdown");
    edtWarningLevel = NewSpin(countdown, "edtWarningLevel", 290, 10);
    edtFinalLevel = NewSpin(countdown, "edtFinalLevel", 290, 10);
    // Puts an edit and its unit side by side in a holder widget, since a form row takes a single
    // field. The holder's layout takes the edit over from the group box, so the holder becomes its
    // parent.
    const auto withUnit = [](QWidget* parent, QWidget* edit, const QString& unit) {
        auto* holder = new QWidget(parent);
        auto* h = new QHBoxLayout(holder);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(edit);
        h->addWidget(new QLabel(unit, holder));
        h->addStretch();
        return holder;
    };
    cForm->addRow(swtCountdown);
    cForm->addRow(QStringLiteral("Warning level"), withUnit(countdown, edtWarningLevel, QStringLiteral("seconds")));
    cForm->addRow(QStringLiteral("Final level"), withUnit(countdown, edtFinalLevel, QStringLiteral("seconds")));
    right->addWidget(countdown);

    auto* ntp = new QGroupBox(QStringLiteral("Time Server (NTP)"), this);
    ntp->setObjectName(QStringLiteral("grpNTP"));
    auto* nForm = new QFormLayout(ntp);
    swtNTP = NewSwitch(ntp, "swtNTP");
    edtNTPHost = new QLineEdit(ntp);
    edtNTPHost->setObjectName(QStringLiteral("edtNTPHost"));
    edtNTPPort = new QLineEdit(ntp);
    edtNTPPort->setObjectName(QStringLiteral("edtNTPPort"));
    // Restricts typing to 0 to 65535 but still lets the field be left empty, which is why the
    // readers of this text handle a failed conversion. The edit owns the validator.
    edtNTPPort->setValidator(new QIntValidator(0, 65535, edtNTPPort));
    edtNTPPort->setMaximumWidth(80);
    edtNTPInterval = NewSpin(ntp, "edtNTPInterval", 365, 1);
    btnCheckNTP = NewButton(ntp, "btnCheckNTP", QStringLiteral("Check Now"));
    lblNTPTime = NewLabel(ntp, "lblNTPTime");
    lblLocalTime = NewLabel(ntp, "lblLocalTime");
    nForm->addRow(swtNTP);
    nForm->addRow(QStringLiteral("Host"), edtNTPHost);
    nForm->addRow(QStringLiteral("Port"), edtNTPPort);
    nForm->addRow(QStringLiteral("Check every"), withUnit(ntp, edtNTPInterval, QStringLiteral("day(s)")));
    nForm->addRow(btnCheckNTP);
    nForm->addRow(QStringLiteral("Server time"), lblNTPTime);
    nForm->addRow(QStringLiteral("Local time"), lblLocalTime);
    right->addWidget(ntp);
    right->addStretch();

    connect(BtnUpdateHolidays, &QPushButton::clicked, this, &TFrameOptions::BtnUpdateHolidaysClick);
    connect(BtnUpdateGenCon, &QPushButton::clicked, this, &TFrameOptions::BtnUpdateGenConClick);
    connect(BtnUpdateMarket, &QPushButton::clicked, this, &TFrameOptions::BtnUpdateMarketClick);
    connect(BtnCheckForProgramUpdates, &QPushButton::clicked, this, &TFrameOptions::BtnCheckForProgramUpdatesClick);
    connect(btnCheckNTP, &QPushButton::clicked, this, &TFrameOptions::btnCheckNTPClick);
}

// Overwrites whatever the user has changed but not saved. Without settings the controls stay as
// the constructor left them, and the extend caption still shows its question mark.
void TFrameOptions::LoadOptions()
{
    if (!FSettings)
        return;
    // The table's default applies only when the key is missing: with no stored values Poll is
    // unchecked and AutoUpdateMarket checked.
    for (const TBooleanOption& option : cBooleanOptions)
        (this->*option.Control)->setChecked(FSettings->GetBooleanDefault(QString::fromLatin1(option.Key), option.Default));
    DisplayTimeStamps();
    // Works on a copy, because replace changes the string in place. With 2 days the caption begins
    // "Extend live by 2 days".
    chkExtendLiveDispatch->setText(QString(FExtendCaption).replace(u'?', QString::number(cExtendedLiveDays)));
    swtCountdown->SetOn(FSettings->GetBooleanDefault(QStringLiteral("CountdownOn"), true));
    edtWarningLevel->setValue(FSettings->GetIntegerDefault(QStringLiteral("CountdownWarningLevel"), 90));
    edtFinalLevel->setValue(FSettings->GetIntegerDefault(QStringLiteral("CountdownFinalLevel"), 60));
    swtNTP->SetOn(FSettings->GetBooleanDefault(QStringLiteral("NTPOn"), true));
    edtNTPHost->setText(FSettings->GetAsString(QStringLiteral("NTPHost")));
    // An empty host counts as unset, whether the key is missing or the user cleared it. The
    // default is then shown as ordinary text, so the next save stores it.
    if (edtNTPHost->text().isEmpty())
        edtNTPHost->setText(TZuNTPService::DefaultHost());
    edtNTPPort->setText(
        QString::number(FSettings->GetIntegerDefault(QStringLiteral("NTPPort"), TZuNTPService::DefaultPort)));
    edtNTPInterval->setValue(FSettings->GetIntegerDefault(QStringLiteral("NTPInterval"), 1));
}

// Writes every option, changed or not, so defaults that were only displayed become stored values.
void TFrameOptions::SaveOptions()
{
    if (!FSettings)
        return;
    for (const TBooleanOption& option : cBooleanOptions)
        FSettings->SetAsBoolean(QString::fromLatin1(option.Key), (this->*option.Control)->isChecked());
    // Set to false on every save, whichever way the usage data box stands.
    FSettings->SetAsBoolean(QStringLiteral("AskAboutSendingUsageData"), false);
    FSettings->SetAsBoolean(QStringLiteral("CountdownOn"), swtCountdown->IsOn());
    FSettings->SetAsInteger(QStringLiteral("CountdownWarningLevel"), edtWarningLevel->value());
    FSettings->SetAsInteger(QStringLiteral("CountdownFinalLevel"), edtFinalLevel->value());
    FSettings->SetAsBoolean(QStringLiteral("NTPOn"), swtNTP->IsOn());
    FSettings->SetAsString(QStringLiteral("NTPHost"), edtNTPHost->text());
    int port = TZuNTPService::DefaultPort;
    // An empty or unreadable port is stored as the default. The reset makes this independent of
    // what a failed conversion leaves in port.
    if (!TryStrToInt(edtNTPPort->text(), port))
        port = TZuNTPService::DefaultPort;
    FSettings->SetAsInteger(QStringLiteral("NTPPort"), port);
    FSettings->SetAsInteger(QStringLiteral("NTPInterval"), edtNTPInterval->value());
    // Comes last, so that anyone who reads the settings on this notification finds all the new
    // values.
    Broadcast(TNotificationType::ntSettingsChanged);
}

// Turns a stored year-month-day text into a date in the user's own format. An empty text and one
// that does not parse both read as never, so a damaged stamp causes no error.
QString TFrameOptions::LastUpdatedText(const QString& stored)
{
    Zu::Types::Date::TDateTime date;
    const QString text = stored.trimmed();
    if (!text.isEmpty() && TDateParser::TryParse(text, TDatePatterns::YearMonthDay(), date))
        return QStringLiteral("Last updated on ") + DateToStr(date.ToSystemDateTime(), TFormatSettings::User());
    return QStringLiteral("Last updated on never");
}

// Rereads the stamps and replaces the labels, including a "Downloading..." put there by a button.
void TFrameOptions::DisplayTimeStamps()
{
    if (!FSettings)
        return;
    LblAutoUpdateHolidays->setText(LastUpdatedText(FSettings->GetAsString(QStringLiteral("HolidaysUpdate"))));
    LblAutoUpdateGenCon->setText(LastUpdatedText(FSettings->GetAsString(QStringLiteral("GenConUpdate"))));
    LblAutoUpdateMarket->setText(LastUpdatedText(FSettings->GetAsString(QStringLiteral("MarketUpdate"))));
    const QString latest = FSettings->GetAsString(QStringLiteral("LatestVersion"));
    // Only the part before the first bar is shown: "5.2|abc" gives 5.2, and a text without a bar
    // is shown whole. An empty setting leaves the label as it is, be that the bare caption or
    // "Checking...".
    if (!latest.isEmpty())
        LblCheckForProgramUpdate->setText(QStringLiteral("Latest version detected: ") + latest.split(u'|').constFirst());
    // The data manager keeps the message of the last market-configuration update here.
    LblMessage->setText(QStringLiteral("Latest update: ") +
                        FSettings->GetAsString(QStringLiteral("MarketUpdateMessage")).trimmed());
}

// The one way out to the rest of the program. Without a notifier the request is dropped silently,
// though the calling button has already changed its label.
void TFrameOptions::Broadcast(TNotificationType kind)
{
    if (FOctopus)
        FOctopus->Broadcast(kind, nullptr, false);
}

void TFrameOptions::BtnUpdateHolidaysClick()
{
    LblAutoUpdateHolidays->setText(QStringLiteral("Downloading..."));
    // The stamp is cleared before the broadcast, so a listener that reads it finds no earlier
    // update. Until a new one is stored, DisplayTimeStamps shows never.
    if (FSettings)
        FSettings->SetAsString(QStringLiteral("HolidaysUpdate"), QString());
    Broadcast(TNotificationType::ntDownloadHolidays);
}

// Unlike the holiday and market buttons, this one leaves the settings alone, so the stored date
// survives the request.
void TFrameOptions::BtnUpdateGenConClick()
{
    LblAutoUpdateGenCon->setText(QStringLiteral("Downloading..."));
    Broadcast(TNotificationType::ntDownloadGenConDB);
}

void TFrameOptions::BtnUpdateMarketClick()
{
    LblAutoUpdateMarket->setText(QStringLiteral("Downloading..."));
    // Clears the date of the update file, not MarketUpdate, which the label is made from. The last
    // update date therefore comes back when the labels are next refreshed.
    if (FSettings)
        FSettings->SetAsString(QStringLiteral("MarketUpdateFileDate"), QString());
    Broadcast(TNotificationType::ntProcessUpdatesFiles);
}

// Nothing comes back to this method; DisplayTimeStamps replaces the text once it finds a
// LatestVersion in the settings.
void TFrameOptions::BtnCheckForProgramUpdatesClick()
{
    LblCheckForProgramUpdate->setText(QStringLiteral("Checking..."));
    Broadcast(TNotificationType::ntCheckAppUpdate);
}

// Checks the host and port as typed, so a server can be tried before the options are saved. Both
// are set on the service itself, not just for this request, and saving is not needed for them to
// take effect there.
void TFrameOptions::btnCheckNTPClick()
{
    lblNTPTime->setText(QStringLiteral("Requesting..."));
    TZuNTPService::SetHost(edtNTPHost->text());
    int port = TZuNTPService::DefaultPort;
    // A port that does not convert leaves the service on the one it already has, whereas
    // SaveOptions falls back to the default.
    if (TryStrToInt(edtNTPPort->text(), port))
        TZuNTPService::SetPort(port);
    // The answer may arrive after the frame is gone. The guarded pointer is null by then and the
    // answer is ignored, where a captured this would dangle.
    const QPointer<TFrameOptions> self(this);
    TZuNTPService::GetTime([self](TDateTime serverTime, const QString& message) {
        if (self)
            self->NTPTimeChecked(serverTime, message);
    });
}

// A server time above zero means success; zero or less means failure, and message then holds the
// text to show. The local time is filled in either way.
void TFrameOptions::NTPTimeChecked(TDateTime serverTime, const QString& message)
{
    // Read before anything else, so that as little time as possible lies between the server's
    // answer and the local clock it is compared with.
    lblLocalTime->setText(ToQDateTime(ZuDateUtils::WallClockNow()).toString(cTimeFormat));
    if (serverTime > 0) {
        lblNTPTime->setText(ToQDateTime(serverTime).toString(cTimeFormat));
        // Removes the red left by an earlier failed check.
        lblNTPTime->setStyleSheet(QString());
        FLog->Info(message);
        // Sent only on success, so listeners are not told of a failed check.
        Broadcast(TNotificationType::ntNTPTimeChecked);
    } else {
        lblNTPTime->setText(message);
        lblNTPTime->setStyleSheet(QStringLiteral("color: red;"));
        FLog->Error(message);
    }
}

} // namespace qv
