#pragma once
// "A new version of Quorvane is available": the release comment, the installer fetched
// into a folder the user picks, and Install Now, which hands the program's end to the
// main window's Exit and opens the installer only once that exit goes on.

#include "QuorvaneForm.h"
#include "Settings.h"

#include <QString>

#include <functional>

QT_BEGIN_NAMESPACE
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
QT_END_NAMESPACE

namespace qv {

class IPriceBarForm;

class TQuorvaneUpdatesForm : public TQuorvaneForm
{
    Q_OBJECT
public:
    static constexpr const char* cCheckForAppUpdate = "CheckForAppUpdate";
    static constexpr const char* cDownloading = "Downloading, please wait...";
    static constexpr const char* cDownloadFailed = "File downloading failed";
    static constexpr const char* cDownloaded = "Installer downloaded.||Click Install Now to close Quorvane and launch "
                                               "the installer.||Click Install Later to continue working in Quorvane.";
    static constexpr const char* cNotSaved = "ERROR: Could not save new installer.||Please download installer from:|";

    explicit TQuorvaneUpdatesForm(IPriceBarForm* mainWindow = nullptr, QWidget* parent = nullptr);
    ~TQuorvaneUpdatesForm() override;

    // Shows the window modally over everything; always true.
    bool Execute(ISettingsPtr Settings, const QString& aComment);
    // What Execute does before the window shows: the check box from the setting, the
    // package's name (the one the updates file named for Linux, else InstallerName),
    // the comment.
    void Prepare(ISettingsPtr Settings, const QString& aComment);

    // "Quorvane.msi" for 64-bit x86 ("x86_64", as QSysInfo names it), "Quorvane32.msi"
    // for every other processor.
    static QString InstallerName(const QString& cpuArchitecture);
    // The download server's root over HTTPS.
    static QString DownloadRoot();
    // The comment with each "|" a line break.
    void ShowComment(const QString& aComment);

    const QString& SetupFolder() const { return FSetupFolder; }
    const QString& SetupFile() const { return FSetupFile; }
    void SetSetupFile(const QString& value) { FSetupFile = value; }

    // The folder the user picks, starting at the given one; empty when cancelled.
    std::function<QString(QWidget* owner, const QString& start)> ChooseFolder;

    QPlainTextEdit* mmComments = nullptr;
    QPushButton* BtnDownloadInstall = nullptr;
    QPushButton* BtnCancel = nullptr;
    QPushButton* BtnInstall = nullptr;
    QCheckBox* ChkDoNotShowAgain = nullptr;
    QLabel* LblDownload = nullptr;
    QProgressBar* Progress = nullptr;
    QTimer* Timer1 = nullptr;

private:
    void BtnDownloadInstallClick();
    void DownloadFinished();
    void DownloadFailed();
    void BtnCancelClick();
    void BtnInstallClick();
    void StoreChoice();
    QString InstallerPath() const;

    IPriceBarForm* FMainWindow;
    ISettingsPtr FSettings;
    QString FSetupFolder;
    QString FSetupFile;
};

} // namespace qv
