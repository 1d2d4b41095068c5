/*
 * Keeps named unit lists in a sorted map, reads and writes them as one INI section, and mirrors
 * their names in drop-down lists. Each edit changes the map first and then sends a single number
 * that holds both the kind of change and the group's position. TComboUpdater takes that number
 * apart, refills its list from GetList and decides whether its owner must hear of it. Names are
 * checked on the way in, so that what SaveToFile writes can be read back by LoadFromFile.
 */
#include "UnitGroups.h"

#include "IniFile.h"
#include "TextFile.h"
#include "ZuExceptions.h"

#include <QFileInfo>

#include <algorithm>

namespace qv {

namespace {

const QString cGroupsSection = QStringLiteral("Groups");

// Takes in the space and all control characters below it, such as the tab, but not wider blanks
// such as the no-break space.
bool IsBlank(QChar c) { return c.unicode() <= u' '; }

// Why the file could not hold the name, or empty when it can. The file is read
// back as INI lines whose names are trimmed, end at the first "=", and that are
// comments when they begin with ";" or section headers when they begin with "[".
QString UnstorableReason(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("it is empty");
    if (IsBlank(name.front()) || IsBlank(name.back()))
        return QStringLiteral("it begins or ends with a blank");
    // A group "A=B" holding U1 would be written as "A=B=U1" and come back as "A" holding "B=U1". A
    // comma is allowed, because only the value is split at commas.
    if (name.contains(u'='))
        return QStringLiteral("it contains \"=\"");
    if (name.contains(u'\r') || name.contains(u'\n'))
        return QStringLiteral("it contains a line break");
    if (name.front() == u';' || name.front() == u'[')
        return QStringLiteral("it begins with \"%1\"").arg(name.front());
    return {};
}

void CheckStorable(const QString& name)
{
    const QString reason = UnstorableReason(name);
    if (!reason.isEmpty())
        throw EUserFriendlyException(QStringLiteral("The unit group name \"%1\" cannot be used: %2.").arg(name, reason));
}

[[noreturn]] void RaiseDuplicate(const QString& name)
{
    throw EUserFriendlyException(QStringLiteral("A unit group named \"%1\" already exists.").arg(name));
}

// A section header as the INI reader sees one: the trimmed line begins with "[" and
// has a "]" after it.
bool IsSectionHeader(QStringView line, QString& name)
{
    line = line.trimmed();
    if (line.isEmpty() || line.front() != u'[')
        return false;
    // The last "]" counts, so "[a]b]" names the section "a]b", and text after the bracket is
    // ignored.
    const qsizetype close = line.lastIndexOf(u']');
    if (close <= 0)
        return false;
    name = line.sliced(1, close - 1).trimmed().toString();
    return true;
}

} // namespace

// ----------------------------------------------------------------------------- TUnitGroups

QStringList TUnitGroups::GetList()
{
    QStringList names;
    names.reserve(static_cast<qsizetype>(FGroups.size()));
    for (const auto& [name, list] : FGroups)
        names.append(name);
    return names;
}

TUnitList TUnitGroups::GetGroup(const QString& GroupName)
{
    const auto it = FGroups.find(GroupName);
    return it != FGroups.end() ? it->second : std::make_shared<QStringList>();
}

bool TUnitGroups::HasGroup(const QString& GroupName) { return FGroups.contains(GroupName); }

int TUnitGroups::PositionOf(const QString& GroupName) const
{
    const auto it = FGroups.find(GroupName);
    // Counted by walking the map, so the cost grows with the number of groups. 0 means either the
    // first group or none of that name.
    return it == FGroups.end() ? 0 : static_cast<int>(std::distance(FGroups.begin(), it));
}

// Must be called after the map has changed, since the position is looked up here. Updating the
// third group sends 103 + 10000 * 2 = 20103; a removed group is no longer found, so 104 goes out
// alone.
void TUnitGroups::NotifyChange(int kind, const QString& GroupName)
{
    Notify(kind + UnitGroupEvent::PositionFactor * PositionOf(GroupName));
}

void TUnitGroups::AddGroup(const QString& GroupName, TUnitList AList)
{
    CheckStorable(GroupName);
    if (FGroups.contains(GroupName))
        RaiseDuplicate(GroupName);
    // A null list is replaced by an empty one, because UpdateGroup and SaveToFile use the stored
    // pointers without a test.
    FGroups.emplace(GroupName, AList ? std::move(AList) : std::make_shared<QStringList>());
    if (!FLoading)
        NotifyChange(UnitGroupEvent::Added, GroupName);
}

void TUnitGroups::UpdateGroup(const QString& GroupName, const QStringList& AList)
{
    const auto it = FGroups.find(GroupName);
    if (it == FGroups.end())
        return;
    // AList may be the group's own list.
    const QStringList items = AList;
    // The list is refilled in place rather than replaced, so whoever holds the pointer from
    // GetGroup sees the new items.
    it->second->clear();
    it->second->append(items);
    NotifyChange(UnitGroupEvent::Updated, GroupName);
}

void TUnitGroups::RemoveGroup(const QString& GroupName)
{
    FGroups.erase(GroupName);
    NotifyChange(UnitGroupEvent::Removed, GroupName);
}

void TUnitGroups::RenameGroup(const QString& OldName, const QString& NewName)
{
    const auto it = FGroups.find(OldName);
    if (it == FGroups.end())
        throw EUserFriendlyException(QStringLiteral("There is no unit group named \"%1\".").arg(OldName));
    CheckStorable(NewName);
    // Both checks on the new name come before the erase, so a refused name leaves the old group in
    // place. Renaming a group to its present name is refused too.
    if (FGroups.contains(NewName))
        RaiseDuplicate(NewName);
    // Erasing destroys the map's own pointer, so this copy keeps the list alive until it is stored
    // under the new name.
    TUnitList list = it->second;
    FGroups.erase(it);
    FGroups.emplace(NewName, std::move(list));
    NotifyChange(UnitGroupEvent::Renamed, NewName);
}

void TUnitGroups::LoadFromFile(const QString& FileName)
{
    if (!QFileInfo::exists(FileName))
        return;
    // Silences AddGroup, and no notification follows at the end of the load. The flag is cleared
    // on the failure path as well, or later additions would stay silent.
    FLoading = true;
    try {
        const TMemIniFile ini(FileName);
        for (const QString& line : ini.ReadSectionValues(cGroupsSection)) {
            const qsizetype separator = line.indexOf(u'=');
            const QString name = line.left(separator);
            // Groups already in memory count too, so loading never overwrites one.
            if (FGroups.contains(name)) {
                GetLog()->Warn(QStringLiteral("Unit group \"%1\" is named twice in %2; the second one is ignored: %3")
                                   .arg(name, FileName, line));
                continue;
            }
            const QString value = line.mid(separator + 1);
            // Splitting an empty text would give one empty item, so "North=" is handled apart and
            // gives a group without units.
            auto items = std::make_shared<QStringList>(value.isEmpty() ? QStringList() : value.split(u','));
            try {
                AddGroup(name, std::move(items));
            } catch (const EUserFriendlyException& e) {
                // A name that cannot be stored costs only its own line; the rest of the section is
                // still read.
                GetLog()->Warn(QStringLiteral("Unit group line ignored in ") + FileName, e);
            }
        }
        FFileName = FileName;
    } catch (...) {
        FLoading = false;
        throw;
    }
    FLoading = false;
}

void TUnitGroups::SaveToFile(const QString& FileName)
{
    TTextFormat format;
    QStringList lines;
    if (QFileInfo::exists(FileName))
        lines = TextFile::ReadLines(FileName, format);

    // Every other section stays as it is; the groups go at the end.
    QStringList kept;
    bool inGroups = false;
    for (const QString& line : lines) {
        QString section;
        // Each header is judged anew, so repeated [Groups] sections go in any letter case, along
        // with the comments inside them. Lines before the first header are kept.
        if (IsSectionHeader(line, section))
            inGroups = section.compare(cGroupsSection, Qt::CaseInsensitive) == 0;
        if (!inGroups)
            kept.append(line);
    }
    kept.append(u'[' + cGroupsSection + u']');
    for (const auto& [name, list] : FGroups)
        kept.append(name + u'=' + list->join(u','));
    kept.append(QString());

    TextFile::Write(FileName, TextFile::JoinLines(kept), format, TFileAccess::faUserOnly);
    // Set only after the write has succeeded, so a failed save leaves Save aimed at the earlier
    // file.
    FFileName = FileName;
}

void TUnitGroups::Save()
{
    if (!FFileName.isEmpty() && QFileInfo::exists(FFileName))
        SaveToFile(FFileName);
}

// --------------------------------------------------------------------------- TComboUpdater

TComboUpdater::TComboUpdater(IDropDownList& Combo, std::function<void()> OnChange)
    : FCombo(Combo), FOnChange(std::move(OnChange))
{
}

QString TComboUpdater::NoneItem() { return QStringLiteral("<none>"); }

void TComboUpdater::Update(IObservable& Sender, int Event)
{
    auto* strings = dynamic_cast<IObservableStrings*>(&Sender);
    if (!strings)
        return;

    // Read before Clear, which empties the list; the text is needed to find the selection again
    // and to tell whether it changed.
    const QString previous = FCombo.Text();
    FCombo.Clear();
    FCombo.Add(NoneItem());
    for (const QString& name : strings->GetList())
        FCombo.Add(name);

    const int position = Event / UnitGroupEvent::PositionFactor + 1;
    const int kind = Event % UnitGroupEvent::PositionFactor;
    if (kind == UnitGroupEvent::Renamed) {
        FCombo.SetItemIndex(std::max(0, std::min(position, FCombo.Count() - 1)));
    } else {
        int selected = 0;
        for (int i = 0; i < FCombo.Count(); ++i) {
            if (FCombo.Item(i).compare(previous, Qt::CaseInsensitive) == 0) {
                selected = i;
                break;
            }
        }
        FCombo.SetItemIndex(selected);
    }

    if (!FOnChange || kind == UnitGroupEvent::Attached || kind == UnitGroupEvent::Renamed)
        return;
    if (kind == UnitGroupEvent::Updated) {
        // The text is the same after an update, so the position tells whether the selected group
        // is the one whose units changed.
        if (FCombo.ItemIndex() == position)
            FOnChange();
    } else if (FCombo.Text() != previous) {
        FOnChange();
    }
}

} // namespace qv
