#pragma once
// The "Manage Data" page of the configuration window: where each kind of downloaded
// data is kept, how many files and megabytes each folder holds (counted on the pool),
// how long historical files are kept, and the deletion of chosen groups of downloaded
// files so that the program downloads them again when it needs them. Every deletion
// is confirmed first; the live-download lock file is never deleted.

#include "CancellableForm.h"
#include "DateTimeCore.h"
#include "Octopus.h"
#include "Settings.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

QT_BEGIN_NAMESPACE
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
QT_END_NAMESPACE

namespace qv {

// One data-folder kind's controls; any may be none.
class TFolderController
{
public:
    explicit TFolderController(TDataFolder folder) : Folder(folder) {}

    // The editor and, when present, the label and the set button.
    void Enable(bool enabled);

    TDataFolder Folder;
    QPushButton* BtnSet = nullptr;
    QPushButton* BtnOpen = nullptr;
    QPushButton* BtnDelete = nullptr;
    QLineEdit* Editor = nullptr;
    QLabel* LblEdit = nullptr;
    QLabel* LblStats = nullptr;
    std::int32_t FileCount = 0;
    std::int64_t Volume = 0;
};

// The system folder chooser titled "Specify location for " + kind + " files", opened
// on the edit's folder (a new folder can be made in it); a confirmed choice goes into
// the edit.
void SelectFolderInto(QWidget* owner, const QString& kind, QLineEdit& edit);

class TFrameFolders : public QWidget
{
    Q_OBJECT
public:
    // The file the live download holds while it runs; deleting it would let a second
    // process download into the same folder.
    static constexpr const char* cLiveLockFile = "DownloadingNow.lck";
    static constexpr int cDefaultRetention = 730;

    explicit TFrameFolders(QWidget* parent = nullptr);
    ~TFrameFolders() override;

    void SetSettings(ISettingsPtr settings) { FSettings = std::move(settings); }
    // The window whose bound task counts the folders; closing it cancels the count.
    void SetHost(TCancellableForm* host) { FHost = host; }

    // Fills the editors and the retention; Running: the live connection is up, so the
    // live folder cannot be changed.
    void LoadSettings(bool Running);
    // "Save Folders": checks the folders, then stores them; a lowered retention
    // deletes the older historical files once the user confirmed it. False when
    // nothing was stored.
    bool SaveSettings();
    // Counts files and bytes per folder on the pool; none without a host.
    TBindableTaskPtr Analyse();
    // The files of a kind that the page deletes; OlderThan below 0: no age limit.
    int FindFilesToDelete(TDataFolder Folder, QStringList& Files, TDateTime OlderThan);
    // Deletes what FindFilesToDelete lists, with progress; the number deleted.
    int DeleteFiles(TDataFolder Folder, TDateTime OlderThan);

    const TFolderController& Controller(TDataFolder Folder) const { return *FControllers.at(Folder); }
    // The last analysis started (none before the first).
    const TBindableTaskPtr& AnalyseTask() const { return FAnalyseTask; }

    // The files directly in folder and the sum of their sizes; raises when the folder
    // cannot be listed. Runs on the pool.
    using TFolderCounter = std::function<void(const QString& folder, std::int32_t& files, std::int64_t& bytes)>;
    static void CountFolder(const QString& folder, std::int32_t& files, std::int64_t& bytes);

    // Seams: the computer's local date; the counter of the analysis; the data-file
    // check window opened on a folder, which does nothing while empty.
    std::function<TDateTime()> Today;
    TFolderCounter FolderCounter;
    std::function<void(const QString& folder)> OpenFileCheck;

    QSpinBox* EdtArchiveRetention = nullptr;
    QPushButton* BtnSave = nullptr;
    QPushButton* BtnDeleteManaged = nullptr;
    QPushButton* BtnCheckQV2Files = nullptr;
    QLabel* LblStats = nullptr;
    QLabel* LblMessage = nullptr;
    QProgressBar* ProgressBar = nullptr;

private:
    struct TRow;
    QString FolderOf(TDataFolder Folder) const;
    void ShowStatistics();
    void BtnSetClick(TDataFolder Folder);
    void BtnOpenClick(TDataFolder Folder);
    void BtnDeleteClick(TDataFolder Folder);
    void BtnDeleteManagedClick();
    void BtnCheckQV2FilesClick();
    void SetProgress(int position, int handled, int total);

    ISettingsPtr FSettings;
    IRefreshNotifierPtr FOctopus;
    std::map<TDataFolder, std::unique_ptr<TFolderController>> FControllers;
    QPointer<TCancellableForm> FHost;
    TBindableTaskPtr FAnalyseTask;
};

} // namespace qv
