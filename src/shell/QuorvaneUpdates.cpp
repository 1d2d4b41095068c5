/*
 * Runs the dialog that offers a newer version of the program, downloads its installer and hands it
 * to the desktop. Execute takes the settings and release text through Prepare and shows the form
 * modally. Download asks for a folder and starts a background transfer, which ends in
 * DownloadFinished or DownloadFailed. Install first asks the main window to exit, and opens the
 * installer only when told that the exit goes ahead. The chosen folder and the file name set by
 * Prepare together give the path used for both saving and installing, so Prepare must run before
 * either button is used.
 */
#include "QuorvaneUpdates.h"

#include "DataManager.h"
#include "NEMMCODownloads.h"
#include "PriceBarIntf.h"
#include "ZuDialogs.h"
#include "ZuQuorvaneServer.h"
#include "ZuUtils.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

namespace qv {

TQuorvaneUpdatesForm::TQuorvaneUpdatesForm(IPriceBarForm* mainWindow, QWidget* parent)
    // It closes only through its buttons: no buttons on the caption bar.
    : TQuorvaneForm(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      FMainWindow(mainWindow)
{
    setWindowTitle(QStringLiteral("A new version of Quorvane is available"));
    setObjectName(QStringLiteral("QuorvaneUpdatesForm"));
    mmComments = new QPlainTextEdit(this);
    mmComments->setReadOnly(true);
    mmComments->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mmComments->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    BtnDownloadInstall = new QPushButton(QStringLiteral("Download"), this);
    BtnCancel = new QPushButton(QStringLiteral("Ignore"), this);
    BtnInstall = new QPushButton(QStringLiteral("Install Now  (closes Quorvane)"), this);
    BtnInstall->hide();
    ChkDoNotShowAgain = new QCheckBox(QStringLiteral("Do not show this again (reset in Configuration options)"), this);
    auto* linkCaption = new QLabel(QStringLiteral("You can also download the latest version from this page:"), this);
    LblDownload = new QLabel(ZuUtils::HtmlLink(DownloadRoot(), QStringLiteral("Download Latest Version")), this);
    LblDownload->setTextFormat(Qt::RichText);
    Progress = new QProgressBar(this);
    // A range from 0 to 0 makes Qt draw a moving busy bar, which fits because the download
    // callbacks report only the end, never a percentage.
    Progress->setRange(0, 0);
    Progress->setTextVisible(false);
    Progress->hide();
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    const std::pair<QObject*, const char*> names[] = {
        {mmComments, "mmComments"},       {BtnDownloadInstall, "BtnDownloadInstall"},
        {BtnCancel, "BtnCancel"},         {BtnInstall, "BtnInstall"},
        {ChkDoNotShowAgain, "ChkDoNotShowAgain"}, {LblDownload, "LblDownload"},
        {Progress, "Progress"},           {Timer1, "Timer1"}};
    for (const auto& [object, name] : names)
        object->setObjectName(QString::fromLatin1(name));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BtnInstall);
    buttons->addStretch();
    buttons->addWidget(BtnDownloadInstall);
    buttons->addWidget(BtnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mmComments, 1);
    layout->addWidget(Progress);
    layout->addWidget(ChkDoNotShowAgain);
    layout->addWidget(linkCaption);
    layout->addWidget(LblDownload);
    layout->addLayout(buttons);
    resize(480, 320);

    // Held as a replaceable function, so the folder can be supplied without the system dialog. An
    // empty result means the user cancelled.
    ChooseFolder = [](QWidget* owner, const QString& start) {
        return QFileDialog::getExistingDirectory(owner, QStringLiteral("Specify folder to save installer"), start,
                                                 QFileDialog::ShowDirsOnly);
    };
    connect(BtnDownloadInstall, &QPushButton::clicked, this, [this] { BtnDownloadInstallClick(); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { BtnCancelClick(); });
    connect(BtnInstall, &QPushButton::clicked, this, [this] { BtnInstallClick(); });
    // A QLabel does not open links by itself unless told to; it only emits linkActivated, so the
    // address is passed to the desktop here.
    connect(LblDownload, &QLabel::linkActivated, this, [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
    // Windows that took the top since are lifted below this one again.
    connect(Timer1, &QTimer::timeout, this, [this] { raise(); });
}

TQuorvaneUpdatesForm::~TQuorvaneUpdatesForm() = default;

// Only "x86_64" selects Quorvane.msi. Any other architecture text, for example "i386" or "arm64",
// gives Quorvane32.msi.
QString TQuorvaneUpdatesForm::InstallerName(const QString& cpuArchitecture)
{
    return cpuArchitecture == QLatin1String("x86_64") ? QStringLiteral("Quorvane.msi") : QStringLiteral("Quorvane32.msi");
}

QString TQuorvaneUpdatesForm::DownloadRoot()
{
    return ZuQuorvaneServer::HostWithScheme(ZuQuorvaneServer::Scheme(true), ZuQuorvaneServer::HostName(THost::hDownload)) +
           QLatin1Char('/');
}

// The check box is the inverse of the stored setting: a stored or missing value of true leaves it
// clear, and false ticks it. StoreChoice inverts it again when writing, so both places must change
// together.
void TQuorvaneUpdatesForm::Prepare(ISettingsPtr Settings, const QString& aComment)
{
    FSettings = std::move(Settings);
    // A missing setting means "look for updates", as the start-up check and the
    // Options page read it.
    ChkDoNotShowAgain->setChecked(!FSettings->GetBooleanDefault(QString::fromLatin1(cCheckForAppUpdate), true));
    // The package the updates file named for Linux; the installers' names without one.
    const QString package = FSettings->GetAsString(QString::fromLatin1(TDataManager::cLinuxPackage));
    FSetupFile = package.isEmpty() ? InstallerName(QSysInfo::currentCpuArchitecture()) : package;
    ShowComment(aComment);
}

// Returns true whichever button closed the form, so the result does not tell whether an install
// was started. The timer runs only around the modal display.
bool TQuorvaneUpdatesForm::Execute(ISettingsPtr Settings, const QString& aComment)
{
    Prepare(std::move(Settings), aComment);
    CentreOn(nullptr);
    Timer1->start();
    ShowModal();
    Timer1->stop();
    return true;
}

// The text uses '|' as its line separator: "Faster start|New chart" is shown as two lines. The
// copy is needed because replace changes the string in place.
void TQuorvaneUpdatesForm::ShowComment(const QString& aComment)
{
    QString text = aComment;
    mmComments->setPlainText(text.replace(QLatin1Char('|'), QLatin1Char('\n')));
}

QString TQuorvaneUpdatesForm::InstallerPath() const { return QDir(FSetupFolder).filePath(FSetupFile); }

void TQuorvaneUpdatesForm::BtnDownloadInstallClick()
{
    const QString chosen = ChooseFolder ? ChooseFolder(this, FSetupFolder) : QString();
    // Nothing has been changed yet, so after a cancelled choice or a path that is not an existing
    // folder the user can simply press the button again.
    if (chosen.isEmpty() || !QFileInfo(chosen).isDir())
        return;
    FSetupFolder = chosen;
    setWindowTitle(QString::fromLatin1(cDownloading));
    mmComments->hide();
    Progress->show();
    // With both buttons off, neither a second download nor Ignore can be pressed while the
    // transfer runs.
    BtnDownloadInstall->setEnabled(false);
    BtnCancel->setEnabled(false);
    // QPointer turns null when the form is destroyed, so a callback that arrives later does
    // nothing instead of using a dead object.
    QPointer<TQuorvaneUpdatesForm> self(this);
    try {
        // The thread writes under a temporary name and renames only a complete file.
        TFileDownloadThread::Run(
            THost::hDownload, QStringLiteral("/"), FSetupFolder, FSetupFile,
            [self] {
                if (self)
                    self->DownloadFinished();
            },
            [self] {
                if (self)
                    self->DownloadFailed();
            });
    } catch (const std::exception&) {
        // A download that cannot even start gets the same recovery as one that fails midway.
        DownloadFailed();
    }
}

void TQuorvaneUpdatesForm::DownloadFinished()
{
    setWindowTitle(QStringLiteral("Quorvane"));
    Progress->hide();
    // The finished report alone is not enough: Install is offered only if the file is really at
    // the path that will be opened.
    if (QFileInfo::exists(InstallerPath())) {
        ShowComment(QString::fromLatin1(cDownloaded));
        BtnInstall->show();
        BtnCancel->setText(QStringLiteral("Install Later"));
    } else {
        ShowComment(QString::fromLatin1(cNotSaved) + DownloadRoot());
        BtnCancel->setText(QStringLiteral("Close"));
    }
    mmComments->show();
    BtnCancel->setEnabled(true);
}

// Restores the buttons for another try. FSetupFolder keeps the last choice, so the next folder
// dialog starts there.
void TQuorvaneUpdatesForm::DownloadFailed()
{
    setWindowTitle(QString::fromLatin1(cDownloadFailed));
    Progress->hide();
    mmComments->show();
    BtnDownloadInstall->setEnabled(true);
    BtnCancel->setEnabled(true);
}

void TQuorvaneUpdatesForm::StoreChoice()
{
    if (FSettings)
        FSettings->SetAsBoolean(QString::fromLatin1(cCheckForAppUpdate), !ChkDoNotShowAgain->isChecked());
}

// Serves the button under all its captions: Ignore, Install Later and Close. Each stores the check
// box, and a downloaded installer stays on disk.
void TQuorvaneUpdatesForm::BtnCancelClick()
{
    StoreChoice();
    SetModalResult(mrCancel);
    close();
}

void TQuorvaneUpdatesForm::BtnInstallClick()
{
    // Otherwise the form would keep lifting itself above any window shown during the exit.
    Timer1->stop();
    StoreChoice();
    if (!FMainWindow)
        return;
    // The path is copied into the callback, so the installer can still be opened if the form is
    // gone by then.
    const QString installer = InstallerPath();
    QPointer<TQuorvaneUpdatesForm> self(this);
    // The installer replaces the running program's files: it starts only once the
    // program is on its way out, and a cancelled exit leaves everything as it was.
    FMainWindow->ExitProgram([self, installer](bool exiting) {
        if (!exiting) {
            // Lifting resumes only for a form still on screen.
            if (self && self->isVisible())
                self->Timer1->start();
            return;
        }
        try {
            // The desktop's handler for the package, never the file run as a program.
            if (!TUtils::OpenFile(installer))
                ZuDialogs::ShowWarning(QStringLiteral("Could not open the installer ") + installer);
        } catch (const std::exception& e) {
            ZuDialogs::ShowWarning(QString::fromUtf8(e.what()));
        }
        // The form closes even if opening the installer failed, because the program is already
        // exiting.
        if (self) {
            self->SetModalResult(mrOk);
            self->close();
        }
    });
}

} // namespace qv
