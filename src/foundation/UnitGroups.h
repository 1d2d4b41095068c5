#pragma once
// Unit groups: named lists of market-unit identifiers (DUIDs) that filter the unit
// views, kept in "UnitGroups.dat" ([Groups] Name=DUID,DUID,...) and observed by the
// views' group drop-down lists.
//
// Every change notifies the observers with kind + 10000 * position, where position is
// the changed group's index among the sorted names after the change (0 when it is not
// among them): 102 added, 103 updated, 104 removed, 107 renamed.

#include "Logging.BaseClasses.h"
#include "ZuObservable.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

namespace qv {

using TUnitList = std::shared_ptr<QStringList>;

namespace UnitGroupEvent {
inline constexpr int Attached = 1;
inline constexpr int Added = 102;
inline constexpr int Updated = 103;
inline constexpr int Removed = 104;
inline constexpr int Renamed = 107;
inline constexpr int PositionFactor = 10000;
} // namespace UnitGroupEvent

class IUnitGroups : public IObservableStrings
{
public:
    // GetList gives all group names, sorted in ordinal (case-sensitive) order.

    // The group's own list (changing it changes the group, without a notification);
    // for an unknown name a new empty list that is not stored.
    virtual TUnitList GetGroup(const QString& GroupName) = 0;
    virtual bool HasGroup(const QString& GroupName) = 0;
    // Stores AList itself. Raises EUserFriendlyException for a name that exists or
    // that the file cannot hold (empty, blanks at either end, "=", a line break, or a
    // leading ";" or "[").
    virtual void AddGroup(const QString& GroupName, TUnitList AList) = 0;
    // Replaces the items of an existing group; an unknown name does nothing.
    virtual void UpdateGroup(const QString& GroupName, const QStringList& AList) = 0;
    // An unknown name is no error and still notifies.
    virtual void RemoveGroup(const QString& GroupName) = 0;
    // Raises EUserFriendlyException for an unknown OldName and for a NewName that
    // exists or that the file cannot hold; nothing changes then.
    virtual void RenameGroup(const QString& OldName, const QString& NewName) = 0;
    // Adds the groups of the file's [Groups] section; a missing file does nothing. A
    // name met a second time keeps its first group (the second is logged).
    virtual void LoadFromFile(const QString& FileName) = 0;
    // Rewrites the file's [Groups] section (other sections stay); raises EInOutError.
    virtual void SaveToFile(const QString& FileName) = 0;
    // SaveToFile of the file last read or written, when it still exists.
    virtual void Save() = 0;
};
using IUnitGroupsPtr = std::shared_ptr<IUnitGroups>;

class TUnitGroups final : public TObservable, public IUnitGroups, private TLoggingObject
{
public:
    TUnitGroups() = default;

    QStringList GetList() override;
    TUnitList GetGroup(const QString& GroupName) override;
    bool HasGroup(const QString& GroupName) override;
    void AddGroup(const QString& GroupName, TUnitList AList) override;
    void UpdateGroup(const QString& GroupName, const QStringList& AList) override;
    void RemoveGroup(const QString& GroupName) override;
    void RenameGroup(const QString& OldName, const QString& NewName) override;
    void LoadFromFile(const QString& FileName) override;
    void SaveToFile(const QString& FileName) override;
    void Save() override;

private:
    int PositionOf(const QString& GroupName) const;
    void NotifyChange(int kind, const QString& GroupName);

    std::map<QString, TUnitList> FGroups; // ordered by name: the sorted list
    bool FLoading = false;
    QString FFileName;
};

// The drop-down list that a TComboUpdater keeps: a list of texts with one selected.
// Views adapt their combo box to it; tests use a plain one.
class IDropDownList
{
public:
    virtual ~IDropDownList() = default;
    virtual int Count() const = 0;
    virtual QString Item(int Index) const = 0;
    virtual void Clear() = 0;
    virtual void Add(const QString& Item) = 0;
    // -1 when nothing is selected.
    virtual int ItemIndex() const = 0;
    virtual void SetItemIndex(int Index) = 0;
    // The selected item's text; empty when nothing is selected.
    QString Text() const
    {
        const int index = ItemIndex();
        return index >= 0 && index < Count() ? Item(index) : QString();
    }
};

// Keeps a drop-down list of "<none>" and the group names in step with the groups, and
// tells its owner when the selected group's content or identity changed.
class TComboUpdater final : public TObserver
{
public:
    // Combo is not owned and must outlive the updater's attachment.
    TComboUpdater(IDropDownList& Combo, std::function<void()> OnChange);

    void Update(IObservable& Sender, int Event) override;

    static QString NoneItem();

private:
    IDropDownList& FCombo;
    std::function<void()> FOnChange;
};

} // namespace qv
