#include "Dashboards.h"

#include <QFileInfo>

namespace qv {

namespace {

constexpr QChar cPathDelim = u'/';

// The folder part of a path, with its trailing delimiter; empty without a folder.
QString ExtractFilePath(const QString& path)
{
    return path.left(path.lastIndexOf(cPathDelim) + 1);
}

QString ExtractFileName(const QString& path)
{
    return path.mid(path.lastIndexOf(cPathDelim) + 1);
}

// Without its last extension: everything from the last dot of the file name on.
QString RemoveFileExt(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot < 0 ? fileName : fileName.left(dot);
}

} // namespace

QString FloatingDashboardName()
{
    return QStringLiteral("[FLOATING]");
}

TDashboard::TDashboard(QString FileName) : FFileName(std::move(FileName)) {}

QString TDashboard::Name() const
{
    return ExtractName(FFileName);
}

bool TDashboard::IsFloatingDashboard() const
{
    // As the list finds it: ignoring letter case.
    return Name().compare(FloatingDashboardName(), Qt::CaseInsensitive) == 0;
}

bool TDashboard::FileExists() const
{
    return !FFileName.isEmpty() && QFileInfo(FFileName).isFile();
}

QString TDashboard::MakeSettingsPathAndFileName(const QString& SettingsFileName) const
{
    return MakeSettingsPathAndFileName(FFileName, SettingsFileName);
}

bool TDashboard::GetAutoSave()
{
    bool autoSave = true;
    if (OnGetAutoSave)
        OnGetAutoSave(*this, autoSave);
    return autoSave;
}

QString TDashboard::ExtractName(const QString& FileName)
{
    return RemoveFileExt(ExtractFileName(FileName));
}

QString TDashboard::MakeSettingsFileName(const QString& DashboardName, const QString& SettingsFileName)
{
    return DashboardName + u'.' + ExtractFileName(SettingsFileName);
}

QString TDashboard::MakeSettingsPathAndFileName(const QString& DashboardPathAndFileName, const QString& SettingsFileName)
{
    return ExtractFilePath(DashboardPathAndFileName)
           + MakeSettingsFileName(ExtractName(DashboardPathAndFileName), SettingsFileName);
}

TDashboard& TDashboardList::Add(const QString& FileName)
{
    auto dashboard = std::make_unique<TDashboard>(FileName);
    dashboard->OnGetAutoSave = OnGetAutoSave;
    FItems.push_back(std::move(dashboard));
    return *FItems.back();
}

TDashboard* TDashboardList::FindByName(QStringView Name) const
{
    for (const auto& dashboard : FItems)
        if (dashboard->Name().compare(Name, Qt::CaseInsensitive) == 0)
            return dashboard.get();
    return nullptr;
}

TDashboard* TDashboardList::FloatingDashboard() const
{
    return FindByName(FloatingDashboardName());
}

bool TDashboardList::FloatingDashboardFileExists() const
{
    const TDashboard* floating = FloatingDashboard();
    return floating && floating->FileExists();
}

} // namespace qv
