#pragma once
// A small text file in the settings folder divided into sections, one per saved item
// of a window ("LiveCharts.dat", "TimeMachines.dat", ...). A section begins with a
// header line "[name]" and runs to the next header; lines before the first header
// belong to none. A window docked in a user-defined dashboard keeps its sections in a
// companion file beside the dashboard's file instead.
//
// Section names compare exactly, letter case included.

#include "StringList.h"

#include <QString>
#include <QStringList>

namespace qv {

class TDashboard;

class TSettingsDataFile : public TStringList
{
public:
    // Bound to the bare file name, such as "LiveCharts.dat"; the list starts empty.
    explicit TSettingsDataFile(QString SettingsFileName);

    const QString& FileName() const noexcept { return FFileName; }

    // True when the line begins with "["; the name is the line without its first and
    // last characters (the last is taken to be "]" without looking).
    static bool GetSectionName(const QString& SettingLine, QString& SectionName);
    // The data file of that bare name in the settings folder exists and has the section.
    static bool FileHasSection(const QString& ASettingFile, const QString& ASection);

    // The settings folder's file without a dashboard or with the floating one, else
    // the dashboard's companion file.
    QString GetPathAndFileName(const TDashboard* Dashboard) const;
    // Replaces the lines by the file's when it exists; a missing file leaves them.
    void Load(const TDashboard* Dashboard);
    // Creates or replaces the file; errors (EInOutError) reach the caller.
    void Save(const TDashboard* Dashboard);

    bool SectionExists(const QString& SectionName) const;
    // Deletes every section of that name, header included.
    void RemoveSection(const QString& SectionName);
    void AddSection(const QString& SectionName);
    // Load, RemoveSection, AddSection, the lines, Save.
    void UpdateSection(const TDashboard* Dashboard, const QString& Section, const QStringList& Lines);

private:
    QString FFileName;
};

} // namespace qv
