/*
 * Tells the user about an outdated or superseded program and asks whether usage data may be sent.
 * CheckForAppUpdate starts a download whose completion, VersionFileDownloaded, reads the file,
 * compares its version with the running one, stores it under LatestVersion and, for a newer one,
 * schedules ShowUpdatesForm. The completions hold only weak references, so the object must be
 * owned by a shared_ptr for them to reach it. The clock, version, download and update window are
 * replaceable functions, set to the program's own in the constructor.
 */
#include "VersionCheck.h"

#include "Exception.h"
#include "Format.h"
#include "Logger.h"
#include "NEMMCODownloads.h"
#include "PriceBarIntf.h"
#include "QuorvaneUpdates.h"
#include "ZuGUICommon.h"
#include "ZuQuorvaneAuthState.h"
#include "ZuVersionInfo.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QSysInfo>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

namespace {

ILoggerPtr VersionCheckLog() { return Logger::GetLogger(QStringLiteral("TPriceBarForm")); }

// Cuts white space from the end only: the text built from the version file ends in a line break,
// which would otherwise cling to the last version part.
QString WithoutTrailingBlanks(QString text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    text.truncate(end);
    return text;
}

} // namespace

// --------------------------------------------------------------------- usage-data prompt

TfrmUsageData::TfrmUsageData(QWidget* owner) : TQuorvaneForm(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(QStringLiteral("Welcome to Quorvane"));
    setObjectName(QStringLiteral("frmUsageData"));
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("ImgQuestion"));
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    auto* instruction = new QLabel(QStringLiteral("Help Us Improve Quorvane"), this);
    instruction->setObjectName(QStringLiteral("LblInstruction"));
    QFont heading = instruction->font();
    heading.setBold(true);
    heading.setPointSizeF(heading.pointSizeF() * 1.25);
    instruction->setFont(heading);
    auto* content = new QLabel(QStringLiteral("Usage data helps Brannock identify trends and usage patterns"), this);
    content->setWordWrap(true);
    rbCollect = new QRadioButton(QStringLiteral("Improve Quorvane by collecting usage data"), this);
    rbCollect->setObjectName(QStringLiteral("rbCollect"));
    // Preselected, so OK or Enter without a further choice turns the sending of usage data on.
    rbCollect->setChecked(true);
    rbDecideLater = new QRadioButton(QStringLiteral("Decide later (Set in Configuration|Options)"), this);
    rbDecideLater->setObjectName(QStringLiteral("rbDecideLater"));
    BtnOK = new QPushButton(QStringLiteral("OK"), this);
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnOK->setDefault(true);

    auto* text = new QVBoxLayout;
    text->addWidget(instruction);
    text->addWidget(content);
    text->addSpacing(6);
    text->addWidget(rbCollect);
    text->addWidget(rbDecideLater);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnOK);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    content->setMinimumWidth(340);
    connect(BtnOK, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
}

// Enter goes through the button's click and so ends like the mouse, with mrOk; Escape gives
// mrCancel, which AskAboutUsageData treats as no answer. Other keys leave Handled as it was.
void TfrmUsageData::DoDialogKey(QKeyEvent& Msg, bool& Handled)
{
    if (Msg.key() == Qt::Key_Return || Msg.key() == Qt::Key_Enter) {
        BtnOK->click();
        Handled = true;
    } else if (Msg.key() == Qt::Key_Escape) {
        SetModalResult(mrCancel);
        Handled = true;
    }
}

// ------------------------------------------------------------------------- the check

TVersionCheck::TVersionCheck(ISettingsPtr Settings, IRefreshNotifierPtr Hub)
    : BuildDate([] { return TZuVersionInfo::BuildDate(); }),
      Now([] { return qv::Now(); }),
      CurrentVersion([] { return TZuVersionInfo::GetApplicationInformation(TZuAppInfo::FileVersion); }),
      FSettings(std::move(Settings)),
      FHub(std::move(Hub))
{
    // LocalFolder is read when the download starts, not here, so a folder set after construction
    // counts.
    Download = [this](std::function<void()> success, std::function<void()> failure) {
        TFileDownloadThread::Run(THost::hRandomAppServer, QStringLiteral("/Data/"), LocalFolder,
                                 QString::fromLatin1(cVersionFile), std::move(success), std::move(failure));
    };
    UpdatesWindow = [this](QWidget* owner, IPriceBarForm* mainWindow, const QString& text) {
        TQuorvaneUpdatesForm form(mainWindow, owner);
        form.Execute(FSettings, text);
    };
}

int TVersionCheck::CompareVersions(const QString& Latest, const QString& Current)
{
    if (!Latest.contains(QLatin1Char('.')) || !Current.contains(QLatin1Char('.')))
        return 0;
    const QStringList latest = Latest.split(QLatin1Char('.'));
    const QStringList current = Current.split(QLatin1Char('.'));
    // For Latest "5.10.2" and Current "5.9.7" the first parts are equal, then 9 < 10 returns 1 and
    // the third part is not looked at. As text, "10" would sort before "9".
    for (qsizetype i = 0; i < 3; ++i) {
        if (i >= latest.size() || i >= current.size())
            continue;
        int l = 0;
        int c = 0;
        if (!TryDecimalToInt(latest.at(i), l) || !TryDecimalToInt(current.at(i), c))
            continue;
        if (c < l)
            return 1;
        if (c > l)
            return -1;
    }
    return 0;
}

