/*
 * Edits a file of "[name]" sections as a plain list of lines, so a section is just the run of
 * lines from its header to the next. The path depends on the dashboard: Load and Save both ask
 * GetPathAndFileName, so the same dashboard gives the same file. Changes stay in memory until Save
 * writes the whole list.
 */
#include "SettingsDataFile.h"

#include "Dashboards.h"
#include "Paths.h"
#include "Settings.h"

#include <QFileInfo>

namespace qv {

TSettingsDataFile::TSettingsDataFile(QString SettingsFileName) : FFileName(std::move(SettingsFileName)) {}

bool TSettingsDataFile::GetSectionName(const QString& SettingLine, QString& SectionName)
{
    if (!SettingLine.startsWith(u'[')) {
        SectionName.clear();
        return false;
    }
    // "[Chart 1]" has 9 characters, so 7 are taken from index 1: "Chart 1". A lone "[" gives an
    // empty name.
    SectionName = SettingLine.mid(1, std::max<qsizetype>(0, SettingLine.size() - 2));
    return true;
}

bool TSettingsDataFile::FileHasSection(const QString& ASettingFile, const QString& ASection)
{
    TSettingsDataFile file(ASettingFile);
    const QString fileName = file.GetPathAndFileName(nullptr);
    if (!QFileInfo::exists(fileName))
        return false;
    file.LoadFromFile(fileName);
    return file.SectionExists(ASection);
}

QString TSettingsDataFile::GetPathAndFileName(const TDashboard* Dashboard) const
{
    if (!Dashboard || Dashboard->IsFloatingDashboard())
        return TSettings::GetSettingsDir() + FFileName;
    return Dashboard->MakeSettingsPathAndFileName(FFileName);
}

void TSettingsDataFile::Load(const TDashboard* Dashboard)
{
    const QString fileName = GetPathAndFileName(Dashboard);
    if (QFileInfo::exists(fileName))
        LoadFromFile(fileName);
}

void TSettingsDataFile::Save(const TDashboard* Dashboard)
{
    SaveToFile(GetPathAndFileName(Dashboard), TFileAccess::faUserOnly);
}

bool TSettingsDataFile::SectionExists(const QString& SectionName) const
{
    QString name;
    for (const QString& line : Lines()) {
        if (GetSectionName(line, name) && name == SectionName)
            return true;
    }
    return false;
}

void TSettingsDataFile::RemoveSection(const QString& SectionName)
{
    QStringList kept;
    bool removing = false;
    QString name;
    for (const QString& line : Lines()) {
        // Only a header changes the flag, so a removed section's lines go with it.
        if (GetSectionName(line, name))
            removing = name == SectionName;
        if (!removing)
            kept.append(line);
    }
    Assign(kept);
}

void TSettingsDataFile::AddSection(const QString& SectionName) { Add(u'[' + SectionName + u']'); }

void TSettingsDataFile::UpdateSection(const TDashboard* Dashboard, const QString& Section, const QStringList& Lines)
{
    // Loading first keeps the file's other sections through the save. The section moves to the
    // end, even when it existed before.
    Load(Dashboard);
    RemoveSection(Section);
    AddSection(Section);
    AddStrings(Lines);
    Save(Dashboard);
}

} // namespace qv
