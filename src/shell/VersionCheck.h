#pragma once
// The notices that keep the user's copy current and ask about usage data: the notice at
// start when the program is more than a year old, the check for a newer version
// against "QuorvaneVersion.dat" of the application servers (fetched by a download
// thread, read in its completion on the UI thread), and the one-time usage-data
// prompt. The composition root fills the main window's seams ShowVersionNotice,
// CheckForAppUpdate and AskAboutSendingUsageData with one of these.

#include "DateTimeCore.h"
#include "Octopus.h"
#include "QuorvaneForm.h"
#include "Settings.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

QT_BEGIN_NAMESPACE
class QPushButton;
class QRadioButton;
QT_END_NAMESPACE

namespace qv {

class IPriceBarForm;

// "Welcome to Quorvane": whether usage data may be collected, closed by "OK".
class TfrmUsageData : public TQuorvaneForm
{
    Q_OBJECT
public:
    explicit TfrmUsageData(QWidget* owner = nullptr);

    QRadioButton* rbCollect = nullptr;
    QRadioButton* rbDecideLater = nullptr;
    QPushButton* BtnOK = nullptr;

protected:
    void DoDialogKey(QKeyEvent& Msg, bool& Handled) override;
};

class TVersionCheck : public std::enable_shared_from_this<TVersionCheck>
{
public:
    static constexpr const char* cVersionFile = "QuorvaneVersion.dat";
    static constexpr const char* cNotObtainable = "Not obtainable";
    static constexpr const char* cCannotCheck = "Cannot check for newer version of Quorvane at this time.";

    TVersionCheck(ISettingsPtr Settings, IRefreshNotifierPtr Hub);

    // 1 when Latest names a newer version than Current, -1 when an older one, else 0:
    // the first three dot-separated parts compared as whole numbers, a part missing or
    // not a whole number on either side skipped; 0 when either text has no dot.
    static int CompareVersions(const QString& Latest, const QString& Current);
    // The outdated-version notice for a build of BuildDate seen at Now (local time);
    // empty while the build is at most 365 days old or has no date.
    static QString OutdatedNotice(TDateTime BuildDate, TDateTime Now, const QString& FileVersion);

    // The notice over Owner, when due.
    void ShowVersionNotice(QWidget* Owner);
    // Starts the download of the version file into the application-local folder.
    void CheckForAppUpdate(QWidget* Owner, IPriceBarForm* MainWindow);
    // The download's completions (UI thread).
    void VersionFileDownloaded();
    void VersionFileFailed();
    // The update window over the version file's text (modal).
    void ShowUpdatesForm(const QString& Text);
    // The usage-data prompt; stores the choice unless the dialog was closed otherwise
    // than by "OK".
    void AskAboutUsageData(QWidget* Owner);

    // What the check reads and shows; the program's own by default, tests replace them.
    std::function<TDateTime()> BuildDate;
    std::function<TDateTime()> Now;
    std::function<QString()> CurrentVersion;
    // The folder the version file goes to, with a trailing "/".
    QString LocalFolder;
    // Fetches the version file into LocalFolder, then runs one of the two on the UI thread.
    std::function<void(std::function<void()> success, std::function<void()> failure)> Download;
    // The update window; by default TQuorvaneUpdatesForm over the main window.
    std::function<void(QWidget* owner, IPriceBarForm* mainWindow, const QString& text)> UpdatesWindow;

private:
    ISettingsPtr FSettings;
    IRefreshNotifierPtr FHub;
    QPointer<QWidget> FOwner;
    IPriceBarForm* FMainWindow = nullptr;
};

} // namespace qv
