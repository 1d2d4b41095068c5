#pragma once
// The owning lists of the network schematics' nodes and lines, in drawing order.

#include "Exception.h"

#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

// Index errors raise EArgumentException "List index out of bounds (<index>)".
template <class T>
class TNetworkList
{
public:
    int Count() const noexcept { return static_cast<int>(FList.size()); }
    T* Items(int index) const
    {
        CheckIndex(index);
        return FList[static_cast<std::size_t>(index)].get();
    }
    // Ignores null.
    T* Add(std::unique_ptr<T> item)
    {
        if (!item)
            return nullptr;
        FList.push_back(std::move(item));
        return FList.back().get();
    }
    void Delete(int index)
    {
        CheckIndex(index);
        FList.erase(FList.begin() + index);
    }
    // Frees the item; false when the list does not hold it.
    bool Remove(const T* item)
    {
        const int index = IndexOf(item);
        if (index < 0)
            return false;
        FList.erase(FList.begin() + index);
        return true;
    }
    // -1 when the list does not hold it.
    int IndexOf(const T* item) const
    {
        const auto it = std::find_if(FList.begin(), FList.end(), [&](const auto& p) { return p.get() == item; });
        return it == FList.end() ? -1 : static_cast<int>(it - FList.begin());
    }
    // The first item with the ID, or null.
    T* FindByID(std::int32_t id) const
    {
        const auto it = std::find_if(FList.begin(), FList.end(), [&](const auto& p) { return p->ID() == id; });
        return it == FList.end() ? nullptr : it->get();
    }
    // The first item of exactly that name, or null.
    T* FindByName(QStringView name) const
    {
        const auto it = std::find_if(FList.begin(), FList.end(), [&](const auto& p) { return p->Name() == name; });
        return it == FList.end() ? nullptr : it->get();
    }
    void Clear() { FList.clear(); }

    auto begin() const { return FList.begin(); }
    auto end() const { return FList.end(); }

protected:
    void CheckIndex(int index) const
    {
        if (index < 0 || index >= Count())
            throw EArgumentException(QStringLiteral("List index out of bounds (%1)").arg(index));
    }

    std::vector<std::unique_ptr<T>> FList;
};

// Remembers the largest identifier added since the last Clear, so that a new line
// never takes the identifier of a deleted one.
template <class T>
class TNetworkLineList : public TNetworkList<T>
{
public:
    T* Add(std::unique_ptr<T> line)
    {
        if (line)
            FHighestID = std::max(FHighestID, line->ID());
        return TNetworkList<T>::Add(std::move(line));
    }
    void Clear()
    {
        TNetworkList<T>::Clear();
        FHighestID = 0;
    }
    std::int32_t GetNextID() const noexcept { return FHighestID + 1; }
    std::int32_t HighestID() const noexcept { return FHighestID; }

private:
    std::int32_t FHighestID = 0;
};

// The largest ID of the list; 0 when it is empty.
template <class List>
std::int32_t MaxIDOf(const List& list)
{
    if (list.Count() == 0)
        return 0;
    std::int32_t result = list.Items(0)->ID();
    for (const auto& item : list)
        result = std::max(result, item->ID());
    return result;
}

} // namespace qv
