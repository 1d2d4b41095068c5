/*
 * Lets the user choose days and brings their files in before the dialog closes with OK. Execute
 * fills the inputs and blocks in ShowModal, while OK starts CheckFiles, which walks the days on a
 * background task and collects those without a file. The task's completion handler starts the
 * second pass from the first, and PassEnded then closes the dialog or asks about the days left
 * over. Widgets are read before the task starts, and its progress is posted back to the UI thread.
 * Each pass has its own token, kept in FPassToken so that closing the dialog can stop it.
 */
#include "TimeseriesSelect.h"

#include "Format.h"
#include "QV2Downloader.h"
#include "QuorvaneExceptions.h"
#include "QuorvaneFileCheck.h"
#include "Settings.h"
#include "Container.h"
#include "ZuDatePicker.h"
#include "ZuDateUtils.h"
#include "ZuDialogs.h"
#include "ZuQuorvaneServer.h"
#include "ThreadDispatch.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>

namespace qv {

namespace {

const QString cCaption = QStringLiteral("Timeseries Analysis");
// "Checking" captions at most this often a second: present files go by in hundreds.
constexpr int cCaptionsPerSecond = 5;
// Days named in full in the question about days without a file.
constexpr int cMissingDaysNamed = 10;

// Mon .. Sun as the buttons stand, and their characters (Sunday first) of a day mask.
const char* const cDayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
// Button 0 (Mon) gives character 1, and button 6 (Sun) gives 7 % 7 = 0, the front of the mask.
int MaskIndexOfButton(int button) { return (button + 1) % 7; }

QDateEdit* NewLongDatePicker(QWidget* owner, const char* name)
{
    auto* picker = new QDateEdit(owner);
    picker->setObjectName(QLatin1String(name));
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(QStringLiteral("dddd, d MMMM yyyy"));
    return picker;
}

// The floor drops the time of day from the clock's day number, so the result is a whole day at
// whatever hour it is called.
TIntDate Yesterday() { return static_cast<TIntDate>(std::floor(ZuDateUtils::WallClockNow())) - 1; }

} // namespace

// A downloader passed in wins over the registered one. The pointer may still be null afterwards;
// CheckFiles tests it inside the task, so the dialog opens either way and the failure shows as a
// warning after OK.
TTimeseriesSelectForm::TTimeseriesSelectForm(QWidget* owner, std::shared_ptr<IQV2Downloader> downloader)
    : FDownloader(downloader ? std::move(downloader) : TContainer::Global().TryResolve<IQV2Downloader>())
{
    if (owner)
        setParent(owner, windowFlags());
    setObjectName(QStringLiteral("TimeseriesSelectForm"));
    setWindowTitle(cCaption);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

    // The inputs that decide which days are loaded sit in this one box, so SetInputsEnabled can
    // lock them with a single call. Check Files and Cancel are children of the dialog itself and
    // stay usable during a pass.
    GroupBox1 = new QGroupBox(QStringLiteral("Days to load"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    CmbStart = NewLongDatePicker(GroupBox1, "CmbStart");
    CmbEnd = NewLongDatePicker(GroupBox1, "CmbEnd");
    auto* label1 = new QLabel(QStringLiteral("Start Date"), GroupBox1);
    auto* label2 = new QLabel(QStringLiteral("End Date"), GroupBox1);
    label1->setBuddy(CmbStart);
    label2->setBuddy(CmbEnd);
    auto* days = new QHBoxLayout;
    days->setSpacing(2);
    for (const char* name : cDayNames) {
        auto* button = new QPushButton(QLatin1String(name), GroupBox1);
        button->setObjectName(QStringLiteral("Btn") + QLatin1String(name));
        button->setCheckable(true);
        button->setChecked(true);
        // The order of this list must stay that of cDayNames, because MaskIndexOfButton turns a
        // position in it into a position in the mask.
        FDayButtons.push_back(button);
        days->addWidget(button);
    }
    RdoTrading = new QRadioButton(QStringLiteral("30 minute interval"), GroupBox1);
    RdoTrading->setObjectName(QStringLiteral("RdoTrading"));
    RdoTrading->setChecked(true);
    RdoDispatch = new QRadioButton(QStringLiteral("5 minute interval"), GroupBox1);
    RdoDispatch->setObjectName(QStringLiteral("RdoDispatch"));
    ChkShowDispatchTarget = new QCheckBox(QStringLiteral("Show Dispatch Target"), GroupBox1);
    ChkShowDispatchTarget->setObjectName(QStringLiteral("ChkShowDispatchTarget"));
    ChkShowDispatchTarget->setChecked(true);
    ChkShowInitialMW = new QCheckBox(QStringLiteral("Show Initial MW"), GroupBox1);
    ChkShowInitialMW->setObjectName(QStringLiteral("ChkShowInitialMW"));

    auto* grid = new QGridLayout(GroupBox1);
    grid->addWidget(label1, 0, 0);
    grid->addWidget(CmbStart, 0, 1);
    grid->addWidget(label2, 1, 0);
    grid->addWidget(CmbEnd, 1, 1);
    grid->addLayout(days, 2, 0, 1, 2);
    grid->addWidget(RdoTrading, 3, 0);
    grid->addWidget(RdoDispatch, 3, 1);
    grid->addWidget(ChkShowDispatchTarget, 4, 0);
    grid->addWidget(ChkShowInitialMW, 4, 1);

    btnCheck = new QPushButton(QStringLiteral("Check Files"), this);
    btnCheck->setObjectName(QStringLiteral("btnCheck"));
    BtnOK = new QPushButton(QStringLiteral("OK"), this);
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnOK->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnCheck);
    buttons->addStretch(1);
    buttons->addWidget(BtnOK);
    buttons->addWidget(BtnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Both dates are set before the signals are connected, so the change handlers do not run while
    // the dialog is being built.
    CmbStart->setDate(DayToDate(Yesterday()));
    CmbEnd->setDate(DayToDate(Yesterday()));
    connect(CmbStart, &QDateEdit::dateChanged, this, &TTimeseriesSelectForm::CmbStartChange);
    connect(CmbEnd, &QDateEdit::dateChanged, this, &TTimeseriesSelectForm::CmbEndChange);
    connect(BtnOK, &QPushButton::clicked, this, &TTimeseriesSelectForm::BtnOKClick);
    connect(btnCheck, &QPushButton::clicked, this, &TTimeseriesSelectForm::btnCheckClick);
    connect(BtnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
}

TTimeseriesSelectForm::~TTimeseriesSelectForm() = default;

bool TTimeseriesSelectForm::Execute(TIntDate startDate, TIntDate endDate, bool halfHourlyData, const QString& filter,
                                    const QString& folder, const std::shared_ptr<ISettings>& appSettings)
{
    // A start before FirstStartDate, such as 0 for no day, becomes yesterday, and an end before
    // the start becomes the start. The range put into the pickers is therefore at least one day
    // long and in order.
    const TIntDate start = startDate >= FirstStartDate ? startDate : Yesterday();
    CmbStart->setDate(DayToDate(start));
    CmbEnd->setDate(DayToDate(endDate >= start ? endDate : start));
    RdoTrading->setChecked(halfHourlyData);
    // Qt ignores unchecking the checked button of an auto-exclusive pair, so for five-minute data
    // it is checking this one that makes the switch.
    RdoDispatch->setChecked(!halfHourlyData);
    for (int b = 0; b < 7; ++b) {
        const int i = MaskIndexOfButton(b);
        // A filter shorter than seven characters leaves the days it does not reach unchecked
        // instead of reading past its end.
        FDayButtons[static_cast<std::size_t>(b)]->setChecked(i < filter.size() && filter[i] == u'1');
    }
    FFolder = folder;
    ChkShowDispatchTarget->setChecked(appSettings->GetBooleanDefault(cTimeseriesDispatchTargetSetting, true));
    ChkShowInitialMW->setChecked(appSettings->GetBooleanDefault(cTimeseriesInitialMWSetting, false));
    CentreOn(nullptr);
    const int result = ShowModal();
    // Closed with Cancel, the close box or Escape: a pass still running stops at its
    // next day and what it reports is dropped, whether or not the caller frees the
    // dialog at once.
    if (FPassToken)
        FPassToken->Signal();
    appSettings->SetAsBoolean(cTimeseriesDispatchTargetSetting, ChkShowDispatchTarget->isChecked());
    appSettings->SetAsBoolean(cTimeseriesInitialMWSetting, ChkShowInitialMW->isChecked());
    return result == mrOk;
}

TIntDate TTimeseriesSelectForm::StartDate() const { return DateToDay(CmbStart->date()); }
TIntDate TTimeseriesSelectForm::EndDate() const { return DateToDay(CmbEnd->date()); }
bool TTimeseriesSelectForm::HalfHourlyData() const { return RdoTrading->isChecked(); }
bool TTimeseriesSelectForm::ShowDispatchTarget() const { return ChkShowDispatchTarget->isChecked(); }
bool TTimeseriesSelectForm::ShowInitialMW() const { return ChkShowInitialMW->isChecked(); }

// Starts from all ones and clears the days whose button is up: with only Sat and Sun down the mask
// is "1000001". TrimToMidnight compares this text with AllDays, so clearing a single day turns
// trimming off.
QString TTimeseriesSelectForm::IncludedDays() const
{
    QString mask = QLatin1String(AllDays);
    for (int b = 0; b < 7; ++b) {
        if (!FDayButtons[static_cast<std::size_t>(b)]->isChecked())
            mask[MaskIndexOfButton(b)] = u'0';
    }
    return mask;
}

// Moving the start past the end takes the end along. Setting the end fires CmbEndChange, which
// finds the two dates equal and does nothing, so the two handlers cannot chase each other.
void TTimeseriesSelectForm::CmbStartChange()
{
    if (CmbStart->date() > CmbEnd->date())
        CmbEnd->setDate(CmbStart->date());
}

void TTimeseriesSelectForm::CmbEndChange()
{
    if (CmbEnd->date() < CmbStart->date())
        CmbStart->setDate(CmbEnd->date());
}

void TTimeseriesSelectForm::btnCheckClick()
{
    // The check works on the folder Execute was given. The passes of CheckFiles do not use
    // FFolder; they leave the place of the files to the downloader.
    auto* check = new TQuorvaneFileCheckForm(this);
    check->Execute(FFolder);
}

void TTimeseriesSelectForm::SetInputsEnabled(bool enabled)
{
    GroupBox1->setEnabled(enabled);
    BtnOK->setEnabled(enabled);
}

void TTimeseriesSelectForm::BtnOKClick()
{
    // FHost tells the completion handler in CheckFiles which pass has just ended, so it has to be
    // set back to the first host on each OK. Were both hosts the same, only one pass would run.
    FHost = ZuQuorvaneServer::Server1Host();
    SetInputsEnabled(false);
    CheckFiles();
}

void TTimeseriesSelectForm::CheckFiles()
{
    // With whole weeks chosen the days are cut at midnight, while the periods are counted on a day
    // that starts at 4 am, so the first hours come from the file of the day before. For days 45000
    // to 45002 the pass checks 44999 to 45002.
    const TIntDate first = StartDate() - (TrimToMidnight() ? 1 : 0);
    const TIntDate last = EndDate();
    // The range, the mask and the downloader are copied here on the UI thread. The task body works
    // on these copies and never touches the dialog directly, so it can finish its current day
    // after the window is gone.
    const QString mask = IncludedDays();
    const std::shared_ptr<IQV2Downloader> downloader = FDownloader;
    // Shared by the task, which fills it, and the completion handler, which reads it once the task
    // has ended. Each pass begins with an empty list, so a day found by the second pass is not
    // reported.
    auto missing = std::make_shared<std::vector<TIntDate>>();
    // Pulsed only here on the UI thread, by the progress messages.
    FRateLimiter = TRateLimiter::CreateFrequency(cCaptionsPerSecond, FRateLimiterClock);
    const QPointer<TTimeseriesSelectForm> self(this);
    const auto log = GetLog();

    TBindableTaskPtr task = BindTask(
        [=](TBindableTask& t) {
            const TCancellationTokenPtr token = t.CancellationToken();
            // The messages come on this thread; the caption changes on the UI thread,
            // and not at all once the pass is cancelled or the window gone.
            const TQV2DownloadProgress progress = [self, token](int message, int value) {
                // Posted to the application object, which outlives the dialog; the guarded pointer
                // is tested only when the message arrives on the UI thread.
                ThreadDispatch::Post(QCoreApplication::instance(), [self, token, message, value] {
                    if (self && !token->IsSignalled())
                        self->Progress(message, value);
                });
            };
            try {
                if (!downloader)
                    throw EApplicationException(QStringLiteral("No qv2 downloader"));
                for (TIntDate day = first; day <= last; ++day) {
                    // DayOfWeek counts from 1 for Sunday, hence the minus one for a mask with
                    // Sunday first. The extra day before the start is never skipped, because it is
                    // added only when the mask is all ones.
                    if (mask[DayOfWeek(day) - 1] != u'1')
                        continue;
                    // A day without a file is noted and the pass goes on. Exceptions other than a
                    // cancellation end the pass and reach the completion handler as its error.
                    if (!downloader->GetQV2File(day, token, false, progress))
                        missing->push_back(day);
                }
            } catch (const ECancelledException&) {
                log->Debug(QStringLiteral("Task cancelled - TTimeseriesSelectForm.CheckFiles"));
            }
        },
        BtnCancel);
    // Taken before Start, so that Execute finds the token of this pass however early the dialog is
    // closed. The second pass replaces it with its own.
    FPassToken = task->CancellationToken();
    task->OnTerminated([this, missing](TBindableTask& t, std::exception_ptr error) {
        if (error) {
            // The pass stops; the inputs come back so the user can try again.
            BackToInputs();
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                ZuDialogs::ShowWarning(QString::fromUtf8(e.what()), this);
            }
            emit PassFinished();
            return;
        }
        // Tested before the list is used: a cancelled pass has not seen all its days, so its list
        // must not decide anything.
        if (t.IsCancelled()) {
            emit PassFinished();
            return;
        }
        // The second pass covers the whole range again even when the first one missed nothing, and
        // its list alone goes to PassEnded.
        if (FHost != ZuQuorvaneServer::Server2Host()) {
            FHost = ZuQuorvaneServer::Server2Host();
            emit PassFinished();
            CheckFiles();
            return;
        }
        PassEnded(*missing);
        emit PassFinished();
    });
    task->Start();
}

void TTimeseriesSelectForm::PassEnded(const std::vector<TIntDate>& missing)
{
    if (missing.empty()) {
        SetModalResult(mrOk);
        return;
    }
    QStringList days;
    for (std::size_t i = 0; i < missing.size() && i < static_cast<std::size_t>(cMissingDaysNamed); ++i)
        days << DateToStr(missing[i]);
    // With 13 days missing, ten are named and "and 3 more" follows. The size test also keeps the
    // unsigned subtraction from wrapping.
    if (missing.size() > static_cast<std::size_t>(cMissingDaysNamed))
        days << QStringLiteral("and %1 more").arg(missing.size() - cMissingDaysNamed);
    // The caption tells the progress of the pass now; the question goes under the name.
    QMessageBox box(QMessageBox::Warning, cCaption,
                    QStringLiteral("The files of these days could not be found or downloaded:\n%1\n\n"
                                   "Load the other days?")
                        .arg(days.join(QStringLiteral(", "))),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    QAbstractButton* answer = ZuDialogs::RunMessageBox(box);
    // No answer at all counts as Cancel: the dialog stays open with its inputs enabled, so another
    // range can be tried.
    if (answer && box.standardButton(answer) == QMessageBox::Ok) {
        SetModalResult(mrOk);
        return;
    }
    BackToInputs();
}

void TTimeseriesSelectForm::BackToInputs()
{
    setWindowTitle(cCaption);
    SetInputsEnabled(true);
}

// For messages 0 and 1 the value is a day number, for 2 it is shown as a plain number. Only
// "Checking" captions are thinned out, so the start of a download is not swallowed by the limiter.
void TTimeseriesSelectForm::Progress(int message, int value)
{
    switch (message) {
    case 0:
        if (FRateLimiter && FRateLimiter->Pulse())
            setWindowTitle(QStringLiteral("Checking ") + DateToStr(value) + QStringLiteral("..."));
        break;
    case 1:
        setWindowTitle(QStringLiteral("Downloading ") + DateToStr(value) + QStringLiteral("..."));
        break;
    case 2:
        setWindowTitle(QStringLiteral("Downloading Archive for ") + QString::number(value) + QStringLiteral("..."));
        break;
    default:
        break;
    }
}

} // namespace qv