QString TVersionCheck::OutdatedNotice(TDateTime BuildDate, TDateTime Now, const QString& FileVersion)
{
    // A build dated 45000 gets no notice up to and including 45365; at 45366 the notice appears. A
    // date of zero or less counts as unknown.
    if (BuildDate <= 0 || Now <= BuildDate + 365)
        return {};
    return QStringLiteral("Version ") + FileVersion + QStringLiteral(" of Quorvane is no longer supported.\r\n\r\n")
           + QStringLiteral("Please download and install the latest version from:\r\n")
           + TQuorvaneUpdatesForm::DownloadRoot() + QStringLiteral("updates/")
           + TQuorvaneUpdatesForm::InstallerName(QSysInfo::currentCpuArchitecture())
           + QStringLiteral("\r\n\r\nOr contact your IT department for assistance.");
}

void TVersionCheck::ShowVersionNotice(QWidget* Owner)
{
    const QString notice = OutdatedNotice(BuildDate(), Now(), CurrentVersion());
    if (!notice.isEmpty())
        ZuGUICommon::ShowInformation(notice, QStringLiteral("Quorvane\u00AE"), Owner);
}

void TVersionCheck::CheckForAppUpdate(QWidget* Owner, IPriceBarForm* MainWindow)
{
    // The owner is held by a QPointer and may go first; MainWindow is a plain pointer and must
    // still exist when the update window opens.
    FOwner = Owner;
    FMainWindow = MainWindow;
    if (LocalFolder.isEmpty())
        LocalFolder = TSettings::GetAppLocal() + QLatin1Char('/');
    // The completions may come after the program began to end.
    const std::weak_ptr<TVersionCheck> self = weak_from_this();
    try {
        Download(
            [self] {
                if (const auto check = self.lock())
                    check->VersionFileDownloaded();
            },
            [self] {
                if (const auto check = self.lock())
                    check->VersionFileFailed();
            });
    } catch (const std::exception& e) {
        VersionCheckLog()->Error(QStringLiteral("Failed to download ") + QLatin1String(cVersionFile), e);
    }
}

// A failed download is only logged: no message is shown, LatestVersion keeps its value and nothing
// is broadcast.
void TVersionCheck::VersionFileFailed()
{
    VersionCheckLog()->Error(QStringLiteral("Failed to download ") + QLatin1String(cVersionFile));
}

void TVersionCheck::VersionFileDownloaded()
{
    const QString path = LocalFolder + QLatin1String(cVersionFile);
    if (!QFileInfo::exists(path))
        return;
    const QString latestVersion = QStringLiteral("LatestVersion");
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            throw Exception(QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + file.errorString());
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw Exception(QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + file.errorString());
        // The lines as they were loaded: each ends with a line break.
        QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
        // "5.2.1\n" splits into "5.2.1" and an empty part; without dropping that, the join below
        // would end in a blank line.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        for (QString& line : lines)
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
        // An empty file gives an empty text, which has no dot and so compares as 0: no window
        // opens.
        const QString text = lines.isEmpty() ? QString() : lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
        if (CompareVersions(WithoutTrailingBlanks(text), CurrentVersion()) == 1) {
            // Later, on its own: the download thread is not held while the window is open.
            const std::weak_ptr<TVersionCheck> self = weak_from_this();
            // The owner is the timer's context, so the call is dropped if that window is destroyed
            // first; without an owner the application takes its place.
            QTimer::singleShot(0, FOwner ? static_cast<QObject*>(FOwner.data()) : qApp, [self, text] {
                if (const auto check = self.lock())
                    check->ShowUpdatesForm(text);
            });
        }
        QString joined = text;
        joined.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        FSettings->SetAsString(latestVersion, joined);
    } catch (const std::exception&) {
        // A file that cannot be read is reported to the user, unlike a failed download, and the
        // stored version is replaced by a marker text.
        ZuGUICommon::ShowInformation(QString::fromLatin1(cCannotCheck), {}, FOwner);
        FSettings->SetAsString(latestVersion, QString::fromLatin1(cNotObtainable));
    }
    // Sent after success and read failure alike, once LatestVersion is stored, so a listener that
    // reads it gets the new value.
    if (FHub)
        FHub->Broadcast(TNotificationType::ntAppVersionChecked, nullptr, false);
}

void TVersionCheck::ShowUpdatesForm(const QString& Text)
{
    if (UpdatesWindow)
        UpdatesWindow(FOwner, FMainWindow, Text);
}

void TVersionCheck::AskAboutUsageData(QWidget*)
{
    // Owned by the application: it shows whichever window is active.
    TfrmUsageData dialog;
    dialog.CentreOn(nullptr);
    // Closing the dialog any other way leaves the question open, as no setting is touched.
    if (dialog.ShowModal() != mrOk)
        return;
    // "Decide later" with OK is an answer too: it stores false and, below, ends the asking just
    // like the other choice.
    const bool send = dialog.rbCollect->isChecked();
    FSettings->SetAsBoolean(QStringLiteral("SendUsageData"), send);
    // The record in place is never changed: the choice goes into a copy that replaces it.
    auto auth = std::make_unique<TAuth>(*TAuthState::Instance().Auth());
    auth->SetSendUsageData(send);
    TAuthState::Instance().SetAuth(auth);
    FSettings->SetAsBoolean(QStringLiteral("AskAboutSendingUsageData"), false);
}

} // namespace qv
