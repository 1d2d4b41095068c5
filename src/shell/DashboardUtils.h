#pragma once
// Dashboards carried between installations in one archive (".qvdx": flat deflated
// entries, each under its plain file name), and the prompt for a dashboard's name.
// UI thread only; the dialogs are modal.

#include "Dashboards.h"
#include "Settings.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

QT_BEGIN_NAMESPACE
class QInputDialog;
QT_END_NAMESPACE

namespace qv {

enum class TDashboardExportFormat : std::uint8_t {
    defStandard,           // every dashboard but the floating one
    defTestMigration,      // no dashboards: the global saved-chart files and the settings file
    defZuDefaultDashboards // only the built-in dashboards ("Zu " names)
};

enum class TDashboardNameEditMode : std::uint8_t { dnemNew, dnemEdit };

class TDashboardUtils
{
public:
    TDashboardUtils() = delete;

    // The archive file dialogs' filter.
    static QString FileFilter();
    // The saved-chart files a dashboard may have beside it, in archive order.
    static const QStringList& CompanionFiles();
    // The global files a migration archive carries, in archive order.
    static const QStringList& GlobalFiles();

    // Asks until an acceptable name is given; true with it in DashboardName, false when
    // the user cancelled. In dnemEdit the unchanged name (letter case aside) is taken
    // without a check unless ForceRename.
    static bool PromptUserForDashboardName(const TDashboardList& Dashboards, TDashboardNameEditMode EditMode,
                                           bool ForceRename, QString& DashboardName);

    // Writes the archive, replacing ExportFileName. What is on disk is exported: the
    // dashboards' windows are not saved first. A migration archive's "Settings.ini"
    // holds no sign-in key. Raises EInOutError when a file cannot be read or the
    // archive cannot be written.
    static void ExportDashboards(const TDashboardList& Dashboards, const QString& ExportFileName,
                                 TDashboardExportFormat Format, ISettings& Settings);

    // Takes an archive's dashboards into the settings folder, or, when it holds no
    // dashboard, its global files. False (HasDashboards false) when the file does not
    // exist. The whole archive is read and checked before anything is written: a
    // damaged one raises EInOutError naming the file and changes nothing; one above the
    // dashboard ceilings (ZuCompression::DashboardLimits, checked before an entry is
    // inflated), or with a name the import could not write (a control or format
    // character, a leading dot, too long for its save's temporary name or for the files
    // named after a dashboard) or two names of one file (letter case aside), raises
    // ZuCompression::EZipRefused naming the entry and changes nothing. Entries are
    // taken by the last component of their names; a dashboard whose name cannot be a
    // user's otherwise is skipped with a warning; a name already listed asks whether to
    // overwrite, rename or skip it; "Settings.ini" replaces the user's settings only
    // once the user confirms (through the settings service: backup, then reloaded).
    // Every file is written atomically. True also when the user stopped the import.
    static bool ImportDashboards(TDashboardList& Dashboards, const QString& ImportFileName, ISettings& Settings,
                                 bool& HasDashboards);

    // The one-line name dialog the prompt opens, not yet shown.
    static std::unique_ptr<QInputDialog> NewNameDialog(const QString& Title, const QString& Text);

    // The dashboard folder of the settings service: the folder of its settings file.
    static QString DashboardFolder(ISettings& Settings);

};

// "AutoOpenDashboards" after a rename: every part equal to OldName (exactly) becomes
// NewName, and empty parts at the front vanish.
QString RenameInDashboardNames(const QString& Names, const QString& OldName, const QString& NewName);

} // namespace qv
